#pragma once
// Shared pieces of the raster core tests: a memory manager with its own
// settings and scratch folder, a layer-file reader over bytes in memory, and
// deterministic pixel patterns.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/tiles/MemoryManager.h"
#include "core/tiles/TiledImage.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "support/TempDir.h"

namespace orv::test {

// A manager that sees the given physical memory, with FreeMem and a scratch
// folder of its own, installed as the current one while it lives.
class TestMemory {
public:
    TestMemory(std::uint64_t physical, int freeMemMb, bool init = true)
        : manager(physical, &profile), guard(manager) {
        profile.WriteProfileString("SystemSetUp", "FreeMem", std::to_string(freeMemMb));
        profile.WriteProfileString("SystemSetUp", "TmpDisk", dir.path().string());
        if (init) {
            manager.Init();
        }
    }

    TempDir dir;
    CProfile profile;
    CMemoryManager manager;
    ScopedMemoryManager guard;
};

// A layer file held in memory; counts reads and buffer frees.
class MemoryLayerFile : public ILayerFileReader {
public:
    explicit MemoryLayerFile(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}

    void ReadTileBytes(std::uint64_t position, std::span<BYTE> out) const override {
        ++reads;
        if (position > m_bytes.size() || out.size() > m_bytes.size() - position) {
            throw CFileException(CFileException::endOfFile, 0, "memory");
        }
        std::memcpy(out.data(), m_bytes.data() + position, out.size());
    }
    std::uint64_t FileLength() const override { return m_bytes.size(); }
    void FreeBuffers() override { ++freed; }

    std::vector<BYTE>& Bytes() { return m_bytes; }

    mutable std::atomic<int> reads{0};
    int freed = 0;

private:
    std::vector<BYTE> m_bytes;
};

// Deterministic pixel values: one byte per channel.
inline BYTE PatternByte(int x, int y, int channel, int seed = 0) {
    std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^
                      static_cast<std::uint32_t>(y) * 40503u ^
                      static_cast<std::uint32_t>(channel + 3 * seed) * 97u;
    v ^= v >> 13;
    return static_cast<BYTE>(v * 31u >> 8);
}

// Row y of the pattern in the image's row-buffer layout (1-bit: one byte, 0 or 1).
inline std::vector<BYTE> PatternRow(int width, int bits, int y, int seed = 0) {
    const int bpp = bits == 24 ? 3 : 1;
    std::vector<BYTE> row(static_cast<std::size_t>(width) * bpp);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < bpp; ++c) {
            const BYTE b = PatternByte(x, y, c, seed);
            row[static_cast<std::size_t>(x) * bpp + c] = bits == 1 ? (b & 1) : b;
        }
    }
    return row;
}

}  // namespace orv::test
