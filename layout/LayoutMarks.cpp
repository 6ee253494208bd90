// The blocks that hang on an image block: its head and foot text marks and
// its colour bar. Each is an ordinary block of the list with its own
// temporary image file; the owner points at it and moves, fits and goes
// with it.
#include "layout/LayoutMarks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/draw/Font.h"
#include "core/draw/TextRaster.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutColorCombine.h"
#include "layout/LayoutModel.h"
#include "layout/TempBlockFiles.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace {

constexpr int kStrCantCreateTempFile = 64201;          // "Error:Can't Create Temp File!"
constexpr double kBarPixelsPerCm = 56.69291338582677;  // 144 dpi
// How far a place read back from a job may lie from where it was saved (six
// decimals of a centimetre each, summed), within the overlap test's margin.
constexpr double kSavedRounding = 0.00001;

LayoutMarkServices DefaultServices() {
    LayoutMarkServices s;
    s.fields.now = LocalTimeNow;
    s.fields.resolution = [] { return std::optional<PrinterResolution>(PrinterResolution{}); };
    s.printerBusy = [] { return false; };
    return s;
}

LayoutMarkServices& Services() {
    // Built on first use, so there is no dependence on the order in which the program's static
    // objects are constructed.
    static LayoutMarkServices services = DefaultServices();
    return services;
}

void RemoveFile(const PathRef& path) {
    if (path) {
        std::error_code ec;
        // With the error_code overload a file that is already gone or cannot be removed raises no
        // exception; the cleanup paths that call this go on regardless.
        std::filesystem::remove(*path, ec);
    }
}

struct Extent {
    double left, right, top, bottom;
};

// Grows e to take in p. The caller must seed e, either with an existing extent or with reversed
// infinities-like bounds that any real block replaces.
void Widen(Extent& e, const PrintBlock& p, bool withMargins) {
    e.left = std::min(e.left, p.m_dX - (withMargins ? p.m_dMarginLeft : 0));
    e.right = std::max(e.right, p.m_dX + p.m_dWidth + (withMargins ? p.m_dMarginRight : 0));
    e.top = std::min(e.top, p.m_dY - (withMargins ? p.m_dMarginTop : 0));
    e.bottom = std::max(e.bottom, p.m_dY + p.m_dHeight + (withMargins ? p.m_dMarginBottom : 0));
}

}  // namespace

const LayoutMarkServices& MarkServices() {
    return Services();
}

void SetLayoutMarkServices(LayoutMarkServices services) {
    LayoutMarkServices& s = Services();
    s = std::move(services);
    const LayoutMarkServices d = DefaultServices();
    // Empty callbacks are filled from the defaults, because the code that uses them calls them
    // without testing. A caller can thus install just the services it has.
    if (!s.fields.now) {
        s.fields.now = d.fields.now;
    }
    if (!s.fields.resolution) {
        s.fields.resolution = d.fields.resolution;
    }
    if (!s.printerBusy) {
        s.printerBusy = d.printerBusy;
    }
}

// ---- Settings and small helpers -------------------------------------------------------------

int CLayoutModel::HasFileExt(const PrintBlock* b, std::string_view extension) {
    if (b == nullptr || !b->m_pszFile) {
        return 0;
    }
    const std::string& path = *b->m_pszFile;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot inside a folder name is no extension: for "/jobs.old/picture" the last dot lies before
    // the last slash, and the answer is 0.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return 0;
    }
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    const std::string_view ext = std::string_view(path).substr(dot + 1);
    // The four-iterator form also compares the lengths, so "xj" does not match "xjs". The asked
    // extension may come with or without its dot.
    return std::equal(ext.begin(), ext.end(), extension.begin(), extension.end(),
                      [](char a, char c) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(c));
                      })
               ? 1
               : 0;
}

// Copies just the settings of the colour bar: patch sizes, spaces, font size, side and distance.
// The position of the block itself is not touched.
void CLayoutModel::CopyBlockPlacement(PrintBlock& to, const PrintBlock& from) {
    to.m_nBarPatchWidth = from.m_nBarPatchWidth;
    to.m_nBarPatchHeight = from.m_nBarPatchHeight;
    to.m_nBarFontSize = from.m_nBarFontSize;
    to.m_nBarPatchSpace = from.m_nBarPatchSpace;
    to.m_nBarLabelSpace = from.m_nBarLabelSpace;
    to.m_nBarSide = from.m_nBarSide;
    to.m_dBarDistance = from.m_dBarDistance;
}

void CLayoutModel::ClearColorBarSettings(PrintBlock& b) {
    // A freshly constructed block supplies the cleared values, so they follow whatever defaults
    // PrintBlock declares.
    PrintBlock none;
    CopyBlockPlacement(b, none);
}

void CLayoutModel::RecreateAttachments(PrintBlock& b, int marksFlag, int colorBarFlag,
                                       bool isTemplate, BlockList& list) {
    // A template's blocks are placeholders: they keep the flags for its save.
    if (isTemplate || b.m_pImage == nullptr) {
        return;
    }
    b.m_bKeptMarksFlag = 0;
    b.m_bKeptColorBarFlag = 0;
    // The file says where the block stands: its marks and bar are placed
    // around it, and no overlap of them with other blocks moves it or its
    // group. Only a file that leaves them no room on the media (one written
    // elsewhere) has the block make room, as the placing rules say.
    const AttachTarget read{list, true};
    // Marks come before the bar because the bar is placed against the extent of the block with its
    // marks. Placing again after the bar is made brings all of them into agreement.
    if (marksFlag == 1) {
        CreateMarkText(b, read);
        PlaceBlockMarks(b, read);
    }
    if (colorBarFlag == 1) {
        CreateColorBar(b, read);
        PlaceBlockMarks(b, read);
    }
}

// ---- Creating -----------------------------------------------------------------------------------

void CLayoutModel::CreateMarkText(PrintBlock& b) {
    CreateMarkText(b, ByOperation());
}

// Makes no block for an empty template, so an owner may have a head, a foot, both or neither. The
// new marks are not yet in place; the callers follow with PlaceBlockMarks.
void CLayoutModel::CreateMarkText(PrintBlock& b, const AttachTarget& target) {
    if (!m_markSettings.m_szHeadText.empty()) {
        CreateMarkTextBlock(b, 1, target);
    }
    if (!m_markSettings.m_szFootText.empty()) {
        CreateMarkTextBlock(b, 2, target);
    }
}

