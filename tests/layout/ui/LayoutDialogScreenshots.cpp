// Saves pictures of the layout's dialogs for the developer to look at
// (scripts/screenshots): Position, Output Size, Image Block Information,
// Image Metric, Image Margin, Duplicate, Print Paper Set, Print Marks Set
// and the Crop pair with a drawn rectangle.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/ClipboardImage.h"
#include "color/MappingColors.h"
#include "color/ui/MappedColorWindows.h"
#include "layout/CropRules.h"
#include "layout/LayoutDialogRules.h"
#include "layout/LayoutModel.h"
#include "layout/ui/CropDlg.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "layout/ui/MappingColorDlg.h"
#include "layout/ui/PrintMarkDlg.h"
#include "layout/ui/PrintPaperDlg.h"
#include "layout/ui/TileDlg.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"

namespace {

namespace r = LayoutDialogRules;

// Shows the widget and lets Qt handle the pending layout and paint events before grabbing it, so
// the picture has the final sizes. The widget stays visible afterwards, and the folder must
// already exist, since saving does not create it.
bool Save(QWidget& w, const QString& folder, const char* name) {
    w.show();
    QApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", path.toUtf8().constData());
    return ok;
}

// A 24-bit picture: red across, blue down.
std::shared_ptr<CTiledImage> Gradient(int width, int height) {
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(width, height, 24, 0xFFFFFF);
    image->m_nDpi = 100;
    std::vector<BYTE> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bytes go in the order blue, green, red. Dividing by the height keeps the value below
            // 255: the last of 200 rows gets 255 * 199 / 200 = 253.
            row[3 * x] = static_cast<BYTE>(255 * y / height);
            row[3 * x + 1] = 120;
            row[3 * x + 2] = static_cast<BYTE>(255 * x / width);
        }
        image->PutRow(row.data(), y);
    }
    return image;
}

}  // namespace

