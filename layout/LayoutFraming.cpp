// Crop set-up, image margins and the picture-box frame.
#include "layout/LayoutFraming.h"

#include <algorithm>
#include <cmath>

#include "core/ops/ColorTypes.h"
#include "core/ops/ImageToolkit.h"
#include "layout/LayoutModel.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace {

// Scaled preview sizes come out as doubles, while the window and selection fields are whole
// pixels, so this conversion is shared by both steps that fill them.
int RoundRatio(double v) {
    return RoundHalfAway(v);
}

// Adds half a step before cutting off the fraction, so a value of 0 or more goes to the nearest
// step, not down: 1.239 at scale 100 gives trunc(124.4) / 100 = 1.24.
double RoundDown(double v, double scale) {
    return std::trunc(v * scale + 0.5) / scale;
}

// A selected block whose footprint now overlaps goes to the free place.
void PlaceBlockIfOverlapping(CLayoutModel& model, PrintBlock& b) {
    if (b.m_pColorBar != nullptr || b.m_pHeadMark != nullptr || b.m_pFootMark != nullptr) {
        model.Marks().ResolveMarksOverlap(b);  // the block moves with what hangs on it
        return;
    }
    if (model.Placement().CheckBlockOverlap(b) == 0) {
        return;
    }
    // AutoPlaceBlock writes the free place into x and y. OffsetBlock takes a distance, hence the
    // subtraction of the block's present place.
    double x = 0, y = 0;
    model.Placement().AutoPlaceBlock(x, y, b, nullptr);
    model.Marks().OffsetBlock(b, x - b.m_dX, y - b.m_dY, false);
}

// A single selected block wins over a group. For a group the repeat set's anchor stands for it,
// and the group's own selected block steps in when there is no anchor. Null means nothing is
// selected.
const PrintBlock* CropTarget(const CLayoutModel& model) {
    if (model.m_pSel != nullptr) {
        return model.m_pSel;
    }
    if (model.m_pSelGroup == nullptr) {
        return nullptr;
    }
    const PrintBlock* anchor = model.RepeatCrop().GetRepeatSetAnchor(model.m_pSelGroup);
    return anchor != nullptr ? anchor : model.m_pSelGroup;
}

}  // namespace

bool ComputeCropWindowSetup(const CLayoutModel& model, int screenWidth, int screenHeight,
                            int frameX, int frameY, CropWindowSetup& out) {
    const PrintBlock* b = CropTarget(model);
    if (b == nullptr) {
        return false;
    }
    // Cleared only once a target is known: without a selection the caller's struct stays as it
    // was, while a later failure on the extent leaves it partly filled.
    out = CropWindowSetup{};
    out.layoutDpi = model.Media().m_nLayoutDpi;
    out.title = b->m_pszFile ? *b->m_pszFile : std::string();
    out.image = b->m_pImage;
    double w = 0, h = 0;
    // A group is measured by the box around its members, although its title and image come from
    // one block.
    if (model.m_pSel == nullptr) {
        double l = 0, r = 0, t = 0, bt = 0;
        model.Placement().GetBlockBound(*model.m_pSelGroup, l, r, t, bt, false);
        w = r - l;
        h = bt - t;
    } else if (b->m_dUncroppedWidth > 0) {
        // An uncropped width above 0 marks a block cropped before. The preview then spans the
        // whole uncropped picture, so the kept part can be shown inside it.
        w = b->m_dUncroppedWidth;
        h = b->m_dUncroppedHeight;
    } else {
        w = b->m_dFullWidth;
        h = b->m_dFullHeight;
    }
    // Written as a negated test so that NaN fails too. The scaling below divides by both w and h.
    if (!(w > 0 && h > 0)) {
        return false;
    }
    out.extentWidth = w;
    out.extentHeight = h;

    // The window may take two thirds of a, and bMax in height. On a 1920 x 1080 screen a is 1600,
    // so the limits are 1066 and 720 pixels, frame included.
    const int a = screenWidth * 5 / 6;
    const int bMax = 2 * screenHeight / 3;
    int cw = 0, ch = 0;
    if (w >= h) {
        // A wide picture starts from the width limit and falls back to the height limit. With the
        // 1066 and 720 above and a frame of 16 x 39, a 20 x 10 cm picture gets 1050 x 525. A
        // square one would need 1050 + 39 in height, so it becomes 681 x 681.
        cw = 2 * a / 3 - frameX;
        ch = RoundRatio(cw * h / w);
        if (frameY + ch > bMax) {
            ch = bMax - frameY;
            cw = RoundRatio(ch * w / h);
        }
    } else {
        ch = bMax - frameY;
        cw = RoundRatio(ch * w / h);
        // The same width limit of two thirds of a, rearranged: a tall picture starts from the
        // height and is cut back when its window gets too wide.
        if (a < (cw + frameX) * 3 / 2) {
            cw = 2 * a / 3 - frameX;
            ch = RoundRatio(cw * h / w);
        }
    }
    out.clientWidth = cw;
    out.clientHeight = ch;
    out.windowX = (screenWidth - (cw + frameX)) / 2;
    out.windowY = (screenHeight - (ch + frameY)) / 2;
    if (model.m_pSel != nullptr && model.m_pSel->m_dUncroppedWidth > 0) {
        InitCropFromBlock(model, out);
    }
    return true;
}

