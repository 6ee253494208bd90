#include "imageio/BandReadAhead.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "platform/Context.h"
#include "platform/Executor.h"
#include "platform/ZeroedMemory.h"

namespace orv {

RowSpan ReadAheadRows(int top, int bottom, int lastTop, int height, std::uint64_t rowBytes) {
    if (top < 0 || bottom < top || bottom >= height) {
        return {};
    }
    const bool upward = lastTop >= 0 && top < lastTop;
    const auto band = static_cast<std::uint64_t>(bottom - top + 1);
    const auto rows = static_cast<int>(std::clamp<std::uint64_t>(
        (std::uint64_t{64} << 20) / std::max<std::uint64_t>(rowBytes, 1), 1, band));
    if (upward) {
        return top == 0 ? RowSpan{} : RowSpan{std::max(0, top - rows), top};
    }
    return bottom == height - 1 ? RowSpan{} : RowSpan{bottom, std::min(height - 1, bottom + rows)};
}

struct CBandReadAhead::Ahead {
    int left = 0;
    int right = 0;
    RowSpan rows;
    std::unique_ptr<CRasterImage> raster;  // null when the read failed
};

CBandReadAhead::CBandReadAhead(Context& context, std::filesystem::path path)
    : m_context(context), m_path(std::move(path)) {
    m_codec = std::make_unique<CImageFile>(context);
    m_codec->m_bShowProgress = 0;
}

CBandReadAhead::~CBandReadAhead() {
    Settle();
}

void CBandReadAhead::Settle() {
    if (m_group) {
        m_group->Wait();
        m_group.reset();
    }
}

std::unique_ptr<CRasterImage> CBandReadAhead::ReadRect(int left, int top, int right, int bottom,
                                                       bool readAhead) {
    std::unique_ptr<CRasterImage> part;
    if (m_ahead && left == m_ahead->left && right == m_ahead->right && top >= m_ahead->rows.first &&
        bottom <= m_ahead->rows.last) {
        Settle();
        const std::unique_ptr<Ahead> ahead = std::move(m_ahead);
        if (ahead->raster && top == ahead->rows.first && bottom == ahead->rows.last) {
            part = std::move(ahead->raster);
        } else if (ahead->raster) {
            // The rows asked for, as a read of them alone would give them.
            const CRasterImage& rows = *ahead->raster;
            XjtHeader header = rows.m_header;
            header.height = bottom - top + 1;
            const std::size_t rowBytes = rows.RowBytes();
            auto pixels = MakeZeroed<BYTE>(rowBytes * static_cast<std::size_t>(header.height));
            std::memcpy(pixels.get(), rows.Row(top - ahead->rows.first),
                        rowBytes * static_cast<std::size_t>(header.height));
            part = std::make_unique<CRasterImage>();
            part->Attach(header, std::move(pixels));
            part->SetProfile(rows.Profile());
            part->m_nProfileSlot = rows.m_nProfileSlot;
        }
        m_nTaken += part ? 1 : 0;
    }
    if (!part) {
        if (readAhead && m_nHeight < 0) {
            // The picture's height bounds the rows read ahead; a header that
            // does not read leaves the fault to the rectangle's own read.
            m_nHeight = 0;
            try {
                CImageFile info(m_context);
                info.m_bShowProgress = 0;
                info.ReadInfo(m_path, 0);
                m_nHeight = std::max(0, info.m_nHeight);
            } catch (...) {
                m_nHeight = 0;
            }
        }
        // A read ahead for other rectangles goes on meanwhile on its own codec.
        part = m_codec->LoadRaster(m_path, left, top, right, bottom);
    }
    const int lastTop = std::exchange(m_nLastTop, top);
    if (!readAhead || m_nHeight <= 0) {
        return part;
    }
    const RowSpan next = ReadAheadRows(top, bottom, lastTop, m_nHeight, part->RowBytes());
    // Those rows may be read already, for a block of the same picture beside
    // this one that asked for the same rows.
    if (next.Empty() || (m_ahead && m_ahead->left == left && m_ahead->right == right &&
                         m_ahead->rows.first == next.first && m_ahead->rows.last == next.last)) {
        return part;
    }
    Settle();
    if (!m_aheadCodec) {
        m_aheadCodec = std::make_unique<CImageFile>(m_context);
        m_aheadCodec->m_bShowProgress = 0;
    }
    m_ahead = std::make_unique<Ahead>();
    m_ahead->left = left;
    m_ahead->right = right;
    m_ahead->rows = next;
    Executor& executor = ExecutorOf(m_context);
    m_group = std::make_unique<TaskGroup>(executor);
    m_group->Run([this, ahead = m_ahead.get()] {
        try {
            ahead->raster = m_aheadCodec->LoadRaster(m_path, ahead->left, ahead->rows.first,
                                                     ahead->right, ahead->rows.last);
        } catch (...) {
            // Asked for, these rows are read again, and that read names the fault.
            ahead->raster.reset();
        }
    });
    return part;
}

}  // namespace orv
