// The layout model's settings, units and the adding of image files as blocks.
#include "layout/LayoutModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "layout/LayoutStrings.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

int RoundHalfAway(double value) {
    const double r = value >= 0 ? value + 0.5 : value - 0.5;
    if (!(r > -2147483648.0 && r < 2147483647.0)) {
        return r > 0 ? 2147483647 : -2147483647 - 1;
    }
    return static_cast<int>(r);
}

namespace {

int TruncToInt(double value) {
    if (!(value > -2147483648.0 && value < 2147483647.0)) {
        return value > 0 ? 2147483647 : -2147483647 - 1;
    }
    return static_cast<int>(value);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ExtensionOf(const std::string& path) {
    return std::filesystem::path(path).extension().string();
}

}  // namespace

// ---- BlockList --------------------------------------------------------------------

PrintBlock* BlockList::PushFront(std::unique_ptr<PrintBlock> block) {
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
        std::rotate(m_blocks.begin(), m_blocks.begin() + i, m_blocks.begin() + i + 1);
    }
}

// ---- Host and loader ---------------------------------------------------------------

LayoutImage CNullLayoutHost::ImportPostScript(CLayoutModel&, const std::string&) {
    throw ErrorId(kErrFileType);
}

LayoutImage CCodecImageLoader::Load(const std::string& path) {
    ImageFileOptions options = orv::DefaultImageFileOptions();
    options.keepRaster = true;
    auto image = std::make_shared<CTiledImage>();
    std::unique_ptr<CRasterImage> raster;
    const ImageLoadResult result = LoadImageFile(*image, path, &raster, options);
    LayoutImage out;
    out.fullWidth = result.fullWidth > 0 ? result.fullWidth : image->m_nWidth;
    out.fullHeight = result.fullHeight > 0 ? result.fullHeight : image->m_nHeight;
    out.dpi = image->m_nDpi;
    out.type = result.type;
    out.image = std::move(image);
    out.raster = std::move(raster);
    return out;
}

FileRef CCodecImageLoader::Open(const std::string& path) {
    return std::make_shared<CFile>(path, CFile::modeRead);
}

std::string CCodecImageLoader::ReadFile(const std::string& path) {
    return orv::ReadWholeFile(path);
}

// ---- Construction -------------------------------------------------------------------

CLayoutModel::CLayoutModel(ILayoutHost* host, ILayoutImageLoader* loader, CProfile* profile)
    : m_host(host), m_loader(loader), m_profile(profile) {
    if (m_host == nullptr) {
        m_ownHost = std::make_unique<CNullLayoutHost>();
        m_host = m_ownHost.get();
    }
    if (m_loader == nullptr) {
        m_ownLoader = std::make_unique<CCodecImageLoader>();
        m_loader = m_ownLoader.get();
    }
    if (m_profile == nullptr) {
        m_appProfile = AppProfile().Ptr();
        m_profile = m_appProfile.get();
    }
    ReadSettings(*m_profile);
    ReadPrintMarkSettings(*m_profile);
    m_nLayoutDpi = ComputeLayoutDpi(m_host->FullScreenWidth(), m_dMediaWidth);
    g_rasterLoadLimit = m_nDisplayBudget;
    MakeCheckBarPatches();
}

CLayoutModel::~CLayoutModel() {
    FreeBlockList(m_pBlocks, true);
    FreeBlockList(m_pTemplateBlocks, false);
    FreeBlockList(m_pRemovedTiles, false);
}

int CLayoutModel::ComputeLayoutDpi(int fullScreenWidth, double mediaWidth) {
    if (!(mediaWidth > 0)) {
        return 1;
    }
    return std::max(1, RoundHalfAway(fullScreenWidth * 17.78 / (mediaWidth * 8)));
}

