#pragma once
// The RIP file: a halftoned job stored as a text header (CR LF lines), a
// blue-green-red preview, one run-coded chunk per row and ink channel, and the
// table of chunk sizes at the very end, from which a reader finds the preview
// and the chunks without measuring the header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/SafeWrite.h"
#include "printengine/RipChunkTable.h"
#include "printers/RipChunkSink.h"

constexpr int kRipMaxChannels = 32;

struct RipFileHeader {
    std::string m_strVersion = "003";
    std::string m_strPrinterName;
    std::string m_strDateTime;  // "MM/DD/YY_HH:MM:SS"; filled at writing when empty
    std::string m_strResolution;
    std::int32_t m_nFlag = 1;
    double m_dHorRes = 0;
    double m_dVerRes = 0;
    double m_dWidth = 0;   // mm
    double m_dHeight = 0;  // mm
    double m_dLeft = 0;    // mm
    double m_dTop = 0;     // mm
    std::int32_t m_nWidthDots = 0;
    std::int32_t m_nRows = 0;
    std::int32_t m_nLeftDots = 0;
    std::int32_t m_nTopRows = 0;
    std::int32_t m_nBitsPerDot = 1;
    std::int32_t m_nPreviewWidth = 0;
    std::int32_t m_nPreviewHeight = 0;
    std::int32_t m_nChannels = 0;
    std::array<std::string, kRipMaxChannels> m_strInkName;
    std::vector<std::uint8_t> m_pPreview;  // 3 bytes per pixel, B, G, R
    // Rows x channels, chunk order, as read; a file being written keeps its
    // sizes in its own table.
    std::vector<std::int32_t> m_pChunkSizes;

    // Bytes of one decoded row: every chunk decodes to exactly this many.
    std::int64_t RowBytes() const {
        return ((static_cast<std::int64_t>(m_nLeftDots) + m_nWidthDots) * m_nBitsPerDot + 7) / 8;
    }
};

class CRipFile : public IRipChunkSink {
public:
    CRipFile();
    ~CRipFile() override;
    CRipFile(const CRipFile&) = delete;
    CRipFile& operator=(const CRipFile&) = delete;

    // Closes whatever is open, then opens the path for writing with the header,
    // or for reading without one. 1 on success, 0 on failure (nothing left open).
    int Open(const std::filesystem::path& path, std::unique_ptr<RipFileHeader> header = nullptr);

    // Appends the next chunk; ignored unless writing and rows remain. An I/O
    // failure is thrown and the file is then removed at CloseWrite.
    void WriteChunk(std::span<const std::uint8_t> packedRow) override;
    void WriteChunk(const std::uint8_t* row) { WriteChunk({row, m_rowBytes}); }

    // The decoded row of that chunk (RowBytes() bytes, valid until the next
    // call), or null when the chunk is out of range, unreadable or does not
    // decode to exactly one row.
    const std::uint8_t* ReadChunk(int row, int channel);

    // Why the last Open for writing failed: the file error with its cause and
    // the path, or null when the header itself was refused.
    std::exception_ptr OpenError() const { return m_openError; }

    const RipFileHeader* GetHeader() const { return m_header.get(); }
    bool IsWriteOpen() const override { return m_writeOpen; }
    bool IsReadOpen() const { return m_readOpen; }
    std::exception_ptr CloseWrite() override;
    void CloseRead();

    // The run coding of one row into the coded buffer; returns the coded length.
    std::size_t PackRow(const std::uint8_t* row, std::size_t length);

    // The local time as the header's date-time field.
    static std::string CurrentDateTime();

private:
    bool OpenWrite(const std::filesystem::path& path, std::unique_ptr<RipFileHeader> header);
    bool OpenRead(const std::filesystem::path& path);
    void FlushOutput();
    void AppendOutput(const std::uint8_t* data, std::size_t size);
    bool FillWindow(std::uint64_t offset, std::size_t size);

    std::unique_ptr<RipFileHeader> m_header;
    std::filesystem::path m_path;
    std::exception_ptr m_openError;
    std::size_t m_rowBytes = 0;

    // Writing.
    std::unique_ptr<orv::SafeFileWriter> m_writer;
    std::unique_ptr<CRipChunkTable> m_chunkTable;
    bool m_writeOpen = false;
    bool m_writeFailed = false;
    std::int32_t m_rowsCompleted = 0;
    std::int32_t m_channel = 0;
    std::vector<std::uint8_t> m_coded;
    std::vector<std::uint8_t> m_padded;
    std::vector<std::uint8_t> m_output;  // bytes not yet handed to the file

    // Reading.
    CFile m_file;
    bool m_readOpen = false;
    std::vector<std::uint64_t> m_chunkOffsets;  // file offset of each chunk
    std::vector<std::uint8_t> m_decoded;
    std::vector<std::uint8_t> m_window;  // a run of the file's chunk bytes
    std::uint64_t m_windowStart = 0;
    std::size_t m_windowSize = 0;
    std::uint64_t m_chunksEnd = 0;
};

namespace orv {

// Decodes a run-coded chunk into out; nullopt when a run is cut short or the
// output would overflow. A header byte of -128 stands for 129 copies.
std::optional<std::size_t> RipDecodeRow(std::span<const std::uint8_t> coded,
                                        std::span<std::uint8_t> out);

}  // namespace orv

class CPrinterBase;

// Opens a RIP file for writing at the path and makes the printer append every
// row it is given to it; 1 on success, 0 when the file cannot be created.
int StartRipFileOutput(CPrinterBase& printer, const std::filesystem::path& path,
                       std::unique_ptr<RipFileHeader> header);