// Turns a block that already has its image into an attachment: it resets the block, restores the
// stamps and strips off what the settings give to independent new blocks. The path stored at the
// end names the temporary file that goes when the attachment is dropped.
void CLayoutModel::SettleAttachment(PrintBlock& a, const std::string& path, const PrintBlock& owner,
                                    const AttachTarget& target) {
    // The reset clears the stamps the expansion wrote.
    const PrintBlock stamps = a;
    a.m_rcCrop.left = 0;
    if (target.aroundRead) {
        // Placed around its owner right after: a free place of its own
        // among the layout's blocks would only grow the layout.
        ResetNewBlock(a);
        a.m_dX = owner.m_dX;
        a.m_dY = owner.m_dY;
        SetBlockPixels(a);
    } else {
        InitBlock(a);
    }
    a.m_dStampResX = stamps.m_dStampResX;
    a.m_dStampResY = stamps.m_dStampResY;
    a.m_nStampYear = stamps.m_nStampYear;
    a.m_nStampMonth = stamps.m_nStampMonth;
    a.m_nStampDay = stamps.m_nStampDay;
    a.m_nStampHour = stamps.m_nStampHour;
    a.m_nStampMinute = stamps.m_nStampMinute;
    // An attachment has no margins, marks or frame of its own. Margins would add to the set
    // distance from the owner, and marks would ask for marks on a mark.
    a.m_dMarginLeft = a.m_dMarginRight = a.m_dMarginTop = a.m_dMarginBottom = 0;
    a.m_bMarks = 0;
    a.m_bPictureBox = 0;
    a.m_pTileHead = nullptr;
    a.m_pszFile = std::make_shared<const std::string>(path);
}

namespace {

// Sizes an attached block from its freshly loaded image.
void TakeImage(PrintBlock& a, ImageRef image, double dpi) {
    a.m_pImage = std::move(image);
    // The raster belonged to the former image; the block now has just the image passed in.
    a.m_pRaster.reset();
    a.m_dResolution = dpi > 0 ? dpi : 300;
    const int w = a.m_pImage->m_nWidth;
    const int h = a.m_pImage->m_nHeight;
    // Edges are inclusive: 600 pixels at 300 dpi give a right edge of 599 and a width of 5.08 cm.
    // Left and top are not set here, which is why callers that reuse a block clear m_rcCrop.left
    // themselves.
    a.m_rcFull.right = a.m_rcCrop.right = w - 1;
    a.m_rcFull.bottom = a.m_rcCrop.bottom = h - 1;
    a.m_dWidth = a.m_dFullWidth = w * 2.54 / a.m_dResolution;
    a.m_dHeight = a.m_dFullHeight = h * 2.54 / a.m_dResolution;
}

}  // namespace

// Expands the head or foot template for the owner, draws the text into the file at path and loads
// that file back as the mark's image. False means that no image was made; a load failure has then
// been reported, an empty drawing has not.
bool CLayoutModel::RenderMarkBlockImage(PrintBlock& owner, const std::string& path, int kind,
                                        PrintBlock& mark, const BlockList& among) {
    mark.m_pImage.reset();
    const auto& marks = m_markSettings;
    MarkTextLayout l;
    // The text renderer takes whole tenths: a setting of 3.5 is passed as 35. Negative settings
    // become 0 before the conversion to unsigned, where they would turn into huge values.
    l.fontSize = static_cast<std::uint32_t>(std::max(0, RoundHalfAway(marks.m_dMarkFontSize * 10)));
    l.lineGap = static_cast<std::uint32_t>(std::max(0, RoundHalfAway(marks.m_dMarkLineGap * 10)));
    double width = owner.m_dWidth;
    // For a grouped owner the text wraps at the width of the whole group. The extent is looked up
    // in the list passed in, which need not be m_pBlocks while blocks are being read.
    if (owner.m_nGroup > 0) {
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        GetGroupExtentIn(among, owner, x0, x1, y0, y1);
        width = x1 - x0;
    }
    l.wrapWidth = static_cast<std::uint32_t>(std::max(0, RoundHalfAway(width * 10)));
    const std::string text = ExpandMarkFields(
        among, owner, kind == 1 ? marks.m_szHeadText : marks.m_szFootText, kind, Services().fields);
    if (RenderMarkText(path, text.c_str(), "{NL}", &l) == 0) {
        return false;
    }
    try {
        LayoutImage loaded = Loader().Load(path);
        if (!loaded.image) {
            return false;
        }
        TakeImage(mark, std::move(loaded.image), loaded.dpi);
    } catch (...) {
        ReportLoadFailure(std::current_exception(), path);
        return false;
    }
    return true;
}

// Builds one mark, kind 1 for the head and any other for the foot. The block enters the list only
// when drawing, loading and opening have all succeeded; until then this function owns it.
void CLayoutModel::CreateMarkTextBlock(PrintBlock& b, int kind, const AttachTarget& target) {
    const auto file = CreateTempBlockFile(true);
    if (!file) {
        ShowMessageBox(LoadString(kStrCantCreateTempFile), MB_OK | MB_ICONERROR);
        return;
    }
    const std::string path = file->string();
    auto owned = std::make_unique<PrintBlock>();
    PrintBlock& mark = *owned;
    PrintBlock*& slot = kind == 1 ? b.m_pHeadMark : b.m_pFootMark;
    // The owner points at the mark before it is finished. The failure path must therefore clear
    // the slot, since the block is destroyed on return.
    slot = &mark;
    bool made = false;
    try {
        made = RenderMarkBlockImage(b, path, kind, mark, target.list);
        if (made) {
            SettleAttachment(mark, path, b, target);
            mark.m_pFile = Loader().Open(path);
            mark.m_nCombineMode = 0;
            mark.m_bIsMark = 1;
        }
    } catch (...) {
        made = false;
    }
    if (!made) {
        // A template of separators only, or a page that cannot be read back.
        slot = nullptr;
        RemoveFile(std::make_shared<const std::string>(path));
        return;
    }
    // The list takes over ownership; the object itself does not move, so both the owner's pointer
    // and the local reference stay valid for the mirroring that follows.
    target.list.PushFront(std::move(owned));
    MatchOwnerMirror(b, mark);
}

