// The layer view on the offscreen platform: what it paints (judged against
// the core's stretch and by ImageMagick), what a scroll recomposes, the tool
// hooks, the selection outline, the hair cross and Print Direct (judged by
// Ghostscript).

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/ClipboardImage.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "core/ops/ImageToolkit.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "widgets/AppStrings.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"

namespace {

// Client pixels that show no picture are expected to be exactly this colour. The alpha byte is FF
// because pixels read from a Format_RGB32 image come back opaque.
constexpr QRgb kGrey = 0xFFC0C0C0u;

// Fills the image from a formula, so a test can rebuild the same picture from the same arguments.
// v stays within 0 to 250 and steps by 7 across and 13 down, modulo 251, so adjacent pixels differ
// and a shift by one pixel shows up. With seed 1 the pixel (1, 0) gives v = 38, which is RGB(38,
// 217, 114) at 24 bits. At other depths v is stored as the raw pixel value, so 8 bits are enough
// for it.
std::unique_ptr<CTiledImage> Pattern(int width, int height, int bits, int seed) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(width, height, bits, RGB(255, 255, 255));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = (x * 7 + y * 13 + seed * 31) % 251;
            if (bits == 24) {
                image->SetPixel(x, y, RGB(v, 255 - v, (v * 3) % 256));
            } else {
                image->SetPixelValue(x, y, v);
            }
        }
    }
    return image;
}

// Returns the raw status of std::system; callers only compare it with 0, which means the command
// succeeded.
int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// ImageMagick's count of differing pixels; -1 when compare could not judge.
long CompareAE(const std::string& a, const std::string& b, const std::string& fuzz = "") {
    // compare writes its count to stderr, so 2>&1 is needed to bring it into the pipe, and null:
    // discards the difference picture. An empty fuzz demands exact colours, while "2%" counts
    // colours within that distance as equal.
    const std::string cmd = "compare -metric AE " + (fuzz.empty() ? "" : "-fuzz " + fuzz + " ") +
                            a + " " + b + " null: 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[128] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    return read ? std::strtol(buffer, nullptr, 10) : -1;
}

// Turns each drawing callback into a word in a list, so a test can compare the order of calls as
// plain text. The tool itself is handed over to the toolkit, so the list belongs to the test and
// is only referenced here; it must stay alive for as long as the view may still call the tool.
class RecordingTool : public CViewToolWnd {
public:
    explicit RecordingTool(std::vector<std::string>& log) : m_log(log) {}
    void OnViewDraw(int phase, CTumbexView&, QPainter*) override {
        m_log.push_back("draw" + std::to_string(phase));
    }
    void OnViewDrawExtra(CTumbexView&, const CTiledImage*, orv::ComposedPicture&) override {
        m_log.push_back("extra");
    }

private:
    std::vector<std::string>& m_log;
};

