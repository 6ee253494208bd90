/*
 * Supplies what file dialogs and the import preview show: filter and extension handling, small
 * pictures of files, a list of files with thumbnails, and a picture that inverts as progress
 * advances. ReadFilePreview and CollectBrowseEntries both go through HeaderReadType and
 * TakeThumbnail; the first falls back to a reduced load scaled by RenderFitted, the second leaves
 * out files without a thumbnail. CPreviewCopies keeps an untouched source and a display copy under
 * one mutex, so progress can be set and snapshots taken from different threads. It requests
 * repaints after the mutex has been released.
 */
#include "layerdoc/FilePreview.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <utility>

#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/formats/ImageFormat.h"
#include "platform/CLocale.h"
#include "platform/DibHeaders.h"
#include "platform/LockedFiles.h"
#include "platform/Strings.h"

namespace orv {

namespace {

// Works byte by byte. The cast is needed because tolower is undefined for negative char values.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The type of a file whose header the codec reads without loading the
// picture; 0 for any other.
int HeaderReadType(const CImageFile& codec, const std::filesystem::path& path) {
    // A file a database connection of this process holds, under whatever
    // name, is not read: closing it would drop the connection's locks.
    if (orv::HoldsRecordLocks(path)) {
        return 0;
    }
    const std::optional<ImageFormat> format = codec.Formats().FindFile(path);
    // A known format that can't be read by its header alone counts as 0 too, so both callers skip
    // it.
    return format && format->readsHeader ? format->type : 0;
}

// The thumbnail a reader took from a file: its width and height, then the
// rows (3 bytes a pixel, padded to 4 bytes), top first.
bool TakeThumbnail(const std::vector<BYTE>& block, PreviewPicture& out) {
    // An empty block, from a file without a thumbnail, ends here as well. The check also keeps the
    // size minus 8 below from wrapping.
    if (block.size() < 8) {
        return false;
    }
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::memcpy(&w, block.data(), 4);
    std::memcpy(&h, block.data() + 4, 4);
    // The limit of 1000 a side keeps the size products small, and nothing is written to out before
    // all of this has passed.
    if (w <= 0 || h <= 0 || w > 1000 || h > 1000 ||
        static_cast<std::uint64_t>(ThumbnailPixelBytes(w, h)) > block.size() - 8) {
        return false;
    }
    out.width = w;
    out.height = h;
    // Source rows are padded and the output rows are not: a width of 5 takes 16 bytes in the block
    // and 15 in out.
    const std::size_t stride = static_cast<std::size_t>((3 * w + 3) / 4 * 4);
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    out.pixels.resize(row * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        std::memcpy(out.pixels.data() + y * row, block.data() + 8 + y * stride, row);
    }
    return true;
}

std::string InfoText(int width, int height, int bits) {
    // The loaded text must take three integers in this order: width, height, bits.
    return FormatC(LoadString(kStrPreviewInfo).c_str(), width, height, bits);
}

}  // namespace

FilterChoice ChooseFilter(const std::vector<FileFilter>& filters, int index) {
    FilterChoice c;
    if (filters.empty()) {
        c.pattern = "*.*";
        return c;
    }
    // The index counts from 1: with four filters, 0 and 1 both pick the first, 3 the third and 9
    // the last.
    const std::size_t i = static_cast<std::size_t>(
        std::clamp(index <= 1 ? 0 : index - 1, 0, static_cast<int>(filters.size()) - 1));
    const std::string& pattern = filters[i].pattern;
    const std::string first = pattern.substr(0, pattern.find(';'));
    if (first != pattern) {
        // The names of one format ("*.tif;*.tiff") save under the first; the
        // entry of several formats gives no extension.
        const ImageFormatRegistry& formats = ImageFormatRegistry::Default();
        // TypeOf is given a file name, so the star is replaced by a letter: "*.tif" becomes
        // "x.tif".
        const int type = formats.TypeOf("x" + first.substr(1));
        // Walks the parts between semicolons. For the last part end is the length of the pattern,
        // so the next start lies past it and the loop stops.
        for (std::size_t at = 0; at < pattern.size();) {
            const std::size_t end = std::min(pattern.find(';', at), pattern.size());
            const std::string one = pattern.substr(at, end - at);
            // One unknown part or one of another format is enough to give up the common extension.
            if (type == 0 || one.size() < 2 || formats.TypeOf("x" + one.substr(1)) != type) {
                c.pattern = "*.*";
                return c;
            }
            at = end + 1;
        }
    }
    c.pattern = pattern;
    // Drops the star and the dot, so "*.tif" gives "tif".
    c.extension = first.size() > 2 ? first.substr(2) : std::string();
    return c;
}

std::string ForceExtension(const std::string& name, const std::string& extension) {
    if (name.empty() || extension.empty()) {
        return name;
    }
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot counts only after the last slash, so "/a.b/pic" becomes "/a.b/pic.tif", while
    // "scan.v2.jpg" becomes "scan.v2.tif".
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasDot ? name.substr(0, dot) : name) + "." + extension;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*" || pattern == "*") {
        return true;
    }
    // Without a leading star the pattern is a plain name, compared whole and without regard to
    // case.
    if (pattern.size() < 2 || pattern[0] != '*') {
        return Lower(name) == Lower(pattern);
    }
    const std::string tail = Lower(pattern.substr(1));
    const std::string lower = Lower(name);
    // The length is tested first, since the subtraction would wrap for a name shorter than the
    // tail.
    return lower.size() >= tail.size() &&
           lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

