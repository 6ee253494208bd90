// The layout model's core: its block lists, units, selection and the small
// geometric helpers every operation calls.
#include "layout/LayoutModel.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/formats/ImageFormat.h"
#include "layout/LayoutStrings.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

// Holds the steps the layout's other operations build on: conversion between centimetres and
// layout pixels, ownership and order of blocks, selection, image loading and the recent image
// list. Blocks keep their geometry in centimetres, and their pixel fields are derived from it
// through the layout resolution. A BlockList owns its blocks and its order matters, since searches
// run from the front and stop at the first match. The selection members are plain pointers into
// those lists, so they must be cleared before the blocks they name are destroyed.
int RoundHalfAway(double value) {
    const double r = value >= 0 ? value + 0.5 : value - 0.5;
    // Casting a double outside int's range is undefined, so such values give int's ends. The
    // negated test also catches NaN, which ends as the lowest int. In range, 2.5 becomes 3 and
    // -2.5 becomes -3.
    if (!(r > -2147483648.0 && r < 2147483647.0)) {
        return r > 0 ? 2147483647 : -2147483647 - 1;
    }
    return static_cast<int>(r);
}

int TruncToInt(double value) {
    if (!(value > -2147483648.0 && value < 2147483647.0)) {
        return value > 0 ? 2147483647 : -2147483647 - 1;
    }
    return static_cast<int>(value);
}

// ---- BlockList --------------------------------------------------------------------

PrintBlock* BlockList::PushFront(std::unique_ptr<PrintBlock> block) {
    // The raw pointer is taken first because the move leaves block empty; the list owns the block
    // from then on.
    PrintBlock* p = block.get();
    m_blocks.push_front(std::move(block));
    return p;
}

std::ptrdiff_t BlockList::IndexOf(const PrintBlock* block) const {
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_blocks[i].get() == block) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

// Hands ownership to the caller, so the block outlives its removal; null when the list does not
// hold it.
std::unique_ptr<PrintBlock> BlockList::Remove(const PrintBlock* block) {
    const std::ptrdiff_t i = IndexOf(block);
    if (i < 0) {
        return nullptr;
    }
    auto taken = std::move(m_blocks[static_cast<std::size_t>(i)]);
    m_blocks.erase(m_blocks.begin() + i);
    return taken;
}

void BlockList::MoveToFront(const PrintBlock* block) {
    const std::ptrdiff_t i = IndexOf(block);
    if (i > 0) {
        // Only the entries up to i turn, so the others keep their order: with i = 2, A B C D
        // becomes C A B D. A block already in front, or not in the list, changes nothing.
        std::rotate(m_blocks.begin(), m_blocks.begin() + i, m_blocks.begin() + i + 1);
    }
}

// ---- Host and loader ---------------------------------------------------------------

LayoutImage CNullLayoutHost::ImportPostScript(CLayoutModel&, const std::string&) {
    // RethrowNamingPicture counts this id among the data faults, so the message can still name the
    // picture.
    throw ErrorId(kErrFileType);
}

LayoutImage CCodecImageLoader::Load(const std::string& path) {
    ImageFileOptions options = orv::DefaultImageFileOptions();
    options.keepRaster = true;
    auto image = std::make_shared<CTiledImage>();
    std::unique_ptr<CRasterImage> raster;
    const ImageLoadResult result = LoadImageFile(*image, path, &raster, options);
    LayoutImage out;
    // Where the loader reports no full size, the loaded image's own size stands for it. These
    // reads must come before image is moved into out.
    out.fullWidth = result.fullWidth > 0 ? result.fullWidth : image->m_nWidth;
    out.fullHeight = result.fullHeight > 0 ? result.fullHeight : image->m_nHeight;
    out.dpi = image->m_nDpi;
    out.type = result.type;
    out.image = std::move(image);
    out.raster = std::move(raster);
    return out;
}

