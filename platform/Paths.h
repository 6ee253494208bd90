#pragma once
// Where the program keeps its files: the program folder (everything kept
// "beside the program") and the scratch folder for large temporary files.

#include <cstdint>
#include <filesystem>
#include <string>

namespace orv {

// $ORVANE_HOME when set; else the executable's folder when it holds
// "InkDefine.dat"; else $XDG_DATA_HOME/orvane (~/.local/share/orvane),
// created and seeded from the installed data. Resolved once.
std::filesystem::path ProgramFolder();
// Overrides the resolution (tests, tools); an empty path resolves again.
void SetProgramFolder(const std::filesystem::path& folder);
// Without a home folder the program folder is "orvane-home-<uid>" in the
// temporary folder, used only when it is the user's own and closed to
// others. When it is not, ProgramFolder() is empty and this names the
// refused folder; empty when the program folder is sound.
std::string ProgramFolderProblem();
// The message that names the refused folder and what to do; empty when the
// program folder is sound.
std::string ProgramFolderProblemText();

// A real folder (not a link) owned by the user with mode 0700.
bool IsOwnPrivateFolder(const std::filesystem::path& folder);
// The folder "name" under the base, made when missing, when it is the
// user's own private folder; else the first of "name-1" to "name-<alternates>"
// that is. Empty when none is.
std::filesystem::path OwnPrivateFolder(const std::filesystem::path& base, const std::string& name,
                                       int alternates);

// The executable's own folder.
std::filesystem::path ExecutableFolder();

// The folder of the setting SystemSetUp/TmpDisk when it names an existing
// folder; else the system's temporary folder ($TMPDIR or /tmp).
std::filesystem::path ScratchFolder();
std::filesystem::path SystemTempFolder();

// Physical memory of the machine in bytes.
std::uint64_t PhysicalMemoryBytes();

// The system's text for an errno value.
std::string ErrnoText(int err);

}  // namespace orv
