/*
 * Puts dialogs behind the layout's commands by filling a command registry with handlers. A typical
 * handler takes start values from the model, runs a modal dialog and returns its values or
 * nullopt, leaving the change to the caller; the mapping colour handler writes to the block
 * itself. Handlers keep a function that yields the parent window, not the window, so it is looked
 * up when a command runs. The position bar and the align window are likewise searched for among
 * the frame's children on each use instead of being stored.
 */
#include "layout/ui/LayoutDialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <memory>

#include "color/MappingColors.h"
#include "core/ops/ImageToolkit.h"
#include "layout/LayoutCommandState.h"
#include "layout/LayoutDialogValues.h"
#include "layout/LayoutModel.h"
#include "layout/MappingBlock.h"
#include "layout/ui/AlignDlg.h"
#include "layout/ui/CropDlg.h"
#include "layout/ui/LayoutDialogCommands.h"
#include "layout/ui/LayoutSizeDlgs.h"
#include "layout/ui/LayoutWindow.h"
#include "layout/ui/MappingColorDlg.h"
#include "layout/ui/PositionBar.h"
#include "layout/ui/PrintInterfaceView.h"
#include "layout/ui/PrintMarkDlg.h"
#include "layout/ui/PrintPaperDlg.h"
#include "layout/ui/TileDlg.h"
#include "platform/MenuTextIds.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "widgets/AppHost.h"
#include "widgets/CommandIds.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"
#include "widgets/MainFrameHost.h"
#include "widgets/PictureImage.h"

namespace r = LayoutDialogRules;

// File > Page Setup (no document) and File > Print Paper Set... (layout).
constexpr unsigned kIdPrintPaperSet = 20077;
// The layer view's View > Image information.
constexpr unsigned kIdImageInformation = 32847;
// File > Print Marks Set (the profile's defaults).
constexpr unsigned kIdPrintMarksSetDefaults = 20167;

