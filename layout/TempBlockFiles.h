#pragma once
// The files of mark and colour-bar blocks: each lives in a folder of its
// process under "<program folder>/tmp", made only for its owner, so the
// window and the print tool running beside it never share or remove each
// other's files.

#include <filesystem>
#include <optional>

// This process's folder (created 0700 on first use); nullopt when it cannot be made.
std::optional<std::filesystem::path> TempBlockFolder();
// A new empty file "vud<unique>.xjs" (colour-card kind) or ".pcx", created
// exclusively with mode 0600; nullopt when none can be made.
std::optional<std::filesystem::path> CreateTempBlockFile(bool colorCard);
// Removes the folders of processes that have ended (never a running one's);
// returns how many were removed.
int DeleteTempFiles();
// Removes this process's folder with anything left in it; called as the
// process ends, when no block needs its file any more.
void RemoveTempBlockFolder();
