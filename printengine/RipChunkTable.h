#pragma once
// The chunk-size table of a RIP file being written: four bytes per row and
// channel, in chunk order. It grows with the job, so past a limit it goes to
// an unnamed scratch file instead of memory; closing the RIP file copies it
// back out behind the chunks.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class CRipChunkTable {
public:
    // Bytes held in memory: a print of 5 m at 720 dpi in four inks has
    // 2.3 MB of chunk sizes, which would grow a long print's memory.
    static constexpr std::size_t kMemoryLimit = 1024 * 1024;

    // The scratch file, when one is needed, is made in the folder.
    explicit CRipChunkTable(std::filesystem::path scratchFolder,
                            std::size_t memoryLimit = kMemoryLimit);
    ~CRipChunkTable();
    CRipChunkTable(const CRipChunkTable&) = delete;
    CRipChunkTable& operator=(const CRipChunkTable&) = delete;

    // Appends the next chunk's size; throws CFileException when the scratch
    // file cannot be made or written.
    void Append(std::uint32_t size);
    std::uint64_t Count() const { return m_count; }
    bool Spilled() const { return m_fd >= 0; }
    std::size_t BytesInMemory() const { return m_buffer.size(); }

    // Hands the whole table, little-endian, to write in pieces.
    void WriteTo(const std::function<void(const std::uint8_t*, std::size_t)>& write) const;

private:
    void Spill();

    std::filesystem::path m_folder;
    std::size_t m_limit;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_count = 0;
    std::uint64_t m_spilledBytes = 0;
    int m_fd = -1;
};