// Builds one model with a selected block, opens each dialog on it or on sample values, and saves
// them one after another. The exit status is 0 only if every picture was saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "build/screenshots";
    QDir().mkpath(folder);
    orv::test::RecordingLayoutHost host;
    orv::test::FakeImageLoader loader;
    CProfile profile;
    // The model gets pointers to the host, loader and profile, so these are declared before it and
    // destroyed after it.
    CLayoutModel model(&host, &loader, &profile);
    auto block = std::make_unique<PrintBlock>();
    block->m_dX = 1;
    block->m_dWidth = block->m_dFullWidth = 40;
    block->m_dHeight = block->m_dFullHeight = 20;
    // The corners are inclusive: 0 to 399 and 0 to 199 cover the 400 x 200 picture, which gives 10
    // pixels per cm on a block of 40 x 20 cm.
    block->m_rcFull = block->m_rcCrop = {0, 0, 399, 199};
    block->m_pImage = Gradient(400, 200);
    block->m_pszFile = std::make_shared<const std::string>("/home/operator/jobs/gradient.tif");
    model.Placement().SetBlockPixels(*block);
    // The list takes over the block; b stays usable only as long as the block is in the list, and
    // later dialogs still read its picture.
    PrintBlock* b = model.m_pBlocks.PushFront(std::move(block));
    model.Editing().SelectBlock(b);
    bool ok = true;

    // The start values are dereferenced at once, so the block must be in the model and selected by
    // now.
    CPositionDlg position(*r::PositionDialogStart(model, 2));
    // The &= has no short circuit, so one failed picture does not keep the later ones from being
    // made.
    ok &= Save(position, folder, "layout_position");
    COutputSizeDlg size(model, *r::OutputSizeStart(model, 1));
    ok &= Save(size, folder, "layout_output_size");
    CImageBlockInfoDlg info(r::BlockInformation(*b, 2, "cm"));
    ok &= Save(info, folder, "layout_block_information");
    CImageMetricDlg metric(1);
    ok &= Save(metric, folder, "layout_image_metric");
    CImageMarginDlg margin({0.5, 0.5, 1, 1}, 1);
    ok &= Save(margin, folder, "layout_image_margin");
    CDuplicateDlg duplicate(false);
    ok &= Save(duplicate, folder, "layout_duplicate");
    CPrintPaperDlg paper(profile, 2);
    ok &= Save(paper, folder, "layout_print_paper_set");
    auto& markSettings = model.Marks().Settings();
    // Set before the dialog is built, which is given the model as well as the profile.
    markSettings.m_bMarksForNew = 1;
    markSettings.m_szHeadText = "{FileName}{NL}{Date}";
    markSettings.m_dMarkDistance = 2;
    markSettings.m_dMarkFontSize = 0.6;
    markSettings.m_dMarkLineGap = 0.2;
    CPrintMarkDlg marks(profile, &model);
    ok &= Save(marks, folder, "layout_print_marks_set");

    CCropDlg crop;
    crop.Open(model, 2, 1400, 900);
    // The preview's size is read next, so pending resizes have to be handled first.
    QApplication::processEvents();
    CCropPreviewDlg* preview = crop.Preview();
    const int w = preview->width(), h = preview->height();
    // Drags a rectangle in fractions of the preview, so it fits whatever size the preview got: at
    // 600 x 300 pixels it would run from (120, 60) to (450, 200).
    QTest::mousePress(preview, Qt::LeftButton, {}, QPoint(w / 5, h / 5));
    QTest::mouseMove(preview, QPoint(w * 3 / 4, h * 2 / 3));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, QPoint(w * 3 / 4, h * 2 / 3));
    ok &= Save(*preview, folder, "layout_crop_preview");
    ok &= Save(crop, folder, "layout_crop");
    crop.hide();

    LayoutDialogRules::ImageInfoValues infoValues;
    infoValues.fileName = "/home/operator/designs/paisley";
    infoValues.fileType = 2;
    infoValues.dpi = 300;
    infoValues.width = 3000;
    infoValues.height = 2000;
    infoValues.bits = 24;
    const LayoutDialogRules::ImageInfoTexts infoTexts =
        LayoutDialogRules::ImageInformation(infoValues);
    CImageInfoDlg imageInfo(&infoTexts);
    ok &= Save(imageInfo, folder, "layout_image_information");

    // The mapping pair: one mapped colour with two inks, selected.
    MappedColor mapped;
    mapped.m_source = {200, 120, 40, 0};
    mapped.m_cmyk = {20, 90, 200, 10};
    mapped.m_nTolerance = 5;
    MappedInk orange;
    // The name is a fixed array; snprintf cuts a longer name to fit and still ends it with a zero.
    std::snprintf(orange.m_szName.data(), orange.m_szName.size(), "%s", "Orange");
    orange.m_nValue = 180;
    mapped.m_inks.push_back(orange);
    CMappingColorDlg mapping(profile, PictureToQImage(*b->m_pImage), 3);
    // The mapped colours are global and are filled only after the dialog was built, so its list
    // has to be refreshed before the picture. The selection is an index and must point into the
    // colours just set.
    g_mappedColors.m_colors = {mapped};
    g_mappedColors.m_nSel = 0;
    mapping.m_list->Refresh();
    mapping.resize(820, 420);
    ok &= Save(mapping, folder, "layout_mapping_color");
    mapping.hide();
    // Takes the first global colour, so it has to come after the assignment above.
    CModifyMappingDlg modify(g_mappedColors.m_colors[0], 0, false);
    ok &= Save(modify, folder, "layout_modify_mapping");
    modify.hide();

    // The tile pair: three columns with a 2 cm overlap and two rows.
    CTileDlg tile;
    tile.Open(model, 2, 1400, 900);
    QApplication::processEvents();
    TileRules::TileGrid& grid = tile.Grid();
    grid.overlapX = 2;
    grid.overlapY = 1;
    // The columns add up to the block's width, 15 + 12 + 13 = 40, and the rows to its height, 12 +
    // 8 = 20. With an overlap of 2 the middle piece reaches from 14 to 28 cm.
    grid.columns = {15, 12, 13};
    grid.rows = {12, 8};
    // The grid was changed directly, behind the dialog's controls, so both lists are refilled and
    // the overlap edits set to the same 2 and 1.
    tile.FillColumnList();
    tile.FillRowList();
    tile.m_overlapX->setText("2");
    tile.m_overlapY->setText("1");
    ok &= Save(*tile.Preview(), folder, "layout_tile_preview");
    ok &= Save(tile, folder, "layout_tile");
    return ok ? 0 : 1;
}
