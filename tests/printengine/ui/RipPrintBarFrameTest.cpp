// The RIP File Print bar docked in the real main frame: made with the frame
// at its left edge and shown, View > RIP file print dialog hides and shows
// it, the next start shows it as the operator left it, the job menu's
// commands routed through the frame reach it, and a
// printer set-up from the layer view makes the frame refresh the printer
// the bar shows.

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QTest>

#include "halftone/IdentityCalibration.h"
#include "printengine/RipTestSupport.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printers/PrinterSetupHold.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/FrameFixture.h"
#include "support/TempDir.h"
#include "widgets/CommandIds.h"
#include "widgets/DialogCommands.h"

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
        m_made = CreateRipFilePrintBar(*m_frame,
                                       [] { return std::make_unique<CIdentityCalibration>(); });
        QApplication::processEvents();
    }
    void TearDown() override {
        m_registry.RemoveHandler(kDigitalPrinterSetup);
        FrameFixture::TearDown();
    }

    CRipFilePrintPanel* Bar() const {
        auto* dock = m_frame->findChild<CRipFilePrintBar*>("RipFilePrintBar");
        return dock ? &dock->Panel() : nullptr;
    }

    ScopedRecordingPrinter m_printer;
    CRipFilePrintBar* m_made = nullptr;
};

TEST_F(RipPrintBarFrameTest, APrinterSetUpFromTheViewRefreshesTheBarsPrinter) {
    // The bar is there as soon as the frame is, shown at the left edge.
    CRipFilePrintPanel* bar = Bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(&m_made->Panel(), bar);
    EXPECT_EQ(m_frame->dockWidgetArea(m_made), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(bar->parentWidget()->isVisible());
    m_frame->UpdateAllCommandUI();
    ASSERT_NE(m_frame->Action(ID_RIP_PRINT_BAR), nullptr);
    EXPECT_TRUE(m_frame->Action(ID_RIP_PRINT_BAR)->isChecked());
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
    SetDialogCommand(m_registry, kDigitalPrinterSetup, [&heldInside] {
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

// The bar comes back at the next start as the operator left it: closed
// with View > RIP file print dialog it stays closed, left open it shows.
TEST_F(RipPrintBarFrameTest, TheNextStartShowsTheBarAsTheOperatorLeftIt) {
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "left open");
        if (m_made->isVisible() == closed) {
            ASSERT_TRUE(m_frame->ExecuteCommand(ID_RIP_PRINT_BAR));
        }
        ASSERT_EQ(m_made->isVisible(), !closed);
        ASSERT_TRUE(m_frame->close());
        m_frame.reset();
        m_frame = std::make_unique<CMainFrame>(m_registry, m_app);
        ASSERT_TRUE(m_frame->OnCreate([this] {
            m_made = CreateRipFilePrintBar(*m_frame,
                                           [] { return std::make_unique<CIdentityCalibration>(); });
        }));
        m_frame->show();
        QApplication::processEvents();
        EXPECT_EQ(m_made->isVisible(), !closed);
        EXPECT_EQ(m_frame->dockWidgetArea(m_made), Qt::LeftDockWidgetArea);
    }
}

TEST_F(RipPrintBarFrameTest, TheJobMenusCommandsThroughTheFrameReachTheBar) {
    orv::test::TempDir dir;
    const auto rip = dir / "job.rip";
    auto header = orv::test::MakeHeader(2, 1, 16);
    header->m_strInkName[0] = "C";
    const orv::test::Bytes row = {0, 0};
    ASSERT_TRUE(orv::test::WriteRip(rip, std::move(header), {{row}, {row}}));
    CRipFilePrintPanel* bar = Bar();
    ASSERT_NE(bar, nullptr);
    orv::RipJobRequest r;
    r.file = rip.string();
    const int id = bar->Controller().AddJob(r);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->m_jobFile->text() == rip.c_str(); }, 60000));
    // Cancel (20150) on the shown waiting job, then Continue (20152) is offered.
    CCmdUI cont(20152);
    ASSERT_TRUE(m_frame->Route(20152, &cont));
    EXPECT_FALSE(cont.m_bEnabled);
    ASSERT_TRUE(m_frame->ExecuteCommand(20150));
    EXPECT_EQ(bar->Controller().GetJobStatus(id), orv::kIdsRipCancel);
    CCmdUI again(20152);
    ASSERT_TRUE(m_frame->Route(20152, &again));
    EXPECT_TRUE(again.m_bEnabled);
    // Delete (20149) takes it off the list.
    ASSERT_TRUE(m_frame->ExecuteCommand(20149));
    EXPECT_EQ(bar->Controller().GetJobStatus(id), 0);
}

}  // namespace