void InitCropFromBlock(const CLayoutModel& model, CropWindowSetup& out) {
    const PrintBlock& b = *model.m_pSel;
    double ox = 0, oy = 0;
    // The two values filled in here serve as the offset of the kept part from the uncropped
    // picture's corner.
    model.RepeatCrop().GetBlockPrintSize(b, ox, oy);
    out.x = ox;
    out.y = oy;
    out.height = b.m_dFullHeight;
    out.width = b.m_dFullWidth;
    const double uw = b.m_dUncroppedWidth;
    const double uh = b.m_dUncroppedHeight;
    if (!(uw > 0 && uh > 0)) {
        return;
    }
    const double cw = out.clientWidth;
    const double ch = out.clientHeight;
    // Centimetres scale to client pixels by client size over uncropped size. With 600 pixels for
    // 20 cm, a part 10 cm wide at offset 5 cm runs from 150 to 450.
    out.selLeft = RoundRatio(cw * ox / uw);
    out.selTop = RoundRatio(ch * oy / uh);
    out.selRight = out.selLeft + RoundRatio(cw * b.m_dFullWidth / uw);
    out.selBottom = out.selTop + RoundRatio(ch * b.m_dFullHeight / uh);
}

double CropValueInUnit(double cm, int unit) {
    switch (unit) {
        case 1:
            return RoundDown(cm * 10, 100);
        case 3:
            return RoundDown(cm / 2.54, 10000);
        default:
            return RoundDown(cm, 100);
    }
}

bool CanCrop(const CLayoutModel& model) {
    if (model.m_pSel != nullptr) {
        return true;
    }
    // A group qualifies only as a repeat set that was not built from earlier groups.
    const PrintBlock* g = model.m_pSelGroup;
    return g != nullptr && g->m_bRepeat && g->m_pEarlierGroups.empty();
}

bool CanImageMargin(const CLayoutModel& model) {
    return model.m_pSel != nullptr;
}

bool CanPictureBox(const CLayoutModel& model) {
    return CanCrop(model);
}

