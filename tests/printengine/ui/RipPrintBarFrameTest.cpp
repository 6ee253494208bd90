// The RIP File Print bar docked in the real main frame: View > RIP file
// print dialog shows and hides it, and a printer set-up from the layer view
// makes the frame refresh the printer the bar shows.

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>

#include "app/CommandIds.h"
#include "halftone/IdentityCalibration.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printers/PrinterSetupHold.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/FrameFixture.h"

namespace {

constexpr unsigned kDigitalPrinterSetup = 20042;

class RipPrintBarFrameTest : public orv::test::FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        AppProfilePtr()->WriteProfileString("DigitalPrinter", "PrinterName",
                                            CRecordingPrinter::kName);
        AppProfilePtr()->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", 720);
        AppProfilePtr()->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", 720);
        RegisterRipPrintUi(
            m_registry, [this]() -> QWidget* { return m_frame.get(); },
            [] { return std::make_unique<CIdentityCalibration>(); });
        ConnectRipPrintBar(*m_frame);
    }
    void TearDown() override {
        CTumbexView::SetViewDialog(kDigitalPrinterSetup, nullptr);
        FrameFixture::TearDown();
    }

    CRipFilePrintPanel* Bar() const {
        auto* dock = m_frame->findChild<QDockWidget*>("RipFilePrintBar");
        return dock ? qobject_cast<CRipFilePrintPanel*>(dock->widget()) : nullptr;
    }

    ScopedRecordingPrinter m_printer;
};

TEST_F(RipPrintBarFrameTest, APrinterSetUpFromTheViewRefreshesTheBarsPrinter) {
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_RIP_PRINT_BAR));
    CRipFilePrintPanel* bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->parentWidget()->isVisible());
    EXPECT_EQ(bar->m_printerName->text(), CRecordingPrinter::kName);
    EXPECT_EQ(bar->m_resolution->text(), "720*720");

    m_app.m_nNewWidth = 64;
    m_app.m_nNewHeight = 48;
    m_app.m_nNewBits = 8;
    ASSERT_NE(m_app.Templates().front()->OpenDocumentFile({}), nullptr);
    QApplication::processEvents();
    ASSERT_NE(m_frame->ActiveView(), nullptr);
    // The set-up dialog changes the resolution while it holds the printer.
    bool heldInside = false;
    CTumbexView::SetViewDialog(kDigitalPrinterSetup, [&heldInside] {
        heldInside = orv::PrinterSetupHold::IsHeld();
        AppProfilePtr()->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", 360);
    });
    m_frame->UpdateAllCommandUI();
    ASSERT_TRUE(m_frame->ExecuteCommand(kDigitalPrinterSetup));
    EXPECT_TRUE(heldInside);
    EXPECT_EQ(bar->m_resolution->text(), "360*720");

    // The frame's own refresh reads the settings again too.
    AppProfilePtr()->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", 1440);
    m_frame->RefreshPrinterInfo();
    EXPECT_EQ(bar->m_resolution->text(), "360*1440");

    // View > RIP file print dialog hides and shows the same bar.
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_RIP_PRINT_BAR));
    EXPECT_FALSE(bar->parentWidget()->isVisible());
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_RIP_PRINT_BAR));
    EXPECT_EQ(Bar(), bar);
    EXPECT_TRUE(bar->parentWidget()->isVisible());
    EXPECT_TRUE(m_sink.Messages().empty());
}

}  // namespace
