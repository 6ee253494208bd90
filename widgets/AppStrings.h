#pragma once
// String-table ids of the application shell (resources/strings/*/app.tsv).

#include <string>

// The string of the id used as a printf format, numbers in the C locale.
std::string FormatId(int id, ...);

constexpr int IDS_PROGRESS_CAPTION = 75;    // "%s %5.1f %%  %s Complete(remain ...)"
constexpr int IDS_PROGRESS_NOCAPTION = 76;  // " %5.1f %%  %s Complete(remain ...)"
constexpr int IDS_COMPUTER_NAME = 77;
constexpr int IDS_USER_NAME = 78;
constexpr int IDS_MEMORY_STATUS = 80;
constexpr int IDS_TOO_SMALL_SIZE = 82;
constexpr int IDS_INCORRECT_BIT_COUNT = 83;
constexpr int IDS_TIME_PANE = 116;
constexpr int IDS_WINDOW_TITLE = 128;
constexpr int IDS_PANE_130 = 130;
constexpr int IDS_ILLEGAL_OPERATION = 173;
constexpr int IDS_FILE_DESCRIPTION = 911;
constexpr int IDS_PRODUCT_NAME = 912;
constexpr int IDS_PRODUCT_VERSION = 913;
constexpr int IDS_APP_NAME = 57344;
constexpr int IDS_EDGE_MODE_FIRST = 57371;  // "Normal" .. 57391
constexpr int IDS_TITLE_ZOOM = 57392;
constexpr int IDS_TITLE_BITS = 57393;
constexpr int IDS_TITLE_REPEAT = 57394;
constexpr int IDS_BIT = 57395;
constexpr int IDS_BITS = 57396;

constexpr int IDS_NOT_AVAILABLE = 61300;
constexpr int IDS_NOTPERMIT_CLOSE = 61301;
constexpr int IDS_FAILED_START_PRINT = 61302;
constexpr int IDS_APP_HAS_RUN = 61303;
constexpr int IDS_LOCK_FAILED = 61304;
constexpr int IDS_OPEN_FILE_FAIL = 61305;
constexpr int IDS_DPI_ZERO = 61306;
constexpr int IDS_OVERWRITE_TEXT = 61307;
constexpr int IDS_ABOUT_CAPTION = 61308;
constexpr int IDS_FREE_SPACE = 61309;
constexpr int IDS_SAVE_CHANGES = 61310;
constexpr int IDS_UNTITLED = 61311;
constexpr int IDS_RANGE_INT = 61312;
constexpr int IDS_ALL_FILTERS = 61313;  // the eleven File > Open filters, '|' separated
constexpr int IDS_OPEN = 61314;
constexpr int IDS_CALCULATOR_FAILED = 61315;
constexpr int IDS_JOB_FILTER = 61316;
constexpr int IDS_TEMPLATE_FILTER = 61317;

constexpr int IDS_MEM_CAPTION = 61320;
constexpr int IDS_MEM_DISK = 61321;
constexpr int IDS_MEM_FREE = 61322;
constexpr int IDS_MEM_MBYTES = 61323;
constexpr int IDS_MEM_SYSTEM_USE = 61324;
constexpr int IDS_MEM_PHYSICAL = 61325;
constexpr int IDS_MEM_BUFFER_GROUP = 61326;
constexpr int IDS_MEM_USAGE_GROUP = 61327;
constexpr int IDS_MEM_NEXT_RUN = 61328;
constexpr int IDS_MEM_GREY = 61329;
constexpr int IDS_OK = 61330;
constexpr int IDS_CANCEL = 61331;

constexpr int IDS_NEWPIC_CAPTION = 61340;
constexpr int IDS_NEWPIC_WIDTH = 61341;
constexpr int IDS_NEWPIC_HEIGHT = 61342;
constexpr int IDS_NEWPIC_BITCOUNT = 61343;
constexpr int IDS_NEWPIC_BIT = 61344;
constexpr int IDS_NEWPIC_RESOLUTION = 61345;
constexpr int IDS_NEWPIC_DPI = 61346;
constexpr int IDS_UNIT_PIXEL = 61347;  // .. 61350 mm, Cm, Inch

