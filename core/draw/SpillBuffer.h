#pragma once
// Lists that keep a fixed number of items in memory and move the rest into a
// private temporary file: the crossings and spans of a contour of a
// 4000 x 3000 picture can run into millions. The file lives in the scratch
// folder, is unlinked the moment it is made (nobody else can open it, and it
// vanishes when closed or when the process dies) and is closed when the list
// is emptied.
//
// A list belongs to one thread. Failures are reported once through the
// default context's message sink; the list then refuses every later add
// until it is emptied.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/draw/CurveResult.h"

namespace orv {

// The byte store behind a typed list.
class SpillStore {
public:
    // capacity items of itemSize bytes in memory; an allocation failure
    // leaves a capacity of 0 (every add fails).
    SpillStore(std::size_t itemSize, int capacity, std::string_view writeFailure);
    ~SpillStore();
    SpillStore(const SpillStore&) = delete;
    SpillStore& operator=(const SpillStore&) = delete;

    bool AddBytes(const void* item);
    // The file part first, then the memory part; false when the file cannot be read.
    bool CollectBytes(std::vector<std::byte>& out) const;
    // Count and file position back to 0; the file stays open for reuse.
    void Rewind();
    // Rewinds and closes the file; a failed list may be used again. A new
    // capacity (above 0) replaces the in-memory part.
    void Empty(int capacity = 0);

    std::int64_t Count() const { return m_written + m_inMemory; }
    int Capacity() const { return m_capacity; }
    bool Failed() const { return m_failed; }
    bool HasFile() const { return m_fd >= 0; }

private:
    bool Flush();
    void Allocate(int capacity);

    std::size_t m_itemSize;
    std::string_view m_writeFailure;
    std::vector<std::byte> m_items;
    int m_capacity = 0;
    int m_inMemory = 0;
    std::int64_t m_written = 0;
    int m_fd = -1;
    bool m_failed = false;
};

template <class T>
class SpillBuffer {
public:
    SpillBuffer(int capacity, std::string_view writeFailure)
        : m_store(sizeof(T), capacity, writeFailure) {}

    bool Add(const T& item) { return m_store.AddBytes(&item); }
    bool Collect(std::vector<T>& out) const {
        std::vector<std::byte> bytes;
        if (!m_store.CollectBytes(bytes)) {
            return false;
        }
        out.resize(bytes.size() / sizeof(T));
        if (!out.empty()) {
            std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        }
        return true;
    }
    void Rewind() { m_store.Rewind(); }
    void Empty(int capacity = 0) { m_store.Empty(capacity); }
    std::int64_t Count() const { return m_store.Count(); }
    int Capacity() const { return m_store.Capacity(); }
    bool HasFile() const { return m_store.HasFile(); }

private:
    SpillStore m_store;
};

// Crossings (x = 2 x column + 1 for an upward edge, y = row) and polygon points.
class PointSpillBuffer : public SpillBuffer<POINT> {
public:
    PointSpillBuffer();
};
class DPointSpillBuffer : public SpillBuffer<DPoint> {
public:
    DPointSpillBuffer();
};
class SpanSpillBuffer : public SpillBuffer<ScanSpan> {
public:
    SpanSpillBuffer();
};

constexpr int kPointSpillCapacity = 4095;
constexpr int kSpanSpillCapacity = 4096;

// The scan conversion's own lists of this thread, emptied at every polygon.
PointSpillBuffer& ThreadPointSpill();
SpanSpillBuffer& ThreadSpanSpill();

// Lists made or emptied on this thread while it lives keep this many items
// in memory instead of the standard counts; tests and benchmarks use it to
// reach the files with small shapes.
class ScopedSpillCapacity {
public:
    explicit ScopedSpillCapacity(int capacity);
    ~ScopedSpillCapacity();
    ScopedSpillCapacity(const ScopedSpillCapacity&) = delete;
    ScopedSpillCapacity& operator=(const ScopedSpillCapacity&) = delete;

private:
    int m_previous;
};

// The capacity a list of this thread takes: the scoped one, else the standard.
int SpillCapacity(int standard);

// The system's text for the calling thread's last error (errno), shown with
// the information icon through the default context's sink.
void ShowLastError();

}  // namespace orv
