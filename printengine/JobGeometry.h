#pragma once
// The job a print layout becomes, in printer dots: one JobBlock per placed
// image and copy (positions corrected by the printer's size adjustment), the
// job's ink channels with their light partners, each block's routing from
// source channels to job channels, the picture-box frames, the check-bar
// geometry and the job's extent.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color/MappedColor.h"
#include "layout/PrintBlock.h"
#include "platform/Saturate.h"
#include "printengine/CombineInks.h"

class CCalibration;
class CInkDefine;
class CLayoutReadView;
namespace orv::ps {
struct PsPrintPage;
}

namespace orv {

constexpr int kMaxJobChannels = 32;
// The pipeline's slots hold this many channels; larger jobs are refused.
constexpr int kMaxPrintChannels = 10;
constexpr int kMaxReplaceColors = 50;
constexpr int kMaxReplaceInks = 6;

// Whole dots of a length already in dots. A job file keeps centimetres to six
// decimals and the job takes millimetres cut to four, so a picture printed
// one dot per pixel comes back a few thousandths of a dot short of its size;
// only that much is given back before the fraction is cut.
// Lengths from files can be far outside any page: they saturate.
inline int WholeDots(double dots) {
    return SaturateToInt(dots + 0.01);
}

// String-table ids.
constexpr int kIdsInkConfigureError = 215;     // "Ink configure error!"
constexpr int kIdsTooManyJobChannels = 61401;  // more job channels than the slots hold
constexpr int kIdsBlockWithoutFile = 61402;    // a block has no image file to print
constexpr int kIdsFrameInkNotInJob = 61403;    // frames left out: their ink is no job channel

struct ReplaceColorEntry {
    std::array<BYTE, 4> source{};
    std::array<BYTE, 4> cmyk{};
    std::array<BYTE, kMaxReplaceInks> inks{};
    // Low and high bound of source bytes 0 to 3: low0, high0, low1, high1 ...
    std::array<BYTE, 8> range{};
    std::int32_t tolerance = 0;
};

struct ReplaceColorTable {
    std::array<ReplaceColorEntry, kMaxReplaceColors> rows{};
    int count = 0;
    std::array<std::string, 10> channelNames;  // "C", "M", "Y", "K", then the inks
    int channelCount = 4;
};

// Source channel i of a block feeds job channel j through calibration channel k.
struct ChannelRoute {
    int jobChannel = 0;
    int sourceChannel = 0;
    int calibration = 0;
};

struct JobBlock {
    std::string path;
    PixelRect crop;  // inclusive source pixels
    int rotation = 0;
    int mirror = 0;
    double x = 0, y = 0;  // mm
    int xDots = 0, yDots = 0;
    double width = 0, height = 0;  // mm
    int widthDots = 0, heightDots = 0;
    // Output dots per source pixel along the output's axes.
    double vScale = 0, hScale = 0;
    std::shared_ptr<const ReplaceColorTable> replace;  // null: no mapped colours
    int sourceChannels = 0;
    std::array<int, kMaxJobChannels> sourceInk{};
    std::vector<ChannelRoute> routes;
    int done = 0;
    int useEmbeddedProfile = 0;
    // A colour-combined block: its bytes are these inks (mode 2: path is the
    // key of the raster the preparation composes).
    std::shared_ptr<const CombineInks> combine;
    // A page of a PostScript, EPS or PDF document: path is the key of the
    // page the preparation renders.
    std::shared_ptr<const ps::PsPrintPage> psPage;
};

struct JobChannel {
    int inkId = 0;
    int calibration = 0;
};

// A frame on the media in dots: outer and inner rectangle.
struct PictureBoxFrame {
    int outerLeft = 0, outerTop = 0, outerRight = 0, outerBottom = 0;
    int innerLeft = 0, innerTop = 0, innerRight = 0, innerBottom = 0;
};

// A frame's rectangle on the media (cm).
struct PictureBoxRect {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct PictureBoxes {
    std::vector<PictureBoxRect> rects;  // in the order the frames are built
    int lineWidth = 0;                  // dots
    int ink = 0;                        // ink id
    int inkValue = 0;                   // percent
};

struct CheckBarGeometry {
    double width = 0;  // mm of one channel's stripe
    int level = 0;     // 0 to 255
    int sides = 0;     // bit 0 left, bit 1 right
    double distance = 0;
    int widthDots = 0;
    int distanceDots = 0;
    int leftOffset = 0;     // dots the job moves right for a left bar
    int rightBarWidth = 0;  // dots of the right bar (all channels)
};

struct FrameExtent {
    int left = 100000, top = 100000, right = 0, bottom = 0;
};

// What the job is built from besides the layout.
struct JobGeometryInputs {
    int horRes = 360;  // H, dots per inch
    int verRes = 360;  // V
    // The printer's size adjustment (SoftWidth / TrueWidth, SoftLength / TrueLength).
    double horRatio = 1.0;
    double verRatio = 1.0;
    int copies = 1;
    double copyDistance = 0;  // mm between copies
    const CCalibration* calibration = nullptr;
    const CInkDefine* inks = nullptr;  // null: the process's
    // Called once per job block when the job is built to print (not when measuring).
    std::function<void(const std::string&)> queueFile;
    // Called before queueFile for a block of separations: its key and recipe.
    std::function<void(const std::string&, std::shared_ptr<const CombineInks>)> queueCombined;
    // Called before queueFile for a page of a document: its key and page.
    std::function<void(const std::string&, std::shared_ptr<const ps::PsPrintPage>)>
        queuePostScriptPage;
    // The ink ids of a colour-card page; null: such pages cannot print yet (57349).
    std::function<std::vector<int>(const std::string&)> readCardInks;
};

// The picture-box rectangles of a layout, widened by its frame margins.
PictureBoxes CollectPictureBoxes(const CLayoutReadView& layout);

// The replace-colour table of a block's mapped colours, or null for none.
// Throws the texts "too many Inks of define color in image block!" and
// "too many replace color in one image block!".
std::shared_ptr<const ReplaceColorTable> CollectBlockInks(const MappedColorList& colors);

class CJobGeometry {
public:
    // Builds the job from the layout's blocks (front first). Throws 215 for an
    // ink the definitions or the calibration do not know, kIdsTooManyJobChannels
    // beyond ten channels, kIdsBlockWithoutFile for a block without a file.
    void Build(const std::vector<const PrintBlock*>& layoutBlocks, const CheckBarSettings& bar,
               const PictureBoxes& boxes, bool measureOnly, const JobGeometryInputs& in);
    void Build(const CLayoutReadView& layout, const CheckBarSettings& bar, bool measureOnly,
               const JobGeometryInputs& in);
    void Clear();

    void SetBlockChannels(JobBlock& block, const JobGeometryInputs& in) const;
    void CollectJobChannels(const JobGeometryInputs& in);
    void MapBlockChannels(JobBlock& block) const;
    // Rebuilds the frames from the rectangles; returns their extent in dots.
    FrameExtent BuildPictureBoxes(const PictureBoxes& boxes, int copies, int pitch,
                                  const JobGeometryInputs& in);

    std::vector<JobBlock> blocks;
    std::vector<JobChannel> channels;
    std::vector<PictureBoxFrame> frames;
    int frameInk = 0;
    int frameChannel = -1;  // the job channel with the frame ink, -1 none
    int frameLevel = 0;     // 0 to 2550
    // Frames were wanted but their ink is no job channel: they are left out.
    bool framesDropped = false;
    CheckBarGeometry checkBar;
    double originX = 0, originY = 0;  // mm
    double jobWidth = 0, jobHeight = 0;
    int copies = 1;
    int copyPitch = 0;  // dots
    int largestSourceExtent = 0;
};

}  // namespace orv