constexpr int IDS_GRID_CAPTION = 61355;
constexpr int IDS_GRID_COLOR = 61356;
constexpr int IDS_GRID_STYLE = 61357;
constexpr int IDS_GRID_SPACE = 61358;
constexpr int IDS_GRID_SMALL = 61359;
constexpr int IDS_GRID_STYLE_FIRST = 61360;  // .. 61362

constexpr int IDS_OVW_CAPTION = 61365;
constexpr int IDS_OVW_NO = 61366;
constexpr int IDS_OVW_NO_ALL = 61367;
constexpr int IDS_OVW_YES = 61368;
constexpr int IDS_OVW_YES_ALL = 61369;

constexpr int IDS_RFI_CAPTION = 61375;
constexpr int IDS_RFI_FILE = 61376;
constexpr int IDS_RFI_INK_NAME = 61377;
constexpr int IDS_RFI_INK_NUMBER = 61378;
constexpr int IDS_RFI_INK_SIZE = 61379;
constexpr int IDS_RFI_PL = 61380;
constexpr int IDS_RFI_INK_ML = 61381;
constexpr int IDS_RFI_BROWSE = 61382;
constexpr int IDS_RFI_COUNT = 61383;
constexpr int IDS_RFI_SAVE = 61384;
constexpr int IDS_RFI_OPEN_FAILED = 61385;

constexpr int IDS_LAYERS_PANEL = 61390;
constexpr int IDS_TOOLBAR_MAIN = 61391;
constexpr int IDS_TOOLBAR_LAYOUT = 61392;
constexpr int IDS_NO_PRINT_JOB = 61393;

constexpr int IDS_HELP_MISSING = 62400;        // "The help file %s is missing."
constexpr int IDS_CALCULATOR_MISSING = 62401;  // "The calculator \"%s\" could not be started. ..."
constexpr int IDS_PRINTER_REFUSED = 62499;     // "The printer \"%s\" cannot print: %s"

// A file named on the command line or by a later launch that did not open.
constexpr int IDS_NAMED_FILE_NOT_OPENED_BECAUSE = 66000;  // "...\"%s\" did not open: %s ..."
constexpr int IDS_NAMED_FILE_NOT_OPENED = 66001;          // "...\"%s\" did not open. ..."
constexpr int IDS_NO_SYSTEM_PRINTER = 66030;  // "%s was not printed: no system printer ..."
// A launch that stopped waiting for the running instance's answer.
constexpr int IDS_STOPPED_WAITING = 66035;  // "Stopped waiting: the running ... carries on ..."
// A launch the running instance did not take: too many wait for it already.
constexpr int IDS_TOO_MANY_LAUNCHES = 67520;  // "...already has %d command lines waiting ..."
// Texts the frame shows in the running language; IDS_STD_ are the standard
// buttons of button boxes and message boxes.
constexpr int IDS_STD_YES = 67000;
constexpr int IDS_STD_NO = 67001;
constexpr int IDS_STD_RETRY = 67002;
constexpr int IDS_STD_ABORT = 67003;
constexpr int IDS_STD_IGNORE = 67004;
constexpr int IDS_STD_CLOSE = 67005;
constexpr int IDS_STD_APPLY = 67006;
constexpr int IDS_BUILD_PREFIX = 67090;     // "Build - "
constexpr int IDS_CLOCK_AM = 67091;         // "AM "
constexpr int IDS_CLOCK_PM = 67092;         // "PM "
constexpr int IDS_HELP_NO_BROWSER = 67093;  // "... It is the file %s: open it in a web browser."
constexpr int IDS_CRASH_REPORT_AT = 67094;  // "The report of what happened is in %s."
constexpr int IDS_SPLASH_LINE = 67440;      // the line under the name on the splash