// Gives each test a fresh document, an empty profile and a sink that catches messages. A test adds
// its layers, calls MakeView to get a view with an exact client size, drives that view directly,
// and then judges the pixels from Grab or the view's own records. The globals set here and in the
// tests outlive the fixture, so TearDown has to put them back.
class LayerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old profile is kept so that TearDown can reinstall it; until then settings come from
        // the fixture's own new profile.
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        g_theApp = &m_app;
        orv::RegisterImageFileCodec();
        m_doc = std::make_unique<CTumbexDoc>();
        m_doc->SetTitle("doc");
    }
    void TearDown() override {
        // The order matters: tools are released first, and the view goes before the document
        // because it was attached to it by a raw pointer.
        ImageToolkit().ReleaseTools();
        m_view.reset();
        m_doc.reset();
        g_theApp = nullptr;
        // Some tests point this at their own view or switch the region flag on; left set, both
        // would leak into the next test.
        g_appState.g_pActiveView = nullptr;
        g_appState.m_bRegionValid = 0;
        SetAppProfile(m_previousProfile);
    }
    void AddLayer(std::unique_ptr<CTiledImage> image) {
        m_doc->Model().AddLayer(std::move(image), true);
    }
    // A view of the document with the given client size, shown and laid out.
    CTumbexView& MakeView(std::list<int> shown, int zoom = 1, int width = 200, int height = 150) {
        m_view = std::make_unique<CTumbexView>();
        m_view->AttachDocument(m_doc.get());
        m_view->m_visibleLayers = std::move(shown);
        // The view has to be shown and its events handled before the sizes below are read, since
        // the layout is settled only then.
        m_view->show();
        QApplication::processEvents();
        // The part of the view that is not client area. Adding it to the wanted size leaves a
        // client of exactly width by height, which tests with fixed coordinates depend on: the
        // scroll test expects its strip to end at x = 200.
        const QSize bars = m_view->size() - m_view->Client()->size();
        m_view->resize(QSize(width, height) + bars);
        QApplication::processEvents();
        m_view->SetZoom(zoom);
        m_view->OnInitialUpdate();
        QApplication::processEvents();
        return *m_view;
    }
    QImage Grab() {
        // One fixed format lets whole images be compared with == and pixels with qRgb values.
        return m_view->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    std::string Save(const QImage& image, const std::string& name) {
        // Reusing a name overwrites the earlier file, as the print test does for each page. A
        // failed save is reported, but the path is still returned.
        const std::string path = (m_dir / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    orv::RecordingMessageSink m_sink;
    // Holds the address of m_sink, so it must be declared after it; members are destroyed in
    // reverse order, which removes the installation before the sink goes.
    orv::ScopedMessageSink m_installSink{&m_sink};
    CTumbexApp m_app{false};
    orv::test::TempDir m_dir;
    std::unique_ptr<CTumbexDoc> m_doc;
    std::unique_ptr<CTumbexView> m_view;
};

TEST_F(LayerViewTest, TwoMixedLayersAtZoomFourAreTheStretchedCompositionReplicated) {
    AddLayer(Pattern(40, 30, 24, 1));
    auto top = Pattern(40, 30, 24, 2);
    // Only the upper layer is translucent, so a composition that ignored opacity or swapped the
    // layers would differ from the reference.
    top->m_nOpacity = 60;
    AddLayer(std::move(top));
    m_doc->Model().SetActiveLayer(0, false);
    CTumbexView& view = MakeView({0, 1}, 4);
    const QImage shown = Grab();

    // The same area at 1:1 through the core's stretch: the higher layer over
    // white at its opacity, the lower one darkening it.
    CTiledImage reference;
    reference.CreateFilled(40, 30, 24, RGB(255, 255, 255));
    // Layer 1 must come first: it is blended over the white ground with mode 1, and layer 0 then
    // darkens that result with mode 2.
    ASSERT_EQ(StretchToImage(*m_doc->GetLayer(1), reference, 0, 0, 40, 30, 0, 0, 40, 30, 0, 1), 0);
    ASSERT_EQ(StretchToImage(*m_doc->GetLayer(0), reference, 0, 0, 40, 30, 0, 0, 40, 30, 0, 2), 0);
    QImage expected(shown.size(), QImage::Format_RGB32);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            POINT p{};
            // The view's own mapping decides which picture pixel belongs to a client pixel. At
            // zoom 4 the 40 x 30 picture covers 160 x 120 of the 200 x 150 client, so each
            // reference pixel is expected as a 4 x 4 block and the rest as grey.
            const int inside = view.ClientToImage(x, y, p, m_doc->GetLayer(0));
            if (inside != 1) {
                expected.setPixel(x, y, kGrey);
                continue;
            }
            COLORREF c = 0;
            reference.GetPixel(p.x, p.y, c);
            expected.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    }
    // Makes sure the comparison includes some ground outside the picture.
    EXPECT_EQ(expected.pixel(0, 0), kGrey);
    EXPECT_EQ(CompareAE(Save(shown, "shown.png"), Save(expected, "expected.png")), 0);
}

TEST_F(LayerViewTest, OneEightBitLayerDrawsWithItsPaletteWhateverItsOpacity) {
    auto layer = Pattern(30, 20, 8, 3);
    for (int i = 0; i < 256; ++i) {
        // RGBQUAD lists blue, green, red. Entry 60 is therefore blue 60, green 195 and red 300 %
        // 256 = 44, so swapped channels would be noticed.
        layer->m_pPalette[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                                       static_cast<BYTE>((i * 5) % 256), 0};
    }
    // A single 8 bit layer is expected in its full palette colours, so this value must have no
    // effect.
    layer->m_nOpacity = 30;
    AddLayer(std::move(layer));
    CTumbexView& view = MakeView({0}, 2);
    const QImage shown = Grab();
    const CTiledImage& image = *m_doc->GetLayer(0);
    int checked = 0;
    for (int y = 0; y < shown.height(); y += 3) {
        for (int x = 0; x < shown.width(); x += 3) {
            POINT p{};
            if (view.ClientToImage(x, y, p, &image) != 1) {
                ASSERT_EQ(shown.pixel(x, y), kGrey);
                continue;
            }
            int value = 0;
            image.GetPixelValue(p.x, p.y, value);
            const RGBQUAD q = image.m_pPalette[value];
            ASSERT_EQ(shown.pixel(x, y), qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue)) << x << "," << y;
            ++checked;
        }
    }
    // Guards against a pass in which every sample was ground. The picture covers 60 x 40 client
    // pixels, and sampling every third one both ways gives about 260 hits.
    EXPECT_GT(checked, 100);
}

