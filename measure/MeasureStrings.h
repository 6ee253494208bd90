#pragma once
// String-table ids of the ink-measuring dialogs.

namespace orv {

constexpr int kStrColorPercentLine = 3;       // "Color %3d  :  %7.2lf"
constexpr int kStrOpenFileFail = 61305;       // "Open File Fail!"
constexpr int kStrSelectColorMeter = 64850;   // "please select colormeter!"
constexpr int kStrOtherPrintersFile = 64851;  // %s: a colour data file of another printer
constexpr int kStrTooManyCardInks = 64852;    // more than 10 inks on a card
constexpr int kStrTooManyInkPatches = 64853;  // %s: more than 20 patches of an ink
constexpr int kStrScanMismatch = 64854;       // %d of %d patches delivered
constexpr int kStrIntegerRange = 64855;       // "Please enter an integer between %d and %d."
constexpr int kStrConnect = 67123;            // "Connect"
constexpr int kStrDisconnect = 67127;         // "Disconnect"
constexpr int kStrColorPercentTitle = 67194;  // "Color Percentage"
constexpr int kStrPaperInk = 67277;           // "Paper", the INK cell of the paper row
constexpr int kStrSpotMode = 67278;           // "Spot Mode"
constexpr int kStrScanMode = 67279;           // "Scan Mode"

}  // namespace orv
