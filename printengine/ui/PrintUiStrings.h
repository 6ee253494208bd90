/*
 * Gives names to the numbers under which the print dialogs' texts stand in the string table.
 * Text() looks a number up each time it is called, so a widget keeps the wording it was given when
 * it was built.
 */
#pragma once
// String-table ids of the print dialogs and the RIP File Print panel
// (resources/strings/*/dialogtexts.tsv).

#include <QString>

#include "platform/Strings.h"

namespace orv::printui {

// The number is the link to the table: changing one here without its row in every language makes
// the dialogs load another text.
constexpr int kIdsPrintJobCaption = 67010;
constexpr int kIdsPrinterLabel = 67011;
constexpr int kIdsResolutionLabel = 67012;
constexpr int kIdsSizeLabel = 67013;
constexpr int kIdsOffsetLabel = 67014;
constexpr int kIdsDistanceLabel = 67015;
constexpr int kIdsCopiesLabel = 67016;
constexpr int kIdsOutputGroup = 67017;
constexpr int kIdsToPrinter = 67018;
constexpr int kIdsToRipFile = 67019;
constexpr int kIdsToBoth = 67020;
constexpr int kIdsOperatorLabel = 67021;
constexpr int kIdsPasswordLabel = 67022;
constexpr int kIdsMediaLabel = 67023;
constexpr int kIdsJobIdLabel = 67024;
// Goes to CFileDialog::GetSaveFileName as its filter, not onto a label, so a translation has to
// keep the filter's form.
constexpr int kIdsRipSaveFilter = 67025;

constexpr int kIdsCurrentPrint = 67030;
constexpr int kIdsJobInfo = 67031;
constexpr int kIdsPrintNameLabel = 67032;
constexpr int kIdsCopyDistanceLabel = 67033;
constexpr int kIdsRipFileLabel = 67034;
constexpr int kIdsCurrentCopyLabel = 67035;
constexpr int kIdsRateLabel = 67036;
constexpr int kIdsCopyIdle = 67037;
// The panel fills the place with QString::arg, so copy 3 reads "Copy3". A translation must keep
// the %1 or the number is lost.
constexpr int kIdsCopyNumber = 67038;  // "Copy%1"
constexpr int kIdsPieceMode = 67039;
constexpr int kIdsBrowse = 67040;
constexpr int kIdsPieceFile = 67041;
constexpr int kIdsGetPiece = 67042;
constexpr int kIdsSetup = 67043;
constexpr int kIdsAddJob = 67044;
constexpr int kIdsCancelCurrent = 67045;
constexpr int kIdsExit = 67046;
constexpr int kIdsRipFilePrintCaption = 67047;
constexpr int kIdsMenuDelete = 67048;
// There is no id here for the job menu's Cancel entry, which takes its text from IDS_CANCEL.
constexpr int kIdsMenuContinue = 67050;
constexpr int kIdsMenuUpgrade = 67051;
constexpr int kIdsMenuPrint = 67052;

constexpr int kIdsAddJobCaption = 67060;
constexpr int kIdsRipFileNameLabel = 67061;
constexpr int kIdsHeightLabel = 67062;
constexpr int kIdsWidthLabel = 67063;
constexpr int kIdsOutputHeightLabel = 67064;
constexpr int kIdsMediaTypeLabel = 67065;
constexpr int kIdsJobIdShortLabel = 67066;
constexpr int kIdsRipOpenFilter = 67067;

constexpr int kIdsRepeatCaption = 67070;
constexpr int kIdsCountAcross = 67071;
constexpr int kIdsCountDown = 67072;
constexpr int kIdsSizeAcross = 67073;
constexpr int kIdsSizeDown = 67074;
constexpr int kIdsNumerator = 67075;
constexpr int kIdsDenominator = 67076;
constexpr int kIdsHorizontal = 67077;
constexpr int kIdsVertical = 67078;
constexpr int kIdsOutputSizeCaption = 67079;
constexpr int kIdsSoftWidth = 67080;
constexpr int kIdsOutputWidth = 67081;
constexpr int kIdsSoftLength = 67082;
constexpr int kIdsOutputLength = 67083;
constexpr int kIdsUnitLabel = 67084;
constexpr int kIdsDialogCaption = 67085;

// The id's text in the running language.
inline QString Text(int id) {
    // fromStdString reads the bytes as UTF-8.
    return QString::fromStdString(LoadString(id));
}

}  // namespace orv::printui