TEST_F(LayerViewTest, ATenPixelScrollComposesOnlyTheUncoveredStrip) {
    // Much larger than the 200 x 150 client, so there is room to scroll.
    AddLayer(Pattern(600, 400, 24, 4));
    CTumbexView& view = MakeView({0});
    QApplication::processEvents();
    view.Client()->repaint();
    QApplication::processEvents();
    // Forgets the areas of the full paints so far, so only what the scroll composes is recorded.
    view.ClearComposedAreas();
    const int before = view.State().hpos;
    view.OnHScroll(orv::ScrollCode::Thumb, before + 10);
    QApplication::processEvents();
    EXPECT_EQ(view.State().hpos, before + 10);
    ASSERT_FALSE(view.ComposedAreas().empty());
    QRect composed;
    for (const QRect& r : view.ComposedAreas()) {
        // The strip may be composed in several pieces, so their union is compared.
        composed |= r;
    }
    // Scrolling by 10 moves the picture left and uncovers x = 190 to 199 over the full height of
    // 150.
    EXPECT_EQ(composed, QRect(190, 0, 10, 150));
    // What the scroll kept and what it composed make the picture a full paint gives.
    const QImage scrolled = Grab();
    view.Client()->repaint();
    EXPECT_EQ(scrolled, Grab());
}

TEST_F(LayerViewTest, AToolHearsPaintingBeforeTheExtraDrawingAndAfter) {
    AddLayer(Pattern(50, 40, 24, 5));
    CTumbexView& view = MakeView({0});
    std::vector<std::string> log;
    ImageToolkit().SetTool(std::make_unique<RecordingTool>(log));
    // repaint() paints before it returns, so the log is complete without handling events.
    view.Client()->repaint();
    EXPECT_EQ(log, (std::vector<std::string>{"draw0", "extra", "draw1"}));
    log.clear();
    view.OnVScroll(orv::ScrollCode::LineForward);
    ASSERT_FALSE(log.empty());
    // Phase 2 has to come first, before any painting that the scroll causes. No events are handled
    // in between, so the call comes from within OnVScroll.
    EXPECT_EQ(log.front(), "draw2");
}

TEST_F(LayerViewTest, TheSelectionOutlineStepsOncePerTickAndFreezesUnderAButton) {
    AddLayer(Pattern(60, 40, 24, 6));
    auto& model = m_doc->Model();
    model.m_pRegionImage = std::make_unique<CTiledImage>();
    model.m_pRegionImage->CreateFilled(10, 10, 8, RGB(0, 0, 0));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The whole mask is set to 0, and the outline is expected round the full square, so 0
            // marks a selected pixel here.
            model.m_pRegionImage->SetPixelValue(x, y, 0);
        }
    }
    model.m_bRegionValid = 1;
    model.m_regionRect[0] = 5;
    model.m_regionRect[1] = 5;
    // The right and bottom edges are exclusive: 15 - 5 matches the mask's width of 10, and the
    // last selected column is 14.
    model.m_regionRect[2] = 15;
    model.m_regionRect[3] = 15;
    // The selection is flagged in the application state as well as in the model; TearDown clears
    // this one.
    g_appState.m_bRegionValid = 1;
    CTumbexView& view = MakeView({0});

    std::vector<std::vector<QPoint>> black;
    // Nine ticks give the states 0 to 8, one full cycle of eight steps plus its repeat.
    for (int tick = 0; tick < 9; ++tick) {
        view.OnTimer(CTumbexView::kViewTimerId);
        black.push_back(view.OutlineBlack());
        // The border of a 10 x 10 square has 4 * 10 - 4 = 36 pixels, and each is either black or
        // white.
        EXPECT_EQ(view.OutlineBlack().size() + view.OutlineWhite().size(), 36u);
    }
    EXPECT_NE(black[0], black[1]);
    // Four steps turn the stripes over; eight bring them back.
    EXPECT_EQ(view.OutlineWhite(), black[4]);
    EXPECT_EQ(black[8], black[0]);
    // The outline runs round the selection's border in the client.
    POINT corner{};
    view.ImageToClient(5, 5, corner, m_doc->GetLayer(0));
    const QImage shown = Grab();
    for (const QPoint& p : view.OutlineBlack()) {
        EXPECT_EQ(shown.pixel(p), 0xFF000000u);
        EXPECT_TRUE(p.x() == corner.x || p.y() == corner.y || p.x() == corner.x + 9 ||
                    p.y() == corner.y + 9);
    }
    // With the button flag set, a further tick must leave the stripes as they were.
    view.m_bButtonDown = 1;
    view.OnTimer(CTumbexView::kViewTimerId);
    EXPECT_EQ(view.OutlineBlack(), black[8]);
}

