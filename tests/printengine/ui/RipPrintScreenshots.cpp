// Pictures of the job dialogs and the RIP File Print bar for the developer
// (scripts/screenshots): a job list with two jobs and their preview.

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QMainWindow>
#include <QPixmap>
#include <QTest>

#include "halftone/IdentityCalibration.h"
#include "platform/Profile.h"
#include "printengine/RipTestSupport.h"
#include "printengine/ui/AddJobDlg.h"
#include "printengine/ui/PrintJobDlg.h"
#include "printengine/ui/RipFilePrintDlg.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/TempDir.h"

namespace {

// Shows the widget, lets the event loop run for 50 ms so that it is laid out and painted, then
// saves a picture of it as PNG. The folder has to exist already, since saving a pixmap makes no
// folders; main makes it first. The widget is left shown.
void Save(QWidget& w, const QString& folder, const char* name) {
    w.show();
    QTest::qWait(50);
    w.grab().save(folder + "/" + name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(folder);
    // The printer's name goes into the profile before any dialog is made.
    auto profile = std::make_shared<CProfile>();
    profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
    SetAppProfile(profile);
    ScopedRecordingPrinter registration;
    orv::test::TempDir dir;
    const auto rip = dir / "banner.rip";
    auto header = orv::test::MakeHeader(4, 4, 16);
    header->m_nPreviewWidth = 32;
    header->m_nPreviewHeight = 16;
    header->m_pPreview.clear();
    // Three bytes a pixel, row by row, so 32 * 16 * 3 = 1536 bytes in all. The factors keep the
    // gradient within a byte: the last pixel, x 31 and y 15, gets 248, 90 and 240.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            header->m_pPreview.insert(
                header->m_pPreview.end(),
                {static_cast<std::uint8_t>(x * 8), 90, static_cast<std::uint8_t>(y * 16)});
        }
    }
    const orv::test::Bytes row = {0xAA, 0x55};
    orv::test::WriteRip(rip, std::move(header),
                        std::vector<std::vector<orv::test::Bytes>>(4, {row, row, row, row}));

    // Declared outside the blocks so that it outlives both the dialog and the bar that are given
    // it.
    orv::SteadyRipJobClock clock;
    {
        CRipFilePrintDlg dlg(std::make_unique<CIdentityCalibration>(), clock);
        orv::RipJobRequest r;
        r.file = rip.string();
        r.copies = 2;
        r.copyDistance = 10;
        dlg.Panel().Controller().AddJob(r);
        // The same request goes in again with a fractional count, so the list shows a whole and a
        // broken number of copies.
        r.copies = 1.5;
        dlg.Panel().Controller().AddJob(r);
        QTest::qWait(50);
        Save(dlg, folder, "rip_file_print_dialog");
        dlg.done(0);
    }
    {
        QMainWindow frame;
        frame.resize(1200, 700);
        // The frame is the bar's parent and deletes it at the end of the block.
        auto* bar = new CRipFilePrintBar(std::make_unique<CIdentityCalibration>(), clock, &frame);
        CRipFilePrintPanel* panel = &bar->Panel();
        frame.addDockWidget(Qt::LeftDockWidgetArea, bar);
        orv::RipJobRequest r;
        r.file = rip.string();
        panel->Controller().AddJob(r);
        QTest::qWait(50);
        Save(frame, folder, "rip_file_print_bar");
        // The panel's threads are stopped while the bar and its frame still exist.
        panel->StopThreads();
    }
    {
        CAddJobDlg dlg(nullptr, 2);
        dlg.LoadFile(QString::fromStdString(rip.string()));
        Save(dlg, folder, "add_new_job");
    }
    {
        CPrintJobDlg dlg(nullptr, 2);
        // This dialog reads no file here: the job's details are filled in by hand.
        orv::PrintJobInfo info;
        info.jobWidth = 1000;
        info.jobHeight = 1600;
        info.printerName = "RARAvododa";
        info.resolutionText = "720*720";
        dlg.SetJobInfo(info);
        Save(dlg, folder, "print_job");
    }
    return 0;
}