void FitInto100(int width, int height, int& fittedWidth, int& fittedHeight) {
    if (width <= 0 || height <= 0) {
        fittedWidth = fittedHeight = 0;
        return;
    }
    // The longer side becomes 100, also for smaller pictures, which are enlarged: 400 x 300 gives
    // 100 x 75. The other side is rounded down and can reach 0, as in 1000 x 5, and RenderRect
    // then returns an empty picture.
    if (height < width) {
        fittedWidth = 100;
        fittedHeight = static_cast<int>(static_cast<std::int64_t>(height) * 100 / width);
    } else {
        fittedHeight = 100;
        fittedWidth = static_cast<int>(static_cast<std::int64_t>(width) * 100 / height);
    }
}

void FitIntoClient(int width, int height, int clientWidth, int clientHeight, int& fittedWidth,
                   int& fittedHeight) {
    if (width <= 0 || height <= 0 || clientWidth <= 0 || clientHeight <= 0) {
        fittedWidth = fittedHeight = 0;
        return;
    }
    // Aspects compared as products: width / height > clientWidth / clientHeight.
    if (static_cast<std::int64_t>(width) * clientHeight >
        static_cast<std::int64_t>(clientWidth) * height) {
        // For 400 x 300 in 200 x 200, 80000 exceeds 60000, so the width fills the client and the
        // height is 150. Equal aspects take the other branch, with the same result.
        fittedWidth = clientWidth;
        fittedHeight = static_cast<int>(static_cast<std::int64_t>(height) * clientWidth / width);
    } else {
        fittedHeight = clientHeight;
        fittedWidth = static_cast<int>(static_cast<std::int64_t>(width) * clientHeight / height);
    }
}

PreviewPicture RenderFitted(const CTiledImage& image, int fittedWidth, int fittedHeight) {
    return RenderRect(image, 0, 0, image.m_nWidth, image.m_nHeight, fittedWidth, fittedHeight);
}

PreviewPicture RenderRect(const CTiledImage& image, int left, int top, int sourceWidth,
                          int sourceHeight, int width, int height) {
    PreviewPicture out;
    if (width <= 0 || height <= 0) {
        return out;
    }
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = height;
    header.biBitCount = 24;
    const std::int64_t stride = DibRowBytes(width, 24);
    // Starts white, so whatever the stretch does not cover stays white.
    std::vector<BYTE> bits(static_cast<std::size_t>(stride * height), 255);
    StretchToDC(image, header, bits, 0, 0, width, height, left, top, sourceWidth, sourceHeight, 0,
                0);
    out.width = width;
    out.height = height;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // The result is top first with no padding between rows, the same form TakeThumbnail delivers.
    out.pixels.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // The bitmap runs bottom-up.
        std::memcpy(out.pixels.data() + y * row, bits.data() + (height - 1 - y) * stride, row);
    }
    return out;
}