void CLayoutModel::ReadSettings(CProfile& profile) {
    const char* s = "PrintSetting";
    const int unit = profile.GetProfileInt(s, "MetricFlag", 2);
    const double factor = unit == 1 ? 0.1 : unit == 2 ? 1.0 : 2.54;
    auto text = [&](const char* key, const char* def, double& field, double scale) {
        const std::string value = profile.GetProfileString(s, key, def);
        double v = 0;
        if (orv::ScanC(value.c_str(), "%lf", &v) == 1) {
            field = v * scale;
        }
    };
    text("MediaWidth", "164", m_dMediaWidth, factor);
    text("MediaLeftMargin", "1", m_dMediaLeftMargin, factor);
    text("MediaRightMargin", "1", m_dMediaRightMargin, factor);
    text("AutoTileOverlap", "5", m_dAutoTileOverlap, factor);
    m_nTestBarColor = profile.GetProfileInt(s, "TestBarColor", 100);
    text("TestBarWidth", "8", m_dTestBarWidth, factor * 10);
    text("TestBarDis", "8", m_dTestBarDis, factor * 10);
    m_nTestBarPos = profile.GetProfileInt(s, "TestBarPos", 0);
    m_bMirrorNew = profile.GetProfileInt(s, "Mirror", 0);
    text("ImageLeftMargin", "0", m_dImageMarginLeft, factor);
    text("ImageRightMargin", "0", m_dImageMarginRight, factor);
    text("ImageTopMargin", "0", m_dImageMarginTop, factor);
    text("ImageBottomMargin", "0", m_dImageMarginBottom, factor);
    text("PictureBoxLeft", "0", m_dPictureBoxLeft, factor);
    text("PictureBoxRight", "0", m_dPictureBoxRight, factor);
    text("PictureBoxTop", "0", m_dPictureBoxTop, factor);
    text("PictureBoxBottom", "0", m_dPictureBoxBottom, factor);
    m_nPictureBoxPixel = profile.GetProfileInt(s, "PictureBoxPixel", 1);
    m_nPictureBoxInk = profile.GetProfileInt(s, "PictureBoxInk", 0);
    m_nPictureBoxInkValue = profile.GetProfileInt(s, "PictureBoxInkValue", 100);
    m_bPictureBox = profile.GetProfileInt(s, "MiaoBian", 0) != 0 &&
                            (m_dPictureBoxLeft > 0 || m_dPictureBoxRight > 0 ||
                             m_dPictureBoxTop > 0 || m_dPictureBoxBottom > 0)
                        ? 1
                        : 0;
    m_nDisplayBudget = profile.GetProfileInt(s, "HighResolutionView", 0) != 0 ? 10 : 2;
    WidenMarginsForCheckBar();
    SyncCheckBar();
}

void CLayoutModel::WidenMarginsForCheckBar() {
    // A check bar at a media edge needs room beside the printable band.
    const double barRoom = (6 * m_dTestBarWidth + m_dTestBarDis) / 10;
    if (m_nTestBarPos == 1 || m_nTestBarPos == 3) {
        m_dMediaLeftMargin = std::max(m_dMediaLeftMargin, barRoom);
    }
    if (m_nTestBarPos == 2 || m_nTestBarPos == 3) {
        m_dMediaRightMargin = std::max(m_dMediaRightMargin, barRoom);
    }
}

void CLayoutModel::SyncCheckBar() {
    m_checkBar.dWidth = m_dTestBarWidth;
    m_checkBar.nColor = m_nTestBarColor;
    m_checkBar.nPosition = m_nTestBarPos;
    m_checkBar.dDistance = m_dTestBarDis;
    std::fill(std::begin(m_checkBar.nReserved), std::end(m_checkBar.nReserved), 0);
}

void CLayoutModel::MakeCheckBarPatches() {
    const int v = std::clamp(RoundHalfAway(m_nTestBarColor * 2.55), 0, 255);
    auto make = [](COLORREF colour) {
        auto image = std::make_shared<CTiledImage>();
        image->CreateFilled(10, 100, 24, colour);
        image->m_nDpi = 300;
        return image;
    };
    const auto grey = static_cast<BYTE>(255 - v);
    m_pBarPatchK = make(RGB(grey, grey, grey));
    auto inks = [&](BYTE c, BYTE m, BYTE y) {
        BgrBytes bgr;
        ImageToolkit().CmykToRgb(PackedCmyk::FromInks(c, m, y, 0), bgr);
        return make(RGB(bgr.red, bgr.green, bgr.blue));
    };
    const auto b = static_cast<BYTE>(v);
    m_pBarPatchY = inks(0, 0, b);
    m_pBarPatchM = inks(0, b, 0);
    m_pBarPatchC = inks(b, 0, 0);
}

