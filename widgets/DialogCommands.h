#pragma once
// The dialogs of other subsystems that the views' menus open are commands of
// the registry, answered at the view level: a subsystem's ui library puts
// its dialog under the command id, and the command stays grey while no view
// is active or no library gave it a dialog, so neither the views nor the
// libraries need each other's classes.

#include <functional>

#include "platform/OwnedCommands.h"
#include "widgets/CommandRegistry.h"

// Puts the dialog under the command. Measure Color (20041) refuses with
// "Printing" while a job holds the printer; DigitalPrinter Setup (20042)
// does nothing then, else keeps the printer for its set-up while the dialog
// runs, then has the main window show the printer afresh and runs the
// registry's ID_OWNED_AFTER_PRINTER_SETUP when one is registered.
// CCommandRegistry::RemoveHandler takes the dialog away.
void SetDialogCommand(CCommandRegistry& registry, unsigned id, std::function<void()> open);

// The owned commands (CCommandRegistry::SetOwnedCommand) one dialog runs
// from inside another, with the signature each is registered with. The
// program registers them (app/main.cpp); a test registers its own.
// void(QWidget*): Printer Set's ICC Profile opens the colour set-up.
constexpr unsigned ID_OWNED_COLOR_SET = 19100;
// void(QWidget*): Channel Set's TestBar prints the ink test bar.
constexpr unsigned ID_OWNED_PRINT_TEST_BAR = 19101;
// void(QWidget*): Density Adjust, closing, clears the main frame's tools.
constexpr unsigned ID_OWNED_CLEAR_ALL_TOOLS = 19102;
// void(QWidget*): Measure Color's Block Parameter.
constexpr unsigned ID_OWNED_BLOCK_PARAMETER = 19103;
// int(QWidget*, CAdoConnection*): the Print Job prompt's stop reason.
constexpr unsigned ID_OWNED_STOP_REASON = 19104;
// RIP File Print: see printengine/ui/RipFilePrintDlg.h for the signatures.
constexpr unsigned ID_OWNED_RIP_ADD_JOB = 19105;
constexpr unsigned ID_OWNED_RIP_PRINTER_SET = 19106;
constexpr unsigned ID_OWNED_RIP_GET_PIECE = 19107;
// Import ColorCard: see colorcard/ui/ColorCardUi.h for the signatures.
constexpr unsigned ID_OWNED_ACTIVE_LAYOUT = 19108;
constexpr unsigned ID_OWNED_LAYOUT_CHANGED = 19109;
constexpr unsigned ID_OWNED_CHOOSE_CARD_FILES = 19110;
// The dialogs of the layout's block commands: see
// layout/ui/LayoutDialogCommands.h for the signatures. While one is not
// registered, the command that opens it is greyed.
constexpr unsigned ID_OWNED_LAYOUT_POSITION = 19111;
constexpr unsigned ID_OWNED_LAYOUT_OUTPUT_SIZE = 19112;
constexpr unsigned ID_OWNED_LAYOUT_BLOCK_INFORMATION = 19113;
constexpr unsigned ID_OWNED_LAYOUT_DUPLICATE = 19114;
constexpr unsigned ID_OWNED_LAYOUT_IMPORT_FILES = 19115;
constexpr unsigned ID_OWNED_LAYOUT_REPEAT = 19116;
constexpr unsigned ID_OWNED_LAYOUT_IMAGE_MARGIN = 19117;
constexpr unsigned ID_OWNED_LAYOUT_CROP = 19118;
constexpr unsigned ID_OWNED_LAYOUT_TILE = 19119;
constexpr unsigned ID_OWNED_LAYOUT_MAPPING_COLOR = 19120;
constexpr unsigned ID_OWNED_LAYOUT_CHECK_BAR = 19121;
constexpr unsigned ID_OWNED_LAYOUT_PRINT_MARKS_SET = 19122;
constexpr unsigned ID_OWNED_LAYOUT_COLOR_COMBINE = 19123;
constexpr unsigned ID_OWNED_LAYOUT_COLOR_SAMPLE = 19124;
constexpr unsigned ID_OWNED_LAYOUT_SAMPLE_MEASURE = 19125;
// The file dialog of Open Job and Open Template: see
// layout/ui/LayoutWindow.h for the signature.
constexpr unsigned ID_OWNED_OPEN_JOB_FILE = 19126;
// void(QWidget*): what follows DigitalPrinter Setup, with the main window
// that routed the command as owner (null: none).
constexpr unsigned ID_OWNED_AFTER_PRINTER_SETUP = 19127;
// 19128-19136: the dialogs engine code asks, with their ids and signatures
// beside the engine's call, as engine folders do not include widgets/:
// color/MappingColors.h, color/ProfileDialogs.h, color/ColorSetup.h,
// proddb/ProduceDbDialogs.h.

// Makes a registry's owned commands the ones dialogs and engine code run
// (the current table, platform/OwnedCommands.h) while it lives, then the
// ones before; null: none.
class CDialogRegistryScope {
public:
    explicit CDialogRegistryScope(const CCommandRegistry* registry)
        : m_scope(registry != nullptr ? &registry->OwnedCommands() : nullptr) {}

private:
    orv::OwnedCommandsScope m_scope;
};

// The owned command under the id in the current table, null when none.
using orv::FindOwnedCommand;
using orv::HasOwnedCommand;
