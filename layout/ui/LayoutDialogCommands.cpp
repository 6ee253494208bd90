/*
 * Joins the layout's menu commands to the dialogs registered for them, without depending on a
 * dialog class. One function maps a layout command id to the owned id its dialog is registered
 * under and asks the registry whether it is there. The other looks up the colour commands by id
 * and signature and wraps each in a callable that already holds the owner.
 */
#include "layout/ui/LayoutDialogCommands.h"

#include "layout/LayoutCommandState.h"
#include "widgets/DialogCommands.h"

namespace {

bool Registered(unsigned ownedId) {
    return HasOwnedCommand(ownedId);
}

}  // namespace

bool LayoutDialogCanRun(unsigned commandId) {
    namespace lc = LayoutCommandState;
    switch (commandId) {
        case lc::ID_POSITION:
            return Registered(ID_OWNED_LAYOUT_POSITION);
        case lc::ID_SCALE:
            return Registered(ID_OWNED_LAYOUT_OUTPUT_SIZE);
        case lc::ID_INFORMATION:
            return Registered(ID_OWNED_LAYOUT_BLOCK_INFORMATION);
        case lc::ID_DUPLICATE:
            return Registered(ID_OWNED_LAYOUT_DUPLICATE);
        case lc::ID_IMPORT:
            return Registered(ID_OWNED_LAYOUT_IMPORT_FILES);
        case lc::ID_REPEAT:
            return Registered(ID_OWNED_LAYOUT_REPEAT);
        case lc::ID_IMAGE_MARGIN:
            return Registered(ID_OWNED_LAYOUT_IMAGE_MARGIN);
        case lc::ID_CROP:
            return Registered(ID_OWNED_LAYOUT_CROP);
        case lc::ID_TILE:
            return Registered(ID_OWNED_LAYOUT_TILE);
        case lc::ID_COLOR_MATCH:
            return Registered(ID_OWNED_LAYOUT_MAPPING_COLOR);
        case lc::ID_CHECK_BAR_SET:
            return Registered(ID_OWNED_LAYOUT_CHECK_BAR);
        case lc::ID_PRINT_MARKS_SET:
            return Registered(ID_OWNED_LAYOUT_PRINT_MARKS_SET);
        case lc::ID_COLOR_COMBINE:
            // One command serves both dialogs, so either is enough: with just the sample dialog
            // registered the first test fails, the second passes and the result is true.
            return Registered(ID_OWNED_LAYOUT_COLOR_COMBINE) ||
                   Registered(ID_OWNED_LAYOUT_COLOR_SAMPLE);
        case lc::ID_SAMPLE_MEASURE:
            return Registered(ID_OWNED_LAYOUT_SAMPLE_MEASURE);
        default:
            return true;
    }
}

LayoutColorDialogs LayoutColorDialogsOf(QWidget* owner) {
    LayoutColorDialogs dialogs;
    // The command is copied into the lambda, so the callable does not rely on the registry's entry
    // staying in place. The owner is kept as a bare pointer and must still exist when the callable
    // runs. If the command is not found, the member stays as default construction left it.
    if (const auto* run =
            FindOwnedCommand<LayoutColorCombineCommand>(ID_OWNED_LAYOUT_COLOR_COMBINE)) {
        dialogs.colorCombine = [run = *run, owner](const PrintBlock& b,
                                                   std::vector<ColorCombineItem> items) {
            return run(owner, b, std::move(items));
        };
    }
    if (const auto* run =
            FindOwnedCommand<LayoutColorSampleCommand>(ID_OWNED_LAYOUT_COLOR_SAMPLE)) {
        dialogs.colorSample = [run = *run, owner](const PrintBlock& b) { return run(owner, b); };
    }
    if (const auto* run = FindOwnedCommand<LayoutDialogCommand>(ID_OWNED_LAYOUT_MAPPING_COLOR)) {
        dialogs.mappingColor = [run = *run, owner](CLayoutModel& m) { run(owner, m); };
    }
    return dialogs;
}
