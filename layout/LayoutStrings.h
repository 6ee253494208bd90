#pragma once
// String-table ids of the print layout's messages.

constexpr int kStrCantOpenFile = 61469;    // "Can't Open File,the file may be not exist"
constexpr int kStrOpenFileFail = 61400;    // "Open File Fail!"
constexpr int kStrOverlapTooWide = 61471;  // strips cut without overlap
