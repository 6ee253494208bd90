#pragma once
// String-table ids of the print layout's messages.

constexpr int kStrCantOpenFile = 61469;       // "Can't Open File,the file may be not exist"
constexpr int kStrOpenFileFail = 61400;       // "Open File Fail!"
constexpr int kStrOverlapTooWide = 64300;     // strips cut without overlap
constexpr int kStrJobCannotNameFile = 62308;  // a name the job file cannot hold
constexpr int kStrJobNotSaved = 62309;        // the job file, then the cause
constexpr int kStrPictureUnreadable = 66100;  // the picture, the cause, what to do
constexpr int kStrPagesNotImported = 66871;   // a job's document whose pages did not render
