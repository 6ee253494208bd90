#pragma once
// Reading a picture band after band: which rows to read ahead of the band
// in hand, and a reader of raster files (BMP, XJT) that reads them on a
// task while the caller renders the band it has.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>

class CImageFile;
class CRasterImage;

namespace orv {

class Context;
class TaskGroup;

// Rows first .. last (inclusive); empty when first > last.
struct RowSpan {
    int first = 0;
    int last = -1;
    bool Empty() const { return first > last; }
};

// The rows to read ahead of a band of rows top .. bottom of a picture
// `height` rows high, the band before it having begun at lastTop (-1 for
// none): the next band's rows in the direction the bands go (upwards when
// this band began above the last), from this band's edge row, which the next
// one may share with it, on for as many rows again as this band has, at most
// 64 MiB of rowBytes rows, within the picture. Empty at the picture's edge.
RowSpan ReadAheadRows(int top, int bottom, int lastTop, int height, std::uint64_t rowBytes);

// Rectangles of one raster file read through the codec band after band; the
// rows ReadAheadRows names are read by a task of the context's executor, on
// a codec of its own, while the caller uses the band it has. A rectangle
// within them is taken from there; any other is read as it is asked for.
class CBandReadAhead {
public:
    CBandReadAhead(Context& context, std::filesystem::path path);
    // Waits for a read still running.
    ~CBandReadAhead();
    CBandReadAhead(const CBandReadAhead&) = delete;
    CBandReadAhead& operator=(const CBandReadAhead&) = delete;

    // The inclusive rectangle, as CImageFile::LoadRaster gives it; readAhead
    // false reads nothing ahead (rows past it may not be in the file yet).
    std::unique_ptr<CRasterImage> ReadRect(int left, int top, int right, int bottom,
                                           bool readAhead);
    // Rectangles taken from rows read ahead so far.
    int TakenFromAhead() const { return m_nTaken; }

private:
    // The rows read ahead and what became of them, once the task has ended.
    struct Ahead;
    void Settle();

    Context& m_context;
    const std::filesystem::path m_path;
    std::unique_ptr<CImageFile> m_codec;
    // The task's own codec (one task at a time uses it).
    std::unique_ptr<CImageFile> m_aheadCodec;
    std::unique_ptr<Ahead> m_ahead;
    int m_nHeight = -1;  // the picture's rows, once known; 0 when unknown
    int m_nLastTop = -1;
    int m_nTaken = 0;
    // Last, so that its task ends before what it uses goes away.
    std::unique_ptr<TaskGroup> m_group;
};

}  // namespace orv
