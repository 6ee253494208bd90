#pragma once
// String-table ids of the halftoning library's own messages.

constexpr int kIdsInvalidInkDefine = 61100;  // "Invalidate InkDefinition file!"
constexpr int kIdsParamFileMissing = 61101;
constexpr int kIdsParamFileShort = 61102;
constexpr int kIdsBadDotLevels = 61103;
constexpr int kIdsTooManyChannels = 61104;
constexpr int kIdsDiffusionRunning = 61105;
constexpr int kIdsThreadFailed = 61106;
