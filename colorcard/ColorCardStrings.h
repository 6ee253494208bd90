/*
 * Integer ids for the texts of the colour-card code, defined as compile-time constants so that
 * several sources can include them without link clashes.
 */
#pragma once
// String ids of the colour-card texts.

constexpr int kIdsOnlySupport24Bits = 195;  // "Only Support 24 Bits"
constexpr int kIdsGenerateTestCard = 20023;
constexpr int kIdsImportColorCard = 20159;
// From here on the ids run without a gap from 64900 to 64918, apart from the three above; a new
// text needs a number not yet taken.
constexpr int kIdsInvalidCciFile = 64900;
constexpr int kIdsGeneratingPage = 64901;
constexpr int kIdsCciOpenFail = 64902;
constexpr int kIdsCciPageNoGrid = 64903;
constexpr int kIdsCciPageTooLarge = 64904;
constexpr int kIdsCciPathTooLong = 64905;
constexpr int kIdsCciInkCount = 64906;
constexpr int kIdsCciInkNumber = 64907;
constexpr int kIdsImageMust24Bits = 64908;
constexpr int kIdsTestCardIncorrect = 64909;
constexpr int kIdsMaxSampleAdd = 64910;
constexpr int kIdsMaxSampleLoad = 64911;
constexpr int kIdsSelectOneToModify = 64912;
constexpr int kIdsNotPrinterProfile = 64913;
constexpr int kIdsSaveSampleQuestion = 64914;
constexpr int kIdsSamBadFile = 64915;
constexpr int kIdsSamProfileNotEmbedded = 64916;
constexpr int kIdsCciSaveFailed = 64917;
constexpr int kIdsSampleSizeRange = 64918;