// Anything thrown while reading or loading ends in an empty preview with ok false, so callers need
// no handler of their own.
FilePreview ReadFilePreview(const std::filesystem::path& path) {
    FilePreview preview;
    try {
        CImageFile codec;
        const int type = HeaderReadType(codec, path);
        if (type == 0) {
            return preview;
        }
        codec.ReadInfo(path, type);
        int bits = codec.m_nBits;
        // The size shown comes from the header, not from the picture loaded below, which a reduced
        // load may make smaller.
        const int width = codec.m_nWidth;
        const int height = codec.m_nHeight;
        if (TakeThumbnail(codec.m_thumbnail, preview.picture)) {
            preview.fromThumbnail = true;
        } else {
            // The first reader lets go of the file before a second one opens it.
            codec.Close();
            CImageFile loader;
            CTiledImage image;
            ImageFileOptions options = loader.m_options;
            options.reducedLoad = true;
            loader.LoadImage(path, image, nullptr, type, options);
            int fw = 0;
            int fh = 0;
            FitInto100(image.m_nWidth, image.m_nHeight, fw, fh);
            preview.picture = RenderFitted(image, fw, fh);
            // A header that gave no depth takes it from the loaded picture.
            if (bits == 0) {
                bits = image.m_nBits;
            }
        }
        preview.info = InfoText(width, height, bits);
        preview.ok = true;
    } catch (...) {
        // The picture may already be filled when something throws, so the whole preview is reset.
        preview = FilePreview{};
    }
    return preview;
}

BrowseList CollectBrowseEntries(const std::filesystem::path& folder, const std::string& pattern,
                                const std::string& currentName) {
    BrowseList list;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With the error code, a folder that can't be opened gives no entries instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        if (MatchesPattern(name, pattern)) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes the list, and the index in selected,
    // repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        // The handler sits inside the loop, so one unreadable file does not end the list.
        try {
            CImageFile codec;
            const int type = HeaderReadType(codec, path);
            if (type == 0) {
                continue;
            }
            codec.ReadInfo(path, type);
            BrowseEntry entry;
            if (!TakeThumbnail(codec.m_thumbnail, entry.thumbnail)) {
                continue;
            }
            entry.name = path.filename().string();
            entry.info = InfoText(codec.m_nWidth, codec.m_nHeight, codec.m_nBits);
            list.maxWidth = std::max(list.maxWidth, entry.thumbnail.width);
            list.maxHeight = std::max(list.maxHeight, entry.thumbnail.height);
            if (Lower(entry.name) ==
                Lower(std::filesystem::path(currentName).filename().string())) {
                // Taken before the entry is appended, so the size is the index it is about to get.
                // The comparison ignores folder and case.
                list.selected = static_cast<int>(list.entries.size());
            }
            list.entries.push_back(std::move(entry));
        } catch (...) {
            // An unreadable file is left out of the browser.
        }
    }
    return list;
}

RECT FitPreviewRect(int width, int height, int clientWidth, int clientHeight) {
    RECT r{};
    if (width <= 0 || height <= 0 || clientWidth <= 0 || clientHeight <= 0) {
        return r;
    }
    const double a = static_cast<double>(width) / height;
    // 400 x 200 in 300 x 300 has aspect 2, so it spans the full width and its height of 150 is
    // centred: top 75, bottom 224.
    if (a >= static_cast<double>(clientWidth) / clientHeight) {
        r.left = 0;
        r.right = clientWidth - 1;
        r.top = (clientHeight - static_cast<int>(clientWidth / a)) / 2;
        // Right and bottom name the last pixel inside, hence the - 1. Mirroring the top means an
        // odd remainder goes to the picture, making it one row higher.
        r.bottom = clientHeight - r.top - 1;
    } else {
        r.top = 0;
        r.bottom = clientHeight - 1;
        r.left = (clientWidth - static_cast<int>(clientHeight * a)) / 2;
        r.right = clientWidth - r.left - 1;
    }
    return r;
}

