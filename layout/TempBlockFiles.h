#pragma once
// The files of mark and colour-bar blocks: each lives in a folder of its
// process under "<program folder>/tmp", made only for its owner and named
// after it as every private folder in a shared place is, so the window and
// the print tool running beside it, here or in another container sharing
// the program folder, never share or remove each other's files.

#include <filesystem>
#include <optional>
#include <string_view>

// How the folders of the block files begin, before their owner's name.
inline constexpr std::string_view kTempBlockFolderPrefix = "blocks-";

// This process's folder in the program folder (created 0700 on first use);
// nullopt when it cannot be made.
std::optional<std::filesystem::path> TempBlockFolder();
// A new empty file "vud<unique>.xjs" (colour-card kind) or ".pcx", created
// exclusively with mode 0600; nullopt when none can be made.
std::optional<std::filesystem::path> CreateTempBlockFile(bool colorCard);
// Removes the folders of processes that have ended (never a running one's,
// nor one whose owner cannot be judged).
void DeleteTempFiles();
// Removes this process's folders with anything left in them; called as the
// process ends, when no block needs its file any more.
void RemoveTempBlockFolder();
