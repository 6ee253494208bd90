#pragma once
// The standard grid file "1StdGrid.dat" and the folder "~XJSLtmp" that holds
// it with the camera pictures. The file is little-endian without gaps: a
// 22-byte signature, the column and row counts, the nodes as pairs of
// doubles, and (version 1.2) the magic-wand seeds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cutpiece/StdGrid.h"

namespace orv {
class Context;
}

constexpr char kStdGridFileName[] = "1StdGrid.dat";
constexpr char kCalibrationFolderName[] = "~XJSLtmp";
constexpr char kStdGridSignature12[] = "ZandrelStdGrid.Dat 1.2";
constexpr char kStdGridSignature11[] = "ZandrelStdGrid.Dat 1.1";
constexpr int kStdGridMostNodes = 1500;  // per side, read
constexpr int kStdGridMostSaved = 99;    // per side, written
constexpr int kStdGridMostSeeds = 29;

struct StdGridFileContent {
    StdGrid grid;
    std::vector<POINT> seeds;
};

// The grid and seeds of a file's bytes; none for a wrong signature, counts
// outside 2 .. 1500, nodes the bytes do not hold or that are not finite.
// Seeds: version 1.1 none; version 1.2 1 .. 29 of them when all are present,
// else none.
std::optional<StdGridFileContent> ParseStdGrid(std::span<const std::uint8_t> bytes);
// The bytes of a version 1.2 file.
std::string SerializeStdGrid(const StdGrid& grid, const std::vector<POINT>& seeds);

// True when SystemSetUp/TmpDisk names a scratch folder the user chose: an
// existing folder that is not the system's temporary folder and that not
// everyone may write to.
bool IsOwnScratchFolder(const std::string& configured);
// The folder for the grid and the pictures: "~XJSLtmp" in the user's own
// scratch folder when SystemSetUp/TmpDisk names one, else in the program
// folder (the system's temporary folder is shared and emptied at boot).
// Made with mode 0700; a symlink or a folder of another user is refused.
// None after reporting the failure through the context's sink.
std::optional<std::filesystem::path> CalibrationFolder(orv::Context& context);
