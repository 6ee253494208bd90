#pragma once
// String-table ids of the halftoning library's own messages.

constexpr int kIdsInvalidInkDefine = 61100;  // "Invalidate InkDefinition file!"
constexpr int kIdsParamFileMissing = 61101;
constexpr int kIdsParamFileShort = 61102;
constexpr int kIdsBadDotLevels = 61103;
constexpr int kIdsTooManyChannels = 61104;
constexpr int kIdsDiffusionRunning = 61105;
constexpr int kIdsThreadFailed = 61106;
constexpr int kIdsInvalidResolution = 61110;  // "Invalid\tDPI or LPI Resolution"
constexpr int kIdsInvalidAngle = 61111;       // "Invalid angle     "
constexpr int kIdsInvalidSandSize = 61112;    // "Invalid\tSand Size"
constexpr int kIdsDurOzarReverse = 61113;     // "DurOzar can't be Reverse"
constexpr int kIdsInvalidPattern = 61114;     // "Invalid\tPattern File"
constexpr int kIdsInvalidScaleRatio = 61115;  // "Scale Ratio Invalid"
constexpr int kIdsSavingProject = 61116;      // "Saving project..."