namespace {

// Runs the unit dialog, then passes the choice on in a fixed order: application setting, profile,
// active view. The view comes last so that it redraws with the new unit already in force.
void OnImageMetric(QWidget* parent) {
    IAppHost* app = AppHost();
    if (app == nullptr) {
        return;
    }
    CImageMetricDlg dlg(r::ImageMetricChoice(app->UnitSetting()), parent);
    dlg.exec();
    // Esc stores the unit too: it leaves the choice as it was.
    app->SetUnitSetting(r::StoreImageMetric(app->UnitSetting(), dlg.Choice()));
    if (const std::shared_ptr<CProfile> profile = AppProfilePtr()) {
        // Just the low four bits are written, so a setting of 0x32 is stored as 2; the higher bits
        // stay in the running application's setting.
        profile->WriteProfileInt("PrintSetting", "Metric", app->UnitSetting() & 0xF);
    }
    if (g_activeLayoutView != nullptr) {
        g_activeLayoutView->Invalidate();
        g_activeLayoutView->UpdatePositionBar();
    }
}

// The crop pair and the tile pair live beside the main frame and are
// reused by every Crop or Tile.
template <class Dlg>
void OpenReused(QWidget* parent, CLayoutModel& m) {
    // One instance per dialog type, used when there is no parent. No Qt parent would delete such a
    // dialog, so this pointer owns it.
    static std::unique_ptr<Dlg> unowned;
    // With a parent, the dialog made by an earlier call is found again by its type among the
    // parent's children, and the parent deletes it. It is created on the first call and merely
    // reopened on later ones.
    Dlg* dlg = parent != nullptr ? parent->findChild<Dlg*>() : unowned.get();
    if (dlg == nullptr) {
        dlg = new Dlg(parent);
        if (parent == nullptr) {
            unowned.reset(dlg);
        }
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a fixed area is used, so Open still receives a size that is not zero.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    dlg->Open(m, AppUnitSetting(), area.width(), area.height());
}

// Print Marks Set for the profile's defaults (layout null) or one layout.
void OnPrintMarksSet(QWidget* parent, CLayoutModel* layout) {
    // Held in a local for the whole modal run, because the dialog is given a reference to the
    // profile and the pointer keeps that object alive.
    const std::shared_ptr<CProfile> profile = AppProfilePtr();
    if (profile == nullptr) {
        return;
    }
    CPrintMarkDlg dlg(*profile, layout, parent);
    dlg.exec();
}

void OnPrintPaperSet(QWidget* parent) {
    const std::shared_ptr<CProfile> profile = AppProfilePtr();
    if (profile == nullptr) {
        return;
    }
    CPrintPaperDlg dlg(*profile, AppUnitSetting(), parent);
    dlg.exec();
}

}  // namespace

void InstallLayoutDialogs(CCommandRegistry& registry, std::function<QWidget*()> parent) {
    // An empty function counts as having no parent and gives null; the dialogs are then opened
    // without one.
    const auto owner = [parent] { return parent ? parent() : nullptr; };
    // The layout's commands give no owner: their dialogs open over the main frame.
    const auto over = [owner](QWidget* given) { return given != nullptr ? given : owner(); };
    registry.SetOwnedCommand<LayoutValuePairCommand>(
        ID_OWNED_LAYOUT_POSITION,
        [over](QWidget* given, CLayoutModel& m) -> std::optional<DialogValuePair> {
            // Without start values no dialog appears, and the caller gets the same nullopt as for
            // Cancel, so it cannot tell the two apart.
            const std::optional<DialogValuePair> start =
                r::PositionDialogStart(m, AppUnitSetting());
            if (!start) {
                return std::nullopt;
            }
            CPositionDlg dlg(*start, over(given));
            if (dlg.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return dlg.Values();
        });
    registry.SetOwnedCommand<LayoutValuePairCommand>(
        ID_OWNED_LAYOUT_OUTPUT_SIZE,
        [over](QWidget* given, CLayoutModel& m) -> std::optional<DialogValuePair> {
            const std::optional<r::OutputSizeState> start = r::OutputSizeStart(m, AppUnitSetting());
            if (!start) {
                return std::nullopt;
            }
            COutputSizeDlg dlg(m, *start, over(given));
            if (dlg.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            const r::OutputSizeState& v = dlg.Values();
            // The numbers are in the unit chosen in the dialog, so the unit index has to travel
            // with them. The rest of the dialog's state, such as the constrain flag, is dropped
            // here.
            return DialogValuePair{v.width, v.height, v.unitIndex};
        });
    registry.SetOwnedCommand<LayoutDialogCommand>(
        ID_OWNED_LAYOUT_BLOCK_INFORMATION, [over](QWidget* given, CLayoutModel& m) {
            if (m.m_pSel == nullptr) {
                return;
            }
            // Read once, so that the figures and the unit name beside them cannot disagree.
            const int unit = AppUnitSetting();
            CImageBlockInfoDlg dlg(
                r::BlockInformation(*m.m_pSel, unit, LoadString(r::UnitNameId(unit))), over(given));
            dlg.exec();
        });
    registry.SetOwnedCommand<LayoutDuplicateCommand>(
        ID_OWNED_LAYOUT_DUPLICATE,
        [over](QWidget* given, CLayoutModel& m) -> std::optional<DuplicateChoice> {
            if (m.m_pSel == nullptr) {
                return std::nullopt;
            }
            // Whether tiling is offered depends on the selected block, which is why a selection is
            // required before the dialog is built.
            CDuplicateDlg dlg(r::DuplicateTileOffered(*m.m_pSel), over(given));
            if (dlg.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return dlg.Values();
        });
    registry.SetOwnedCommand<LayoutImageMarginCommand>(
        ID_OWNED_LAYOUT_IMAGE_MARGIN,
        [over](QWidget* given, const ImageMarginValues& now) -> std::optional<ImageMarginValues> {
            CImageMarginDlg dlg(now, AppUnitSetting(), over(given));
            if (dlg.exec() != QDialog::Accepted) {
                return std::nullopt;
            }
            return dlg.Values();
        });
    registry.SetOwnedCommand<LayoutDialogCommand>(
        ID_OWNED_LAYOUT_CROP,
        [over](QWidget* given, CLayoutModel& m) { OpenReused<CCropDlg>(over(given), m); });
    registry.SetOwnedCommand<LayoutDialogCommand>(
        ID_OWNED_LAYOUT_TILE,
        [over](QWidget* given, CLayoutModel& m) { OpenReused<CTileDlg>(over(given), m); });
    registry.SetOwnedCommand<LayoutDialogCommand>(
        ID_OWNED_LAYOUT_MAPPING_COLOR, [over](QWidget* given, CLayoutModel& m) {
            PrintBlock* block = m.m_pSel;
            const std::shared_ptr<CProfile> profile = AppProfilePtr();
            if (block == nullptr || profile == nullptr) {
                return;
            }
            // The source must be in place before the dialog is built. It reads the selection anew
            // on each call, so it follows a change of selection while the dialog is open.
            SetMappingBlockSource([&m] { return MappingBlockOf(m, m.m_pSel); });
            const QImage picture =
                block->m_pImage != nullptr ? PictureToQImage(*block->m_pImage) : QImage();
            CMappingColorDlg dlg(*profile, picture, MappingImageMode(), over(given));
            // The selection is compared with the block the dialog was opened on, so that colours
            // chosen for one block are not stored after another was selected or the selection was
            // cleared. The pointer is compared before it is used.
            if (dlg.exec() == QDialog::Accepted && m.m_pSel == block) {
                block->m_pMappedColors = g_mappedColors.m_colors;
                m.m_bModified = 1;
            }
            // Cleared after OK and Cancel alike: the source holds the model by reference and must
            // not be called once that model is gone.
            SetMappingBlockSource({});
        });
    registry.SetOwnedCommand<ModifyMappingCommand>(
        ID_OWNED_MODIFY_MAPPING, [owner](MappedColor& entry) {
            const std::shared_ptr<CProfile> profile = AppProfilePtr();
            // Without a profile the ink values are not shown as percent, the same as for a stored
            // 0.
            const bool percent =
                profile != nullptr && profile->GetProfileInt("ColorInk", "InkValue", 0) != 0;
            // This dialog can be opened from within another modal dialog. It then takes that one
            // as its parent, so that it lies above it; otherwise it takes the main frame.
            QWidget* modal = QApplication::activeModalWidget();
            CModifyMappingDlg dlg(entry, g_mappedColors.m_nSel, percent,
                                  modal != nullptr ? modal : owner());
            return dlg.exec() == QDialog::Accepted ? 1 : 0;
        });
    // The layer view's View > Image information: a report on its active image.
    SetDialogCommand(registry, kIdImageInformation, [owner] {
        const CTiledImage* image = ImageToolkit().GetActiveImage();
        // Declared outside the test because the dialog is given a pointer to it. With no active
        // image it stays empty, the pointer is null and the dialog opens with blank lines.
        std::optional<r::ImageInfoTexts> texts;
        if (image != nullptr) {
            texts = r::ImageInformation(r::ImageInfoOf(*image));
        }
        CImageInfoDlg dlg(texts ? &*texts : nullptr, owner());
        dlg.exec();
    });
    registry.SetHandler(
        ID_IMAGE_METRIC, CmdLevel::MainFrame, [owner] { OnImageMetric(owner()); },
        [](CCmdUI& ui) { ui.Enable(true); });
    registry.SetHandler(
        kIdPrintPaperSet, CmdLevel::MainFrame, [owner] { OnPrintPaperSet(owner()); },
        [](CCmdUI& ui) { ui.Enable(true); });
    registry.SetHandler(
        kIdPrintMarksSetDefaults, CmdLevel::MainFrame,
        [owner] { OnPrintMarksSet(owner(), nullptr); }, [](CCmdUI& ui) { ui.Enable(true); });
    // The layout's own Print Marks Set runs through its view, which keeps a
    // template's blocks as they are.
    registry.SetOwnedCommand<LayoutDialogCommand>(
        ID_OWNED_LAYOUT_PRINT_MARKS_SET,
        [over](QWidget* given, CLayoutModel& m) { OnPrintMarksSet(over(given), &m); });
    // View > Display Block Info shows or hides the position bar.
    registry.AddMenuItem(kIn406, {IDS_MENU_VIEW, IDS_MENU_DISPLAY_BLOCK_INFO}, ID_BLOCK_INFO);
    // Searched for on each call, so a bar created after this registration is still found, and null
    // comes back while there is no frame or no bar.
    const auto positionBar = [owner]() -> QWidget* {
        QWidget* frame = owner();
        return frame != nullptr ? frame->findChild<CPositionBar*>() : nullptr;
    };
    registry.SetHandler(
        ID_BLOCK_INFO, CmdLevel::MainFrame,
        [positionBar] {
            if (QWidget* bar = positionBar()) {
                bar->setVisible(!bar->isVisible());
            }
        },
        [positionBar](CCmdUI& ui) {
            // One lookup serves both states: without a bar the item is greyed and unchecked,
            // otherwise its check mark follows the bar's visibility, however that was changed.
            QWidget* bar = positionBar();
            ui.Enable(bar != nullptr);
            ui.SetCheck(bar != nullptr && bar->isVisible() ? 1 : 0);
        });
    registry.SetHandler(
        ID_SHOW_ALIGN, CmdLevel::MainFrame,
        [owner] {
            // The window is reused: the command toggles the one that exists and does nothing when
            // there is none, the case in which the update handler below greys the item.
            QWidget* frame = owner();
            if (auto* align = frame != nullptr ? frame->findChild<CAlignDlg*>() : nullptr) {
                align->Toggle();
            }
        },
        [owner](CCmdUI& ui) {
            QWidget* frame = owner();
            const auto* align = frame != nullptr ? frame->findChild<CAlignDlg*>() : nullptr;
            ui.Enable(align != nullptr);
            ui.SetCheck(align != nullptr && align->isVisible() ? 1 : 0);
        });
}

// The commands for the position bar and the align window look for them by type under the frame and
// stay greyed until they find them, so this call is what brings those two commands to life.
void CreateLayoutFrameWindows(IMainFrameHost& frame) {
    CPositionBar::Create(frame);
    CAlignDlg::Create(frame);
}