// ---- CPreviewCopies -----------------------------------------------------------------------------

void CPreviewCopies::SetImage(const BYTE* pixels, int width, int height, bool progress,
                              int clientWidth, int clientHeight) {
    {
        // The lock ends with this block, because the repaint callback below may lead straight to
        // Snapshot, which takes the same mutex.
        std::lock_guard lock(m_mutex);
        m_busy = true;
        m_source = PreviewPicture{};
        m_display = PreviewPicture{};
        m_hasPicture = false;
        // Set even when the picture is being cleared, so the next reader learns of that change
        // too.
        m_framePending = true;
        if (pixels != nullptr && width > 0 && height > 0) {
            m_progress = progress;
            m_source.width = m_display.width = width;
            m_source.height = m_display.height = height;
            const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
            // The pixels are copied, so the caller's buffer is free after the call. It must hold
            // width x height x 3 bytes without row padding.
            m_source.pixels.assign(pixels, pixels + bytes);
            m_display.pixels = m_source.pixels;
            // Equal rows mean that nothing is inverted yet, which matches the fresh display copy.
            m_row = m_previousRow = 0;
            m_rect = FitPreviewRect(width, height, clientWidth, clientHeight);
            m_hasPicture = true;
        }
        m_busy = false;
    }
    if (m_requestRepaint) {
        m_requestRepaint();
    }
}

void CPreviewCopies::SetProgressRow(int row) {
    std::unique_lock lock(m_mutex);
    if (m_busy || !m_progress || !m_hasPicture) {
        return;
    }
    m_previousRow = m_row;
    // Clamped to a real row, which keeps the ranges in Update inside both buffers.
    m_row = std::clamp(row, 0, m_source.height - 1);
    Update(lock);
}

// Expects the lock held. Afterwards the display rows above m_row are the inverted source and the
// rest equal it. The lock is released when something changed and still held when the row stayed
// the same.
void CPreviewCopies::Update(std::unique_lock<std::mutex>& lock) {
    if (m_previousRow == m_row) {
        return;
    }
    m_busy = true;
    const std::size_t stride = static_cast<std::size_t>(m_source.width) * 3;
    const auto invert = [&](int from, int to) {
        for (std::size_t i = from * stride; i < to * stride; ++i) {
            // Computed from the source and not from the display, so inverting a row twice does no
            // harm.
            m_display.pixels[i] = static_cast<BYTE>(255 - m_source.pixels[i]);
        }
    };
    if (m_previousRow < m_row) {
        // Moving forward touches only the new rows: from 10 to 25 it inverts rows 10 to 24.
        invert(m_previousRow, m_row);
    } else {
        // Moving back, as when a new pass starts, restores the source from the new row to the end.
        std::copy(m_source.pixels.begin() + static_cast<std::ptrdiff_t>(m_row * stride),
                  m_source.pixels.end(),
                  m_display.pixels.begin() + static_cast<std::ptrdiff_t>(m_row * stride));
        invert(0, m_row);
    }
    m_busy = false;
    // Released before the callback for the same reason as in SetImage.
    lock.unlock();
    if (m_requestRepaint) {
        m_requestRepaint();
    }
}

bool CPreviewCopies::Snapshot(PreviewPicture& out, RECT& rect, bool& framePending) {
    if (m_busy) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    // Cleared before the picture is checked, so a caller has to look at framePending even when
    // this then returns false for want of a picture.
    framePending = std::exchange(m_framePending, false);
    if (!m_hasPicture) {
        return false;
    }
    // A full copy made under the lock, so the caller can paint from it while progress goes on.
    out = m_display;
    rect = m_rect;
    return true;
}

int CPreviewCopies::ProgressRow() const {
    std::lock_guard lock(m_mutex);
    // This is the clamped row, which can differ from the one last passed to SetProgressRow.
    return m_row;
}

}  // namespace orv