// Draws a row of patches with their ink values below, as an 8-bit palette image. Patch i is filled
// with pixel value i, so each patch's colour is decided by palette entry i. For side 2 or 3 the
// finished row is turned to stand upright.
ImageRef CLayoutModel::RenderColorBarImage(PrintBlock& b, int n) {
    if (n < 1 || b.m_nBarPatchWidth <= 0) {
        return nullptr;
    }
    n = std::min(n, 254);  // 254 and 255 are the label and gap colours
    // The sizes are stored in tenths of a centimetre and rounded to pixels here: a patch width of
    // 10 is 1 cm, 56.69 + 0.5, cut to 57 pixels.
    auto px = [](double cm) { return static_cast<int>(cm * kBarPixelsPerCm + 0.5); };
    const int PW = px(b.m_nBarPatchWidth / 10.0);
    const int PH = px(b.m_nBarPatchHeight / 10.0);
    const int PS = px(b.m_nBarPatchSpace / 10.0);
    const int LS = px(b.m_nBarLabelSpace / 10.0);
    const int tenths = static_cast<int>(b.m_nBarFontSize / 10.0 * 566.9291338582677 + 0.5);
    // A font size of 3 gives 170 tenths and then 22.67, rounded to a height of 23. The lower bound
    // of 1 keeps a tiny or zero setting from asking for a font of height 0.
    const CFont font("Arial Narrow", -std::max(1, static_cast<int>(tenths * 96.0 / 720.0 + 0.5)));
    CBufferedTextRaster raster;
    raster.SelectFont(&font);
    raster.SetText("CMYKBR", 6);
    const bool fifth = b.m_pInks.size() >= 5;
    std::vector<std::string> labels;
    int LH = 0;
    for (int i = 0; i < n; ++i) {
        const ColorCombineItem& item = b.m_pCombineItems[static_cast<std::size_t>(i)];
        std::string label;
        static constexpr const char* kForms[] = {"C%.1f", "M%.1f", "Y%.1f", "K%.1f", "B%.1f"};
        for (int k = 0; k < (fifth ? 5 : 4); ++k) {
            // An ink value of 0 to 255 is written as a percentage and unused inks are left out:
            // cyan 255 with yellow 128 gives "C100.0Y50.2". The fifth letter appears only when the
            // block has at least five inks.
            if (item.m_nInks[static_cast<std::size_t>(k)] != 0) {
                label += orv::FormatC(
                    kForms[k], item.m_nInks[static_cast<std::size_t>(k)] * 0.39215686274509803);
            }
        }
        // Labels wrap at the patch width, and the tallest one sets the height of the label area
        // for the whole bar.
        LH = std::max<int>(LH, raster.MeasureText(label, nullptr, PW).cy);
        labels.push_back(std::move(label));
    }
    // There is one gap fewer than there are patches: three patches of 57 pixels with gaps of 10
    // make 3 * 57 + 2 * 10 = 191.
    const int W = n * PW + (n - 1) * PS;
    const int H = PH + LS + LH;
    if (W < 1 || H < 1) {
        return nullptr;
    }
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(W, H, 8, 255);
    image->m_nDpi = 144;
    std::vector<BYTE> row(static_cast<std::size_t>(W), 255);
    for (int i = 0; i < n; ++i) {
        // One pixel row is prepared and then written PH times, since all rows of the patch area
        // are alike. The gaps keep the value 255.
        std::fill_n(row.begin() + i * (PW + PS), PW, static_cast<BYTE>(i));
    }
    for (int y = 0; y < PH; ++y) {
        image->PutSegment(0, y, W, row.data());
    }
    for (int i = 0; i < n; ++i) {
        const RECT box{i * (PW + PS), PH + LS, i * (PW + PS) + PW, PH + LS + LH};
        raster.DrawTextToImage(image.get(), labels[static_cast<std::size_t>(i)], 254, &box, DT_LEFT,
                               PW);
    }
    for (int i = 0; i < n; ++i) {
        // The palette can be filled after the drawing because the pixels hold entry numbers, not
        // colours.
        image->m_pPalette[i] =
            RecipeColor(b.m_pCombineItems[static_cast<std::size_t>(i)].m_nInks, fifth);
    }
    image->m_pPalette[254] = RGBQUAD{0, 0, 0, 0};
    image->m_pPalette[255] = RGBQUAD{255, 255, 255, 0};
    // Sides 2 and 3 stand beside the block, so the row is turned by 90 or 270 degrees. The turned
    // picture is another image, hence the null test and the resolution set once more below.
    if (b.m_nBarSide == 2) {
        image = RotateImage90(b, image.get());
    } else if (b.m_nBarSide == 3) {
        image = RotateImage270(b, image.get());
    }
    if (image) {
        image->m_nDpi = 144;
    }
    return image;
}

// Draws the bar of a colour-card block from the card area its own file describes. It also updates
// the owner's bar settings, so it changes both blocks, and bar has no image if it fails.
bool CLayoutModel::RenderColorCardBar(PrintBlock& b, const std::string& path, PrintBlock& bar) {
    bar.m_pImage.reset();
    b.m_bBarNumbered = 1;
    const bool vertical = b.m_nBarSide == 2 || b.m_nBarSide == 3;
    // The bar runs along the block's height for sides 2 and 3 and along its width otherwise, in
    // tenths of a centimetre: 21 cm gives 210.
    b.m_nBarLength = RoundHalfAway((vertical ? b.m_dHeight : b.m_dWidth) * 10);
    b.m_bBarVertical = vertical ? 1 : 0;
    XjsCardArea chart;
    try {
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.ReadXjsInfo(*b.m_pszFile);
        chart = codec.m_card;
    } catch (...) {
        ReportLoadFailure(std::current_exception(), *b.m_pszFile);
        return false;
    }
    ColorBarLayout layout = ColorBarLayoutOf(b);
    if (RenderColorCardBlock(path, &layout, &Services().inks, &chart) == 0) {
        return false;
    }
    // The renderer receives the layout by address, so what it leaves there is stored back in the
    // owner.
    StoreColorBarLayout(b, layout);
    try {
        LayoutImage loaded = Loader().Load(path);
        if (!loaded.image) {
            return false;
        }
        TakeImage(bar, std::move(loaded.image), loaded.dpi);
    } catch (...) {
        ReportLoadFailure(std::current_exception(), path);
        return false;
    }
    return true;
}

