/*
 * Names the numbers under which the dialogs look up their texts with LoadString, Tr, TrList and
 * TrPart. Each number must match its entry in the string tables, and a few texts also carry a
 * fixed form, either format places or parts split by '|'. The enum at the end gives names to the
 * parts of one such text.
 */
#pragma once
// String-table ids of the printer set-up dialogs (resources/strings/*/printersetup.tsv).

constexpr int IDS_PU_INSTALL_PRINTER = 20189;  // "Please install printer!"
// ShowModel puts this, the next text or IDS_PS_SETUP on the same button, as the model's
// setupCaption says.
constexpr int IDS_PU_PROPERTIES = 61461;
constexpr int IDS_PU_PRINTER_SETUP = 61462;
constexpr int IDS_PU_CHANNEL_LOST = 61487;
// OnOK of the Printer Set dialog shows this when the model refuses the colour file.
constexpr int IDS_PU_ERROR_DENSITY_FILE = 61216;
// ReadReal fills the two places with the lower and the upper limit, in that order, so a
// translation must keep both.
constexpr int IDS_PU_RANGE_REAL = 62043;  // %g, %g

constexpr int IDS_PS_CAPTION = 64700;
constexpr int IDS_PS_PRINTER_GROUP = 64701;
constexpr int IDS_PS_COLOR_GROUP = 64702;
constexpr int IDS_PS_NAME = 64703;
constexpr int IDS_PS_PORT = 64704;
constexpr int IDS_PS_MODEL = 64705;
constexpr int IDS_PS_SETUP = 64706;
constexpr int IDS_PS_DENSITY = 64707;
constexpr int IDS_PS_COLOR_ADJUST = 64708;
constexpr int IDS_PS_CHANNEL_SET = 64709;
constexpr int IDS_PS_NET_IP = 64710;
constexpr int IDS_PS_NET_PORT = 64711;
constexpr int IDS_PS_ICC = 64712;
constexpr int IDS_PS_NO_CM = 64713;

constexpr int IDS_CS_CAPTION = 64714;
constexpr int IDS_CS_DENSITY_FILE = 64715;
// The place takes an integer: 3 gives "Cha3:".
constexpr int IDS_CS_SLOT = 64716;  // "Cha%d:"
constexpr int IDS_CS_SAVE = 64717;
constexpr int IDS_PU_SAVE_AS = 64718;
constexpr int IDS_CS_TESTBAR = 64719;
constexpr int IDS_CS_BACK = 64720;
constexpr int IDS_CS_NONE = 67280;  // "None", the entry of a slot that prints no ink

constexpr int IDS_DA_CAPTION = 64721;
constexpr int IDS_DA_CHANNEL = 64722;
// TrList splits at each bar, so five texts need exactly four bars. With only three, TrPart for
// index 4 returns an empty string.
constexpr int IDS_DA_CHANNELS = 64723;  // five, '|'-separated
constexpr int IDS_DA_INPUT = 64724;
constexpr int IDS_DA_OUTPUT = 64725;
constexpr int IDS_DA_SAVE = 64726;
constexpr int IDS_DA_RESET_CURRENT = 64727;
constexpr int IDS_DA_RESET_ALL = 64728;

constexpr int IDS_CA_CAPTION = 64729;
constexpr int IDS_CA_LOCK = 64730;
constexpr int IDS_CA_CURVE = 64731;
constexpr int IDS_CA_SELECT_CURVE = 64732;
constexpr int IDS_CA_CURVE_ADJUST = 64733;
constexpr int IDS_CA_OK = 64734;
constexpr int IDS_CA_CANCEL = 64735;

constexpr int IDS_CB_CAPTION = 64736;
constexpr int IDS_CB_POSITION = 64737;
constexpr int IDS_CB_SIDES = 64738;  // four, '|'-separated
constexpr int IDS_PU_COLOR = 64739;
constexpr int IDS_CB_DISTANCE = 64740;
constexpr int IDS_CB_WIDTH = 64741;
// ReadReal shows this for text that is no number; a number outside the limits gets
// IDS_PU_RANGE_REAL.
constexpr int IDS_PU_ENTER_NUMBER = 64742;

