/*
 * Gives the dialog's texts fixed numbers, so that code names a text by its constant while the
 * words stay in the string tables. The ids form two runs, 62000 to 62026 and 62030 to 62043, and
 * 62027 to 62029 are not assigned here. A number must stay equal to the one in the tables, so
 * changing it here alone would fetch another text or none.
 */
#pragma once
// String-table ids of the cut-piece dialog (resources/strings/*/cutpiece.tsv).
// The dialog's texts are Chinese in every interface language.

constexpr int IDS_CP_CAPTION = 62000;
constexpr int IDS_CP_SEND = 62001;
constexpr int IDS_CP_GRID_MODE = 62002;
constexpr int IDS_CP_PIECE_MODE = 62003;
constexpr int IDS_CP_SHOOT = 62004;
constexpr int IDS_CP_REMEMBER_GRID = 62005;
constexpr int IDS_CP_STD_GRID = 62006;
constexpr int IDS_CP_MOVE_IMAGE = 62007;
constexpr int IDS_CP_SET_MARKS = 62008;
constexpr int IDS_CP_WAND = 62009;
constexpr int IDS_CP_SHOW_GRID = 62010;
constexpr int IDS_CP_GRID_SIZE = 62011;
constexpr int IDS_CP_MM = 62012;
constexpr int IDS_CP_THRESHOLD = 62013;
constexpr int IDS_CP_EXPAND = 62014;
constexpr int IDS_CP_PREVIEW_CONTOUR = 62015;
constexpr int IDS_CP_AUTO_RECOGNISE = 62016;
constexpr int IDS_CP_RESET_WAND = 62017;
constexpr int IDS_CP_SHOW_RIP = 62018;
constexpr int IDS_CP_RIP_OFFSET_X = 62019;
constexpr int IDS_CP_RIP_OFFSET_Y = 62020;
constexpr int IDS_CP_PAUSE = 62021;
constexpr int IDS_CP_CONTINUE = 62022;
constexpr int IDS_CP_CANCEL_JOB = 62023;
constexpr int IDS_CP_START = 62024;
constexpr int IDS_CP_DELETE_JOB = 62025;
constexpr int IDS_CP_PRINT_DPI = 62026;

constexpr int IDS_CP_SDK_FAILED = 62030;
constexpr int IDS_CP_CANNOT_OPEN_CAMERA = 62031;
constexpr int IDS_CP_NO_PIECE_POSITION = 62032;
constexpr int IDS_CP_SET_MARKS_HINT = 62033;
constexpr int IDS_CP_NO_PIECE_IMAGE = 62034;
// The table text has to keep exactly one %s, since the path is formatted into it.
constexpr int IDS_CP_FILE_CANNOT_OPEN = 62035;  // %s: the path
constexpr int IDS_CP_WRITE_FILE_ERROR = 62036;  // %s: the path
constexpr int IDS_CP_SAVED = 62037;
constexpr int IDS_CP_NO_GRID_DATA = 62038;
constexpr int IDS_CP_GRID_READ = 62039;
constexpr int IDS_CP_TAKE_CONTOURS = 62040;
constexpr int IDS_CP_LOAD_PICTURE = 62041;
constexpr int IDS_CP_PICTURE_FILTER = 62042;
// Two real numbers fill this text, so a translation needs both %g places.
constexpr int IDS_CP_RANGE_REAL = 62043;  // %g, %g