// Call this only from inside a catch handler: the bare throw raises the current exception again,
// and without one the program terminates.
void RethrowNamingPicture(const std::string& path) {
    try {
        throw;
    } catch (const CFileException& e) {
        const bool dataAtFault = e.m_cause == CFileException::endOfFile ||
                                 e.m_cause == CFileException::invalidFile ||
                                 e.m_cause == CFileException::badSeek;
        // Only faults in the file's data are reworded to name the picture. Other causes pass on
        // unchanged, so ReportLoadFailure can still tell a missing file by its cause.
        if (!dataAtFault) {
            throw;
        }
        throw ErrorId(kStrPictureUnreadable, {path, LoadString(e.StringId())});
    } catch (const ErrorId& e) {
        const int id = e.id();
        const bool dataAtFault = id == kErrFileBadData || id == kErrNotSupportFormat ||
                                 id == kErrNotSupportCompress || id == kErrFileType;
        if (!dataAtFault) {
            throw;
        }
        throw ErrorId(kStrPictureUnreadable, {path, e.Text()});
    }
}

FileRef CCodecImageLoader::Open(const std::string& path) {
    return std::make_shared<CFile>(path, CFile::modeRead);
}

std::string CCodecImageLoader::ReadFile(const std::string& path) {
    return orv::ReadWholeFile(path);
}

int CLayoutModel::ComputeLayoutDpi(int fullScreenWidth, double mediaWidth) {
    if (!(mediaWidth > 0)) {
        return 1;
    }
    // 17.78 is 7 x 2.54, so the screen width covers 8/7 of the media: 1280 pixels and 164 cm give
    // 17.35, rounded to 17. The result is at least 1 because LayoutLengthCm divides by it.
    return std::max(1, RoundHalfAway(fullScreenWidth * 17.78 / (mediaWidth * 8)));
}

// ---- Units ------------------------------------------------------------------------------

int CLayoutModel::CmToPixels(double cm) const {
    return RoundHalfAway(cm * m_media.m_nLayoutDpi / 2.54);
}

int CLayoutModel::CmToPixelsHalfUp(double cm) const {
    // Agrees with CmToPixels from zero upwards but differs below it: -2.5 pixels give -2 here and
    // -3 there.
    return TruncToInt(cm * m_media.m_nLayoutDpi / 2.54 + 0.5);
}

double CLayoutModel::LayoutLengthCm() const {
    return m_media.m_nLayoutLength * 2.54 / m_media.m_nLayoutDpi;
}

double CLayoutModel::PrintableWidth() const {
    return m_media.m_dMediaWidth - m_media.m_dMediaLeftMargin - m_media.m_dMediaRightMargin;
}

// Each value is rounded alone, so m_nX + m_nWidth can miss the rounded right edge by a pixel. At
// 17 dpi, x and width of 0.2 cm give 1 + 1, while the edge at 0.4 cm rounds to 3.
void CLayoutModel::SetBlockPixels(PrintBlock& b) const {
    b.m_nX = CmToPixels(b.m_dX);
    b.m_nY = CmToPixels(b.m_dY);
    b.m_nWidth = CmToPixels(b.m_dWidth);
    b.m_nHeight = CmToPixels(b.m_dHeight);
}

void CLayoutModel::GrowLayoutTo(double bottomCm, bool invalidate) {
    if (LayoutLengthCm() < bottomCm) {
        // The layout never shrinks here, and it gains 10 spare pixels below the bottom: 100 cm at
        // 17 dpi gives 679 pixels, not 669.
        m_media.m_nLayoutLength = TruncToInt(m_media.m_nLayoutDpi * bottomCm / 2.54 + 10);
        m_host->UpdateScrollRanges();
        if (invalidate) {
            m_host->Invalidate();
        }
    }
}

// ---- Selection -----------------------------------------------------------------------------

void CLayoutModel::SelectBlock(PrintBlock* b) {
    m_pSel = b;
    // A single selection replaces the group and the multiple selection. m_nMultiSel must stay
    // equal to the size of m_multiSel, so both are reset together; a null b clears everything.
    m_pSelGroup = nullptr;
    m_multiSel.clear();
    m_nMultiSel = 0;
}

PrintBlock* CLayoutModel::FirstSelectable() const {
    for (const auto& b : m_pBlocks) {
        if (!b->IsAttachment()) {
            return b.get();
        }
    }
    return nullptr;
}

PrintBlock* CLayoutModel::HitTest(double x, double y, bool attachments) const {
    const double dpi = m_media.m_nLayoutDpi;
    // x and y are layout pixels, compared with unrounded edges that belong to the block. Where
    // blocks overlap or touch, the one nearer the front of the list wins.
    for (const auto& b : m_pBlocks) {
        if (!attachments && b->IsAttachment()) {
            continue;
        }
        if (dpi * b->m_dX / 2.54 <= x && x <= dpi * (b->m_dX + b->m_dWidth) / 2.54 &&
            dpi * b->m_dY / 2.54 <= y && y <= dpi * (b->m_dY + b->m_dHeight) / 2.54) {
            return b.get();
        }
    }
    return nullptr;
}