// Item k carries the inks of patch k, matching the pixel values written by RenderColorBarImage. A
// block of three items yields entries 0, 1, 2 and the label entry 254. At most 20 inks are copied
// per item.
std::vector<ColorCombineItem> CLayoutModel::MakeColorBarItems(const PrintBlock& b) const {
    std::vector<ColorCombineItem> items(b.m_pCombineItems.size());
    const std::size_t c = std::min<std::size_t>(b.m_pInks.size(), 20);
    for (std::size_t k = 0; k < items.size(); ++k) {
        items[k].m_nIndex = static_cast<std::int32_t>(k);
        std::copy_n(b.m_pCombineItems[k].m_nInks.begin(), c, items[k].m_nInks.begin());
    }
    // The labels are drawn in entry 254: it prints as the fourth ink alone.
    ColorCombineItem label;
    label.m_nIndex = 254;
    label.m_nInks[3] = 255;
    items.push_back(label);
    return items;
}

// Brings the inks of an existing bar up to date without redrawing it. The loop stops at the
// owner's item count, so for a bar made from the same number of items the label entry at the end
// keeps its ink.
void CLayoutModel::FillColorBarInks(PrintBlock& b) {
    if (b.m_pColorBar == nullptr) {
        return;
    }
    std::vector<ColorCombineItem>& bar = b.m_pColorBar->m_pCombineItems;
    const std::size_t c = std::min<std::size_t>(b.m_pInks.size(), 20);
    for (std::size_t k = 0; k < bar.size() && k < b.m_pCombineItems.size(); ++k) {
        bar[k].m_nIndex = static_cast<std::int32_t>(k);
        // Cleared first because the copy covers just the inks the owner has; values from an
        // earlier, longer ink list would otherwise stay.
        bar[k].m_nInks.fill(0);
        std::copy_n(b.m_pCombineItems[k].m_nInks.begin(), c, bar[k].m_nInks.begin());
    }
}

void CLayoutModel::CreateColorBar(PrintBlock& b) {
    CreateColorBar(b, ByOperation());
}

// Makes the bar in one of two ways: a block from an "xjs" file gets a card bar, any other gets a
// bar drawn from its combine items. As with marks, the block joins the list only when complete,
// and failure clears the owner's pointer and removes the file.
void CLayoutModel::CreateColorBar(PrintBlock& b, const AttachTarget& target) {
    const bool card = HasFileExt(&b, "xjs") != 0;
    const auto file = CreateTempBlockFile(card);
    if (!file) {
        ShowMessageBox(LoadString(kStrCantCreateTempFile), MB_OK | MB_ICONERROR);
        return;
    }
    const std::string path = file->string();
    auto owned = std::make_unique<PrintBlock>();
    PrintBlock& bar = *owned;
    b.m_pColorBar = &bar;
    bool made = false;
    try {
        if (card) {
            made = RenderColorCardBar(b, path, bar);
        } else if (ImageRef image =
                       RenderColorBarImage(b, static_cast<int>(b.m_pCombineItems.size()))) {
            CImageFile codec;
            codec.m_bShowProgress = 0;
            codec.SavePcx(path, *image);
            // The drawn image is used directly and not loaded back from the file; 144 is the
            // resolution it was drawn at.
            TakeImage(bar, image, 144);
            made = true;
        }
        if (made) {
            SettleAttachment(bar, path, b, target);
            bar.m_pFile = Loader().Open(path);
            if (card) {
                bar.m_nCombineMode = 0;
            } else {
                // The bar of a combined block is a combined block itself: its pixel values select
                // these items, so its patches use the same ink recipes as the owner.
                bar.m_pCombineItems = MakeColorBarItems(b);
                bar.m_pInks = {1, 2, 3, 4, 5};
                bar.m_nCombineMode = 1;
            }
            bar.m_bIsColorBar = 1;
        }
    } catch (...) {
        made = false;
    }
    if (!made) {
        b.m_pColorBar = nullptr;
        RemoveFile(std::make_shared<const std::string>(path));
        return;
    }
    target.list.PushFront(std::move(owned));
    MatchOwnerMirror(b, bar);
}

void CLayoutModel::RebuildMarkText(PrintBlock& b) {
    CreateMarkText(b);
    PlaceBlockMarks(b);
}

void CLayoutModel::RebuildColorBar(PrintBlock& b) {
    CreateColorBar(b);
    PlaceBlockMarks(b);
}

// Redraws an existing bar into its own file and keeps the block, so pointers to it stay valid.
// Card bars are left out; RefreshAttachedBlocks redraws those.
void CLayoutModel::RenderColorBar(PrintBlock& b) {
    PrintBlock* bar = b.m_pColorBar;
    if (bar == nullptr || !bar->m_pszFile || HasFileExt(bar, "xjs")) {
        return;
    }
    ImageRef image = RenderColorBarImage(b, static_cast<int>(b.m_pCombineItems.size()));
    if (!image) {
        return;
    }
    try {
        // The handle is given up before the file is written over and opened again afterwards, so
        // the block does not go on reading through a handle to the old contents.
        bar->m_pFile.reset();
        CImageFile codec;
        codec.m_bShowProgress = 0;
        codec.SavePcx(*bar->m_pszFile, *image);
        TakeImage(*bar, image, 144);
        bar->m_pFile = Loader().Open(*bar->m_pszFile);
    } catch (...) {
        ReportLoadFailure(std::current_exception(), *bar->m_pszFile);
    }
    SetBlockPixels(*bar);
    PlaceBlockMarks(b);
}

// ---- Deleting -----------------------------------------------------------------------------------

namespace {

// Takes one attachment out of the model. The owner's pointer is cleared first, the file handle is
// released before the file is removed, as Windows may refuse to delete an open file, and the
// selection is cleared before the block leaves the list. An empty slot is accepted.
void DropAttachment(CLayoutModel& model, PrintBlock*& slot, BlockList& list) {
    PrintBlock* a = slot;
    slot = nullptr;
    if (a == nullptr) {
        return;
    }
    a->m_pFile.reset();
    RemoveFile(a->m_pszFile);
    if (model.m_pSel == a) {
        model.m_pSel = nullptr;
    }
    list.Remove(a);
}

}  // namespace

void CLayoutModel::DeleteMarkText(PrintBlock& b) {
    DropAttachment(*this, b.m_pHeadMark, m_pBlocks);
    DropAttachment(*this, b.m_pFootMark, m_pBlocks);
}

void CLayoutModel::DeleteColorBar(PrintBlock& b) {
    DeleteColorBar(b, m_pBlocks);
}

// The list is a parameter because an attachment must be removed from the list that holds it, which
// is the target's list while blocks are being read.
void CLayoutModel::DeleteColorBar(PrintBlock& b, BlockList& list) {
    DropAttachment(*this, b.m_pColorBar, list);
}