TEST_F(LayerViewTest, SwitchingTheHairCrossTwiceLeavesNoCross) {
    AddLayer(Pattern(50, 40, 24, 7));
    CTumbexView& view = MakeView({0});
    const QImage before = Grab();
    // A null second argument carries the command out, here switching the cross on; passing a
    // CCmdUI, as below, only asks for its state.
    ASSERT_TRUE(view.OnCmdMsg(20018, nullptr));
    view.MoveHairCross(view.Client()->mapToGlobal(QPoint(100, 70)));
    const QImage crossed = Grab();
    EXPECT_NE(crossed, before);
    // This point shares the cursor's row but lies far to its left, so it changes only if the
    // horizontal line reaches that far.
    EXPECT_NE(crossed.pixel(3, 70), before.pixel(3, 70));
    CCmdUI ui(20018);
    ASSERT_TRUE(view.OnCmdMsg(20018, &ui));
    EXPECT_EQ(ui.m_nCheck, 1);
    ASSERT_TRUE(view.OnCmdMsg(20018, nullptr));
    EXPECT_EQ(Grab(), before);
}

// A file printer at 72 dpi on A4 (595 x 842 points) with no margins, so the
// page's pixels at 72 dpi are the printer's dots.
std::function<std::unique_ptr<QPrinter>()> PdfPrinter(const std::string& pdf) {
    // The path is captured by value because the view keeps this factory and calls it after
    // PdfPrinter has returned. Each call makes a new printer.
    return [pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf));
        printer->setResolution(72);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        return printer;
    };
}

