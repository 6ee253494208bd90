// Adding image files to the layout as blocks: one block, the strips of a
// block wider than the media, the pages of a PostScript file, the cards of
// a colour-card file.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>

#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "imageio/formats/ImageFormat.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

// Sizes are compared first, so the three-iterator std::equal cannot run past the end of b. The
// cast to unsigned char is needed because std::tolower is undefined for negative values, which a
// plain char holds for bytes above 127 where char is signed.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The result keeps its dot: "page.v2.ps" gives ".ps", so callers compare against ".ps" and not
// "ps". A name without a dot gives an empty string.
std::string ExtensionOf(const std::string& path) {
    return std::filesystem::path(path).extension().string();
}

}  // namespace

// Wraps AddImageFileBody in one undo step. The name test comes before the step is opened, so a
// refused path leaves neither a block nor an open step behind.
void CLayoutModel::AddImageFile(const std::string& path, bool recordUndo, AddedBlock added) {
    // The job file names each image on one line of at most 259 bytes: a
    // block it could not name would make the saved job unreadable.
    if (!JobCanNameFile(path)) {
        ShowMessageBox(orv::FormatC(LoadString(kStrJobCannotNameFile).c_str(), path.c_str()),
                       MB_OK | MB_ICONERROR);
        return;
    }
    if (!recordUndo) {
        AddImageFileBody(path, added);
        return;
    }
    // The body returns nothing and reports its failures itself; its failure returns all lie before
    // the first PushFront. An unchanged block count therefore tells that the file was not added.
    const std::size_t count = m_pBlocks.size();
    m_undo.BeginStep(kUndoAddImage);
    AddImageFileBody(path, added);
    // A file that could not be read added nothing to take back.
    if (m_pBlocks.size() == count) {
        m_undo.CancelStep();
    } else {
        m_undo.EndStep();
    }
}

// Works on m_pSel, so it has to run after SelectBlock. Strips and document pages are passed over:
// even the first of them points at itself through m_pTileHead, so the test for a null head fails
// for the whole set.
void CLayoutModel::GiveNewBlockMarks(AddedBlock added) {
    if (added == AddedBlock::New && m_markSettings.m_bMarksForNew != 0 && m_pSel != nullptr &&
        m_pSel->m_pTileHead == nullptr) {
        m_pSel->m_bMarks = 1;
        RebuildMarkText(*m_pSel);
    }
}