void CLayoutModel::DeleteAllMarkTexts() {
    for (std::size_t i = 0; i < m_pBlocks.size(); ++i) {
        PrintBlock* b = m_pBlocks.at(i);
        if (b->m_pHeadMark != nullptr || b->m_pFootMark != nullptr) {
            DeleteMarkText(*b);
            // The loop's increment wraps this value round to 0, so the search starts again from
            // the front. It comes to an end because every restart has cleared both mark pointers
            // of one owner.
            i = static_cast<std::size_t>(-1);  // the list changed
        }
    }
}

void CLayoutModel::RebuildAllMarkTexts() {
    // Owners are gathered first because rebuilding pushes new blocks into the list being walked.
    // Attachments and the strips or pages of a set are left out.
    std::vector<PrintBlock*> owners;
    for (const auto& b : m_pBlocks) {
        if (!b->IsAttachment() && b->m_pTileHead == nullptr && b->m_bMarks != 0) {
            owners.push_back(b.get());
        }
    }
    for (PrintBlock* b : owners) {
        RebuildMarkText(*b);
    }
}

void CLayoutModel::PlaceAllMarkTexts() {
    // Gathered first here too: placing may delete a colour bar that has no room, which would
    // change the list during the walk.
    std::vector<PrintBlock*> owners;
    for (const auto& b : m_pBlocks) {
        if (b->m_pHeadMark != nullptr || b->m_pFootMark != nullptr) {
            owners.push_back(b.get());
        }
    }
    for (PrintBlock* b : owners) {
        PlaceBlockMarks(*b);
    }
}

// ---- Extents and moves --------------------------------------------------------------------------

void CLayoutModel::GetBlockMarksExtent(const PrintBlock& b, double& x0, double& x1, double& y0,
                                       double& y1, bool withMargins) const {
    // Reversed bounds, so the first call to Widen replaces all four with the block's own edges.
    Extent e{1e300, -1e300, 1e300, -1e300};
    Widen(e, b, withMargins);
    for (const PrintBlock* p : {b.m_pHeadMark, b.m_pFootMark}) {
        if (p != nullptr) {
            Widen(e, *p, withMargins);
        }
    }
    x0 = e.left;
    x1 = e.right;
    y0 = e.top;
    y1 = e.bottom;
}

// Starts from the extent of the block with its marks and widens it by the bar. Code that places
// the bar uses GetBlockMarksExtent instead, so the bar's old place has no influence on its new
// one.
void CLayoutModel::GetBlockExtent(const PrintBlock& b, double& x0, double& x1, double& y0,
                                  double& y1, bool withMargins) const {
    GetBlockMarksExtent(b, x0, x1, y0, y1, withMargins);
    if (b.m_pColorBar != nullptr) {
        Extent e{x0, x1, y0, y1};
        Widen(e, *b.m_pColorBar, withMargins);
        x0 = e.left;
        x1 = e.right;
        y0 = e.top;
        y1 = e.bottom;
    }
}

// Moves a block and whatever hangs on it by the same distance. Pixel positions are computed afresh
// from the centimetres, so rounding does not add up over many small moves.
void CLayoutModel::OffsetBlock(PrintBlock& b, double dx, double dy, bool refresh) {
    for (PrintBlock* p : {&b, b.m_pColorBar, b.m_pHeadMark, b.m_pFootMark}) {
        if (p != nullptr) {
            p->m_dX += dx;
            p->m_dY += dy;
            p->m_nX = CmToPixels(p->m_dX);
            p->m_nY = CmToPixels(p->m_dY);
        }
    }
    if (refresh) {
        m_host->UpdatePositionBar();
    }
}

// Tests the block and its attachments one after another and returns the first non-zero overlap
// result; 0 means that none of them was reported.
int CLayoutModel::CheckBlockFits(PrintBlock& b) {
    for (PrintBlock* p : {&b, b.m_pColorBar, b.m_pHeadMark, b.m_pFootMark}) {
        if (p != nullptr) {
            if (const int r = CheckBlockOverlap(*p)) {
                return r;
            }
        }
    }
    return 0;
}

// Gives the bars of the selected group the group's number for as long as the group is tested and
// moved. UpdateBlockMarks takes it back.
void CLayoutModel::SyncColorBarGroup(int /*kind*/) {
    if (m_pSelGroup == nullptr || m_pSelGroup->m_nGroup <= 0) {
        return;
    }
    const int g = m_pSelGroup->m_nGroup;
    for (const auto& b : m_pBlocks) {
        if (b->m_nGroup == g && !b->IsAttachment() && b->m_pColorBar != nullptr) {
            b->m_pColorBar->m_nGroup = g;
        }
    }
}

// Does the same for marks, one kind per call, so both kinds need a call of their own.
void CLayoutModel::SyncMarkTextGroup(int kind) {
    if (m_pSelGroup == nullptr || m_pSelGroup->m_nGroup <= 0) {
        return;
    }
    const int g = m_pSelGroup->m_nGroup;
    for (const auto& b : m_pBlocks) {
        PrintBlock* m = kind == 1 ? b->m_pHeadMark : b->m_pFootMark;
        if (b->m_nGroup == g && !b->IsAttachment() && m != nullptr) {
            m->m_nGroup = g;
        }
    }
}

// Ends the loan: attachments carrying the selected group's number go back to 0, while the owners
// keep theirs.
void CLayoutModel::UpdateBlockMarks() {
    if (m_pSelGroup == nullptr) {
        return;
    }
    const int g = m_pSelGroup->m_nGroup;
    for (const auto& b : m_pBlocks) {
        if (b->IsAttachment() && b->m_nGroup == g) {
            b->m_nGroup = 0;
        }
    }
}

// ---- Placing ------------------------------------------------------------------------------------

void CLayoutModel::PlaceBlockMarks(PrintBlock& b) {
    PlaceBlockMarks(b, ByOperation());
}

void CLayoutModel::PlaceBlockMarks(PrintBlock& b, const AttachTarget& target) {
    if (b.m_pColorBar != nullptr) {
        // Without marks the extent is the block's own rectangle: the same
        // rules fit the bar beside it.
        PlaceColorBarAndMarks(b, target);
    } else {
        PlaceMarks(b, target);
    }
}

void CLayoutModel::PlaceMarkText(PrintBlock& b, int kind) {
    PlaceMarkText(b, kind, m_pBlocks);
}

