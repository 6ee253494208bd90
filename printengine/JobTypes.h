#pragma once
// A print job in printer dots, as the job builder makes it from a layout and
// the band renderer and the pipeline read it: the placed images (one record
// per image and copy) with the routing of their source channels to the job's
// ink channels, the replace-colour tables, the picture-box frames, the job's
// ink channels and the check-bar geometry.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One mapped colour of an image block: the source bytes it matches (each
// within the tolerance) and what such a pixel prints instead.
struct ReplaceColorEntry {
    std::uint8_t source[4] = {};  // R, G, B, 0 of an RGB image, else C, M, Y, K
    std::uint8_t cmyk[4] = {};
    std::uint8_t inks[6] = {};   // the amount of each defined ink, in channel-name order
    std::uint8_t bounds[8] = {};  // low and high byte for source bytes 0 to 3
    std::int32_t tolerance = 0;
};
static_assert(sizeof(ReplaceColorEntry) == 28);

struct ReplaceColorTable {
    static constexpr int kMaxEntries = 50;
    static constexpr int kMaxInks = 6;
    std::array<ReplaceColorEntry, kMaxEntries> entries{};
    std::int32_t count = 0;
    std::array<std::string, 4 + kMaxInks> channelNames;  // "C", "M", "Y", "K", then the inks
    std::int32_t channelCount = 4;
};

// Source channel i of a block feeds job channel j through the curves of
// calibration channel k.
struct ChannelTriple {
    int jobChannel = 0;
    int sourceChannel = 0;
    int calibrationIndex = 0;
};

struct JobBlock {
    static constexpr int kMaxSourceChannels = 32;
    std::string path;
    // Inclusive crop rectangle in source pixels.
    std::int32_t cropLeft = 0;
    std::int32_t cropTop = 0;
    std::int32_t cropRight = 0;
    std::int32_t cropBottom = 0;
    int rotation = 0;  // 0, 90, 180, 270
    int mirror = 0;
    // Millimetres from the job origin, and dots.
    double x = 0;
    double y = 0;
    int xDots = 0;
    int yDots = 0;
    double width = 0;
    double height = 0;
    int widthDots = 0;
    int heightDots = 0;
    double verticalScale = 0;
    double horizontalScale = 0;
    std::shared_ptr<const ReplaceColorTable> replaceColors;  // null: no mapped colours
    int sourceChannelCount = 4;
    std::array<int, kMaxSourceChannels> sourceInks{1, 2, 3, 4};
    std::vector<ChannelTriple> triples;
    // Set when the band holding the block's last row was rendered.
    bool done = false;
    int useEmbeddedProfile = 0;
};

// A picture-box frame in dots on the media.
struct PictureBoxFrame {
    std::int32_t outerLeft = 0;
    std::int32_t outerTop = 0;
    std::int32_t outerRight = 0;
    std::int32_t outerBottom = 0;
    std::int32_t innerLeft = 0;
    std::int32_t innerTop = 0;
    std::int32_t innerRight = 0;
    std::int32_t innerBottom = 0;
};

struct JobChannel {
    int inkId = 0;
    int calibrationIndex = 0;
};

struct CheckBarGeometry {
    double width = 4.0;  // mm, per channel
    int level = 255;
    int sides = 0;  // bit 0 left, bit 1 right
    double distance = 4.0;
    int widthDots = 0;
    int distanceDots = 0;
    int leftOffset = 0;      // dots left of the job's images taken by the left bar
    int rightBarWidth = 0;   // dots of the right bar
};

// Everything the builder hands the engine; lengths in millimetres.
struct PrintJob {
    std::vector<JobBlock> blocks;
    std::vector<PictureBoxFrame> frames;
    int frameInkId = 0;
    int frameChannel = -1;  // -1: frames are not drawn
    int frameLevel = 0;     // 0 to 2550
    std::vector<JobChannel> channels;
    CheckBarGeometry bar;
    double originX = 0;
    double originY = 0;
    double width = 0;
    double height = 0;
    int copies = 1;
    int copyDistance = 0;  // whole mm
    int copyPitch = 0;     // dots
    // The longest source row a block needs converted (pixels).
    int largestSourceExtent = 0;
};
