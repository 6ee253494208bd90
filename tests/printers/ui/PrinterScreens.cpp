// Pictures of the printer set-up dialogs for scripts/screenshots, each with
// values an operator would see: a package printer in Printer Set, a six-ink
// colour data file in Channel Set, a lifted cyan curve, the model set-ups,
// an installation's log and a generator with its files.

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/ColorDataFile.h"
#include "printers/ui/ChannelAdjustDlg.h"
#include "printers/ui/ChannelSetDlg.h"
#include "printers/ui/CheckBarSetDlg.h"
#include "printers/ui/DensityAdjustDlg.h"
#include "printers/ui/ModelSetupDlgs.h"
#include "printers/ui/PackageDlgs.h"
#include "printers/ui/PrinterSetDlg.h"
#include "widgets/ListCtrlEx.h"

namespace {

// Sets up a temporary program folder and a fresh profile with sample printers, then builds the
// dialogs one after another and passes each to the caller's save function with a picture name. The
// settings are shared by all the blocks, so the order matters: a block writes what its dialog
// needs before building it, and some put the printer name or language back for the blocks after
// them. At the end the former profile returns, the program folder is cleared and the temporary
// files are removed.
void Put(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ColourFile(const std::filesystem::path& folder) {
    ColorData data;
    data.printerName = "Corventa";
    const char* inks[] = {"C", "M", "Y", "K", "LC", "LM"};
    // The bound must match the number of ink names above. Each channel's last step carries 1.2,
    // the same figure as its maximum.
    for (int i = 0; i < 6; ++i) {
        ColorDataChannel c;
        c.inkName = inks[i];
        c.maximum = 1.2;
        c.steps = {{0.5, 0.6, 70, 1, 2}, {1.0, 1.2, 50, 3, 4}};
        data.channels.push_back(c);
    }
    const auto path = folder / "Corventa.clr";
    WriteColorDataFile(path, data, ColorDataLayout::Installer);
    return path.string();
}

}  // namespace

// Returns true only if every save succeeded. Each dialog lives only to the end of its block, so
// save must finish with the reference before it returns.
bool SavePrinterScreens(const std::function<bool(QWidget&, const char*)>& save) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "orvane-printer-screens";
    // Clears what an interrupted run may have left, so old files can't show up in the pictures.
    fs::remove_all(folder);
    fs::create_directories(folder);
    orv::SetProgramFolder(folder);
    // Kept so that the caller's profile can be put back at the end.
    const auto previous = AppProfilePtr();
    SetAppProfile(std::make_shared<CProfile>());
    // The first line is the number of names that follow, so it must change along with the list.
    Put(folder / "PrinterList.txt",
        "4\r\nCorventa\r\nRARAvododa\r\nEpson_Stylus_Photo_750\r\nShopPrinter\r\n");
    Put(folder / "Corventa.pmg", "2\r\nWide\tWide.dll\t6\r\nFine\tFine.dll\t6\r\n");
    const std::string clr = ColourFile(folder);
    WriteProfileString("DigitalPrinter", "PrinterName", "Corventa");
    WriteProfileString("Corventa", "ColorFileDir", clr);
    // Agrees with the six inks in the colour file and the 6 in both model rows, and the model set
    // next is one of those rows.
    WriteProfileInt("Corventa", "ColorCount", 6);
    WriteProfileString("Corventa", "Model", "Fine");
    WriteProfileString("DigitalPrinter", "PrinterIPAddress", "192.168.1.100");