TEST_F(LayerViewTest, PrintDirectPrintsThePictureAtItsPhysicalSizeOverSeveralPages) {
    if (Shell("command -v gs >/dev/null") != 0) {
        GTEST_SKIP() << "Ghostscript is not installed";
    }
    // The scale follows from the resolutions: 72 / 36 gives 2 dots per pixel, and 72 / 72 gives 1.
    struct Case {
        int width, height, dpi;
        int pages;
        int scale;  // printer dots per picture pixel
    };
    // 80 x 60 at 36 dpi is 2.2 x 1.7 inches; 1000 x 100 at 72 dpi is 13.9
    // inches wide, two pages of 8.3 inches.
    for (const Case& c : {Case{80, 60, 36, 1, 2}, Case{1000, 100, 72, 2, 1}}) {
        SCOPED_TRACE(c.width);
        m_doc = std::make_unique<CTumbexDoc>();
        auto layer = Pattern(c.width, c.height, 24, 8);
        layer->m_nDpi = c.dpi;
        // Copied before the layer is moved into the document, as the reference for the paper.
        const QImage picture = PictureToQImage(*layer);
        AddLayer(std::move(layer));
        // The view shows the picture at another zoom: the paper does not follow it.
        CTumbexView& view = MakeView({0}, 3);
        const std::string name = "pages" + std::to_string(c.width);
        const std::string pdf = (m_dir / (name + ".pdf")).string();
        view.m_makePrinter = PdfPrinter(pdf);
        ASSERT_TRUE(view.OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));
        // Ghostscript replaces %d with the page number, starting at 1.
        const std::string pages = (m_dir / (name + "-%d.png")).string();
        // At -r72 one output pixel is one printer dot, and with the alpha bits at 1 edges are not
        // smoothed, so dots can be compared directly.
        ASSERT_EQ(Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=png16m -r72 -dTextAlphaBits=1 "
                        "-dGraphicsAlphaBits=1 -sOutputFile=" +
                        pages + " " + pdf),
                  0);
        const auto page = [&](int n) { return m_dir / (name + "-" + std::to_string(n) + ".png"); };
        EXPECT_TRUE(std::filesystem::exists(page(c.pages)));
        // The page after the last must not exist, which catches a surplus page.
        EXPECT_FALSE(std::filesystem::exists(page(c.pages + 1)));
        // Each page holds its part of the picture, pixel for dot times the scale.
        int left = 0;
        for (int n = 1; n <= c.pages; ++n) {
            const QImage printed(QString::fromStdString(page(n).string()));
            // The 1000 pixel picture puts 595 columns on page 1 and the remaining 405 on page 2.
            // The 80 pixel one has room for 595 / 2 = 297 columns, so all 80 fit.
            const int columns = std::min(595 / c.scale, c.width - left);
            // scaled() without a mode repeats pixels instead of blending them, so each picture
            // pixel becomes a block of scale x scale dots.
            const QImage part = picture.copy(left, 0, columns, c.height)
                                    .scaled(columns * c.scale, c.height * c.scale)
                                    .convertToFormat(QImage::Format_RGB32);
            const QImage onPaper = printed.copy(0, 0, part.width(), part.height());
            EXPECT_EQ(
                CompareAE(Save(part, name + "-part.png"), Save(onPaper, name + "-paper.png"), "2%"),
                0)
                << n;
            // Beside and below the picture the paper stays white.
            EXPECT_EQ(
                printed.pixel(std::min(part.width() + 2, printed.width() - 1), part.height() + 2),
                qRgb(255, 255, 255));
            left += columns;
        }
        // Removes the view before the next round replaces the document it is attached to.
        m_view.reset();
    }
}

TEST_F(LayerViewTest, APrintDirectThatCannotStartNamesThePrinterAndWhyAndAnswersFalse) {
    AddLayer(Pattern(20, 20, 24, 8));
    CTumbexView& view = MakeView({0});
    // The folder "missing" is never created, so opening the file fails with ENOENT, the reason the
    // message must give.
    const std::string pdf = (m_dir / "missing" / "page.pdf").string();
    view.m_makePrinter = PdfPrinter(pdf);
    EXPECT_FALSE(view.OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // rfind with start 0 can only match at the beginning, so a result of 0 means the message
    // starts with this text.
    EXPECT_EQ(messages[0].text.rfind(LoadString(IDS_FAILED_START_PRINT), 0), 0u)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find(pdf), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find(orv::ErrnoText(ENOENT)), std::string::npos) << messages[0].text;

    // With no system printer at all ("orvane /p photo.tif" on a plain
    // machine) the message names the picture and the ways it can print.
    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        return;  // a machine with a printer would print the page
    }
    m_sink.Clear();
    m_doc->SetPathName((m_dir / "photo.tif").string());
    view.m_makePrinter = [] {
        auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        printer->setPrinterName(QString());
        return printer;
    };
    EXPECT_FALSE(view.OnCmdMsg(ID_FILE_PRINT_DIRECT, nullptr));
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    const std::string said = m_sink.Messages()[0].text;
    EXPECT_EQ(said.rfind((m_dir / "photo.tif").string() + " was not printed", 0), 0u) << said;
    EXPECT_NE(said.find("(.pjf)"), std::string::npos) << said;
    // An empty printer name must not turn up in the message as a pair of empty quotes.
    EXPECT_EQ(said.find("\"\""), std::string::npos) << said;
}