// ---- Units ------------------------------------------------------------------------------

int CLayoutModel::CmToPixels(double cm) const {
    return RoundHalfAway(cm * m_nLayoutDpi / 2.54);
}

int CLayoutModel::CmToPixelsHalfUp(double cm) const {
    return TruncToInt(cm * m_nLayoutDpi / 2.54 + 0.5);
}

double CLayoutModel::LayoutLengthCm() const {
    return m_nLayoutLength * 2.54 / m_nLayoutDpi;
}

double CLayoutModel::PrintableWidth() const {
    return m_dMediaWidth - m_dMediaLeftMargin - m_dMediaRightMargin;
}

void CLayoutModel::SetBlockPixels(PrintBlock& b) const {
    b.m_nX = CmToPixels(b.m_dX);
    b.m_nY = CmToPixels(b.m_dY);
    b.m_nWidth = CmToPixels(b.m_dWidth);
    b.m_nHeight = CmToPixels(b.m_dHeight);
}

void CLayoutModel::GrowLayoutTo(double bottomCm, bool invalidate) {
    if (LayoutLengthCm() < bottomCm) {
        m_nLayoutLength = TruncToInt(m_nLayoutDpi * bottomCm / 2.54 + 10);
        m_host->UpdateScrollRanges();
        if (invalidate) {
            m_host->Invalidate();
        }
    }
}

// ---- Selection -----------------------------------------------------------------------------