void CLayoutModel::AddImageFileBody(const std::string& path, AddedBlock added) {
    const std::string ext = ExtensionOf(path);
    const bool psMode = EqualsNoCase(ext, ".ps");
    const std::optional<orv::ImageFormat> format =
        orv::ImageFormatRegistry::Default().FindFile(path);
    const bool recordedSize = format && format->recordsImportSize;
    const bool document = IsDocumentFile(path);
    const double printable = PrintableWidth();

    // A file the layout holds already gives its image to the new block; a
    // document whose block shows a page is imported again so that other
    // pages can be chosen (and a job's pages are rendered as it lists them).
    for (const auto& found : m_pBlocks) {
        // The path must match exactly, letter case included; the same file under another spelling
        // is loaded anew. A document block with page -1, the document of one page, is reused,
        // while one with a page above 0 goes on to the import below.
        if (found->m_pszFile && *found->m_pszFile == path && !(document && found->m_nPage > 0)) {
            AddBlockFromExisting(*found, found->m_nPage > 0);
            GiveNewBlockMarks(added);
            m_host->UpdatePositionBar();
            m_host->Invalidate();
            return;
        }
    }

    LayoutImage loaded;
    m_host->BeginWaitCursor();
    try {
        if (psMode || document) {
            loaded = m_host->ImportPostScript(*this, path);
        } else {
            loaded = Loader().Load(path);
        }
        // Thrown into the catch just below, so a loader that returns no image gets the same
        // cleanup and message as one that throws.
        if (!loaded.image) {
            throw ErrorId(kErrFileBadData);
        }
        if (m_bTemplate) {
            ToTemplateImage(loaded.image);
            loaded.raster.reset();
        }
    } catch (...) {
        m_host->EndWaitCursor();
        // m_import outlives this call, and its page count is tested further down for files of any
        // kind. If a count of 2 or more stayed behind, the next picture could be laid out as
        // pages, so each return after the import clears it.
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
        ReportLoadFailure(std::current_exception(), path);
        return;
    }
    m_host->EndWaitCursor();

    int width = loaded.fullWidth;
    int height = loaded.fullHeight;
    // A file without a usable resolution is taken as 300 dpi, since the resolution is a divisor in
    // the sizes below.
    double resolution = loaded.dpi > 0 ? loaded.dpi : 300;
    int psPixelWidth = 0;
    int psPixelHeight = 0;
    if (psMode) {
        // The rendered pixel size is kept apart, and the block itself is measured in points, 72 to
        // the inch. A page 21 cm wide becomes 21 / 2.54 * 72 = 595.3, rounded to 595 units at a
        // resolution of 72.
        psPixelWidth = width;
        psPixelHeight = height;
        width = RoundHalfAway(m_import.m_dImportWidth / 2.54 * 72);
        height = RoundHalfAway(m_import.m_dImportHeight / 2.54 * 72);
        resolution = 72;
    } else if (recordedSize) {
        // The block keeps the size the file records even when the display
        // image was reduced.
        m_import.m_dImportWidth = width * 2.54 / resolution;
        m_import.m_dImportHeight = height * 2.54 / resolution;
        // 3000 pixels at 300 dpi record 25.4 cm, and 3000 * 2.54 / 25.4 gives 300 back. The test
        // keeps a zero width from being divided by; such a file is refused just below.
        if (m_import.m_dImportWidth > 0) {
            resolution = width * 2.54 / m_import.m_dImportWidth;
        }
    }
    // Written as a negated comparison so that a resolution that is not a number is refused as well
    // as zero or a negative one.
    if (width <= 0 || height <= 0 || !(resolution > 0)) {
        ShowResString(kErrFileBadData);
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
        return;
    }
    const double widthCm = width * 2.54 / resolution;
    // Taken before the first PushFront; afterwards the list could no longer tell whether this file
    // starts the job and so names it.
    const bool wasEmpty = m_pBlocks.empty();
    const std::string name = std::filesystem::path(path).stem().string();
    // A page of a document shows the page chosen, and prints and reopens
    // it, whether it came alone or cut into strips; -1 is the only page of
    // a document of one, where the import chose no page.
    const bool pageDocument = psMode || document;
    // The count is tested before the number because the cleanup sets m_nPages to 0 but leaves old
    // entries standing in m_nPageNumbers.
    const int chosenPage =
        m_import.m_nPages >= 1 && m_import.m_nPageNumbers[0] > 0 ? m_import.m_nPageNumbers[0] : -1;
    auto setPsFields = [&](PrintBlock& b) {
        b.m_nPsPixelWidth = psPixelWidth;
        b.m_nPsPixelHeight = psPixelHeight;
        b.m_dPsPageWidth = m_import.m_dImportWidth;
        b.m_dPsPageHeight = m_import.m_dImportHeight;
    };

    FileRef file;
    try {
        // Opened once, before a block exists: a failure here adds nothing, and the pages or strips
        // made below all take this same reference.
        file = Loader().Open(path);
    } catch (...) {
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
        ReportLoadFailure(std::current_exception(), path);
        return;
    }
    const PathRef pathRef = std::make_shared<const std::string>(path);

    if (m_import.m_nPages >= 2) {
        PrintBlock* first = nullptr;
        const int pages =
            std::min<int>(m_import.m_nPages, static_cast<int>(m_import.m_nPageNumbers.size()));
        for (int k = 0; k < pages; ++k) {
            auto b = std::make_unique<PrintBlock>();
            // The first page's image comes with the load result and page k's from m_pageImages[k -
            // 1]. If fewer images were delivered than pages named, the first page's image stands
            // in for the missing one.
            b->m_pImage = k == 0 ? loaded.image
                                 : (static_cast<std::size_t>(k - 1) < m_import.m_pageImages.size()
                                        ? m_import.m_pageImages[static_cast<std::size_t>(k - 1)]
                                        : loaded.image);
            b->m_pRaster = loaded.raster;
            b->m_dResolution = resolution;
            b->m_rcCrop = b->m_rcFull = {0, 0, width - 1, height - 1};
            b->m_dWidth = b->m_dFullWidth = widthCm;
            b->m_dHeight = b->m_dFullHeight = height * 2.54 / resolution;
            // A page of a multi-page document is scaled down to the printable width, not cut into
            // strips. At 60 cm printable, a page of 100 x 50 cm becomes 60 x 30 cm, and its pixel
            // rectangle is computed anew for that size.
            if (b->m_dWidth > printable) {
                b->m_dHeight = b->m_dFullHeight = printable * height / width;
                b->m_dWidth = b->m_dFullWidth = printable;
                setPsFields(*b);
                int rw = 0;
                int rh = 0;
                ComputePageRenderSize(*b, b->m_dResolution, rw, rh);
                b->m_rcCrop = b->m_rcFull = {0, 0, rw - 1, rh - 1};
            }
            b->m_pszFile = pathRef;
            b->m_pFile = file;
            InitBlock(*b);
            // Page number and page fields are set after InitBlock, so nothing that call does to
            // the block can change them.
            b->m_nPage = m_import.m_nPageNumbers[static_cast<std::size_t>(k)];
            setPsFields(*b);
            PrintBlock* p = m_pBlocks.PushFront(std::move(b));
            if (first == nullptr) {
                first = p;
            }
            // The first page is its own head, so every page of the set has a non-null m_pTileHead.
            // As pages are pushed to the front, the last one leads the list and is the one
            // selected.
            p->m_pTileHead = first;
        }
        SelectBlock(m_pBlocks.front());
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
    } else if (widthCm <= printable) {
        auto b = std::make_unique<PrintBlock>();
        b->m_pImage = loaded.image;
        b->m_pRaster = loaded.raster;
        b->m_dResolution = resolution;
        b->m_rcCrop = b->m_rcFull = {0, 0, width - 1, height - 1};
        b->m_dWidth = b->m_dFullWidth = widthCm;
        b->m_dHeight = b->m_dFullHeight = height * 2.54 / resolution;
        b->m_pszFile = pathRef;
        b->m_pFile = file;
        InitBlock(*b);
        if (pageDocument) {
            setPsFields(*b);
            b->m_nPage = chosenPage;
        }
        if (wasEmpty) {
            NameJobAfterImage(name);
        }
        SelectBlock(m_pBlocks.PushFront(std::move(b)));
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
    } else {
        const double step = StripStep(printable);
        PrintBlock* head = nullptr;
        for (int i = 0;; ++i) {
            // A strip is the last when what remains from its left edge fits the printable width.
            // With 100 cm of picture, 60 cm printable and a step of 59 cm, strip 0 sees 100 left
            // and strip 1 sees 41, so two strips result. The loop ends only if the step is
            // positive.
            const bool last = widthCm - i * step <= printable;
            auto b = std::make_unique<PrintBlock>();
            b->m_pImage = loaded.image;
            b->m_pRaster = loaded.raster;
            b->m_dResolution = resolution;
            // Pixel edges are inclusive. At 300 dpi with 60 cm printable, strip 0 runs from 0 to
            // 7085; with a step of 59 cm, strip 1 starts at 6968. The last strip runs to width -
            // 1, so truncation cannot drop columns at the right.
            const int left = TruncToInt(i * step * resolution / 2.54);
            const int right =
                last ? width - 1 : TruncToInt(resolution * printable / 2.54 + left - 1);
            b->m_rcCrop = {left, 0, right, height - 1};
            b->m_rcFull = {0, 0, width - 1, height - 1};
            b->m_dFullWidth = widthCm;
            b->m_dFullHeight = height * 2.54 / resolution;
            // Computed from the cropped pixels, not from the printable width, so size and crop
            // agree: 7086 pixels at 300 dpi are 59.995 cm.
            b->m_dWidth = (right - left + 1) * 2.54 / resolution;
            b->m_dHeight = height * 2.54 / resolution;
            b->m_pszFile = pathRef;
            b->m_pFile = file;
            InitBlock(*b);
            if (pageDocument) {
                setPsFields(*b);
                b->m_nPage = chosenPage;
            }
            PrintBlock* p = m_pBlocks.PushFront(std::move(b));
            if (head == nullptr) {
                head = p;
            }
            p->m_pTileHead = head;
            if (last) {
                break;
            }
        }
        if (wasEmpty) {
            NameJobAfterImage(name);
        }
        SelectBlock(head);
        m_import.m_pageImages.clear();
        m_import.m_nPages = 0;
    }

    GiveNewBlockMarks(added);
    // The blocks above are built without setting m_bMirror here, so the mirror setting for new
    // blocks is applied afterwards to the finished selection. AddBlockFromExisting sets the flag
    // and the crop itself.
    if (m_media.m_bMirrorNew && m_pSel != nullptr) {
        ApplyMirror();
    }
    m_bModified = 1;
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

void CLayoutModel::CreateBlocksForImage(const PrintBlock& prepared, bool postScriptPage) {
    AddBlockFromExisting(prepared, postScriptPage);
}

// Makes a new block, or strips, from one the layout already holds, without loading the file again.
// Image, raster and file references are taken over, but crop and turning are not: the new block
// shows the whole picture upright.
void CLayoutModel::AddBlockFromExisting(const PrintBlock& prepared, bool postScriptPage) {
    // A cropped block keeps its former rectangle in m_rcUncropped; a positive m_dUncroppedWidth
    // tells that it is filled.
    const PixelRect src =
        prepared.m_dUncroppedWidth > 0 ? prepared.m_rcUncropped : prepared.m_rcFull;
    double resolution = prepared.m_dResolution > 0 ? prepared.m_dResolution : 300;
    int wp = src.right - src.left + 1;
    int hp = src.bottom - src.top + 1;
    int right = src.right;
    int bottom = src.bottom;
    double widthCm = wp * 2.54 / resolution;
    // A page is measured from its size in centimetres at 72 units to the inch, as on import,
    // because its pixel rectangle may belong to a rendering scaled to the media.
    if (postScriptPage) {
        resolution = 72;
        widthCm = prepared.m_dPsPageWidth;
        wp = RoundHalfAway(prepared.m_dPsPageWidth / 2.54 * 72);
        hp = RoundHalfAway(prepared.m_dPsPageHeight / 2.54 * 72);
        right = wp - 1;
        bottom = hp - 1;
    }
    ImageRef image;
    RasterRef raster;
    GetUnturnedImage(prepared, image, raster);
    const double printable = PrintableWidth();
    auto copyPage = [&](PrintBlock& b) {
        b.m_nPsPixelWidth = prepared.m_nPsPixelWidth;
        b.m_nPsPixelHeight = prepared.m_nPsPixelHeight;
        b.m_dPsPageWidth = prepared.m_dPsPageWidth;
        b.m_dPsPageHeight = prepared.m_dPsPageHeight;
        b.m_nPage = prepared.m_nPage;
    };
    auto start = [&]() {
        auto b = std::make_unique<PrintBlock>();
        b->m_pImage = image;
        b->m_pRaster = raster;
        b->m_dResolution = resolution;
        b->m_pszFile = prepared.m_pszFile;
        b->m_pFile = prepared.m_pFile;
        return b;
    };
    if (widthCm <= printable) {
        auto b = start();
        b->m_rcCrop = b->m_rcFull = {0, 0, right, bottom};
        b->m_dWidth = b->m_dFullWidth = (right + 1) * 2.54 / resolution;
        b->m_dHeight = b->m_dFullHeight = (bottom + 1) * 2.54 / resolution;
        InitBlock(*b);
        b->m_bMirror = m_media.m_bMirrorNew;
        copyPage(*b);
        SelectBlock(m_pBlocks.PushFront(std::move(b)));
        m_bModified = 1;
        return;
    }
    const double step = StripStep(printable);
    PrintBlock* head = nullptr;
    for (int i = 0;; ++i) {
        const bool last = widthCm - i * step <= printable;
        auto b = start();
        const int left = TruncToInt(i * step * resolution / 2.54);
        const int cropRight = last ? right : TruncToInt(left + printable * resolution / 2.54 - 1);
        b->m_rcCrop = {left, 0, cropRight, bottom};
        b->m_rcFull = {0, 0, right, bottom};
        b->m_dFullWidth = (right + 1) * 2.54 / resolution;
        b->m_dFullHeight = (bottom + 1) * 2.54 / resolution;
        b->m_dWidth = (cropRight - left + 1) * 2.54 / resolution;
        b->m_dHeight = (bottom + 1) * 2.54 / resolution;
        InitBlock(*b);
        b->m_bMirror = m_media.m_bMirrorNew;
        copyPage(*b);
        if (b->m_bMirror) {
            // Mirroring reflects the crop within the full width: with a right edge of 11810, the
            // strip 0 to 7085 becomes 4725 to 11810, still 7086 pixels wide. The copy is needed
            // because left is overwritten before right is computed from the old left.
            const PixelRect c = b->m_rcCrop;
            b->m_rcCrop.left = b->m_rcFull.right - c.right;
            b->m_rcCrop.right = b->m_rcFull.right - c.left;
        }
        PrintBlock* p = m_pBlocks.PushFront(std::move(b));
        if (head == nullptr) {
            head = p;
        }
        p->m_pTileHead = head;
        if (last) {
            break;
        }
    }
    SelectBlock(head);
    m_bModified = 1;
}

// Collects the pages of each colour card among the newest blocks, stacks them in page order and
// groups them. Blocks without a matching partner stay as they are.
void CLayoutModel::SelectImportedColorCards(int count) {
    std::vector<PrintBlock*> work;
    for (std::size_t i = 0; i < m_pBlocks.size() && static_cast<int>(i) < count; ++i) {
        // New blocks stand at the front of the list, so inserting at the front of work turns them
        // round into the order in which they were added.
        work.insert(work.begin(), m_pBlocks.at(i));
    }
    for (std::size_t a = 0; a < work.size(); ++a) {
        PrintBlock* first = work[a];
        if (!first->m_pszFile) {
            continue;
        }
        const std::string& pa = *first->m_pszFile;
        const std::size_t length = pa.size();
        if (length < 7) {
            continue;  // no page digit to compare
        }
        std::vector<PrintBlock*> card{first};
        for (std::size_t j = a + 1; j < work.size();) {
            PrintBlock* other = work[j];
            // The page digit sits seven characters from the end. "card1AB.xjs" and "card2AB.xjs"
            // match: the part before the digit is compared without regard to case, the two
            // characters after it exactly, and the digit itself not at all.
            const bool same =
                other->m_pszFile && other->m_pszFile->size() == length &&
                EqualsNoCase(std::string_view(pa).substr(0, length - 7),
                             std::string_view(*other->m_pszFile).substr(0, length - 7)) &&
                (*other->m_pszFile)[length - 6] == pa[length - 6] &&
                (*other->m_pszFile)[length - 5] == pa[length - 5];
            if (!same) {
                ++j;
                continue;
            }
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(j));
            const char digit = (*other->m_pszFile)[length - 7];
            // Inserting before the first page whose digit is not smaller keeps the card ascending:
            // with 1 and 3 present, page 2 goes between them.
            auto at = std::find_if(card.begin(), card.end(), [&](const PrintBlock* p) {
                return (*p->m_pszFile)[length - 7] >= digit;
            });
            card.insert(at, other);
        }
        if (card.size() < 2) {
            continue;
        }
        m_multiSel.clear();
        for (std::size_t k = 0; k < card.size(); ++k) {
            if (k > 0) {
                // The first page keeps its place; each further one takes its left edge and starts
                // at its lower edge, so the card stands as one column before it is grouped and
                // moved as a whole.
                card[k]->m_dX = card[k - 1]->m_dX;
                card[k]->m_dY = card[k - 1]->m_dY + card[k - 1]->m_dHeight;
                SetBlockPixels(*card[k]);
            }
            m_multiSel.push_back(card[k]);
        }
        m_nMultiSel = static_cast<int>(m_multiSel.size());
        GroupSelection();
        MoveGroupToFreePlace();
        m_host->UpdatePositionBar();
    }
}