TEST_F(LayerViewTest, ALayerStillReadingItsFileSavedAsAnotherLayerFileKeepsItsOwn) {
    auto& model = m_doc->Model();
    {
        CTiledImage source;
        source.CreateFilled(20, 10, 24, RGB(10, 20, 30));
        // The source image is gone after this block, so what is loaded next can only come from the
        // file.
        SaveLayerFile(m_dir / "first.xjf", source, 1);
    }
    const int loaded = model.LoadLayerFile(m_dir / "first.xjf");
    ASSERT_EQ(loaded, 0);
    CTiledImage& layer = *model.Layer(0);
    // The test depends on this: the layer must still hold its reader on first.xjf when it is saved
    // elsewhere.
    ASSERT_NE(layer.m_pReader, nullptr);
    layer.m_bModified = 1;
    // Writes a second file, yet the layer must stay tied to the first: its name, folder and
    // modified flag are checked below. The flag stays 1 because the layer's own file did not
    // receive the change.
    EXPECT_EQ(model.SaveLayerTo(layer, m_dir / "second.xjf"), orv::kSaveDone);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "second.xjf"));
    EXPECT_EQ(layer.m_pszName, "first");
    EXPECT_EQ(layer.m_pszFileName, m_dir.path().string() + "/");
    EXPECT_EQ(layer.m_nLoadStatus, 5);
    EXPECT_EQ(layer.m_bModified, 1);
}

TEST_F(LayerViewTest, AJobFileWithoutTheLayoutWindowOpensNothing) {
    std::FILE* f = std::fopen((m_dir / "a.pjf").c_str(), "w");
    std::fputs("164.0\n", f);
    std::fclose(f);
    EXPECT_FALSE(m_doc->OnOpenDocument((m_dir / "a.pjf").string()));
    const auto messages = m_sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, LoadString(IDS_NOT_AVAILABLE));
    // Refusing the job must leave no half-opened document behind.
    EXPECT_EQ(m_doc->GetLayerCount(), 0);
}

TEST_F(LayerViewTest, ColourStatisticsAndTheLegendComeFromTheActiveLayer) {
    auto layer = std::make_unique<CTiledImage>();
    layer->CreateFilled(10, 10, 8, 7);
    layer->SetGrayPalette();
    layer->m_colorRanges.m_nRangeKind = 1;
    layer->m_colorRanges.m_nRangeCount = 1;
    // A range is stored as its first value and its length: 6 and 3 cover the values 6, 7 and 8,
    // hence last = 6 + 3 - 1 = 8. All 100 pixels hold 7, so the range takes 100 percent.
    layer->m_colorRanges.m_aRanges[0][0] = 6;
    layer->m_colorRanges.m_aRanges[0][1] = 3;
    AddLayer(std::move(layer));
    CTumbexView& view = MakeView({0});
    const auto stats = view.GetColorStatistics();
    ASSERT_TRUE(stats.has_value());
    ASSERT_EQ(stats->size(), 1u);
    EXPECT_EQ((*stats)[0].first, 6);
    EXPECT_EQ((*stats)[0].last, 8);
    EXPECT_DOUBLE_EQ((*stats)[0].percent, 100.0);
    CTiledImage legend;
    legend.CreateFilled(200, 50, 24, RGB(255, 255, 255));
    ASSERT_TRUE(view.DrawColorLegend(legend, 0, 0, 1, 200, 50));
    EXPECT_EQ(legend.GetPixelColor(20, 25), 0x070707u);  // the swatch in value 7's grey
    // The layer is still in the document, but with none visible the view has nothing to count.
    view.m_visibleLayers.clear();
    EXPECT_FALSE(view.GetColorStatistics().has_value());
}

TEST_F(LayerViewTest, LayerCommandsAreEnabledForTheDepthsTheyTake) {
    CCommandRegistry registry;
    RegisterLayerCommands(registry);
    AddLayer(Pattern(20, 20, 24, 9));
    CTumbexView& view = MakeView({0});
    // The registry is given neither view nor document, so the commands need the global active view
    // to find the layer.
    g_appState.g_pActiveView = &view;
    auto enabled = [&](unsigned id) {
        CCmdUI ui(id);
        // False means either that nothing took the command or that its handler disabled it; the
        // two are not told apart.
        return registry.Dispatch(id, CmdLevel::MainFrame, &ui) && ui.m_bEnabled;
    };
    EXPECT_FALSE(enabled(32919));
    EXPECT_TRUE(enabled(32943));
    EXPECT_FALSE(enabled(32944));
    EXPECT_TRUE(enabled(20039));
    EXPECT_FALSE(enabled(32970));
    // Without a CCmdUI the command runs instead of being queried. The picture keeps its width of
    // 20 and the layer is marked as modified.
    registry.Dispatch(20037, CmdLevel::MainFrame, nullptr);
    EXPECT_EQ(m_doc->GetLayer(0)->m_nWidth, 20);
    EXPECT_EQ(m_doc->GetLayer(0)->m_bModified, 1);
}

}  // namespace