void CLayoutModel::SelectBlock(PrintBlock* b) {
    m_pSel = b;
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

// ---- Adding images ----------------------------------------------------------------------

void CLayoutModel::InitBlock(PrintBlock& b) {
    b.m_pRotImage.reset();
    b.m_pRotRaster.reset();
    b.m_bMirror = 0;
    b.m_bRepeat = 0;
    b.m_pHeadMark = nullptr;
    b.m_pFootMark = nullptr;
    InitMarkSettings(b);
    b.m_dStampResX = b.m_dStampResY = 0;
    b.m_nStampYear = b.m_nStampMonth = b.m_nStampDay = b.m_nStampHour = b.m_nStampMinute = 0;
    b.m_nBarPatchWidth = b.m_nBarPatchHeight = b.m_nBarFontSize = 0;
    b.m_nBarPatchSpace = b.m_nBarLabelSpace = b.m_nBarLength = 0;
    b.m_bBarVertical = 0;
    b.m_nBarWidth = b.m_nBarHeight = b.m_bBarNumbered = b.m_nBarSide = 0;
    b.m_dBarDistance = 0;
    b.m_bKeptColorBarFlag = b.m_bKeptMarksFlag = 0;
    b.m_bIsMark = 0;
    b.m_rcUncropped = {};
    b.m_dUncroppedWidth = b.m_dUncroppedHeight = 0;
    b.m_pColorBar = nullptr;
    b.m_bIsColorBar = 0;
    b.m_pCombineImages.clear();
    b.m_nCombineMode = 0;
    b.m_pCombineItems.clear();
    b.m_pInks.clear();
    b.m_nGroup = 0;
    b.m_pEarlierGroups.clear();
    b.m_pMappedColors.clear();
    b.m_nRotation = 0;
    b.m_nDisplayRotation = 0;
    b.m_dTileOverlapX = b.m_dTileOverlapY = 0;
    b.m_rcFull.left = b.m_rcFull.top = 0;
    b.m_rcCrop.top = 0;
    b.m_nPsPixelWidth = b.m_nPsPixelHeight = 0;
    b.m_dPsPageWidth = b.m_dPsPageHeight = 0;
    b.m_nPage = -1;
    b.m_nWidth = CmToPixels(b.m_dWidth);
    b.m_nHeight = CmToPixels(b.m_dHeight);
    b.m_dMarginLeft = m_dImageMarginLeft;
    b.m_dMarginRight = m_dImageMarginRight;
    b.m_dMarginTop = m_dImageMarginTop;
    b.m_dMarginBottom = m_dImageMarginBottom;
    b.m_bPictureBox = m_bPictureBox;
    AutoPlaceBlock(b.m_dX, b.m_dY, b, nullptr);
    b.m_nX = CmToPixelsHalfUp(b.m_dX);
    b.m_nY = CmToPixelsHalfUp(b.m_dY);
    b.m_bUseEmbedProfile = 0;
    if (b.m_pRaster && !b.m_pRaster->Profile().empty()) {
        b.m_bUseEmbedProfile = m_profile->GetProfileInt(
            "ICCProfile",
            b.m_pRaster->Channels() == 3 ? "UseRGBEmbedProfile" : "UseCMYKEmbedProfile", 1);
    }
}

void CLayoutModel::ComputePageRenderSize(const PrintBlock& b, double& resolution, int& width,
                                         int& height) const {
    int w = RoundHalfAway(b.m_dWidth * 72 / 2.54);
    int h = RoundHalfAway(b.m_dHeight * 72 / 2.54);
    if (w / 1024.0 * h / 1024.0 * 3 > 500) {
        const int r0 = RoundHalfAway(std::sqrt(3382496460.8 / (b.m_dHeight * b.m_dWidth * 3)));
        w = RoundHalfAway(r0 * b.m_dWidth / 2.54);
        h = RoundHalfAway(r0 * b.m_dHeight / 2.54);
    }
    const int pw = std::max(1, RoundHalfAway(b.m_dPsPageWidth * 72 / 2.54));
    const int ph = std::max(1, RoundHalfAway(b.m_dPsPageHeight * 72 / 2.54));
    const int r = std::max(RoundHalfAway(w * 72.0 / pw), RoundHalfAway(h * 72.0 / ph));
    resolution = r;
    width = RoundHalfAway(r * b.m_dPsPageWidth / 2.54);
    height = RoundHalfAway(b.m_dPsPageHeight * r / 2.54);
}

void CLayoutModel::NameJobAfterImage(const std::string& name) {
    if (m_host->GetDocumentTitle().rfind("Job", 0) == 0) {
        m_host->SetDocumentTitle(name + (m_bTemplate ? ".ptf" : ".pjf"));
    }
}

double CLayoutModel::StripStep(double printable) {
    const double step = printable - m_dAutoTileOverlap;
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

bool JobCanNameFile(std::string_view path) {
    return path.size() <= kMaxJobPathBytes &&
           path.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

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

void CLayoutModel::GiveNewBlockMarks(AddedBlock added) {
    if (added == AddedBlock::New && m_bMarksForNew != 0 && m_pSel != nullptr &&
        m_pSel->m_pTileHead == nullptr) {
        m_pSel->m_bMarks = 1;
        RebuildMarkText(*m_pSel);
    }
}

void CLayoutModel::AddImageFileBody(const std::string& path, AddedBlock added) {
    const std::string ext = ExtensionOf(path);
    const bool psMode = EqualsNoCase(ext, ".ps");
    const bool tiffMode = EqualsNoCase(ext, ".tif");
    const double printable = PrintableWidth();

    // A file the layout holds already gives its image to the new block; a
    // PostScript page is imported again so that other pages can be chosen.
    for (const auto& found : m_pBlocks) {
        if (found->m_pszFile && *found->m_pszFile == path && !(psMode && found->m_nPage > 0)) {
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
        if (psMode || GetImageFileType(path) == kFileTypePostScript) {
            loaded = m_host->ImportPostScript(*this, path);
        } else {
            loaded = Loader().Load(path);
        }
        if (!loaded.image) {
            throw ErrorId(kErrFileBadData);
        }
        if (m_bTemplate) {
            ToTemplateImage(loaded.image);
            loaded.raster.reset();
        }
    } catch (...) {
        m_host->EndWaitCursor();
        m_pageImages.clear();
        m_nPages = 0;
        ReportLoadFailure(std::current_exception(), path);
        return;
    }
    m_host->EndWaitCursor();

    int width = loaded.fullWidth;
    int height = loaded.fullHeight;
    double resolution = loaded.dpi > 0 ? loaded.dpi : 300;
    int psPixelWidth = 0;
    int psPixelHeight = 0;
    if (psMode) {
        psPixelWidth = width;
        psPixelHeight = height;
        width = RoundHalfAway(m_dImportWidth / 2.54 * 72);
        height = RoundHalfAway(m_dImportHeight / 2.54 * 72);
        resolution = 72;
    } else if (tiffMode) {
        // The block keeps the size the file records even when the display
        // image was reduced.
        m_dImportWidth = width * 2.54 / resolution;
        m_dImportHeight = height * 2.54 / resolution;
        if (m_dImportWidth > 0) {
            resolution = width * 2.54 / m_dImportWidth;
        }
    }
    if (width <= 0 || height <= 0 || !(resolution > 0)) {
        ShowResString(kErrFileBadData);
        m_pageImages.clear();
        m_nPages = 0;
        return;
    }
    const double widthCm = width * 2.54 / resolution;
    const bool wasEmpty = m_pBlocks.empty();
    const std::string name = std::filesystem::path(path).stem().string();
    auto setPsFields = [&](PrintBlock& b) {
        b.m_nPsPixelWidth = psPixelWidth;
        b.m_nPsPixelHeight = psPixelHeight;
        b.m_dPsPageWidth = m_dImportWidth;
        b.m_dPsPageHeight = m_dImportHeight;
    };

    FileRef file;
    try {
        file = Loader().Open(path);
    } catch (...) {
        m_pageImages.clear();
        m_nPages = 0;
        ReportLoadFailure(std::current_exception(), path);
        return;
    }
    const PathRef pathRef = std::make_shared<const std::string>(path);

    if (m_nPages >= 2) {
        PrintBlock* first = nullptr;
        const int pages = std::min<int>(m_nPages, static_cast<int>(m_nPageNumbers.size()));
        for (int k = 0; k < pages; ++k) {
            auto b = std::make_unique<PrintBlock>();
            b->m_pImage = k == 0 ? loaded.image
                                 : (static_cast<std::size_t>(k - 1) < m_pageImages.size()
                                        ? m_pageImages[static_cast<std::size_t>(k - 1)]
                                        : loaded.image);
            b->m_pRaster = loaded.raster;
            b->m_dResolution = resolution;
            b->m_rcCrop = b->m_rcFull = {0, 0, width - 1, height - 1};
            b->m_dWidth = b->m_dFullWidth = widthCm;
            b->m_dHeight = b->m_dFullHeight = height * 2.54 / resolution;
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
            b->m_nPage = m_nPageNumbers[static_cast<std::size_t>(k)];
            setPsFields(*b);
            PrintBlock* p = m_pBlocks.PushFront(std::move(b));
            if (first == nullptr) {
                first = p;
            }
            p->m_pTileHead = first;
        }
        SelectBlock(m_pBlocks.front());
        m_pageImages.clear();
        m_nPages = 0;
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
        if (psMode) {
            setPsFields(*b);
            b->m_nPage = m_nPageNumbers[0] > 0 ? m_nPageNumbers[0] : -1;
        }
        if (wasEmpty) {
            NameJobAfterImage(name);
        }
        SelectBlock(m_pBlocks.PushFront(std::move(b)));
        m_pageImages.clear();
        m_nPages = 0;
    } else {
        PrintBlock prototype;
        prototype.m_pImage = loaded.image;
        prototype.m_pRaster = loaded.raster;
        prototype.m_pszFile = pathRef;
        prototype.m_pFile = file;
        prototype.m_dResolution = resolution;
        prototype.m_nPsPixelWidth = psPixelWidth;
        prototype.m_nPsPixelHeight = psPixelHeight;
        prototype.m_dPsPageWidth = m_dImportWidth;
        prototype.m_dPsPageHeight = m_dImportHeight;
        prototype.m_nPage = psMode ? (m_nPageNumbers[0] > 0 ? m_nPageNumbers[0] : -1) : -1;
        const double step = StripStep(printable);
        PrintBlock* head = nullptr;
        for (int i = 0;; ++i) {
            const bool last = widthCm - i * step <= printable;
            auto b = std::make_unique<PrintBlock>();
            b->m_pImage = loaded.image;
            b->m_pRaster = loaded.raster;
            b->m_dResolution = resolution;
            const int left = TruncToInt(i * step * resolution / 2.54);
            const int right =
                last ? width - 1 : TruncToInt(resolution * printable / 2.54 + left - 1);
            b->m_rcCrop = {left, 0, right, height - 1};
            b->m_rcFull = {0, 0, width - 1, height - 1};
            b->m_dFullWidth = widthCm;
            b->m_dFullHeight = height * 2.54 / resolution;
            b->m_dWidth = (right - left + 1) * 2.54 / resolution;
            b->m_dHeight = height * 2.54 / resolution;
            b->m_pszFile = pathRef;
            b->m_pFile = file;
            InitBlock(*b);
            if (psMode) {
                setPsFields(*b);
                b->m_nPage = prototype.m_nPage;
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
        m_pageImages.clear();
        m_nPages = 0;
    }

    GiveNewBlockMarks(added);
    if (m_bMirrorNew && m_pSel != nullptr) {
        ApplyMirror();
    }
    m_bModified = 1;
    m_host->UpdatePositionBar();
    m_host->Invalidate();
}

void CLayoutModel::AddBlockFromExisting(const PrintBlock& prepared, bool postScriptPage) {
    const PixelRect src =
        prepared.m_dUncroppedWidth > 0 ? prepared.m_rcUncropped : prepared.m_rcFull;
    double resolution = prepared.m_dResolution > 0 ? prepared.m_dResolution : 300;
    int wp = src.right - src.left + 1;
    int hp = src.bottom - src.top + 1;
    int right = src.right;
    int bottom = src.bottom;
    double widthCm = wp * 2.54 / resolution;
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
        b->m_bMirror = m_bMirrorNew;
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
        b->m_bMirror = m_bMirrorNew;
        copyPage(*b);
        if (b->m_bMirror) {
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

void CLayoutModel::SelectImportedColorCards(int count) {
    std::vector<PrintBlock*> work;
    for (std::size_t i = 0; i < m_pBlocks.size() && static_cast<int>(i) < count; ++i) {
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

// ---- Recent images ----------------------------------------------------------------------

void CLayoutModel::AddRecentImage(const std::string& path) {
    if (!IsProfileText(path)) {
        return;  // a name with a line break cannot be a line of the settings file
    }
    CProfile& p = *m_profile;
    const char* countSection = "Recent Images Count";
    const char* listSection = "Recent Images List";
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
        for (int j = last; j >= 1; --j) {
            p.WriteProfileString(listSection, key(j + 1), p.GetProfileString(listSection, key(j)));
        }
    };
    if (found > 0) {
        if (found > 1) {
            shiftDown(found - 1);
            p.WriteProfileString(listSection, key(1), path);
        }
    } else if (n < 8) {
        shiftDown(n);
        p.WriteProfileString(listSection, key(1), path);
        p.WriteProfileInt(countSection, "Images Count", n + 1);
    } else {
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
        for (int j = i + 1; j <= n; ++j) {
            p.WriteProfileString(listSection, key(j - 1), p.GetProfileString(listSection, key(j)));
        }
        p.DeleteKey(listSection, key(n));
        p.WriteProfileInt(countSection, "Images Count", n - 1);
        m_host->UpdateRecentImagesMenu();
        return;
    }
}
