// File > Acquire and File > Select Source through the real dialogs on SANE's
// test backend: the scan dialog's Scan makes a layer document of what
// scanimage scans, Close leaves the device list open, Select Source keeps its
// choice, and a machine without a scanner says so.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/FrameTwain.h"
#include "imageio/ImageIoTestSupport.h"
#include "support/FrameFixture.h"
#include "support/QtTestApp.h"
#include "support/SaneTestConfig.h"
#include "support/TempDir.h"
#include "widgets/ScanDialogs.h"

namespace {

using orv::test::Quote;
using orv::test::Shell;

constexpr unsigned kAcquire = 32933;
constexpr unsigned kSelectSource = 32934;

class AcquireTest : public orv::test::FrameFixture {
protected:
    void SetUp() override {
        orv::test::WriteSaneConfig({});
        FrameFixture::SetUp();
    }
    CFrameTwain* Twain() { return m_frame->findChild<CFrameTwain*>(); }

    long DifferencesFromScanimage(const CTiledImage& image, const std::string& options) {
        const auto reference = m_dir / "scanimage.pnm";
        Shell("SANE_CONFIG_DIR=" + Quote(orv::test::SaneConfigFolder().path()) +
              " scanimage -d test:0 " + options + " --format=pnm > " + Quote(reference) +
              " 2>/dev/null");
        const auto ours = m_dir / "ours.ppm";
        orv::test::WritePpm(ours, image);
        const std::string out =
            Shell("compare -metric AE " + Quote(ours) + " " + Quote(reference) + " null: 2>&1");
        return out.empty() ? -1 : std::atol(out.c_str());
    }

    orv::test::TempDir m_dir;
};

TEST_F(AcquireTest, ScanInTheScanDialogMakesALayerDocumentOfTheScan) {
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    ASSERT_NE(Twain(), nullptr);
    CScanSourceDlg* dialog = Twain()->SourceDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(Twain()->GetState(), 5);
    // Gray, then Color: the device's own list.
    ASSERT_EQ(dialog->m_mode->count(), 2);
    EXPECT_EQ(dialog->m_mode->currentText(), "Gray");
    QTest::keyClick(dialog->m_mode, Qt::Key_Down);
    EXPECT_EQ(dialog->Options().Find(SANE_NAME_SCAN_MODE)->text, "Color");
    QTest::mouseClick(dialog->m_scan, Qt::LeftButton);
    QApplication::processEvents();

    const std::vector<CTumbexDoc*> docs = LayerDocuments();
    ASSERT_EQ(docs.size(), 1u);
    ASSERT_EQ(docs[0]->GetLayerCount(), 1);
    const CTiledImage& layer = *docs[0]->GetLayer(0);
    EXPECT_EQ(layer.m_nBits, 24);
    EXPECT_EQ(layer.m_nDpi, 100);
    EXPECT_EQ(DifferencesFromScanimage(layer, "--mode Color"), 0);
    // The scanner is closed again and its dialog gone.
    EXPECT_EQ(Twain()->GetState(), 1);
    EXPECT_EQ(Twain()->SourceDialog(), nullptr);
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(AcquireTest, ClosingTheScanDialogLeavesTheDeviceListOpen) {
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    CScanSourceDlg* dialog = Twain()->SourceDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->m_close, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(Twain()->GetState(), 3);
    EXPECT_TRUE(LayerDocuments().empty());
    // The next Acquire starts from there; Esc is a close request too.
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    ASSERT_NE(Twain()->SourceDialog(), nullptr);
    QTest::keyClick(Twain()->SourceDialog(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(Twain()->GetState(), 3);
}

TEST_F(AcquireTest, SelectSourceKeepsTheChosenDevice) {
    bool listed = false;
    orv::test::WhenModal<CSelectSourceDlg>([&](CSelectSourceDlg& dlg) {
        listed = dlg.m_list->count() == 2;
        dlg.m_list->setCurrentRow(1);
        dlg.findChildren<QPushButton*>().front()->click();
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(kSelectSource));
    EXPECT_TRUE(listed);
    EXPECT_EQ(GetProfileString("Scanner", "Device", ""), "test:1");
    EXPECT_EQ(Twain()->GetState(), 1);
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    EXPECT_EQ(Twain()->DeviceName(), "test:1");
    EXPECT_TRUE(Twain()->SourceDialog()->windowTitle().contains("test:1"));
}

TEST_F(AcquireTest, WithoutTheDevicesDialogTheScanStartsAtOnce) {
    WriteProfileInt("Scanner", "ShowUI", 0);
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    ASSERT_EQ(LayerDocuments().size(), 1u);
    EXPECT_EQ(DifferencesFromScanimage(*LayerDocuments()[0]->GetLayer(0), ""), 0);
    EXPECT_EQ(Twain()->GetState(), 1);
}

TEST_F(AcquireTest, AScanThatFailsSaysWhyAndMakesNoDocument) {
    // A plain picture leaves the backend's reader thread in one write, so it
    // has sent everything by the time the failed read ends the scan. Ended
    // while it still sends, the thread is cancelled wherever it is, and a lock
    // it held then stops the program as it exits.
    orv::test::WriteSaneConfig(
        {"read-status-code \"SANE_STATUS_IO_ERROR\"", "test-picture \"Solid white\""});
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    QTest::mouseClick(Twain()->SourceDialog()->m_scan, Qt::LeftButton);
    EXPECT_TRUE(LayerDocuments().empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Scan failure"}));
    EXPECT_EQ(Twain()->GetState(), 1);
}

TEST_F(AcquireTest, WithoutAScannerTheCommandSaysSo) {
    orv::test::WriteSaneConfig({}, false);
    ASSERT_TRUE(m_frame->ExecuteCommand(kAcquire));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"A scanner error occurred. No scanner was found."}));
    EXPECT_EQ(Twain()->GetState(), 1);
    EXPECT_TRUE(LayerDocuments().empty());
}

}  // namespace
