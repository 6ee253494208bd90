#include "imageio/scan/ScanFrame.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/Errors.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace orv::scan {

namespace {

// Padding a scanner may add to a line beyond its pixels; more is no picture.
constexpr std::int64_t kMaxLinePadding = 1 << 20;
constexpr std::size_t kReadPiece = 64 * 1024;
// A device that keeps answering reads with nothing has stopped sending.
constexpr int kMaxEmptyReads = 1000;
// How long a scan waits for the backend's reader to send its first data
// before it ends the scan anyway (a lamp may take seconds to warm up).
constexpr int kReaderWaitMs = 10000;

std::int64_t RowBytes(std::int64_t width, int bits) {
    return bits == 1 ? (width + 7) / 8 : width * (bits / 8);
}

BYTE WhiteByte(int bits) {
    return bits == 1 ? 0x00 : 0xFF;
}

std::unique_ptr<CTiledImage> MakeScanImage(std::int64_t width, std::int64_t height, int bits,
                                           int resolution) {
    if (width > INT_MAX || height > INT_MAX) {
        throw ErrorId(IDS_SCAN_FAILURE);
    }
    auto image = std::make_unique<CTiledImage>();
    const COLORREF white = bits == 1 ? 0 : bits == 8 ? 255 : 0xFFFFFF;
    image->CreateFilled(static_cast<int>(width), static_cast<int>(height), bits, white);
    if (bits == 1 && image->m_pPalette != nullptr) {
        // Scanners send 1 for black, which is what entry 1 shows.
        image->m_pPalette[0] = RGBQUAD{255, 255, 255, 0};
        image->m_pPalette[1] = RGBQUAD{0, 0, 0, 0};
    } else if (bits == 8) {
        image->SetGrayPalette();
    }
    image->m_nDpi = resolution;
    return image;
}

// A scanner's line as the image stores it: RGB becomes blue, green, red.
void ConvertLine(const BYTE* line, BYTE* out, std::int64_t width, int bits) {
    if (bits == 24) {
        for (std::int64_t x = 0; x < width; ++x) {
            out[3 * x] = line[3 * x + 2];
            out[3 * x + 1] = line[3 * x + 1];
            out[3 * x + 2] = line[3 * x];
        }
    } else {
        std::memcpy(out, line, static_cast<std::size_t>(RowBytes(width, bits)));
    }
}

void PutScanRow(CTiledImage& image, const BYTE* row, int y, int bits) {
    if (bits == 1) {
        image.PutBitRow(row, y);
    } else {
        image.PutRow(row, y);
    }
}

}  // namespace

int ScanBitsPerPixel(const SANE_Parameters& p) {
    // A device may report any number as the format: it is read as a number.
    int format = 0;
    std::memcpy(&format, &p.format, sizeof format);
    if (format == SANE_FRAME_GRAY && p.depth == 1) {
        return 1;
    }
    if (format == SANE_FRAME_GRAY && p.depth == 8) {
        return 8;
    }
    if (format == SANE_FRAME_RGB && p.depth == 8) {
        return 24;
    }
    return 0;
}