// Puts a mark at its place without moving the owner. For a repeat set it lines up with the whole
// group. A head without room above is held at 0: with the owner at 0.5, a distance of 0.3 and a
// height of 0.5, it would stand at -0.3.
void CLayoutModel::PlaceMarkText(PrintBlock& b, int kind, const BlockList& among) {
    PrintBlock* m = kind == 1 ? b.m_pHeadMark : b.m_pFootMark;
    if (m == nullptr) {
        return;
    }
    double x0 = b.m_dX, x1 = b.m_dX + b.m_dWidth, y0 = b.m_dY, y1 = b.m_dY + b.m_dHeight;
    if (b.m_bRepeat != 0) {
        GetGroupExtentIn(among, b, x0, x1, y0, y1);
    }
    m->m_dX = x0;
    if (kind == 1) {
        m->m_dY = y0 - m_markSettings.m_dMarkDistance - m->m_dHeight;
        if (m->m_dY < 0.00001) {
            m->m_dY = 0;
        }
    } else {
        m->m_dY = y1 + m_markSettings.m_dMarkDistance;
    }
    SetBlockPixels(*m);
}

// Places head and foot and, unlike PlaceMarkText, makes room when the head would stand above the
// layout. The head comes first because it may push the block down, and the foot is then measured
// from the block's new place.
void CLayoutModel::PlaceMarks(PrintBlock& b, const AttachTarget& target) {
    const double d = m_markSettings.m_dMarkDistance;
    if (PrintBlock* h = b.m_pHeadMark) {
        double x0 = b.m_dX, x1 = 0, y0 = b.m_dY, y1 = 0;
        if (b.m_bRepeat != 0) {
            GetGroupExtentIn(target.list, b, x0, x1, y0, y1);
        }
        h->m_dX = x0;
        h->m_dY = y0 - d - h->m_dHeight;
        // An overshoot this small comes from the rounding of saved positions, so the head is set
        // to 0 and the block stays.
        if (h->m_dY < 0 && target.aroundRead && -h->m_dY <= kSavedRounding) {
            h->m_dY = 0;
        } else if (h->m_dY < 0 && target.aroundRead && b.m_bRepeat != 0 && b.m_nGroup > 0) {
            // A set read from elsewhere without room for its head: the set
            // makes room, as the set of an operation does.
            const double overflow = -h->m_dY;
            h->m_dY = 0;
            double bottom = 0;
            for (const auto& p : target.list) {
                // Members are found by their group number in the target list and shifted by the
                // same amount, which keeps their places relative to each other. The lowest edge
                // reached tells how far the layout has to grow.
                if (p->m_nGroup == b.m_nGroup) {
                    p->m_dY += overflow;
                    SetBlockPixels(*p);
                    bottom = std::max(bottom, p->m_dY + p->m_dHeight);
                }
            }
            GrowLayoutTo(bottom);
        } else if (h->m_dY < 0) {
            const double overflow = -h->m_dY;
            h->m_dY = 0;
            auto moveGroup = [&] {
                MoveGroup(0, overflow, false);
                double l = 0, r = 0, t = 0, bottom = 0;
                GetBlockBound(*m_pSelGroup, l, r, t, bottom, false);
                GrowLayoutTo(bottom);
            };
            if (b.m_bRepeat == 0 || (m_pSelGroup == nullptr && b.m_nGroup < 1) ||
                target.aroundRead) {
                // A single block goes directly below its head: with a distance of 0.3 and a head
                // 0.5 high, it starts at 0.8.
                b.m_dY = d + h->m_dHeight;
                GrowLayoutTo(b.m_dY + b.m_dHeight);
            } else if (m_pSelGroup != nullptr) {
                moveGroup();
            } else {
                // MoveGroup and the bound below work on m_pSelGroup, so the block is made the
                // selected group for the call. The pointer was null in this branch and is set back
                // to null.
                m_pSelGroup = &b;
                moveGroup();
                m_pSelGroup = nullptr;
            }
        }
    }
    if (PrintBlock* f = b.m_pFootMark) {
        PlaceMarkText(b, 2, target.list);
        GrowLayoutTo(f->m_dY + f->m_dHeight);
    }
    if (!target.aroundRead) {
        ResolveMarksOverlap(b);
    }
    for (PrintBlock* p : {&b, b.m_pHeadMark, b.m_pFootMark}) {
        if (p != nullptr) {
            SetBlockPixels(*p);
        }
    }
}

// Puts the bar beside its owner and does nothing else: no block is moved, no layout grown and no
// overlap resolved. Sides 0 and 1 are measured from the extent with marks, sides 2 and 3 from the
// block alone.
void CLayoutModel::PlaceColorBar(PrintBlock& b) {
    PrintBlock* bar = b.m_pColorBar;
    if (bar == nullptr) {
        return;
    }
    double l = 0, r = 0, t = 0, bottom = 0;
    GetBlockMarksExtent(b, l, r, t, bottom, false);
    const double d = b.m_dBarDistance;
    switch (b.m_nBarSide) {
        case 0:
            bar->m_dX = l;
            bar->m_dY = t - d - bar->m_dHeight;
            break;
        case 1:
            bar->m_dX = l;
            bar->m_dY = bottom + d;
            break;
        case 2:
            bar->m_dX = b.m_dX - d - bar->m_dWidth;
            bar->m_dY = b.m_dY;
            break;
        default:
            bar->m_dX = b.m_dX + b.m_dWidth + d;
            // On the right the bar lines up with the block's lower edge, on the left with its
            // upper one.
            bar->m_dY = b.m_dY + b.m_dHeight - bar->m_dHeight;
            break;
    }
    SetBlockPixels(*bar);
}