// ---- Sizes and reports ------------------------------------------------------------------

void CLayoutModel::ComputePageRenderSize(const PrintBlock& b, double& resolution, int& width,
                                         int& height) const {
    int w = RoundHalfAway(b.m_dWidth * 72 / 2.54);
    int h = RoundHalfAway(b.m_dHeight * 72 / 2.54);
    // Estimates the block's size in MiB at 72 dpi and 3 bytes a pixel. Above 500 the target is
    // reduced.
    if (w / 1024.0 * h / 1024.0 * 3 > 500) {
        // The constant is 500 MiB x 2.54 squared, so r0 is the resolution at which the block takes
        // about 500 MiB: a block of 500 x 500 cm gives 67 dpi.
        const int r0 = RoundHalfAway(std::sqrt(3382496460.8 / (b.m_dHeight * b.m_dWidth * 3)));
        w = RoundHalfAway(r0 * b.m_dWidth / 2.54);
        h = RoundHalfAway(r0 * b.m_dHeight / 2.54);
    }
    // At least one pixel, so that a page size of zero does not divide by zero below.
    const int pw = std::max(1, RoundHalfAway(b.m_dPsPageWidth * 72 / 2.54));
    const int ph = std::max(1, RoundHalfAway(b.m_dPsPageHeight * 72 / 2.54));
    // The larger ratio makes the page cover the block on both axes. A 21 x 29.7 cm page for a 42 x
    // 59.4 cm block gives 144 dpi and 1191 x 1684 pixels.
    const int r = std::max(RoundHalfAway(w * 72.0 / pw), RoundHalfAway(h * 72.0 / ph));
    resolution = r;
    width = RoundHalfAway(r * b.m_dPsPageWidth / 2.54);
    height = RoundHalfAway(b.m_dPsPageHeight * r / 2.54);
}

void CLayoutModel::NameJobAfterImage(const std::string& name) {
    // Only a title beginning with "Job" is replaced, so a job already named otherwise keeps its
    // name when more images are added.
    if (m_host->GetDocumentTitle().rfind("Job", 0) == 0) {
        m_host->SetDocumentTitle(name + (m_bTemplate ? ".ptf" : ".pjf"));
    }
}

double CLayoutModel::StripStep(double printable) {
    // The distance from one strip's start to the next: 162 cm printable with 5 cm overlap advances
    // 157 cm.
    const double step = printable - m_media.m_dAutoTileOverlap;
    if (step > 0) {
        return step;
    }
    // An overlap as wide as the printable band would never advance: cut
    // without overlap instead.
    ShowMessageBox(LoadString(kStrOverlapTooWide), MB_OK | MB_ICONWARNING);
    return printable;
}

void CLayoutModel::ReportLoadFailure(std::exception_ptr error, const std::string& path) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        ShowMemoryError();
    } catch (const CFileException& e) {
        if (e.m_cause == CFileException::genericException ||
            e.m_cause == CFileException::fileNotFound) {
            ShowResString(kStrCantOpenFile);
            // A file that cannot be opened also leaves the recent list; the other failures keep
            // its entry.
            RemoveRecentImage(path);
        } else {
            ShowFileError(e);
        }
    } catch (const ErrorId& e) {
        ShowMessageBox(e.Text(), MB_OK | MB_ICONERROR);
    } catch (const std::exception& e) {
        ShowExceptionMessage(e);
    } catch (...) {
        ShowSystemError();
    }
}

bool IsDocumentFile(std::string_view path) {
    const auto format = orv::ImageFormatRegistry::Default().FindFile(std::filesystem::path(path));
    // A path no registered format matches is not a document.
    return format && format->pageDocument;
}

bool IsDocumentBlock(const PrintBlock& b) {
    return b.m_pszFile && IsDocumentFile(*b.m_pszFile);
}

