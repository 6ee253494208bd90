/*
 * Turns a layout's blocks and picture boxes into the geometry of a print job: positions in
 * millimetres and dots, ink channels, frames, check bars and total size. Build drives it all: it
 * converts each block and settles its source inks, repeats the blocks for the copies, moves them
 * to the job's origin, and only then collects the job's channels and routes each block's inks to
 * them. The order matters, since the copy pitch needs the bounds of blocks and frames, and the
 * check bars need the final channel count. Missing files, inks or calibration channels surface as
 * exceptions.
 */
#include "printengine/JobGeometry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "halftone/Calibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "imageio/postscript/PsImport.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutReadView.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Saturate.h"

namespace orv {

namespace {

using TextError = ErrorAs<std::runtime_error>;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts keep bytes above 127 from reaching tolower as negative values, for which it is
        // undefined.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

int Dots(double mm, double dpi) {
    // 50.8 mm at 720 dpi is 50.8 * 720 / 25.4 = 1440 dots.
    return WholeDots(mm * dpi / 25.4);
}

int Sum(std::int64_t a, std::int64_t b) {
    // The 64-bit sum cannot wrap for the int-sized values passed here; it is clamped to the int
    // range instead.
    return SaturateToInt(a + b);
}

// Centimetres scaled by the size ratio, as millimetres cut to four decimals.
double ToMm(double cm, double ratio) {
    // With ratio 1, 2.123456 cm gives 212345.6, cut to 212345, which is 21.2345 mm.
    return std::trunc(cm * ratio * 100000.0) / 10000.0;
}

// A document's block prints the page it shows, rendered at the resolution
// and page size it was laid out at, over the whole page's source pixels (a
// crop reads a part of them).
std::shared_ptr<const ps::PsPrintPage> PrintedPage(const PrintBlock& b) {
    // A cropped block carries its original extent in m_rcUncropped; without one, m_rcFull is
    // already the whole page.
    const PixelRect& whole = b.m_dUncroppedWidth > 0 ? b.m_rcUncropped : b.m_rcFull;
    auto page = std::make_shared<ps::PsPrintPage>();
    page->path = *b.m_pszFile;
    page->page = b.m_nPage > 0 ? b.m_nPage : 1;
    page->resolution = b.m_dResolution > 0 ? b.m_dResolution : 72;
    // The rectangle's edges are inclusive, so its size is the last index plus one.
    page->width = whole.right + 1;
    page->height = whole.bottom + 1;
    page->pageWidthCm = b.m_dPsPageWidth;
    page->pageHeightCm = b.m_dPsPageHeight;
    return page;
}

// The preparation key of a page: each page, resolution and size is a raster
// of its own, and no file name can be the same.
std::string PrintedPageKey(const ps::PsPrintPage& page) {
    // Seventeen significant digits tell any two different doubles apart, so pages of nearly equal
    // size do not share a key.
    return "*page*\n" + page.path + "\n" + std::to_string(page.page) + '\t' +
           FormatC("%.17g", page.resolution) + '\t' + std::to_string(page.width) + '\t' +
           std::to_string(page.height) + '\t' + FormatC("%.17g", page.pageWidthCm) + '\t' +
           FormatC("%.17g", page.pageHeightCm);
}

// The reference returned may point into `hold`, so the caller must keep `hold` alive for as long
// as it uses the inks. When the inputs bring their own inks, `hold` stays empty.
const CInkDefine& Inks(const JobGeometryInputs& in, std::shared_ptr<const CInkDefine>& hold) {
    if (in.inks != nullptr) {
        return *in.inks;
    }
    hold = ProcessInkDefine();
    if (!hold) {
        throw ErrorId(kIdsInkConfigureError);
    }
    return *hold;
}

const CCalibration& Calibration(const JobGeometryInputs& in) {
    if (in.calibration == nullptr) {
        throw ErrorId(kIdsInkConfigureError);
    }
    return *in.calibration;
}

}  // namespace

PictureBoxes CollectPictureBoxes(const CLayoutReadView& layout) {
    const PictureBoxFrameSettings frame = layout.PictureBoxFrame();
    PictureBoxes out;
    for (const PrintBlock& block : layout.Blocks()) {
        double left = 0, right = 0, top = 0, bottom = 0;
        if (layout.GetPictureBoxRect(block, left, right, top, bottom) == 0) {
            continue;
        }
        PictureBoxRect r;
        // The frame settings push each side outwards; a side that would pass the layout's zero
        // edge stops there.
        r.left = std::max(0.0, left - frame.left);
        r.right = std::max(0.0, right + frame.right);
        r.top = std::max(0.0, top - frame.top);
        r.bottom = std::max(0.0, bottom + frame.bottom);
        // Inserting at the front lists the boxes in reverse block order.
        out.rects.insert(out.rects.begin(), r);
    }
    out.lineWidth = frame.linePixels;
    // The setting counts inks from 0 while ink ids count from 1: setting 3 becomes id 4, the id
    // used for K.
    out.ink = frame.ink + 1;
    out.inkValue = frame.inkValue;
    return out;
}

// Works in two passes: the first gathers the distinct ink names and checks both limits, the second
// fills one row per colour. Every throw therefore comes before the fixed-size table is written.
// Inks named "Orange", "orange" and "White" give two extra channels, at 4 and 5 after C, M, Y and
// K, and a channelCount of 6.
std::shared_ptr<const ReplaceColorTable> CollectBlockInks(const MappedColorList& colors) {
    if (colors.empty()) {
        return nullptr;
    }
    std::vector<std::string> inks;
    int counted = 0;
    for (const MappedColor& c : colors) {
        // Tested before counting, so exactly kMaxReplaceColors colours are still accepted.
        if (counted >= kMaxReplaceColors) {
            throw TextError::Plain("too many replace color in one image block!");
        }
        for (const MappedInk& ink : c.m_inks) {
            const std::string name(ink.m_szName.data());
            const bool known = std::any_of(inks.begin(), inks.end(), [&](const std::string& n) {
                return EqualsNoCase(n, name);
            });
            if (known) {
                continue;
            }
            if (static_cast<int>(inks.size()) >= kMaxReplaceInks) {
                throw TextError::Plain("too many Inks of define color in image block!");
            }
            inks.push_back(name);
        }
        ++counted;
    }
    auto table = std::make_shared<ReplaceColorTable>();
    table->count = counted;
    table->channelNames[0] = "C";
    table->channelNames[1] = "M";
    table->channelNames[2] = "Y";
    table->channelNames[3] = "K";
    for (std::size_t i = 0; i < inks.size(); ++i) {
        table->channelNames[4 + i] = inks[i];
    }
    table->channelCount = 4 + static_cast<int>(inks.size());
    for (int r = 0; r < counted; ++r) {
        const MappedColor& c = colors[static_cast<std::size_t>(r)];
        ReplaceColorEntry& e = table->rows[static_cast<std::size_t>(r)];
        e.source = c.m_source;
        e.cmyk = c.m_cmyk;
        for (const MappedInk& ink : c.m_inks) {
            const std::string name(ink.m_szName.data());
            for (std::size_t i = 0; i < inks.size(); ++i) {
                // Must compare the same way as the first pass, or an ink merged there under
                // another spelling would find no column here.
                if (EqualsNoCase(inks[i], name)) {
                    e.inks[i] = static_cast<BYTE>(ink.m_nValue & 0xFF);
                    break;
                }
            }
        }
        e.tolerance = c.m_nTolerance;
        // Each component gets a low and a high bound cut to the byte range: source 10 with
        // tolerance 20 gives 0 to 30, source 250 gives 230 to 255. The 64-bit arithmetic keeps a
        // large tolerance from overflowing before the cut.
        for (std::size_t b = 0; b < 4; ++b) {
            const std::int64_t source = c.m_source[b];
            e.range[2 * b] = static_cast<BYTE>(std::max<std::int64_t>(0, source - c.m_nTolerance));
            e.range[2 * b + 1] =
                static_cast<BYTE>(std::min<std::int64_t>(255, source + c.m_nTolerance));
        }
    }
    return table;
}

void CJobGeometry::Clear() {
    blocks.clear();
    channels.clear();
    frames.clear();
    frameInk = 0;
    // -1 means no job channel prints the frames.
    frameChannel = -1;
    frameLevel = 0;
    framesDropped = false;
    checkBar = {};
    originX = originY = jobWidth = jobHeight = 0;
    copies = 1;
    copyPitch = 0;
    largestSourceExtent = 0;
}

// Decides which inks the block's source channels stand for, the first matching case winning: a
// combination, a card, mapped colours, else plain CMYK as ids 1 to 4. It reads the block's path,
// combine and replace, so Build sets those first.
void CJobGeometry::SetBlockChannels(JobBlock& block, const JobGeometryInputs& in) const {
    std::shared_ptr<const CInkDefine> hold;
    if (block.combine) {
        // A combination prints on the inks of its list, like a card page.
        const CombineInks& c = *block.combine;
        block.sourceChannels = c.inkCount;
        for (int i = 0; i < c.inkCount; ++i) {
            block.sourceInk[static_cast<std::size_t>(i)] = c.inkIds[static_cast<std::size_t>(i)];
        }
        return;
    }
    const std::string& p = block.path;
    // Only the last three characters count, in either case. The key of a document page ends in its
    // page height, so it is not mistaken for a card.
    const bool card =
        p.size() >= 3 && EqualsNoCase(std::string_view(p).substr(p.size() - 3), "XJS");
    if (card) {
        if (!in.readCardInks) {
            throw ErrorId(57349);
        }
        const std::vector<int> ids = in.readCardInks(p);
        // Refused before any id is stored, as the block has room for a limited number of channels.
        if (ids.size() > static_cast<std::size_t>(kMaxJobChannels)) {
            throw ErrorId(kIdsInkConfigureError);
        }
        const CInkDefine& inks = Inks(in, hold);
        const CCalibration& cal = Calibration(in);
        block.sourceChannels = static_cast<int>(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const char* name = inks.GetInkName(ids[i]);
            // Each card ink must have a name, a calibration channel for that name, and a channel
            // name that is not empty; a card with one unusable ink stops the job.
            if (name == nullptr || cal.FindChannel(name) < 0 ||
                cal.GetChannelName(cal.FindChannel(name)).empty()) {
                throw ErrorId(kIdsInkConfigureError);
            }
            block.sourceInk[i] = ids[i];
        }
        return;
    }
    if (block.replace) {
        const ReplaceColorTable& t = *block.replace;
        block.sourceChannels = t.channelCount;
        for (int i = 0; i < 4; ++i) {
            block.sourceInk[static_cast<std::size_t>(i)] = i + 1;
        }
        // Only the extra inks need looking up, so a table with four channels passes here without
        // ink definitions or a calibration.
        if (t.channelCount > 4) {
            const CInkDefine& inks = Inks(in, hold);
            const CCalibration& cal = Calibration(in);
            for (int i = 4; i < t.channelCount; ++i) {
                const std::string& name = t.channelNames[static_cast<std::size_t>(i)];
                const int id = inks.GetInkId(name);
                if (id <= 0 || cal.FindChannel(name) == -1) {
                    throw ErrorId(kIdsInkConfigureError);
                }
                block.sourceInk[static_cast<std::size_t>(i)] = id;
            }
        }
        return;
    }
    block.sourceChannels = 4;
    for (int i = 0; i < 4; ++i) {
        block.sourceInk[static_cast<std::size_t>(i)] = i + 1;
    }
}

// Numbers the job's channels in the order the blocks first use their inks, each followed by its
// light partner under id 255 - id. For one CMYK block whose C and M have light partners, the ids
// run 1, 254, 2, 253, 3, 4. Without blocks it returns before inks or calibration are asked for.
void CJobGeometry::CollectJobChannels(const JobGeometryInputs& in) {
    channels.clear();
    std::vector<int> ids;
    for (const JobBlock& b : blocks) {
        for (int i = 0; i < b.sourceChannels; ++i) {
            const int id = b.sourceInk[static_cast<std::size_t>(i)];
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
    }
    if (ids.empty()) {
        return;
    }
    std::shared_ptr<const CInkDefine> hold;
    const CInkDefine& inks = Inks(in, hold);
    const CCalibration& cal = Calibration(in);
    for (int id : ids) {
        const char* name = inks.GetInkName(id);
        const int k = name != nullptr ? cal.FindChannel(name) : -1;
        if (k == -1) {
            throw ErrorId(kIdsInkConfigureError);
        }
        channels.push_back({id, k});
        const int partner = cal.GetLightPartner(k);
        if (partner != -1) {
            channels.push_back({255 - id, partner});
        }
        // Checked after the partner is added, so light channels count towards the limit too.
        if (static_cast<int>(channels.size()) > kMaxPrintChannels) {
            throw ErrorId(kIdsTooManyJobChannels);
        }
    }
}

// Gives each source channel a route to its own ink and to its light partner: source ink 2 feeds
// the job channels with ids 2 and 253. Needs `channels` complete, because the routes store indices
// into it.
void CJobGeometry::MapBlockChannels(JobBlock& block) const {
    block.routes.clear();
    for (int i = 0; i < block.sourceChannels; ++i) {
        const int s = block.sourceInk[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < channels.size(); ++j) {
            const int t = channels[j].inkId;
            if (t == s || t + s == 255) {
                block.routes.push_back({static_cast<int>(j), i, channels[j].calibration});
            }
        }
    }
}

// Converts the boxes from centimetres to dots, each frame being the band between its outer and
// inner edges, and returns the extent of all frames, copies included. It replaces `frames` on each
// call, which lets Build call it once to measure and again with the final pitch.
FrameExtent CJobGeometry::BuildPictureBoxes(const PictureBoxes& boxes, int copyCount, int pitch,
                                            const JobGeometryInputs& in) {
    frames.clear();
    FrameExtent ext;
    frameInk = boxes.ink;
    // Percent to the ink scale of 0 to 2550: 50 gives 1275.
    frameLevel = SaturateToInt(static_cast<std::int64_t>(boxes.inkValue) * 2550 / 100);
    const double h = in.horRes;
    const double v = in.verRes;
    const int vThick = SaturateToInt(std::trunc(boxes.lineWidth * v / h));
    const int hThick = boxes.lineWidth;
    std::vector<PictureBoxFrame> built;
    for (const PictureBoxRect& r : boxes.rects) {
        PictureBoxFrame f;
        f.outerTop = SaturateToInt(std::trunc(v * r.top / 2.54 * in.verRatio));
        f.outerBottom = SaturateToInt(std::trunc(v * r.bottom / 2.54 * in.verRatio));
        f.outerLeft = SaturateToInt(std::trunc(h * r.left / 2.54 * in.horRatio));
        f.outerRight = SaturateToInt(std::trunc(h * r.right / 2.54 * in.horRatio));
        f.innerTop = Sum(f.outerTop, vThick);
        f.innerBottom = Sum(f.outerBottom, -static_cast<std::int64_t>(vThick));
        f.innerLeft = Sum(f.outerLeft, hThick);
        f.innerRight = Sum(f.outerRight, -static_cast<std::int64_t>(hThick));
        built.push_back(f);
        ext.left = std::min(ext.left, f.outerLeft);
        ext.top = std::min(ext.top, f.outerTop);
        ext.right = std::max(ext.right, f.outerRight);
        ext.bottom = std::max(ext.bottom, f.outerBottom);
    }
    frames = built;
    // Loops over `built` because the copies are appended to `frames`, which would invalidate
    // iterators into it. Copies move down only, so of the extent just the bottom can grow.
    for (const PictureBoxFrame& f : built) {
        for (int k = 1; k < copyCount; ++k) {
            PictureBoxFrame c = f;
            const std::int64_t shift = static_cast<std::int64_t>(k) * pitch;
            c.outerTop = Sum(c.outerTop, shift);
            c.outerBottom = Sum(c.outerBottom, shift);
            c.innerTop = Sum(c.innerTop, shift);
            c.innerBottom = Sum(c.innerBottom, shift);
            frames.push_back(c);
            ext.bottom = std::max(ext.bottom, c.outerBottom);
        }
    }
    return ext;
}

void CJobGeometry::Build(const CLayoutReadView& layout, const CheckBarSettings& bar,
                         bool measureOnly, const JobGeometryInputs& in) {
    std::vector<const PrintBlock*> list;
    for (const PrintBlock& b : layout.Blocks()) {
        list.push_back(&b);
    }
    Build(list, bar, CollectPictureBoxes(layout), measureOnly, in);
}

// Expects non-zero resolutions, since it divides by both. measureOnly sets the size ratios to 1
// and queues nothing, but files and inks are still checked and can still throw. After an exception
// the object is left part built; the next call starts again from Clear.
void CJobGeometry::Build(const std::vector<const PrintBlock*>& layoutBlocks,
                         const CheckBarSettings& bar, const PictureBoxes& boxes, bool measureOnly,
                         const JobGeometryInputs& inputs) {
    Clear();
    JobGeometryInputs in = inputs;
    if (measureOnly) {
        in.horRatio = 1.0;
        in.verRatio = 1.0;
    }
    const double H = in.horRes;
    const double V = in.verRes;

    checkBar.width = bar.dWidth;
    // Percent to a byte: 50 gives 12750 / 100 = 127.
    checkBar.level = SaturateToInt(static_cast<std::int64_t>(bar.nColor) * 255 / 100);
    // Bit 1 asks for the left bars, bit 2 for the right ones.
    checkBar.sides = bar.nPosition & 3;
    checkBar.distance = bar.dDistance > 0 ? bar.dDistance : 0.0;

    // The job's bounds in millimetres: sx and sy start far out and shrink to the leftmost and
    // topmost edge, rr and bb grow from 0.
    double sx = 80000, sy = 5000000, rr = 0, bb = 0;
    for (const PrintBlock* lb : layoutBlocks) {
        // A block with an empty crop or no size shows nothing: nothing of it prints.
        if (lb->m_rcCrop.right < lb->m_rcCrop.left || lb->m_rcCrop.bottom < lb->m_rcCrop.top ||
            !(lb->m_dWidth > 0) || !(lb->m_dHeight > 0)) {
            // The negated comparisons also drop a size that is NaN. A crop with right equal to
            // left stays, being one pixel wide.
            continue;
        }
        JobBlock b;
        b.combine = CollectCombineInks(*lb);
        if (b.combine && b.combine->mode == 2) {
            // Every separation must be there before anything prints.
            for (const CombineSeparation& s : b.combine->separations) {
                if (s.path.empty() || ::access(s.path.c_str(), R_OK) != 0) {
                    throw CFileException(CFileException::fileNotFound,
                                         s.path.empty() ? ENOENT : errno, s.path);
                }
            }
            b.path = CombineKey(*b.combine);
        } else if (!lb->m_pszFile || lb->m_pszFile->empty()) {
            // Mode 2 does not need a file of the block's own, which is why this test comes after
            // it.
            throw ErrorId(kIdsBlockWithoutFile);
        } else if (IsDocumentFile(*lb->m_pszFile)) {
            b.psPage = PrintedPage(*lb);
            b.path = PrintedPageKey(*b.psPage);
        } else {
            b.path = *lb->m_pszFile;
        }
        b.useEmbeddedProfile = lb->m_bUseEmbedProfile;
        b.x = ToMm(lb->m_dX, in.horRatio);
        b.y = ToMm(lb->m_dY, in.verRatio);
        b.width = ToMm(lb->m_dWidth, in.horRatio);
        b.height = ToMm(lb->m_dHeight, in.verRatio);
        b.crop = lb->m_rcCrop;
        b.rotation = lb->m_nDisplayRotation;
        b.mirror = lb->m_bMirror;
        b.widthDots = Dots(b.width, H);
        b.heightDots = Dots(b.height, V);
        // A combination's recipes decide its inks; mapped colours do not apply.
        b.replace = b.combine ? nullptr : CollectBlockInks(lb->m_pMappedColors);
        // The path, combination and mapped colours must be in place by now, as they decide the
        // inks.
        SetBlockChannels(b, in);
        // Crop edges are inclusive: 0 to 99 is 100 pixels. Converting to double first avoids
        // integer overflow.
        const double cw = static_cast<double>(b.crop.right) - b.crop.left + 1;
        const double ch = static_cast<double>(b.crop.bottom) - b.crop.top + 1;
        const bool turned = b.rotation == 90 || b.rotation == 270;
        // Printed dots per source pixel. After a quarter turn the printed width runs along the
        // crop's height: a crop of 100 x 200 pixels turned by 90 and printed 400 dots wide has an
        // hScale of 400 / 200 = 2.
        b.hScale = b.widthDots / (turned ? ch : cw);
        b.vScale = b.heightDots / (turned ? cw : ch);
        // Taken along the source side that prints as width, with 99 to spare: a crop from 0 to 999
        // gives 1099.
        const std::int64_t extent =
            turned ? static_cast<std::int64_t>(b.crop.bottom) - b.crop.top + 100
                   : static_cast<std::int64_t>(b.crop.right) - b.crop.left + 100;
        largestSourceExtent = std::max(largestSourceExtent, SaturateToInt(extent));
        sx = std::min(sx, b.x);
        sy = std::min(sy, b.y);
        rr = std::max(rr, b.x + b.width);
        bb = std::max(bb, b.y + b.height);
        blocks.push_back(std::move(b));
    }

    int framesCopies = 1;
    // The first estimate of the pitch is the lowest block edge, still measured from the layout's
    // top.
    int pitch = SaturateToInt(std::trunc(bb * V / 25.4));
    // A measuring pass with a single copy: the final pitch depends on how far down the frames
    // reach.
    const FrameExtent fe = BuildPictureBoxes(boxes, 1, pitch, in);
    if (!frames.empty()) {
        // The next copy must start at least one row below the lowest frame.
        pitch = std::max(pitch, Sum(fe.bottom, 1));
        sx = std::min(sx, fe.left * 25.4 / H);
        sy = std::min(sy, fe.top * 25.4 / V);
        rr = std::max(rr, fe.right * 25.4 / H);
        bb = std::max(bb, fe.bottom * 25.4 / V);
    }
    copies = std::max(in.copies, 1);
    if (copies > 1) {
        // At 720 dpi a pitch of 2850 rows is 100.54 mm, cut to 100. With a distance of 10 the
        // copies stand 110 mm apart, three of them add 220 mm to bb, and the frame pitch becomes
        // 3118 rows.
        const double h = std::trunc(pitch * 25.4 / V);
        const double d = in.copyDistance;
        // Copies stand a whole number of millimetres apart, but each prints
        // whole: the job ends where its last copy ends, not at copies x h.
        bb = (h + d) * (copies - 1) + bb;
        framesCopies = copies;
        pitch = SaturateToInt(std::trunc((h + d) * V / 25.4));
        std::vector<JobBlock> copied;
        copied.reserve(blocks.size() * static_cast<std::size_t>(copies));
        for (int k = 0; k < copies; ++k) {
            // All blocks of one copy come before those of the next; copy 0 keeps its place.
            for (const JobBlock& b : blocks) {
                JobBlock c = b;
                c.y = (h + d) * k + b.y;
                copied.push_back(std::move(c));
            }
        }
        blocks = std::move(copied);
    }
    copyPitch = pitch;
    // Rebuilds the frames with the final pitch, so that they repeat along with the copied blocks.
    BuildPictureBoxes(boxes, framesCopies, pitch, in);

    std::vector<JobBlock> kept;
    kept.reserve(blocks.size());
    for (JobBlock& b : blocks) {
        // Only the blocks move to the job's origin. The frames keep their layout position, and
        // originX and originY record the shift.
        b.x -= sx;
        b.y -= sy;
        b.xDots = Dots(b.x, H);
        b.yDots = Dots(b.y, V);
        // Measured from the far edge back to the already whole start, so that rounding the start
        // does not shift the far edge.
        b.widthDots = WholeDots((b.x + b.width) * H / 25.4 - b.xDots);
        b.heightDots = WholeDots((b.y + b.height) * V / 25.4 - b.yDots);
        // Nothing of a block under one dot would print.
        if (b.widthDots < 1 || b.heightDots < 1) {
            continue;
        }
        // Only blocks that will print are queued, once per copy. The recipe or page behind a key
        // is handed over before the key itself goes to queueFile like any file name.
        if (!measureOnly && b.combine && b.combine->mode == 2 && in.queueCombined) {
            in.queueCombined(b.path, b.combine);
        }
        if (!measureOnly && b.psPage && in.queuePostScriptPage) {
            in.queuePostScriptPage(b.path, b.psPage);
        }
        if (!measureOnly && in.queueFile) {
            in.queueFile(b.path);
        }
        // The move empties the block, so it has to follow the queue calls that read its path.
        kept.push_back(std::move(b));
    }
    blocks = std::move(kept);

    // Runs after the small blocks are gone, so an ink used only by them takes no channel.
    CollectJobChannels(in);
    frameChannel = -1;
    for (std::size_t j = 0; j < channels.size(); ++j) {
        if (channels[j].inkId == frameInk) {
            frameChannel = static_cast<int>(j);
            break;
        }
    }
    // Frames do not bring in an ink of their own: if no block's channel carries it, they are left
    // out. The flag tells this apart from a job that had no picture boxes.
    if (!frames.empty() && frameChannel == -1) {
        framesDropped = true;
        frames.clear();
    }
    for (JobBlock& b : blocks) {
        MapBlockChannels(b);
    }

    const int n = static_cast<int>(channels.size());
    const double total = n * checkBar.width;
    const bool right = (checkBar.sides & 2) != 0;
    // Room for the right bars, cut to whole millimetres: 6 channels of 5 mm and a distance of 3
    // take 33.
    const double rightExtra = std::trunc((total + checkBar.distance) * (right ? 1 : 0));
    // The left bars must fit into the space before the job's first edge, with 0.01 mm of slack for
    // rounding. In the same example an sx of 32 is less than 33, so the left bit is cleared.
    if (sx - total - checkBar.distance < -0.01) {
        checkBar.sides &= ~1;
    }
    const bool left = (checkBar.sides & 1) != 0;
    checkBar.distanceDots = Dots(checkBar.distance, H);
    checkBar.widthDots = Dots(checkBar.width, H);
    // Multiplies the whole-dot width of one bar, so the offsets match bars that are each a whole
    // number of dots wide.
    const std::int64_t bars = static_cast<std::int64_t>(checkBar.widthDots) * n;
    checkBar.leftOffset = left ? Sum(bars, checkBar.distanceDots) : 0;
    checkBar.rightBarWidth = right ? SaturateToInt(bars) : 0;

    // The left bars add nothing, as they lie before sx. A span of 300 mm with 33 mm of right bars
    // makes 334 with the extra millimetre.
    jobWidth = rr - sx + rightExtra + 1.0;
    jobHeight = bb - sy;
    originX = sx;
    originY = sy;
}

}  // namespace orv