std::unique_ptr<CTiledImage> ReadScan(IScanFrameSource& source, int resolution) {
    SANE_Parameters p{};
    if (source.GetParameters(p) != SANE_STATUS_GOOD) {
        source.Cancel();
        throw ErrorId(IDS_SCAN_FAILURE);
    }
    const int bits = ScanBitsPerPixel(p);
    if (bits == 0) {
        source.Cancel();
        throw ErrorId(IDS_SCAN_DEPTH);
    }
    const std::int64_t width = p.pixels_per_line;
    const std::int64_t rowBytes = RowBytes(width, bits);
    const std::int64_t lineBytes = p.bytes_per_line;
    const bool hand = p.lines == -1;
    if (width < 1 || lineBytes < rowBytes || lineBytes > rowBytes + kMaxLinePadding ||
        (p.lines < 1 && !hand)) {
        source.Cancel();
        throw ErrorId(IDS_SCAN_FAILURE);
    }

    std::unique_ptr<CTiledImage> image;
    if (!hand) {
        image = MakeScanImage(width, p.lines, bits, resolution);
    }
    std::vector<BYTE> line(static_cast<std::size_t>(lineBytes), WhiteByte(bits));
    std::vector<BYTE> row(static_cast<std::size_t>(rowBytes) + 8, 0);
    std::vector<BYTE> handRows;
    std::vector<SANE_Byte> piece(kReadPiece);
    std::int64_t filled = 0;
    std::int64_t rows = 0;
    int emptyReads = 0;
    const std::int64_t wanted = hand ? INT_MAX - 1 : p.lines;
    CProgressWnd progress(hand ? 0 : p.lines, LoadString(IDS_SCAN_PROGRESS));

    auto takeLine = [&] {
        ConvertLine(line.data(), row.data(), width, bits);
        if (hand) {
            handRows.insert(handRows.end(), row.begin(), row.begin() + rowBytes);
        } else {
            PutScanRow(*image, row.data(), static_cast<int>(rows), bits);
        }
        ++rows;
        std::fill(line.begin(), line.end(), WhiteByte(bits));
        filled = 0;
    };

    while (rows < wanted) {
        SANE_Int got = 0;
        const SANE_Status status =
            source.Read(piece.data(), static_cast<SANE_Int>(piece.size()), &got);
        if (status == SANE_STATUS_EOF) {
            break;
        }
        if (status != SANE_STATUS_GOOD) {
            source.Cancel();
            throw ErrorId(IDS_SCAN_FAILURE);
        }
        // A count beyond the buffer is not believed.
        std::int64_t left =
            std::clamp<std::int64_t>(got, 0, static_cast<std::int64_t>(piece.size()));
        if (left == 0) {
            if (++emptyReads > kMaxEmptyReads) {
                source.Cancel();
                throw ErrorId(IDS_SCAN_FAILURE);
            }
            if (progress.StepIt(static_cast<int>(std::min<std::int64_t>(rows, INT_MAX))) ==
                kEscapeKey) {
                source.Cancel();
                throw ErrorId(kErrUserBreak);
            }
            continue;
        }
        emptyReads = 0;
        const SANE_Byte* at = piece.data();
        while (left > 0 && rows < wanted) {
            const std::int64_t take = std::min(left, lineBytes - filled);
            std::memcpy(line.data() + filled, at, static_cast<std::size_t>(take));
            filled += take;
            at += take;
            left -= take;
            if (filled == lineBytes) {
                takeLine();
                if (progress.StepIt(static_cast<int>(std::min<std::int64_t>(rows, INT_MAX))) ==
                    kEscapeKey) {
                    source.Cancel();
                    throw ErrorId(kErrUserBreak);
                }
            }
        }
    }
    // The part of a line that arrived before the end; its rest stays white.
    if (filled > 0 && rows < wanted) {
        takeLine();
    }
    if (hand) {
        if (rows == 0) {
            throw ErrorId(IDS_SCAN_FAILURE);
        }
        image = MakeScanImage(width, rows, bits, resolution);
        for (std::int64_t y = 0; y < rows; ++y) {
            PutScanRow(*image, handRows.data() + y * rowBytes, static_cast<int>(y), bits);
        }
    }
    return image;
}

SANE_Status SaneFrameSource::GetParameters(SANE_Parameters& parameters) {
    return sane_get_parameters(m_handle, &parameters);
}

SaneFrameSource::~SaneFrameSource() {
    // Every path out of a started scan ends it, a failed one included.
    Cancel();
}

void SaneFrameSource::AwaitReader() {
    // A backend that reads in a thread of its own cancels that thread
    // asynchronously when the scan ends, wherever the thread is. Cancelled
    // while it is still setting up (allocating its buffers), it dies holding
    // the allocator's lock and hangs us at our next allocation or as we exit.
    // Where the backend offers its data descriptor we wait, once a scan, until
    // the reader has written, which it does only once set up: before the first
    // read, which would block that long anyway, and before ending a scan
    // nothing was read from. A reader silent for long is ended all the same: a
    // refused scan must end even on a device that never starts.
    if (m_readerAwaited) {
        return;
    }
    m_readerAwaited = true;
    SANE_Int fd = -1;
    if (sane_get_select_fd(m_handle, &fd) == SANE_STATUS_GOOD && fd >= 0) {
        pollfd ready{fd, POLLIN, 0};
        while (::poll(&ready, 1, kReaderWaitMs) < 0 && errno == EINTR) {
        }
    }
}

SANE_Status SaneFrameSource::Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    AwaitReader();
    return sane_read(m_handle, data, maxLength, length);
}

void SaneFrameSource::Cancel() {
    if (!m_cancelled) {
        m_cancelled = true;
        AwaitReader();
        sane_cancel(m_handle);
    }
}

}  // namespace orv::scan
