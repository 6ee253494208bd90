/*
 * Fills a header with fixed values, streams packed rows through CRipFile into a file, and moves
 * whole files between disk and byte vectors. A test makes a header, hands over its ownership
 * together with matching rows, then works on the finished file or its raw bytes. Nothing here
 * checks that the rows agree with the header, so the caller keeps the two in step.
 */
#pragma once
// Builds RIP files of known content for the reader and counter tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/File.h"
#include "printengine/RipFile.h"

namespace orv::test {

using Bytes = std::vector<std::uint8_t>;

inline std::unique_ptr<RipFileHeader> MakeHeader(int rows, int channels, int widthDots,
                                                 int leftDots = 0, int bitsPerDot = 1) {
    auto h = std::make_unique<RipFileHeader>();
    h->m_strPrinterName = "RARAvododa";
    h->m_strDateTime = "01/02/24_03:04:05";
    h->m_strResolution = "720*720";
    h->m_dHorRes = 720;
    h->m_dVerRes = 720;
    h->m_dWidth = 100;
    h->m_dHeight = 50;
    h->m_dLeft = 1.5;
    h->m_dTop = 2.25;
    h->m_nWidthDots = widthDots;
    h->m_nRows = rows;
    h->m_nLeftDots = leftDots;
    h->m_nTopRows = 3;
    h->m_nBitsPerDot = bitsPerDot;
    h->m_nPreviewWidth = 1;
    h->m_nPreviewHeight = 1;
    h->m_nChannels = channels;
    // Ink names run I0, I1 and so on; channels must fit the capacity of m_strInkName, as the index
    // is not checked here.
    for (int c = 0; c < channels; ++c) {
        h->m_strInkName[static_cast<std::size_t>(c)] = "I" + std::to_string(c);
    }
    // Three bytes for the single pixel of the 1 by 1 preview set above; change them together.
    h->m_pPreview = {10, 20, 30};
    return h;
}

// Writes rows[r][c] (each a packed row) as a complete file.
inline bool WriteRip(const std::filesystem::path& path, std::unique_ptr<RipFileHeader> header,
                     const std::vector<std::vector<Bytes>>& rows) {
    CRipFile file;
    if (!file.Open(path, std::move(header))) {
        return false;
    }
    // Chunks go out row by row with the channels inside each row: r0c0, r0c1, then r1c0.
    for (const auto& row : rows) {
        for (const auto& chunk : row) {
            file.WriteChunk(std::span<const std::uint8_t>(chunk));
        }
    }
    file.CloseWrite();
    return std::filesystem::exists(path);
}

inline Bytes ReadBytes(const std::filesystem::path& path) {
    const std::string s = orv::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    CFile f(path, CFile::modeCreate | CFile::modeWrite);
    f.Write(bytes.data(), bytes.size());
}

}  // namespace orv::test