// Places marks and bar together and moves the owner where the bar lacks room. Marks are set first
// because the bar stands outside their extent. If a bar at the side cannot fit the printable width
// together with the block, it is deleted.
void CLayoutModel::PlaceColorBarAndMarks(PrintBlock& b, const AttachTarget& target) {
    PrintBlock* bar = b.m_pColorBar;
    const double dm = m_markSettings.m_dMarkDistance;
    // Around a block read from a job saved here, whose attached blocks read
    // back within rounding of their places, the block stays.
    const bool read = target.aroundRead;
    auto moveOwnerAndMarks = [&](double dx, double dy) {
        if (read && std::fabs(dx) <= kSavedRounding && std::fabs(dy) <= kSavedRounding) {
            return;
        }
        // The bar is left out on purpose: the callers have already corrected its place, and moving
        // it as well would bring back the overshoot.
        for (PrintBlock* p : {&b, b.m_pHeadMark, b.m_pFootMark}) {
            if (p != nullptr) {
                p->m_dX += dx;
                p->m_dY += dy;
            }
        }
    };
    if (PrintBlock* h = b.m_pHeadMark) {
        h->m_dX = b.m_dX;
        h->m_dY = b.m_dY - dm - h->m_dHeight;
        if (h->m_dY < 0) {
            const bool withinRounding = read && -h->m_dY <= kSavedRounding;
            h->m_dY = 0;
            if (!withinRounding) {
                b.m_dY = dm + h->m_dHeight;
                GrowLayoutTo(b.m_dY + b.m_dHeight);
            }
        }
    }
    if (PrintBlock* f = b.m_pFootMark) {
        f->m_dX = b.m_dX;
        f->m_dY = b.m_dY + b.m_dHeight + dm;
        GrowLayoutTo(f->m_dY + f->m_dHeight);
    }
    double l = 0, r = 0, t = 0, bottom = 0;
    GetBlockMarksExtent(b, l, r, t, bottom, false);
    const double W = m_media.m_dMediaWidth;
    const double L = m_media.m_dMediaLeftMargin;
    const double R = m_media.m_dMediaRightMargin;
    const double d = b.m_dBarDistance;
    auto shiftDownIfAbove = [&] {
        if (bar->m_dY < 0) {
            // A bar that would start at -0.4 is set to 0 and the block with its marks goes down by
            // 0.4, which keeps the distance between them.
            const double shift = -bar->m_dY;
            bar->m_dY = 0;
            moveOwnerAndMarks(0, shift);
            GrowLayoutTo(bottom + shift);
        }
    };
    switch (b.m_nBarSide) {
        case 0:
            bar->m_dX = l;
            bar->m_dY = t - d - bar->m_dHeight;
            shiftDownIfAbove();
            break;
        case 1:
            bar->m_dX = l;
            bar->m_dY = bottom + d;
            GrowLayoutTo(bar->m_dY + bar->m_dHeight);
            break;
        case 2:
            bar->m_dX = l - d - bar->m_dWidth;
            if (bar->m_dX < L) {
                // With a left margin of 1, the block at 2, a distance of 0.5 and a bar 2 wide, the
                // bar would start at -0.5. It is set to 1 and the block is pushed by 1.5 to 3.5,
                // exactly bar and distance away from the margin.
                const double push = L - bar->m_dX;
                bar->m_dX = L;
                if (W - R < b.m_dWidth + L + bar->m_dWidth + d) {
                    // The return must follow at once: the bar has left the list, and the local
                    // pointer to it may no longer be used.
                    DeleteColorBar(b, target.list);
                    return;
                }
                moveOwnerAndMarks(push, 0);
            }
            bar->m_dY = b.m_dY;
            break;
        default:
            if (W - R < L + b.m_dWidth + bar->m_dWidth + d) {
                DeleteColorBar(b, target.list);
                return;
            }
            bar->m_dX = r + d;
            if (bar->m_dX + bar->m_dWidth > W - R) {
                // With the printable edge at 59, the block ending at 57, a distance of 0.5 and a
                // bar 2 wide, the bar would end at 59.5. Bar and block both move left by 0.5, so
                // the distance between them holds.
                const double excess = bar->m_dX + bar->m_dWidth - (W - R);
                bar->m_dX -= excess;
                moveOwnerAndMarks(-excess, 0);
            }
            bar->m_dY = bottom - bar->m_dHeight;
            // Lined up at the bottom, a bar taller than the block and its marks can reach above
            // the layout, so this side needs the same correction as side 0.
            shiftDownIfAbove();
            break;
    }
    GrowLayoutTo(std::max(b.m_dY + b.m_dHeight, bar->m_dY + bar->m_dHeight));
    if (!read) {
        ResolveMarksOverlap(b);
    }
    // Pixel positions are set last, because the steps above change centimetres alone for the block
    // and its marks.
    for (PrintBlock* p : {&b, b.m_pColorBar, b.m_pHeadMark, b.m_pFootMark}) {
        if (p != nullptr) {
            SetBlockPixels(*p);
        }
    }
}

// Moves the block with its attachments to a free place if they overlap others. The selection is
// put aside and the block made the selected group, since MoveGroupToFreePlace works on that; both
// selection pointers are restored afterwards.
void CLayoutModel::ResolveMarksOverlap(PrintBlock& b) {
    if (b.m_pColorBar == nullptr && b.m_pHeadMark == nullptr && b.m_pFootMark == nullptr) {
        return;  // nothing hangs on the block: it stays where its operation put it
    }
    // The block and what hangs on it are one group for a moment, so the
    // overlap test and the free place treat them as one footprint.
    PrintBlock* const savedSel = m_pSel;
    PrintBlock* const savedGroup = m_pSelGroup;
    const int savedNumber = b.m_nGroup;
    m_pSel = nullptr;
    const bool lent = b.m_nGroup <= 0;
    if (lent) {
        // The temporary number lies above the group count, to keep it apart from the groups in
        // use. A block already in a group keeps its number, and the whole group is then tested and
        // moved.
        const int temp = m_nGroupCount + 12;
        for (PrintBlock* p : {&b, b.m_pColorBar, b.m_pHeadMark, b.m_pFootMark}) {
            if (p != nullptr) {
                p->m_nGroup = temp;
            }
        }
    }
    m_pSelGroup = &b;
    const bool moved = MoveGroupToFreePlace();
    m_pSel = savedSel;
    m_pSelGroup = savedGroup;
    // The owner gets back the number it came with, the attachments get 0, the value they have
    // outside such a test.
    b.m_nGroup = savedNumber;
    for (PrintBlock* p : {b.m_pColorBar, b.m_pHeadMark, b.m_pFootMark}) {
        if (p != nullptr) {
            p->m_nGroup = 0;
        }
    }
    if (moved) {
        for (PrintBlock* p : {&b, b.m_pColorBar, b.m_pHeadMark, b.m_pFootMark}) {
            if (p != nullptr) {
                SetBlockPixels(*p);
            }
        }
        m_host->ScrollToBlock(-1, -1);
    }
}

// ---- Refreshing ---------------------------------------------------------------------------------

