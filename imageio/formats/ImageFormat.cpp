// The reader and writer defaults, the row load and save skeletons, and the
// format registry. Every format stands on these, so none of them names a
// format: the list of built-in formats is kept above the formats.
#include "imageio/formats/ImageFormat.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "imageio/ImageFile.h"
#include "platform/Errors.h"

namespace orv {

// ---- Defaults: what a format does not do ---------------------------------------------------

void ImageReader::Open(const std::filesystem::path& /*path*/) {
    // A reader that loads whole pictures can leave the row calls alone; whoever drives it by rows
    // then gets this error at Open, before a row is asked for.
    throw ErrorId(kErrNotSupportFormat);
}

void ImageReader::ReadRow(BYTE* /*row*/) {
    throw ErrorId(kErrNotSupportFormat);
}

// Enough for a format without a tail. A reader that overrides this has to close the codec's file
// itself.
void ImageReader::Finish() {
    m_codec.Close();
}

ImageLoadResult ImageReader::Load(const std::filesystem::path& /*path*/, CTiledImage& /*image*/,
                                  CRasterImage* /*raster*/) {
    throw ErrorId(kErrFileType);
}

std::unique_ptr<CRasterImage> ImageReader::ReadRect(const std::filesystem::path& /*path*/,
                                                    int /*left*/, int /*top*/, int /*right*/,
                                                    int /*bottom*/) {
    throw ErrorId(kErrFileType);
}

// Row formats take no options here: what they need is in the codec by the time Begin runs. A
// format that uses options overrides Save.
void ImageWriter::Save(const std::filesystem::path& path, CTiledImage& image,
                       const ImageFileOptions& /*options*/) {
    SaveByRows(*this, m_codec, path, image);
}

// ---- The row skeletons --------------------------------------------------------------------

ImageLoadResult LoadByRows(ImageReader& reader, CImageFile& c, const std::filesystem::path& path,
                           CTiledImage& image, CRasterImage* raster) {
    image.FreeStorage();
    c.ResetAttributes();
    // Open comes before the reduction is worked out, because it fills in the width, height and
    // depth that the next steps read from the codec.
    reader.Open(path);
    int f = 1;
    int rw = 0;
    int rh = 0;
    c.ReduceAndPrepareRaster(raster, c.m_nWidth, c.m_nHeight, f, rw, rh);
    const bool reducing = c.m_options.keepRaster || c.m_options.reducedLoad;
    // A reduced load without a kept raster shows no progress; a full load or one that keeps the
    // raster does.
    if (c.m_bShowProgress && (!reducing || c.m_options.keepRaster)) {
        c.StartProgress(c.m_nHeight, CImageFile::LoadCaption(path));
    }
    image.Create(rw, rh, c.m_nBits, 4);
    // One buffer serves both forms of a row, so it takes the larger of the stored and the decoded
    // size, with 16 bytes to spare.
    c.m_rowBuffer.assign(
        static_cast<std::size_t>(std::max(c.m_nStoredRowBytes, c.m_nDecodedRowBytes)) + 16, 0);
    const bool bottomUp = reader.BottomUp();
    int taken = 0;
    // Rows between the kept ones are still read, since ReadRow only moves forward. With height 10,
    // f 3 and rh 3, rows 0, 3 and 6 are kept and the loop ends after row 6. A bottom-up file fills
    // image rows 2, 1, 0 in that order.
    for (int fileRow = 0; fileRow < c.m_nHeight && taken < rh; ++fileRow) {
        reader.ReadRow(c.m_rowBuffer.data());
        if (fileRow % f == 0) {
            c.PutLoadedRow(image, raster, c.m_rowBuffer.data(), bottomUp ? rh - 1 - taken : taken,
                           f);
            ++taken;
        }
        c.StepProgress(fileRow);
        if (c.m_bEndOfData) {
            break;  // the rows the file does not hold stay blank
        }
    }
    c.m_pProgress.reset();
    // Reached after an early stop too, so the reader must cope with Finish before the last row was
    // read.
    reader.Finish();
    // The image's 1-bit palette is white and the ink colour; its 8-bit one the file's.
    if (c.m_nBits != 8) {
        c.m_pPalette.reset();
    }
    c.GiveImageAttributes(image);
    ImageLoadResult result;
    result.fullWidth = c.m_nWidth;
    result.fullHeight = c.m_nHeight;
    result.width = image.m_nWidth;
    result.height = image.m_nHeight;
    result.reduction = f;
    return result;
}

void SaveByRows(ImageWriter& writer, CImageFile& c, const std::filesystem::path& path,
                CTiledImage& image) {
    try {
        c.TakeImageAttributes(image);
        c.m_rowBuffer.assign(static_cast<std::size_t>(DibRowBytes(c.m_nWidth, c.m_nBits)) + 16, 0);
        // Begin needs the geometry and attributes that TakeImageAttributes has just put into the
        // codec.
        writer.Begin(path);
        if (c.m_bShowProgress) {
            c.StartProgress(c.m_nHeight, CImageFile::SaveCaption(path));
        }
        BYTE* row = c.m_rowBuffer.data();
        const bool bottomUp = writer.BottomUp();
        for (int i = 0; i < c.m_nHeight; ++i) {
            // For a bottom-up writer and height 5, i = 0 takes image row 4 and i = 4 takes row 0.
            const int y = bottomUp ? c.m_nHeight - 1 - i : i;
            if (c.m_nBits == 1) {
                image.GetBitRow(row, y);
            } else {
                image.GetRow(row, y);
            }
            writer.WriteRow(row);
            c.StepProgress(i);
        }
        c.m_pProgress.reset();
        writer.End();
        // Cleared only once End has succeeded; after a failed save the image still counts as
        // modified.
        image.m_bModified = 0;
    } catch (...) {
        c.AbandonWrite();
        throw;
    }
}

// ---- The registry ---------------------------------------------------------------------------

void ImageFormatRegistry::Register(ImageFormat format) {
    // Upper case on both sides makes the lookup ignore case: TypeOf converts the file's extension
    // the same way before it compares.
    for (std::string& ext : format.extensions) {
        for (char& ch : ext) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
    }
    std::unique_lock lock(m_mutex);
    auto same = std::find_if(m_formats.begin(), m_formats.end(),
                             [&](const ImageFormat& f) { return f.type == format.type; });
    // Replacing in place keeps the format's position, which decides who wins when two formats
    // share an extension and how equal dialog places are ordered.
    if (same != m_formats.end()) {
        *same = std::move(format);
    } else {
        m_formats.push_back(std::move(format));
    }
}

int ImageFormatRegistry::TypeOf(const std::filesystem::path& path) const {
    // Only the last extension counts: "a.tif.jpg" is looked up as ".JPG".
    std::string ext = path.extension().string();
    for (char& ch : ext) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (ext.empty()) {
        return 0;
    }
    std::shared_lock lock(m_mutex);
    for (const ImageFormat& f : m_formats) {
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) {
            return f.type;
        }
    }
    return 0;
}

