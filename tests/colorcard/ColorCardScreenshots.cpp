// Pictures of the colour-card dialogs for the developer (scripts/screenshots).
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "colorcard/ui/ColorBlockParamDlg.h"
#include "colorcard/ui/ColorCombineDlg.h"
#include "colorcard/ui/PrintColorSampleDlg.h"
#include "colorcard/ui/SampleMeasureDlg.h"
#include "imageio/ImageFile.h"
#include "platform/Profile.h"
#include "support/TempDir.h"

namespace {

// Set once in main before the first Save; Save adds the slash itself, so the folder is given
// without a trailing one.
QString g_folder;

// Takes a picture of one dialog without a modal loop: show, let Qt work off its queue, grab, hide.
// The name carries no extension, and a picture that can't be written shows up only as a FAILED
// line in the output.
void Save(QWidget& widget, const char* name) {
    widget.show();
    // Without this the show and layout events would still be queued when grab renders the widget.
    QApplication::processEvents();
    const QString path = g_folder + "/" + name + ".png";
    const bool ok = widget.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
    widget.hide();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    g_folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(g_folder);
    orv::test::TempDir dir;
    CProfile profile;
    {
        CColorBlockParamDlg dlg(profile);
        Save(dlg, "colorcard_block_parameter");
    }
    {
        PrintBlock block;
        // Block sizes are whole tenths of the sample settings' unit, so 30 by 20 stands for a
        // patch of 3.0 by 2.0.
        block.m_nBarPatchWidth = 30;
        block.m_nBarPatchHeight = 20;
        block.m_nBarFontSize = 6;
        block.m_dBarDistance = 5;
        CPrintColorSampleDlg dlg(profile, &block);
        Save(dlg, "colorcard_print_color_sample");
    }
    {
        CTiledImage image;
        image.CreateFilled(300, 200, 8, 0);
        // The combine model counts planes up to the first white palette entry. Whitening all 256
        // before colouring entries 0 to 2 therefore gives exactly three planes.
        for (int i = 0; i < 256; ++i) {
            image.m_pPalette[i] = RGBQUAD{255, 255, 255, 0};
        }
        // RGBQUAD lists blue, green, red, so {30, 30, 200, 0} is a red, the next a blue and the
        // third a yellow.
        image.m_pPalette[0] = RGBQUAD{30, 30, 200, 0};
        image.m_pPalette[1] = RGBQUAD{200, 120, 0, 0};
        image.m_pPalette[2] = RGBQUAD{0, 180, 240, 0};
        // Index 0 already fills the image, so two rectangles are enough for three stripes, each
        // 100 pixels wide.
        image.FillRect(100, 0, 100, 200, 1);
        image.FillRect(200, 0, 100, 200, 2);
        CImageFile writer;
        writer.m_bShowProgress = 0;
        writer.SaveImage(dir / "flower.pcx", image, 0);
        PrintBlock block;
        block.m_pszFile = std::make_shared<const std::string>((dir / "flower.pcx").string());
        CColorCombineDlg dlg(profile, block, image.m_pPalette, {});
        // SetInk takes percent and edits the current row, which is the first one until another is
        // clicked.
        dlg.m_model.SetInk(CColorCombineModel::kM, 80);
        dlg.m_model.SetInk(CColorCombineModel::kY, 60);
        Save(dlg, "colorcard_color_combine");
    }
    {
        // A profile of its own keeps the ICC path out of the one shared by the dialogs above.
        CProfile settings;
        settings.WriteProfileString("ICCProfile", "OutputCMYKProfileName",
                                    "/usr/share/color/icc/ghostscript/default_cmyk.icc");
        CSampleMeasureModel model(settings, dir.path());
        CSampleMeasureDlg dlg(model);
        model.m_strName = "Brand";
        model.m_dL = 45;
        model.m_dA = 60;
        model.m_dB = 35;
        model.Add();
        model.m_dL = 70;
        model.m_dA = -30;
        model.m_dB = 20;
        model.Add();
        Save(dlg, "colorcard_sample_measure");
    }
    return 0;
}