void CLayoutModel::ReloadMarkImage(PrintBlock& owner) {
    for (int kind = 1; kind <= 2; ++kind) {
        PrintBlock* m = kind == 1 ? owner.m_pHeadMark : owner.m_pFootMark;
        if (m == nullptr || !m->m_pszFile) {
            continue;
        }
        // Released before the drawing below writes the same file again.
        m->m_pFile.reset();
        const std::string path = *m->m_pszFile;
        if (!RenderMarkBlockImage(owner, path, kind, *m, m_pBlocks)) {
            continue;
        }
        m->m_rcCrop.left = 0;
        try {
            m->m_pFile = Loader().Open(path);
        } catch (...) {
            ReportLoadFailure(std::current_exception(), path);
        }
        // The newly drawn image is not mirrored, so the flag is cleared to say so before
        // MatchOwnerMirror brings the mark in line with its owner.
        m->m_bMirror = 0;
        MatchOwnerMirror(owner, *m);
        SetBlockPixels(*m);
    }
}

// Brings the marks and bar up to date after a change to the owner, which itself stays in place.
// Marks are redrawn, since their text and wrap width can depend on the owner; a card bar is
// redrawn as well, while another bar is just placed again.
void CLayoutModel::RefreshAttachedBlocks(PrintBlock& b) {
    if (b.m_bMarks != 0) {
        ReloadMarkImage(b);
        PlaceMarkText(b, 1);
        PlaceMarkText(b, 2);
    }
    PrintBlock* bar = b.m_pColorBar;
    if (bar == nullptr) {
        return;
    }
    if (HasFileExt(bar, "xjs") && bar->m_pszFile) {
        bar->m_pFile.reset();
        const std::string path = *bar->m_pszFile;
        if (RenderColorCardBar(b, path, *bar)) {
            bar->m_rcCrop.left = 0;
            try {
                bar->m_pFile = Loader().Open(path);
            } catch (...) {
                ReportLoadFailure(std::current_exception(), path);
            }
            bar->m_bMirror = 0;
            MatchOwnerMirror(b, *bar);
        }
    }
    PlaceColorBar(b);
}

// Redraws one mark if its fields have gone out of date and returns 1 if it did. Nothing is touched
// while the printer is busy, as the mark's file would be written over.
int CLayoutModel::RefreshMarkBlock(PrintBlock& mark) {
    if (mark.m_bIsMark == 0 || Services().printerBusy()) {
        return 0;
    }
    for (const auto& o : m_pBlocks) {
        // A mark holds no pointer to its owner, so the owner is found by looking for the block
        // that points at the mark; which pointer matches also tells head from foot.
        const int kind = o->m_pHeadMark == &mark ? 1 : o->m_pFootMark == &mark ? 2 : 0;
        if (kind == 0) {
            continue;
        }
        const int fields = kind == 1 ? m_markSettings.m_nHeadFields : m_markSettings.m_nFootFields;
        // Without fields in the template the text cannot change with time or printer, so no redraw
        // is needed. Otherwise the stamps kept in the mark are compared with the present values.
        if (fields <= 0 || !IsMarkStale(mark, fields, Services().fields) || !mark.m_pszFile) {
            return 0;
        }
        const std::string path = *mark.m_pszFile;
        mark.m_pFile.reset();
        if (!RenderMarkBlockImage(*o, path, kind, mark, m_pBlocks)) {
            return 0;
        }
        mark.m_rcCrop.left = 0;
        try {
            mark.m_pFile = Loader().Open(path);
        } catch (...) {
            ReportLoadFailure(std::current_exception(), path);
        }
        mark.m_bMirror = 0;
        MatchOwnerMirror(*o, mark);
        SetBlockPixels(mark);
        return 1;
    }
    return 0;
}

// ---- The command --------------------------------------------------------------------------------

std::optional<bool> CLayoutModel::PrintMarksState() const {
    if (m_pSel != nullptr) {
        return m_pSel->m_bMarks != 0;
    }
    if (m_pSelGroup != nullptr) {
        const PrintBlock* anchor = GetRepeatSetAnchor(m_pSelGroup);
        // For a selected group the answer comes from the anchor of its repeat set. Any other
        // group, or no selection, gives no state at all, which differs from marks being off.
        if (anchor != nullptr && anchor->m_bRepeat != 0) {
            return anchor->m_bMarks != 0;
        }
    }
    return std::nullopt;
}

// Switches marks on or off for the selected block, or for the selected group through its block.
// The undo step is opened before the flag changes, so flag, marks and the moves they cause are
// taken back together.
void CLayoutModel::OnPrintMarks() {
    PrintBlock* t = m_pSel != nullptr ? m_pSel : m_pSelGroup;
    if (t == nullptr) {
        return;
    }
    m_bModified = 1;
    m_undo.BeginStep(kUndoPrintMarks);
    t->m_bMarks = t->m_bMarks != 0 ? 0 : 1;
    if (t->m_bMarks != 0) {
        RebuildMarkText(*t);
    } else if (t->m_pHeadMark != nullptr || t->m_pFootMark != nullptr) {
        DeleteMarkText(*t);
        // A bar beyond the marks closes up to its block, where the redo of
        // this step and the job read again place it.
        PlaceColorBar(*t);
    }
    m_undo.EndStep();
    m_host->Invalidate();
}

// ---- Moving a group clear of others -----------------------------------------------------

bool CLayoutModel::MoveGroupToFreePlace() {
    if (m_pSelGroup == nullptr) {
        return false;
    }
    // The attached blocks carry the group's number for the test and the
    // move, so the free place fits them too and they arrive beside their
    // owners.
    SyncColorBarGroup(1);
    SyncMarkTextGroup(1);
    SyncMarkTextGroup(2);
    // The test must come after the three calls above and before UpdateBlockMarks, since the
    // attachments count as part of the group only while they carry its number.
    const bool overlap = CheckBlockOverlap(*m_pSelGroup) != 0;
    if (overlap) {
        double l = 0, r = 0, t = 0, b = 0;
        GetBlockBound(*m_pSelGroup, l, r, t, b, false);
        // The search starts from the group's present corner, and AutoPlaceBlock changes x and y to
        // the place found. MoveGroup takes a distance, hence the old corner is subtracted.
        double x = l;
        double y = t;
        AutoPlaceBlock(x, y, *m_pSelGroup, nullptr);
        MoveGroup(x - l, y - t, true);
    }
    // Runs whether or not the group was moved, so the borrowed numbers do not stay on the
    // attachments.
    UpdateBlockMarks();
    return overlap;
}
