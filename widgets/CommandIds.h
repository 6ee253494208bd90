/*
 * Gives the shell's commands, panes, document templates and toolbars the numbers by which tables
 * and handlers refer to them. A command's number is also its string-table id: the registry loads
 * prompt and tip under it, so changing a value here separates the command from its texts.
 */
#pragma once
// Command, resource and pane ids the shell itself uses.

constexpr unsigned ID_FILE_NEW = 57600;
constexpr unsigned ID_FILE_OPEN = 57601;
constexpr unsigned ID_FILE_CLOSE = 57602;
constexpr unsigned ID_FILE_SAVE = 57603;
constexpr unsigned ID_FILE_SAVE_AS = 57604;
constexpr unsigned ID_FILE_PRINT_SETUP = 57606;
constexpr unsigned ID_FILE_PRINT = 57607;
constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
// The range holds eight ids, 57616 to 57623, so a new command must not take a value inside it.
constexpr unsigned ID_FILE_MRU_FILE1 = 57616;  // .. 57623
constexpr unsigned ID_APP_ABOUT = 57664;
constexpr unsigned ID_APP_EXIT = 57665;
constexpr unsigned ID_HELP_INDEX = 57667;
constexpr unsigned ID_HELP_FINDER = 57668;
constexpr unsigned ID_HELP = 57670;
constexpr unsigned ID_CONTEXT_HELP = 57671;
constexpr unsigned ID_HELP_USING = 57669;
constexpr unsigned ID_WINDOW_NEW = 57648;
constexpr unsigned ID_WINDOW_ARRANGE = 57649;
constexpr unsigned ID_WINDOW_CASCADE = 57650;
constexpr unsigned ID_WINDOW_TILE_HORZ = 57651;
constexpr unsigned ID_EDIT_UNDO = 57643;
constexpr unsigned ID_EDIT_REDO = 57644;
constexpr unsigned ID_VIEW_TOOLBAR = 59392;
constexpr unsigned ID_VIEW_STATUS_BAR = 59393;

constexpr unsigned ID_FILE_NEW_JOB = 20051;
constexpr unsigned ID_OPEN_JOB = 20064;
constexpr unsigned ID_NEW_TEMPLATE = 20177;
constexpr unsigned ID_OPEN_TEMPLATE = 20178;
constexpr unsigned ID_MEMORY_SETUP = 20005;
constexpr unsigned ID_GRID_PARAMETER = 20022;
// Separate commands from ID_EDIT_UNDO and ID_EDIT_REDO: the menu table gives these two neither a
// menu place nor a key.
constexpr unsigned ID_UNDO = 740;
constexpr unsigned ID_REDO = 32815;
constexpr unsigned ID_CLEAR_ALL_TOOLS = 745;
constexpr unsigned ID_ARROW = 32774;
constexpr unsigned ID_REGION = 32770;
constexpr unsigned ID_LAYERS_PANEL = 32771;
constexpr unsigned ID_LAYERS_PANEL2 = 32849;
constexpr unsigned ID_SHOW_ALIGN = 20126;
constexpr unsigned ID_BLOCK_INFO = 20068;
constexpr unsigned ID_SYSTEM_TOOLBAR = 20069;
constexpr unsigned ID_RIP_PRINT_BAR = 20203;
constexpr unsigned ID_IMAGE_METRIC = 20099;
constexpr unsigned ID_CALCULATOR = 32956;
constexpr unsigned ID_KILL_PROCESS = 20002;
constexpr unsigned ID_NO_ACTION_1 = 19000;
constexpr unsigned ID_NO_ACTION_2 = 19001;
constexpr unsigned ID_RIP_FILE_INFO = 20190;

// Status-bar panes.
constexpr unsigned ID_INDICATOR_CLOCK = 116;
constexpr unsigned ID_PANE_130 = 130;

// Document templates.
constexpr int kTemplateLayer = 129;
// Same number as the menu resource kMenuLayout, just as kTemplateLayer equals kMenuLayer.
constexpr int kTemplateLayout = 406;
// Toolbars.
constexpr int kToolbarMain = 128;
// A key of the registry's toolbar map, which is separate from the menu resource numbers.
constexpr int kToolbarLayout = 408;
