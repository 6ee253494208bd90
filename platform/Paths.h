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
