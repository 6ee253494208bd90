/*
 * Works out the values that the layout dialogs and the position bar show, and turns what the user
 * typed back into changes of the layout. The layout keeps centimetres; values pass through
 * CmToUnit on the way out and UnitToCm on the way in, both steered by the low four bits of a unit
 * setting. The start functions read the current block or group, the checks then limit a typed
 * size, and the changes themselves go through the model's Placement object. Other functions build
 * the texts of the information dialogs, keep the align distances in the profile and list the
 * import filters.
 */
#include "layout/LayoutDialogRules.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/tiles/TiledImage.h"
#include "imageio/formats/ImageFormat.h"
#include "layout/LayoutModel.h"
#include "layout/PrintBlock.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace LayoutDialogRules {

namespace {

// The selection's rectangle (cm): the group's bounding box without margins,
// else the block's own. False with nothing selected.
bool SelectionRect(const CLayoutModel& model, double& x, double& y, double& w, double& h) {
    if (model.m_pSel != nullptr) {
        const PrintBlock& b = *model.m_pSel;
        x = b.m_dX;
        y = b.m_dY;
        w = b.m_dWidth;
        h = b.m_dHeight;
        return true;
    }
    if (model.m_pSelGroup != nullptr) {
        double l = 0, r = 0, t = 0, bt = 0;
        model.Placement().GetBlockBound(*model.m_pSelGroup, l, r, t, bt, false);
        x = l;
        y = t;
        w = r - l;
        h = bt - t;
        return true;
    }
    return false;
}

// The size the Output Size dialog and the bar scale from: a group's bounding
// box, else the block's whole size before tiling.
bool ReferenceSize(const CLayoutModel& model, double& w, double& h) {
    // The group is tried before the block. On false the outputs are left untouched, so callers set
    // them to zero first.
    if (model.m_pSelGroup != nullptr) {
        double l = 0, r = 0, t = 0, bt = 0;
        model.Placement().GetBlockBound(*model.m_pSelGroup, l, r, t, bt, false);
        w = r - l;
        h = bt - t;
        return true;
    }
    if (model.m_pSel != nullptr) {
        w = model.m_pSel->m_dFullWidth;
        h = model.m_pSel->m_dFullHeight;
        return true;
    }
    return false;
}

// The format must take exactly two doubles. A result longer than 127 characters is cut off.
std::string Format(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

// Only the low four bits hold the unit: 1 is millimetres, 3 is inches, and any other value counts
// as 2, centimetres. So 0x13 gives 3 and 0 gives 2.
int ShownUnit(int unitSetting) {
    const int u = unitSetting & 0xF;
    return u == 1 || u == 3 ? u : 2;
}

// 2.54 cm comes out as 25.4 under setting 1, as 1 under setting 3 and unchanged under any other.
double CmToUnit(double cm, int unitSetting) {
    switch (ShownUnit(unitSetting)) {
        case 1:
            return cm * 10;
        case 3:
            return cm / 2.54;
        default:
            return cm;
    }
}

// Exact counterpart of CmToUnit; a new unit has to be added to both, or values would change on the
// way through a dialog.
double UnitToCm(double value, int unitSetting) {
    switch (ShownUnit(unitSetting)) {
        case 1:
            return value / 10;
        case 3:
            return value * 2.54;
        default:
            return value;
    }
}

// Two decimals for values of zero or more: 1.236 becomes 123.6, then 124.1 with the half added, is
// cut to 124 and gives 1.24.
double RoundShown(double value) {
    return std::trunc(value * 100 + 0.5) / 100;
}

int UnitNameId(int unitSetting) {
    const int u = ShownUnit(unitSetting);
    return u == 1 ? 61465 : u == 3 ? 61467 : 61466;
}

// The combo box counts from 0, in the order millimetres, centimetres, inches. Code that goes back
// from the index to a unit setting adds 1, so the order of the box must not change.
int UnitComboIndex(int unitSetting) {
    return ShownUnit(unitSetting) - 1;
}

// Goes by way of centimetres: 5.08 from index 1 to index 2 stays 5.08 cm and then becomes 2
// inches.
double ConvertComboUnit(double value, int fromIndex, int toIndex) {
    // Through the setting's own conversions: index + 1 is the unit setting.
    return CmToUnit(UnitToCm(value, fromIndex + 1), toIndex + 1);
}

std::optional<DialogValuePair> PositionDialogStart(const CLayoutModel& model, int unitSetting) {
    double x = 0, y = 0, w = 0, h = 0;
    // With neither a block nor a group selected there is nothing to show, and the caller gets no
    // values instead of zeros.
    if (!SelectionRect(model, x, y, w, h)) {
        return std::nullopt;
    }
    DialogValuePair v;
    v.first = RoundShown(CmToUnit(x, unitSetting));
    v.second = RoundShown(CmToUnit(y, unitSetting));
    v.unitIndex = UnitComboIndex(unitSetting);
    return v;
}

std::optional<OutputSizeState> OutputSizeStart(const CLayoutModel& model, int unitSetting) {
    double w = 0, h = 0;
    if (!ReferenceSize(model, w, h)) {
        return std::nullopt;
    }
    OutputSizeState s;
    // The unrounded size is kept beside the shown one, so that proportional changes work from the
    // true ratio and not from two rounded numbers.
    s.initialWidth = CmToUnit(w, unitSetting);
    s.initialHeight = CmToUnit(h, unitSetting);
    s.width = RoundShown(s.initialWidth);
    s.height = RoundShown(s.initialHeight);
    s.unitIndex = UnitComboIndex(unitSetting);
    return s;
}

// Scales the other side by the same factor: from 20 x 30, typing 10 for the width gives 15. A
// typed value that is not finite, or a starting side of zero, gives no answer, which also avoids
// the division by zero. Zero and negative input passes through, so callers check the result for
// being positive.
std::optional<double> Proportional(double typed, double initialThis, double initialOther) {
    if (!std::isfinite(typed) || initialThis == 0 || !std::isfinite(initialThis)) {
        return std::nullopt;
    }
    return initialOther * typed / initialThis;
}

// Passes the printable width and the group's present width to ClampGroupMoveX. The limit is in
// centimetres, so OutputSizeOk converts it before comparing while ApplyPositionBar uses it
// directly.
double GroupWidthLimit(CLayoutModel& model) {
    double w = 0, h = 0;
    ReferenceSize(model, w, h);
    return model.Placement().ClampGroupMoveX(model.Placement().PrintableWidth(), w);
}

// The finite test is what stops infinity, which would pass the comparison with zero.
bool IsUsableSize(double width, double height) {
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

bool OutputSizeOk(CLayoutModel& model, OutputSizeState& state) {
    if (!IsUsableSize(state.width, state.height)) {
        return false;
    }
    if (model.m_pSelGroup != nullptr) {
        // The typed size is in the unit now chosen in the dialog, so the limit is brought to that
        // unit first. Single blocks are not limited here.
        const double limit = CmToUnit(GroupWidthLimit(model), state.unitIndex + 1);
        if (state.width > limit) {
            state.width = limit;
            // With the sides tied together the height follows the reduced width: from 40 x 20, a
            // limit of 30 gives a height of 15. Only the ratio of the starting sides counts, so
            // their unit does not matter. Without the tie the typed height stays.
            if (state.constrain) {
                const std::optional<double> h =
                    Proportional(limit, state.initialWidth, state.initialHeight);
                // Written as a negated comparison so that a height that is not a number fails as
                // well.
                if (!h || !(*h > 0)) {
                    return false;
                }
                state.height = *h;
            }
        }
    }
    return true;
}

BarResult ApplyPositionBar(CLayoutModel& model, int unitSetting, BarField focus,
                           const BarValues& typed) {
    const bool group = model.m_pSelGroup != nullptr;
    if (!group && model.m_pSel == nullptr) {
        return BarResult::Nothing;
    }
    // Both coordinates are sent whichever field has the focus, so the other field must hold its
    // current value. A move that Placement turns down is reported as Nothing, while a size it
    // turns down is Refused.
    if (focus == BarField::X || focus == BarField::Y) {
        const double x = UnitToCm(typed.x, unitSetting);
        const double y = UnitToCm(typed.y, unitSetting);
        const bool moved = group ? model.Placement().SetGroupPosition(x, y)
                                 : model.Placement().SetBlockPosition(x, y);
        return moved ? BarResult::Applied : BarResult::Nothing;
    }
    if (focus != BarField::Width && focus != BarField::Height) {
        return BarResult::Nothing;
    }
    double w0 = 0, h0 = 0;
    ReferenceSize(model, w0, h0);
    double width = UnitToCm(typed.width, unitSetting);
    double height = UnitToCm(typed.height, unitSetting);
    // The field with the focus leads, and the other one is replaced by a value computed from the
    // reference size. From 20 x 10, typing 30 as the width gives a height of 15, whatever the
    // height field held.
    const std::optional<double> other =
        focus == BarField::Width ? Proportional(width, w0, h0) : Proportional(height, h0, w0);
    if (!other) {
        return BarResult::Refused;
    }
    (focus == BarField::Width ? height : width) = *other;
    // Catches zero and negative input, which Proportional lets through. It also makes the division
    // by w0 below possible: a starting width of zero has been refused by now, either by
    // Proportional or because the width came out as zero.
    if (!IsUsableSize(width, height)) {
        return BarResult::Refused;
    }
    if (group) {
        // A group that is too wide is narrowed to the limit and its height recomputed, so it keeps
        // its proportions.
        const double limit = GroupWidthLimit(model);
        if (width > limit) {
            width = limit;
            height = limit * h0 / w0;
        }
        return model.Placement().SetGroupSize(width, height) ? BarResult::Applied
                                                             : BarResult::Refused;
    }
    return model.Placement().SetBlockSize(width, height) ? BarResult::Applied : BarResult::Refused;
}

int ImageMetricChoice(int unitValue) {
    // The low nibble read as a signed four-bit number.
    int s = unitValue & 0xF;
    // Values 8 to 15 become -8 to -1 and, like 0, lead to choice 1. Positive ones give one less
    // than themselves, so 3 gives choice 2.
    if (s >= 8) {
        s -= 16;
    }
    return s <= 0 ? 1 : s - 1;
}

// Replaces the low four bits and keeps the rest: 0x21 with choice 2 becomes 0x23. Adding 1 undoes
// the subtraction in ImageMetricChoice.
int StoreImageMetric(int unitValue, int choice) {
    return (unitValue & ~0xF) | ((choice + 1) & 0xF);
}

// The numbers are converted here, but the unit name is taken as given, so the caller must pass the
// name that belongs to the same setting. A block without a file name leaves the path at its
// initial value.
BlockInfoTexts BlockInformation(const PrintBlock& block, int unitSetting,
                                const std::string& unitName) {
    BlockInfoTexts t;
    if (block.m_pszFile != nullptr) {
        t.path = *block.m_pszFile;
    }
    t.position = Format("x0:%.2f   y0:%.2f ", CmToUnit(block.m_dX, unitSetting),
                        CmToUnit(block.m_dY, unitSetting)) +
                 unitName;
    t.size = Format("%.2f x %.2f ", CmToUnit(block.m_dWidth, unitSetting),
                    CmToUnit(block.m_dHeight, unitSetting)) +
             unitName;
    return t;
}

// Copies out all that ImageInformation needs, so the texts can be built later without the image.
ImageInfoValues ImageInfoOf(const CTiledImage& image) {
    // The layer's file is its folder, its name and the extension of the type
    // it was read as; its separation record and mask lists come with it from
    // the file.
    ImageInfoValues v;
    v.fileName = image.m_pszName;
    v.fileType = image.m_nLoadStatus;
    v.separation = image.m_colorRanges.m_nRangeKind;
    v.colors = image.m_colorRanges.m_nRangeCount;
    // Entries in either of the two lists are enough to count as masked.
    v.masked = !image.m_colorRecords1.empty() || !image.m_colorRecords2.empty();
    v.dpi = image.m_nDpi;
    v.width = image.m_nWidth;
    v.height = image.m_nHeight;
    v.bits = image.m_nBits;
    // The layer repeats by its edge mode only while repeating is switched on.
    v.repeatMode = image.m_bEdgeEnable != 0 ? image.m_nEdgeMode : 0;
    v.shiftNum = image.m_nShiftNum;
    v.shiftDen = image.m_nShiftDen;
    return v;
}

ImageInfoTexts ImageInformation(const ImageInfoValues& v) {
    constexpr int kFileName = 118;
    constexpr int kNotSeparated = 53;
    constexpr int kSeparated = 54;
    constexpr int kResolution = 119;
    constexpr int kSize = 120;
    constexpr int kMemory = 121;
    constexpr int kRepeatMode = 122;
    constexpr int kMasking = 123;
    constexpr int kNoMasking = 124;
    constexpr int kBitCount = 125;
    constexpr int kFirstRepeatName = 57371;
    constexpr int kBit = 57395;
    constexpr int kBits = 57396;
    const auto text = [](int id) { return LoadString(id); };
    ImageInfoTexts t;
    // A group file is a layout's own, not a picture format.
    constexpr int kGroupFileType = 7;
    // Stays empty when the registry does not know the type, and the name is then shown without an
    // extension.
    std::string extension;
    if (v.fileType == kGroupFileType) {
        extension = ".grp";
    } else if (const auto format = orv::ImageFormatRegistry::Default().Find(v.fileType)) {
        extension = format->layerExtension;
    }
    t.fileName = orv::FormatC(text(kFileName).c_str(), v.fileName.c_str()) + extension;
    // Kinds 1 and 2 count as separated and show the number of colours; every other kind shows the
    // plain text.
    t.separation = v.separation == 1 || v.separation == 2
                       ? orv::FormatC(text(kSeparated).c_str(), v.colors)
                       : text(kNotSeparated);
    t.resolution = orv::FormatC(text(kResolution).c_str(), v.dpi);
    // A resolution of zero or less is replaced by 1 to keep the divisions below defined. At 300
    // dpi, 3000 pixels come out as 254 mm and 10 inches.
    const double dpi = v.dpi > 0 ? v.dpi : 1;
    t.size = orv::FormatC(text(kSize).c_str(), v.width, v.height, v.width / dpi * 25.4,
                          v.height / dpi * 25.4, v.width / dpi, v.height / dpi);
    // The cast comes first so that the whole product is formed in 64 bits; 20000 x 20000 pixels at
    // 32 bits would not fit in 32. The size is then rounded up to whole kilobytes: 1000 x 1000 at
    // 32 bits is 4000000 bytes, shown as 3907.
    const std::int64_t bytes = static_cast<std::int64_t>(v.height) * v.bits * v.width / 8;
    t.memory = orv::FormatC(text(kMemory).c_str(), static_cast<int>((bytes + 1023) / 1024));
    t.repeatMode = text(kRepeatMode);
    // The names of modes 0 to 20 lie in sequence from string 57371 on. A mode outside that range
    // shows the label alone.
    if (v.repeatMode >= 0 && v.repeatMode <= 20) {
        t.repeatMode += text(kFirstRepeatName + v.repeatMode);
    }
    // The shift fraction is added for modes 1 and 2 alone.
    if (v.repeatMode == 1 || v.repeatMode == 2) {
        t.repeatMode += orv::FormatC("(%d/%d)", v.shiftNum, v.shiftDen);
    }
    t.masking = text(v.masked ? kMasking : kNoMasking);
    t.bitCount = orv::FormatC(text(kBitCount).c_str(), v.bits) + text(v.bits == 1 ? kBit : kBits);
    return t;
}

// The values fill the record by position, so left, right, top, bottom must stay in the order of
// its members. MarginsToCm relies on the same order.
ImageMarginValues MarginsToUnit(const ImageMarginValues& cm, int unitSetting) {
    return {CmToUnit(cm.left, unitSetting), CmToUnit(cm.right, unitSetting),
            CmToUnit(cm.top, unitSetting), CmToUnit(cm.bottom, unitSetting)};
}

ImageMarginValues MarginsToCm(const ImageMarginValues& shown, int unitSetting) {
    return {UnitToCm(shown.left, unitSetting), UnitToCm(shown.right, unitSetting),
            UnitToCm(shown.top, unitSetting), UnitToCm(shown.bottom, unitSetting)};
}

bool DuplicateTileOffered(const PrintBlock& block) {
    return block.m_pTileHead != nullptr;
}

// Distances are in millimetres. A missing key, a text that does not parse and a value that is not
// finite all end up as 1.0, so the dialog has a number to start from.
AlignDistances ReadAlignDistances(const CProfile& profile) {
    const auto read = [&profile](const char* key) {
        const std::optional<double> v =
            orv::ParseDouble(profile.GetProfileString("ImagesAlign", key, "1.0"));
        return v && std::isfinite(*v) ? *v : 1.0;
    };
    return {read("HorDis"), read("VerDis")};
}

// Writes the key of one direction and leaves the other as it is. The text carries six decimals, so
// 2.5 is stored as 2.500000.
void WriteAlignDistance(CProfile& profile, bool horizontal, double mm) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", mm);
    profile.WriteProfileString("ImagesAlign", horizontal ? "HorDis" : "VerDis", text);
}

// Finds how much free width there is for each gap between the selected blocks. With no model or an
// empty multiple selection, the offer keeps its default values.
AlignOffer AlignDialogOffer(const CLayoutModel* model) {
    AlignOffer offer;
    if (model == nullptr || model->m_multiSel.empty()) {
        return offer;
    }
    offer.active = true;
    double sum = 0;
    for (const PrintBlock* e : model->m_multiSel) {
        // An entry in a group stands for the whole group, so the width of the group's bound with
        // margins is added. A single block adds its bare width.
        if (e->m_nGroup > 0) {
            double l = 0, rt = 0, t = 0, b = 0;
            model->Placement().GetBlockBound(*e, l, rt, t, b, true);
            sum += rt - l;
        } else {
            sum += e->m_dWidth;
        }
    }
    const std::size_t n = model->m_multiSel.size();
    const auto& media = model->Media();
    const double room =
        media.m_dMediaWidth - media.m_dMediaRightMargin - sum - media.m_dMediaLeftMargin;
    // There is one gap fewer than there are entries. On a 60 cm medium with 1 cm margins, blocks
    // of 10, 12 and 15 cm leave 21 cm, or 10.5 for each of the two gaps. A single entry has no
    // gap: infinity avoids the division by zero and leaves the distance unlimited.
    offer.roomCm = n > 1 ? room / static_cast<double>(n - 1) : INFINITY;
    // Negative room means that the blocks together are already wider than the printable area, so
    // no horizontal spacing is offered.
    offer.horizontal = offer.roomCm >= 0;
    return offer;
}

std::optional<double> DistributeHorizontallyMm(CLayoutModel& model, double mm) {
    // NaN needs the finite test, since comparing it with zero is false and would let it through.
    if (model.m_multiSel.empty() || !std::isfinite(mm) || mm < 0) {
        return std::nullopt;
    }
    // Placement works in centimetres and returns the distance it used, which may differ from the
    // one asked for. Multiplying by 1000 and dividing by 100 turns it into millimetres with two
    // decimals: 0.5 cm gives 500 and then 5.00.
    const double used = model.Placement().DistributeHorizontally(mm / 10);
    // Halves away from zero, so a shortfall of 38 cm shows -380.00, not -379.99.
    return std::round(used * 1000) / 100;
}

std::optional<double> DistributeVerticallyMm(CLayoutModel& model, double mm) {
    if (model.m_multiSel.empty() || !std::isfinite(mm) || mm < 0) {
        return std::nullopt;
    }
    model.Placement().DistributeVertically(mm / 10);
    // Unlike the horizontal case, the requested distance is handed back unchanged.
    return mm;
}

std::vector<std::pair<std::string, std::string>> ImportFilters() {
    // PostScript, EPS and PDF pages and Photoshop documents are blocks of a
    // job as much as TIFF or JPEG pictures are; the colour combine takes
    // separations of the picture formats it reads, by any of their names.
    const orv::ImageFormatRegistry& formats = orv::ImageFormatRegistry::Default();
    // The colour combine list is asked for with its all-formats entry first, so front() holds one
    // pattern covering every format in that list. That pattern becomes a single extra filter of
    // the import dialog. Moving the all-formats entry elsewhere in this call would make front()
    // pick some other entry.
    const std::string combined =
        formats
            .DialogFilters(orv::FileDialogList::ColorCombine, {}, "Color Combine",
                           orv::ImageFormatRegistry::AllEntry::First)
            .front()
            .second;
    const std::vector<orv::DialogFilter> combine = {
        {orv::FileDialogList::LayoutImport, 5, -1, "Color Combine (*.tif;*.bmp;*.pcx)", combined}};
    return formats.DialogFilters(orv::FileDialogList::LayoutImport, combine, "All Type",
                                 orv::ImageFormatRegistry::AllEntry::First);
}

}  // namespace LayoutDialogRules
