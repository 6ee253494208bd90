// The clipboard against another program on a real X display (run under
// xvfb-run): what Copy offers as xclip sees it, the PNG other programs take,
// and a PNG another program serves pasted as a layer.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/App.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "platform/Profile.h"
#include "support/ImageCompare.h"
#include "support/PpmFile.h"
#include "support/TempDir.h"

namespace {

using orv::test::CompareAE;

// A QApplication on the display xvfb-run gives.
class DisplayEnvironment : public ::testing::Environment {
public:
    // QApplication takes argc by reference and keeps using argv, so both must outlive it. Static
    // storage gives them that lifetime; plain locals of SetUp would dangle once it returned.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "orv_clipboard_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the application while main is still running, rather than among the static
    // destructors.
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
// The comma expression registers the environment during static initialisation, before the tests
// start, and yields true only to give the constant a value. GoogleTest takes ownership of the
// pointer.
const bool kRegistered = (::testing::AddGlobalTestEnvironment(new DisplayEnvironment), true);

// Runs xclip while this program's event loop answers the selection requests.
QByteArray Xclip(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    // Requests for data this program has copied arrive as X events, so the wait has to run an
    // event loop. A blocking wait would leave xclip waiting for an answer that only this process
    // can give.
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that cannot be started never emits finished, so the error signal must end the loop
    // too.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start("xclip", QStringList{"-selection", "clipboard"} + arguments);
    if (!input.isEmpty()) {
        process.write(input);
        // xclip reads its input up to the end, so the channel has to be closed after the data.
        process.closeWriteChannel();
    }
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard, never the expected path
    loop.exec();
    // The result is empty when xclip did not start or printed nothing, so a caller has to check it
    // before use.
    return process.readAllStandardOutput();
}

class DesktopClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        g_theApp = &m_app;
        orv::RegisterImageFileCodec();
        m_doc = std::make_unique<CTumbexDoc>();
        auto layer = std::make_unique<CTiledImage>();
        layer->CreateFilled(64, 48, 24, RGB(255, 255, 255));
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // x * 4 reaches 252 and y * 5 reaches 235, so neither wraps and every pixel has a
                // colour of its own. A crop shifted by a single pixel would therefore show up as a
                // difference.
                layer->SetPixel(x, y, RGB(x * 4, y * 5, (x * y) % 256));
            }
        }
        m_doc->Model().AddLayer(std::move(layer), true);
        m_view = std::make_unique<CTumbexView>();
        m_view->AttachDocument(m_doc.get());
        m_view->m_visibleLayers = {0};
        m_view->resize(200, 150);
        m_view->show();
        g_appState.g_pActiveView = m_view.get();
    }
    void TearDown() override {
        // The global pointer is cleared before the view it names is destroyed, and the view goes
        // before the document it is attached to.
        g_appState.g_pActiveView = nullptr;
        g_appState.m_bRegionValid = 0;
        m_view.reset();
        m_doc.reset();
        m_app.m_pClipboardImage.reset();
        m_app.m_pClipboardMask.reset();
        g_theApp = nullptr;
        SetAppProfile(m_previousProfile);
    }
    void Select(int left, int top, int w, int h) {
        auto& model = m_doc->Model();
        model.m_pRegionImage = std::make_unique<CTiledImage>();
        model.m_pRegionImage->CreateFilled(w, h, 8, 0);
        // The right and bottom edges are exclusive: Select(10, 8, 30, 20) stores {10, 8, 40, 28},
        // matching the 30 by 20 mask. The region is flagged valid both in the model and in the
        // application state.
        const int rect[4] = {left, top, left + w, top + h};
        std::copy_n(rect, 4, model.m_regionRect);
        model.m_bRegionValid = 1;
        g_appState.m_bRegionValid = 1;
    }

    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    CTumbexApp m_app{false};
    std::unique_ptr<CTumbexDoc> m_doc;
    std::unique_ptr<CTumbexView> m_view;
    orv::test::TempDir m_dir;
};

TEST_F(DesktopClipboardTest, CopyOffersOurTypeABmpAndAPngThatEqualsTheCrop) {
    Select(10, 8, 30, 20);
    m_view->OnEditCopy();
    const QString targets = QString::fromUtf8(Xclip({"-t", "TARGETS", "-o"}));
    EXPECT_TRUE(targets.contains("application/x-orvane-dib")) << targets.toStdString();
    EXPECT_TRUE(targets.contains("image/bmp"));
    EXPECT_TRUE(targets.contains("image/png"));
    const QByteArray png = Xclip({"-t", "image/png", "-o"});
    ASSERT_FALSE(png.isEmpty());
    const std::string served = (m_dir / "served.png").string();
    QFile file(QString::fromStdString(served));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    const std::string layer = (m_dir / "layer.ppm").string();
    orv::test::WritePpm(*m_doc->GetLayer(0), layer);
    const std::string crop = (m_dir / "crop.png").string();
    // The geometry repeats the selection made above. +repage drops the offset that the crop would
    // otherwise record in the PNG, leaving a plain 30 by 20 image.
    ASSERT_EQ(std::system(("convert " + layer + " -crop 30x20+10+8 +repage " + crop).c_str()), 0);
    EXPECT_EQ(CompareAE(served, crop), 0);
}

TEST_F(DesktopClipboardTest, APngServedByAnotherProgramPastesAsAnEqualLayer) {
    const std::string png = (m_dir / "in.png").string();
    // At 17 pixels a 24-bit row takes 51 bytes, which is not a multiple of four, so a mistake in
    // row padding would change the pasted pixels.
    ASSERT_EQ(std::system(("convert -size 17x9 gradient:red-blue -depth 8 PNG24:" + png).c_str()),
              0);
    QProcess server;
    server.start("xclip",
                 {"-selection", "clipboard", "-t", "image/png", "-i", QString::fromStdString(png)});
    ASSERT_TRUE(server.waitForFinished(60000));  // xclip serves from the background
    // Wait, without sleeping, until the clipboard shows the other program's offer.
    QEventLoop loop;
    // The new offer reaches Qt through events, so the check runs from a timer inside the loop.
    // mimeData can be null, hence the first condition.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        if (mime != nullptr && mime->hasImage()) {
            loop.quit();
        }
    });
    poll.start(20);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard, never the expected path
    loop.exec();
    // This also fails if the guard timer ended the wait without a picture.
    ASSERT_TRUE(CTumbexView::ClipboardHasPicture());
    m_view->OnPasteAsLayer();
    ASSERT_EQ(m_doc->GetLayerCount(), 2);
    const CTiledImage* pasted = m_doc->GetLayer(1);
    EXPECT_EQ(pasted->m_nWidth, 17);
    const std::string out = (m_dir / "pasted.ppm").string();
    orv::test::WritePpm(*pasted, out);
    EXPECT_EQ(CompareAE(out, png), 0);
    // The background xclip goes on serving until it loses the selection, so the clipboard is
    // cleared at the end.
    QApplication::clipboard()->clear();
}

}  // namespace