std::optional<ImageFormat> ImageFormatRegistry::Find(int type) const {
    std::shared_lock lock(m_mutex);
    for (const ImageFormat& f : m_formats) {
        if (f.type == type) {
            // The caller gets a copy, which stays valid when Register changes the list after the
            // lock is gone.
            return f;
        }
    }
    return std::nullopt;
}

std::optional<ImageFormat> ImageFormatRegistry::FindFile(const std::filesystem::path& path) const {
    const int type = TypeOf(path);
    return type != 0 ? Find(type) : std::nullopt;
}

namespace {

// Extensions ".TIF" and ".TIFF" give "*.tif;*.tiff".
std::string PatternsOf(const ImageFormat& format) {
    std::string patterns;
    for (const std::string& ext : format.extensions) {
        std::string lower = ext;
        for (char& ch : lower) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        patterns += (patterns.empty() ? "*" : ";*") + lower;
    }
    return patterns;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ImageFormatRegistry::DialogFilters(
    FileDialogList list, const std::vector<DialogFilter>& own, const std::string& allText,
    AllEntry all) const {
    std::vector<DialogFilter> entries;
    // The caller's entries go in first, so the stable sort below puts them ahead of a format's
    // entry with the same place.
    for (const DialogFilter& f : own) {
        if (f.list == list) {
            entries.push_back(f);
        }
    }
    {
        std::shared_lock lock(m_mutex);
        for (const ImageFormat& format : m_formats) {
            for (const DialogFilter& f : format.dialogFilters) {
                if (f.list == list) {
                    entries.push_back(f);
                    if (entries.back().pattern.empty()) {
                        entries.back().pattern = PatternsOf(format);
                    }
                }
            }
        }
    }
    // Returns pointers into entries, sorted by the chosen place, leaving out negative places. The
    // list must not grow or shrink while they are in use.
    const auto placed = [&](int DialogFilter::*place) {
        std::vector<const DialogFilter*> out;
        for (const DialogFilter& f : entries) {
            if (f.*place >= 0) {
                out.push_back(&f);
            }
        }
        std::stable_sort(out.begin(), out.end(), [&](const DialogFilter* a, const DialogFilter* b) {
            return a->*place < b->*place;
        });
        return out;
    };
    std::string allPattern;
    // An entry can be in the joined pattern without having a line of its own, and the other way
    // round, as the two places are independent.
    for (const DialogFilter* f : placed(&DialogFilter::allPlace)) {
        allPattern += (allPattern.empty() ? "" : ";") + f->pattern;
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const DialogFilter* f : placed(&DialogFilter::place)) {
        out.emplace_back(f->text, f->pattern);
    }
    out.insert(all == AllEntry::First ? out.begin() : out.end(), {allText, allPattern});
    return out;
}

std::unique_ptr<ImageReader> ImageFormatRegistry::MakeReader(int type, CImageFile& codec) const {
    // The factory is copied out and called after the lock is released, so it may itself use the
    // registry; a shared_mutex must not be locked again by the thread that holds it. An unknown
    // type leaves make empty and gives null.
    std::function<std::unique_ptr<ImageReader>(CImageFile&)> make;
    {
        std::shared_lock lock(m_mutex);
        for (const ImageFormat& f : m_formats) {
            if (f.type == type) {
                make = f.makeReader;
            }
        }
    }
    return make ? make(codec) : nullptr;
}

std::unique_ptr<ImageWriter> ImageFormatRegistry::MakeWriter(int type, CImageFile& codec) const {
    std::function<std::unique_ptr<ImageWriter>(CImageFile&)> make;
    {
        std::shared_lock lock(m_mutex);
        for (const ImageFormat& f : m_formats) {
            if (f.type == type) {
                make = f.makeWriter;
            }
        }
    }
    return make ? make(codec) : nullptr;
}

}  // namespace orv