constexpr int IDS_MS_MEDIA = 64743;
constexpr int IDS_MS_MICRO_WEAVE = 64744;
constexpr int IDS_MS_RESOLUTION = 64745;
constexpr int IDS_MS_DIRECTION_GROUP = 64746;
constexpr int IDS_MS_DIRECTIONS = 64747;  // Bi, Uni, Automatic
constexpr int IDS_MS_COMPRESSION = 64748;
// Needs ten parts in the order of ModelCaption below.
constexpr int IDS_MS_CAPTIONS = 64749;  // the model dialogs' captions, '|'-separated
constexpr int IDS_MS_BAND = 64750;
constexpr int IDS_MS_CONTROL_PANEL = 64751;
constexpr int IDS_MS_SCAN_DRY = 64752;
constexpr int IDS_MS_FILE_DRY = 64753;
constexpr int IDS_MS_OVER_PRINTINGS = 64754;
constexpr int IDS_MS_PASS = 64755;
constexpr int IDS_MS_DOT_SIZE = 64756;
constexpr int IDS_MS_DATA_COMPRESS = 64757;
constexpr int IDS_MS_OVERLAP = 64758;
constexpr int IDS_MS_PRINT_QUALITY = 64759;
constexpr int IDS_MS_PRINT_MODE = 64760;
constexpr int IDS_MS_WAVE = 64761;
constexpr int IDS_MS_PREHEATER = 64762;
constexpr int IDS_MS_PLATEN = 64763;
constexpr int IDS_MS_DRYER = 64764;
constexpr int IDS_MS_DIRECTION = 64765;
constexpr int IDS_MS_SHUFFLE = 64766;

constexpr int IDS_IP_CAPTION = 64767;
constexpr int IDS_IP_OPTIONS_GROUP = 64768;
constexpr int IDS_IP_OPTIONS = 64769;  // three, '|'-separated
constexpr int IDS_IP_PACKAGE = 64770;
constexpr int IDS_IP_BROWSE = 64771;
constexpr int IDS_IP_LOG = 64772;
constexpr int IDS_IP_INSTALL = 64773;
constexpr int IDS_PU_BACK = 64774;

constexpr int IDS_PG_CAPTION = 64775;
constexpr int IDS_PG_INFO_GROUP = 64776;
constexpr int IDS_PG_DLL = 64777;
constexpr int IDS_PG_CHANNEL = 64778;
constexpr int IDS_PG_FILES_GROUP = 64779;
constexpr int IDS_PG_ADD_FILES = 64780;
constexpr int IDS_PG_CHECK_FILE = 64781;
constexpr int IDS_PG_GENERATE = 64782;
constexpr int IDS_PG_DELETE_FILE = 64783;
constexpr int IDS_PG_ICM_COLUMNS = 64784;
constexpr int IDS_PG_CLR_COLUMNS = 64785;
constexpr int IDS_PG_CHECK_NAMES = 64786;
constexpr int IDS_PG_CHANNEL_RANGE = 64787;
constexpr int IDS_FP_RESOLUTION = 64788;

// Indexes into IDS_MS_CAPTIONS.
enum ModelCaption {
    // Counting starts at 0, so kCaptionVJ1628x8 is 9. A new entry in the middle shifts all later
    // ones, so the caption must be inserted at the same place in IDS_MS_CAPTIONS in every
    // language.
    kCaptionEpson,
    kCaptionFilePrinter,
    kCaptionMimaki,
    kCaptionMimakiTx2,
    kCaptionMutoh,
    kCaptionMutoh8000,
    kCaptionVJ1604,
    kCaptionVJ1618x4,
    kCaptionVJ1618x8,
    kCaptionVJ1628x8,
};