bool ApplyImageMargin(CLayoutModel& model, const ImageMarginValues& v) {
    PrintBlock* b = model.m_pSel;
    if (b == nullptr) {
        return false;
    }
    // Every value is checked before the undo step opens, so a refused call changes neither the
    // block nor the history.
    for (double d : {v.left, v.right, v.top, v.bottom}) {
        if (!(std::isfinite(d) && d >= 0)) {
            return false;
        }
    }
    model.Undo().History().BeginStep(kUndoImageMargin);
    model.m_bModified = 1;
    b->m_dMarginLeft = v.left;
    b->m_dMarginRight = v.right;
    b->m_dMarginTop = v.top;
    b->m_dMarginBottom = v.bottom;
    // Wider margins can cause the overlap, so the check follows the new values and stays inside
    // the step, which then covers the move as well.
    PlaceBlockIfOverlapping(model, *b);
    model.Host().Invalidate();
    model.Host().UpdatePositionBar();
    model.Undo().History().EndStep();
    return true;
}

bool TogglePictureBox(CLayoutModel& model) {
    PrintBlock* t = model.m_pSel;
    if (t == nullptr) {
        if (model.m_pSelGroup == nullptr) {
            return false;
        }
        // The lookup returns a const pointer, but the frame flag has to be written. The model
        // passed in is not const, so the cast is legitimate.
        t = const_cast<PrintBlock*>(model.RepeatCrop().GetRepeatSetAnchor(model.m_pSelGroup));
        if (t == nullptr || model.RepeatCrop().IsPlainRepeatSet(*t) == 0) {
            return false;
        }
    }
    model.Undo().History().BeginStep(kUndoPictureBox);
    model.m_bModified = 1;
    t->m_bPictureBox = t->m_bPictureBox ? 0 : 1;
    if (model.m_pSel != nullptr) {
        PlaceBlockIfOverlapping(model, *t);
    } else {
        model.Marks().MoveGroupToFreePlace();
    }
    model.Host().Invalidate();
    model.Host().UpdatePositionBar();
    model.Undo().History().EndStep();
    return true;
}

COLORREF PictureBoxPenColor(int ink, int value) {
    // Percent becomes 0 to 255: 40 gives 102, and 120 would give 306 and is held at 255. As black,
    // 40 percent shows as grey 153.
    const int v = std::clamp(RoundHalfAway(value * 2.55), 0, 255);
    if (ink == 3) {
        const auto g = static_cast<BYTE>(255 - v);
        return RGB(g, g, g);
    }
    const auto b = static_cast<BYTE>(v);
    BgrBytes bgr;
    ImageToolkit().CmykToRgb(
        PackedCmyk::FromInks(ink == 0 ? b : 0, ink == 1 ? b : 0, ink == 2 ? b : 0, 0), bgr);
    return RGB(bgr.red, bgr.green, bgr.blue);
}

void CLayoutModel::ApplyCheckBarSettings(double widthMm, int colorPercent, int position,
                                         double distanceMm) {
    m_bModified = 1;
    auto& marks = m_markSettings;
    marks.m_dTestBarWidth = widthMm;
    marks.m_nTestBarColor = colorPercent;
    marks.m_nTestBarPos = position;
    marks.m_dTestBarDis = distanceMm;
    // The margins come back from the settings with the defaults the layout
    // was opened with, so a missing key keeps the usual 1 cm.
    const char* s = "PrintSetting";
    const int unit = m_profile->GetProfileInt(s, "MetricFlag", 2);
    // Factor from the stored unit to centimetres: with MetricFlag 1 a stored "5" is read as 5 mm
    // and becomes 0.5 cm.
    const double factor = unit == 1 ? 0.1 : unit == 2 ? 1.0 : 2.54;
    auto margin = [&](const char* key, double& field) {
        double v = 0;
        // Text that does not parse as a number leaves the margin field as it is.
        if (orv::ScanC(m_profile->GetProfileString(s, key, "1").c_str(), "%lf", &v) == 1) {
            field = v * factor;
        }
    };
    margin("MediaLeftMargin", m_media.m_dMediaLeftMargin);
    margin("MediaRightMargin", m_media.m_dMediaRightMargin);
    // The stored margins must be back in place first, or this would start from the margins left by
    // the previous check-bar settings.
    WidenMarginsForCheckBar();
    SyncCheckBar();
    MakeCheckBarPatches();
    m_host->Invalidate();
}
