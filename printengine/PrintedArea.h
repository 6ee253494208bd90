#pragma once
// A running total of printed area kept in a file of its own ("xjprtarea.sys"
// in the program folder: an int32 count and a float32 total, little-endian),
// and the record list the printed-area dialog shows. Updates hold an flock on
// the file, so two programs adding at once lose nothing.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CLayoutReadView;

namespace orv {

constexpr const char* kPrintedAreaFileName = "xjprtarea.sys";

// The counter file of the program folder.
std::filesystem::path PrintedAreaFile();

// Each takes the counter file; a file that cannot be opened is not reported:
// reads give 0 and writes do nothing.
void AddPrintedArea(double area, const std::filesystem::path& file = PrintedAreaFile());
// Adds the area of the rectangle around the layout's blocks (m^2).
void AddLayoutArea(const CLayoutReadView& layout,
                   const std::filesystem::path& file = PrintedAreaFile());
void ResetPrintedArea(const std::filesystem::path& file = PrintedAreaFile());
// The total, also stored through `area` when given; 0 for a missing file.
double ReadPrintedArea(double* area = nullptr,
                       const std::filesystem::path& file = PrintedAreaFile());
void WritePrintedCount(std::int32_t count, const std::filesystem::path& file = PrintedAreaFile());

// The file the dialog lists: <program folder>/system/xjprtarea.sys.
std::filesystem::path PrintedAreaRecordFile();
// The lines "%d     %d" of the records with a non-zero first byte; a list cut
// inside a value ends there, a missing file gives none.
std::vector<std::string> PrintedAreaRecordLines(const std::filesystem::path& file);

}  // namespace orv