bool ShowsPictureOf(const PrintBlock& b, std::string_view path, const PrintBlock& wanted) {
    return b.m_pszFile && *b.m_pszFile == path && b.m_nPage == wanted.m_nPage &&
           b.m_dPsPageWidth == wanted.m_dPsPageWidth && b.m_dPsPageHeight == wanted.m_dPsPageHeight;
}

bool JobCanNameFile(std::string_view path) {
    return path.size() <= kMaxJobPathBytes &&
           path.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// ---- Recent images ----------------------------------------------------------------------

void CLayoutModel::AddRecentImage(const std::string& path) {
    if (!IsProfileText(path)) {
        return;  // a name with a line break cannot be a line of the settings file
    }
    CProfile& p = *m_profile;
    const char* countSection = "Recent Images Count";
    const char* listSection = "Recent Images List";
    // The count comes from the settings, so it is clamped to bound the loops below. Entries are
    // numbered from 1, the newest first.
    const int n = std::clamp(p.GetProfileInt(countSection, "Images Count", 0), 0, 64);
    auto key = [](int i) { return "File" + std::to_string(i); };
    int found = 0;
    for (int i = 1; i <= n; ++i) {
        if (p.GetProfileString(listSection, key(i)) == path) {
            found = i;
            break;
        }
    }
    auto shiftDown = [&](int last) {
        // Runs from the last entry up, so each is copied before it is overwritten.
        for (int j = last; j >= 1; --j) {
            p.WriteProfileString(listSection, key(j + 1), p.GetProfileString(listSection, key(j)));
        }
    };
    if (found > 0) {
        // A known path moves to the top and the count stays: found at 3, File2 and File1 move down
        // one and the path becomes File1. At 1 there is nothing to write.
        if (found > 1) {
            shiftDown(found - 1);
            p.WriteProfileString(listSection, key(1), path);
        }
    } else if (n < 8) {
        shiftDown(n);
        p.WriteProfileString(listSection, key(1), path);
        p.WriteProfileInt(countSection, "Images Count", n + 1);
    } else {
        // The list is full, so the shift overwrites the oldest entry and the count stays as it is.
        shiftDown(n - 1);
        p.WriteProfileString(listSection, key(1), path);
    }
    m_host->UpdateRecentImagesMenu();
}

void CLayoutModel::RemoveRecentImage(const std::string& path) {
    CProfile& p = *m_profile;
    const char* countSection = "Recent Images Count";
    const char* listSection = "Recent Images List";
    const int n = std::clamp(p.GetProfileInt(countSection, "Images Count", 0), 0, 64);
    auto key = [](int i) { return "File" + std::to_string(i); };
    for (int i = 1; i <= n; ++i) {
        if (p.GetProfileString(listSection, key(i)) != path) {
            continue;
        }
        // Closes the gap by moving later entries up one, which leaves the last one doubled; its
        // key is then deleted. Only the first match is removed.
        for (int j = i + 1; j <= n; ++j) {
            p.WriteProfileString(listSection, key(j - 1), p.GetProfileString(listSection, key(j)));
        }
        p.DeleteKey(listSection, key(n));
        p.WriteProfileInt(countSection, "Images Count", n - 1);
        m_host->UpdateRecentImagesMenu();
        return;
    }
}

void CLayoutModel::FreeBlockList(BlockList& list, bool /*closeFiles*/) {
    // Shared images, rasters, paths and files go with their last holder.
    auto inList = [&](const PrintBlock* b) { return list.IndexOf(b) >= 0; };
    // Selection pointers into this list are dropped while its blocks still exist; after the clear
    // they would dangle. Selections in other lists stay.
    if (m_pSel != nullptr && inList(m_pSel)) {
        m_pSel = nullptr;
    }
    if (m_pSelGroup != nullptr && inList(m_pSelGroup)) {
        m_pSelGroup = nullptr;
    }
    std::erase_if(m_multiSel, inList);
    m_nMultiSel = static_cast<int>(m_multiSel.size());
    // Mark and colour-bar images are the blocks' own temporary files.
    for (const auto& b : list) {
        if (b->IsAttachment() && b->m_pszFile) {
            // The block lets go of its file before the removal, since some platforms refuse to
            // delete an open file. The error code keeps a failed removal from throwing and
            // stopping the cleanup.
            b->m_pFile.reset();
            std::error_code ec;
            std::filesystem::remove(*b->m_pszFile, ec);
        }
    }
    list.clear();
}