    bool ok = true;
    {
        CPrinterSetDlg dlg;
        // The compound assignment calls save even when ok is already false, so one failed picture
        // doesn't stop the rest.
        ok &= save(dlg, "printer_set");
    }
    {
        // The selection is changed before the dialog is built, and set back to Corventa after the
        // picture for the blocks that follow.
        WriteProfileString("DigitalPrinter", "PrinterName", "ShopPrinter");
        WriteProfileString("ShopPrinter", "PrinterPortName", "NIC");
        CPrinterSetDlg dlg;
        ok &= save(dlg, "printer_set_nic");
        WriteProfileString("DigitalPrinter", "PrinterName", "Corventa");
    }
    {
        CChannelSetDlg dlg;
        dlg.SetPathAndRead(clr);
        // The file is read first and the second slot changed on top of it. Counting from the end
        // picks the last entry however long the list is.
        dlg.m_slots[1]->setCurrentIndex(dlg.m_slots[1]->count() - 1);
        ok &= save(dlg, "channel_set");
    }
    {
        // "None" in the interface's language.
        SetLanguage(Language::SimplifiedChinese);
        CChannelSetDlg dlg;
        dlg.SetPathAndRead(clr);
        dlg.m_slots[1]->setCurrentIndex(dlg.m_slots[1]->count() - 1);
        ok &= save(dlg, "channel_set_zh_CN");
        SetLanguage(Language::English);
    }
    {
        CDensityAdjustDlg dlg;
        dlg.LoadCurveFile((folder / "Corventa.cha").string(), "Corventa");
        dlg.m_comboChannel->setCurrentIndex(1);
        dlg.OnSelchangeChannel(1);
        // A straight line from (0, 100) to (100, 0) would pass through 60 at 40; the middle point
        // has 35 instead, which bends the curve. The count passed below must match these three
        // points.
        const POINT lifted[] = {{0, 100}, {40, 35}, {100, 0}};
        dlg.m_curve->SetPoints(lifted, 3);
        dlg.OnCurveMouseMove(102, 90);
        dlg.ShowLevel(160);
        ok &= save(dlg, "density_adjust");
    }
    {
        WriteProfileInt("Corventa", "CAdjust", 85);
        WriteProfileInt("Corventa", "KAdjust", 70);
        WriteProfileString("Corventa", "ChannelCurveFile", (folder / "Corventa.cha").string());
        CChannelAdjustDlg dlg;
        dlg.SetPrinter("Corventa");
        ok &= save(dlg, "channel_adjust");
    }
    {
        CCheckBarSetDlg dlg(2);
        dlg.m_nPos = 3;
        dlg.m_nColor = 80;
        dlg.m_dWidth = 0.5;
        dlg.m_dDistance = 1.2;
        ok &= save(dlg, "check_bar_setting");
    }
    {
        WriteProfileString("DigitalPrinter", "PrinterName", "Epson_Stylus_Photo_750");
        CEpsonSetupDlg epson;
        ok &= save(epson, "setup_epson");
        CFilePrinterDlg file;
        ok &= save(file, "setup_file_printer");
        // This name is not set back afterwards, so it remains the selected printer for the dialogs
        // below, and the values that follow are stored in the section named after it.
        WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx_1600S");
        WriteProfileString("MiMaki_Tx_1600S", "Band", "High Speed");
        WriteProfileInt("MiMaki_Tx_1600S", "ScanDryTime", 25);
        WriteProfileInt("MiMaki_Tx_1600S", "FileDryTime", -1);
        CMimakiSetupDlg mimaki;
        ok &= save(mimaki, "setup_mimaki");
        CMimakiTx2SetupDlg mimakiTx2;
        ok &= save(mimakiTx2, "setup_mimaki_tx2");
        CMutohSetupDlg mutoh;
        ok &= save(mutoh, "setup_mutoh");
        CMutoh8000SetupDlg mutoh8000;
        ok &= save(mutoh8000, "setup_mutoh8000");
        CMutohVJ1604SetupDlg vj1604;
        ok &= save(vj1604, "setup_vj1604");
        CMutohVJ1618x4SetupDlg vj1618x4;
        ok &= save(vj1618x4, "setup_vj1618_4");
        CMutohVJ1618x8SetupDlg vj1618x8;
        ok &= save(vj1618x8, "setup_vj1618_8");
        CMutohVJ1628x8SetupDlg vj1628x8;
        ok &= save(vj1628x8, "setup_vj1628_8");
    }
    {
        CInstallPrinterDlg dlg;
        // Only the text is shown: no package is written to this path and the install button is not
        // pressed.
        dlg.m_packageEdit->setText(QString::fromStdString((folder / "Corventa_Wide.pkg").string()));
        for (const std::string& line :
             {std::string("Corventa added."), std::string("Wide added."),
              (folder / "clr" / "Corventa.clr").string() + " added.",
              std::string("Corventa Wide has been installed on your computer .")}) {
            // Lines go straight to the log handler, which gives the picture a finished log without
            // an installation.
            dlg.OnLogLine(line);
        }
        ok &= save(dlg, "install_printer");
    }
    {
        CPackageGeneratorDlg dlg;
        // Of these three paths only the colour file has been written by this function; the two
        // profiles are just names for the list. The reference captures hold because clr and folder
        // outlive the dialog.
        dlg.m_askFiles = [&] {
            return std::vector<std::string>{clr, (folder / "Corventa-paper.icc").string(),
                                            (folder / "Corventa-silk.icm").string()};
        };
        dlg.OnAddFiles();
        dlg.m_modelName->setText("Wide");
        dlg.m_dll->setText("Wide.dll");
        ok &= save(dlg, "package_generator");
    }
    SetAppProfile(previous);
    orv::SetProgramFolder({});
    // Comes last, when the dialogs that used files in this folder have been destroyed.
    fs::remove_all(folder);
    return ok;
}
