#pragma once
// Reading a printed job back as a user would judge it: the RIP file through
// our own reader, dot by dot, and the places the job file gave its blocks.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "printengine/RipFile.h"

namespace orv::test::system {

// A block of a job file as the layout placed it: the picture and its
// rectangle on the media in centimetres.
struct JobBlock {
    std::string picture;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The blocks of a saved job: each "Block:" line is followed by the picture's
// path, its scale, its crop and then x, y, width and height. A tile of a
// group has its presence (1 placed, 0 removed) before the path; removed
// tiles do not print and are left out.
inline std::vector<JobBlock> ReadJobBlocks(const std::filesystem::path& job) {
    std::ifstream in(job, std::ios::binary);
    std::vector<JobBlock> blocks;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Block:") == std::string::npos) {
            continue;
        }
        JobBlock b;
        std::string scale, crop, place;
        std::getline(in, b.picture);
        bool removed = false;
        if (b.picture.rfind('0', 0) == 0 || b.picture.rfind('1', 0) == 0) {
            if (b.picture.find_first_not_of("01\r") == std::string::npos) {
                removed = b.picture[0] == '0';
                std::getline(in, b.picture);
            }
        }
        std::getline(in, scale);
        std::getline(in, crop);
        std::getline(in, place);
        for (std::string* s : {&b.picture, &place}) {
            while (!s->empty() && (s->back() == '\r' || s->back() == '\n')) {
                s->pop_back();
            }
        }
        if (!removed &&
            std::sscanf(place.c_str(), "%lf %lf %lf %lf", &b.x, &b.y, &b.width, &b.height) == 4) {
            blocks.push_back(b);
        }
    }
    return blocks;
}

// A rectangle of dots, right and bottom exclusive.
struct DotRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Every ink dot of a RIP file: per channel, per row, a flag per dot column
// (the left margin included).
class RipDots {
public:
    bool Read(const std::filesystem::path& path) {
        CRipFile file;
        if (file.Open(path) == 0 || file.GetHeader() == nullptr) {
            return false;
        }
        header = *file.GetHeader();
        columns = header.m_nLeftDots + header.m_nWidthDots;
        const int bits = header.m_nBitsPerDot;
        m_dots.assign(
            static_cast<std::size_t>(header.m_nChannels),
            std::vector<std::uint8_t>(
                static_cast<std::size_t>(columns) * static_cast<std::size_t>(header.m_nRows), 0));
        for (int c = 0; c < header.m_nChannels; ++c) {
            for (int r = 0; r < header.m_nRows; ++r) {
                const std::uint8_t* row = file.ReadChunk(r, c);
                if (row == nullptr) {
                    return false;
                }
                for (int x = 0; x < columns; ++x) {
                    const int bit = x * bits;
                    const int v = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                    m_dots[static_cast<std::size_t>(c)][Index(x, r)] = v != 0 ? 1 : 0;
                }
            }
        }
        return true;
    }

    int Channel(const std::string& ink) const {
        for (int c = 0; c < header.m_nChannels; ++c) {
            if (header.m_strInkName[static_cast<std::size_t>(c)] == ink) {
                return c;
            }
        }
        return -1;
    }

    long long Count(int channel, const DotRect& r) const {
        long long n = 0;
        for (int y = std::max(0, r.top); y < std::min(header.m_nRows, r.bottom); ++y) {
            for (int x = std::max(0, r.left); x < std::min(columns, r.right); ++x) {
                n += m_dots[static_cast<std::size_t>(channel)][Index(x, y)];
            }
        }
        return n;
    }

    // The smallest rectangle holding every dot of any ink (or of the one
    // channel named) inside the area.
    DotRect InkBox(const DotRect& area, int channel = -1) const {
        DotRect box{columns, header.m_nRows, 0, 0};
        for (int c = 0; c < header.m_nChannels; ++c) {
            if (channel >= 0 && c != channel) {
                continue;
            }
            for (int y = std::max(0, area.top); y < std::min(header.m_nRows, area.bottom); ++y) {
                for (int x = std::max(0, area.left); x < std::min(columns, area.right); ++x) {
                    if (m_dots[static_cast<std::size_t>(c)][Index(x, y)] != 0) {
                        box.left = std::min(box.left, x);
                        box.top = std::min(box.top, y);
                        box.right = std::max(box.right, x + 1);
                        box.bottom = std::max(box.bottom, y + 1);
                    }
                }
            }
        }
        return box;
    }

    // Where a block of the job lies in the file, in dots.
    DotRect Place(const JobBlock& b) const {
        const double h = header.m_dHorRes / 2.54;
        const double v = header.m_dVerRes / 2.54;
        const double left = b.x * h - header.m_dLeft / 10.0 * h + header.m_nLeftDots;
        const double top = b.y * v - header.m_dTop / 10.0 * v;
        return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                static_cast<int>(std::lround(left + b.width * h)),
                static_cast<int>(std::lround(top + b.height * v))};
    }

    // Every dot of every ink at the same place; the header's texts may differ.
    bool SameDotsAs(const RipDots& other) const {
        return columns == other.columns && header.m_nRows == other.header.m_nRows &&
               m_dots == other.m_dots;
    }

    RipFileHeader header;
    int columns = 0;

private:
    std::size_t Index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(columns) +
               static_cast<std::size_t>(x);
    }
    std::vector<std::vector<std::uint8_t>> m_dots;
};

// A few coarse pixels of noise: a small picture to prepare that still
// halftones into rows that do not run-code short, so that its RIP file is
// mostly dots.
inline const char* const kCoarseNoise =
    "-size 60x40 xc:gray +noise Random -density 10 -units PixelsPerInch";

// What a RIP file printed whole takes on the disk: its picture (three bytes
// a pixel of the preview) and the whole file, so that a file-size limit can
// be set to fall inside the picture or among the dots.
struct RipRoom {
    std::uint64_t picture = 0;
    std::uint64_t whole = 0;
};

// The room of the file; nothing for a file our reader does not open.
inline std::optional<RipRoom> MeasureRipRoom(const std::filesystem::path& rip) {
    CRipFile file;
    if (file.Open(rip) != 1) {
        return std::nullopt;
    }
    RipRoom room;
    room.picture = 3ULL * static_cast<std::uint64_t>(file.GetHeader()->m_nPreviewWidth) *
                   static_cast<std::uint64_t>(file.GetHeader()->m_nPreviewHeight);
    file.CloseRead();
    room.whole = std::filesystem::file_size(rip);
    return room;
}

}  // namespace orv::test::system
