/*
 * Writes a decoded picture to a file in bands while a reader follows behind. Begin must come
 * first, as it sizes the bands and writes the header and profile; Row then gathers rows, and Flush
 * writes a full band and reports the progress. End flushes the remainder.
 */
#include "printengine/ProgressiveRaster.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Errors.h"

namespace {

// About this many bytes make a band: small enough that the first one is out
// early, large enough that writes stay few.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;

}  // namespace

CProgressiveRaster::CProgressiveRaster(std::filesystem::path path, BandReady ready)
    : m_path(std::move(path)), m_ready(std::move(ready)) {}

void CProgressiveRaster::Begin(const XjtHeader& header, std::span<const BYTE> profile) {
    if (header.width <= 0 || header.height <= 0) {
        throw ErrorId(kErrFileBadData);
    }
    m_rowBytes = static_cast<std::size_t>(header.width) *
                 static_cast<std::size_t>(header.indexed ? 1 : std::max(header.channels, 0));
    m_height = header.height;
    // Rows of 4000 bytes give bands of 262 rows; a row larger than the band size still makes a
    // band of one, and a low picture caps the band at its height.
    m_bandRows = static_cast<int>(std::clamp<std::size_t>(
        kBandBytes / std::max<std::size_t>(m_rowBytes, 1), 1, static_cast<std::size_t>(m_height)));
    m_band.clear();
    m_band.reserve(m_rowBytes * static_cast<std::size_t>(m_bandRows));
    m_file = CFile(m_path, CFile::modeWrite | CFile::modeCreate | CFile::modePrivate);
    m_file.Write(&header, sizeof header);
    m_file.Write(profile.data(), profile.size());
}

void CProgressiveRaster::Row(const BYTE* row) {
    m_band.insert(m_band.end(), row, row + m_rowBytes);
    if (m_band.size() >= m_rowBytes * static_cast<std::size_t>(m_bandRows)) {
        Flush();
    }
}

void CProgressiveRaster::End() {
    Flush();
}

void CProgressiveRaster::Flush() {
    // When the last row has just filled a band, End finds nothing left and makes no second
    // announcement.
    if (m_band.empty()) {
        return;
    }
    // The write comes before the callback, so the announced rows have already been handed to the
    // file.
    m_file.Write(m_band.data(), m_band.size());
    m_rows += static_cast<int>(m_band.size() / std::max<std::size_t>(m_rowBytes, 1));
    m_band.clear();
    if (m_ready) {
        m_ready(m_rows, m_height);
    }
}
