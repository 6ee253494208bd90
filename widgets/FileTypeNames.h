#pragma once
// The names of the file types a file dialog offers ("Color Data", "TIFF
// Files"), in the interface's language. The engines and the format registry
// keep their type names as they are; only what a dialog shows is translated.

#include <QString>

// String-table ids of the type names (resources/strings/*/filetypes.tsv).
constexpr int IDS_FT_FORMAT_FILES = 67260;       // "%s Files", a format's files ("JPEG Files")
constexpr int IDS_FT_FORMAT_FILE = 67261;        // "%s File"
constexpr int IDS_FT_ALL_FILES = 67262;          // "All Files"
constexpr int IDS_FT_ALL_PICTURES = 67263;       // "All Pictures"
constexpr int IDS_FT_ALL_TYPE = 67264;           // "All Type"
constexpr int IDS_FT_COLOR_DATA = 67265;         // "Color Data"
constexpr int IDS_FT_COLOR_SAMPLE_FILE = 67266;  // "Color Sample File"
constexpr int IDS_FT_XJS_COLORCARD = 67267;      // "XJS ColorCard"
constexpr int IDS_FT_PACKAGE_FILE = 67268;       // "Package File"
constexpr int IDS_FT_CARD_FILE = 67269;          // "Card File"
constexpr int IDS_FT_GROUP_FILES = 67270;        // "Group Files"
constexpr int IDS_FT_RIPFILEINFO_FILE = 67271;   // "RipfileInfo File"

// A type's name as shown: a name of the program's own in the running
// language, a format's "<format> Files" or "<format> File" with the format
// kept, anything after the name in brackets kept ("Color Combine (mode 2)"),
// and any other name as it is.
QString ShownFileTypeName(const QString& name);

// One entry of a dialog's type list, as Qt takes it: the type's name shown
// so, then its patterns ("*.icc;*.icm" or "*.icc *.icm") in brackets, once:
// patterns the name carries itself ("ICC Files (*.icc,*.icm)") are left
// out of the name, since the list shows the patterns the entry matches.
QString ShownFileType(const QString& name, const QString& patterns);

// A list of Qt name filters ("Name (*.a *.b);;Other(*.c)") with each
// type's name shown so; the patterns stay as they are.
QString ShownFileTypes(const QString& filters);
