/*
 * Checks that transforms built through orv::CreateTransform convert pixels to the same bytes as
 * transforms the library builds in a context made without plug-ins. A table of cases supplies the
 * profile bytes, pixel formats, intent and flags, and a generator makes the input pixels to suit
 * the format. Both transforms convert one shared input buffer, and the two outputs are compared
 * byte by byte. The sampling counters are read just before and just after our transform is
 * created, so no other transform may be created between the two readings.
 */
#include "color/GridSampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ColorTestSupport.h"
#include "platform/Executor.h"

namespace {

// Stream buffer iterators read raw bytes without skipping white space. A file that cannot be
// opened gives an empty vector, not an error here.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A context of the library's own, without the hook: the reference.
struct PlainContext {
    // No plug-in and no user data are passed. The destructor deletes the context, so transforms
    // and profiles made in it have to be released first.
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    ~PlainContext() { cmsDeleteContext(context); }
};

struct TransformCase {
    const char* name;
    std::vector<std::uint8_t> input;
    cmsUInt32Number inputFormat;
    std::vector<std::uint8_t> output;
    cmsUInt32Number outputFormat;
    cmsUInt32Number intent;
    cmsUInt32Number flags;
    // Whether the library resamples this pair, so that the hook samples ahead.
    bool resampled;
};

// Pixels covering the input space: every RGB colour for the print path,
// otherwise a lattice with both ends of every channel and random values.
std::vector<std::uint8_t> Pixels(cmsUInt32Number format, bool everyColour) {
    // The format word itself carries the layout: 3 channels of 1 byte for TYPE_RGB_8, 4 channels
    // of 2 bytes for TYPE_CMYK_16.
    const unsigned channels = T_CHANNELS(format);
    const unsigned bytes = T_BYTES(format);
    std::vector<std::uint8_t> pixels;
    if (everyColour) {
        // One pixel for each of the 2^24 colours at 3 bytes, 50,331,648 bytes in all. This branch
        // ignores channels and bytes, so it fits 8-bit RGB input and nothing else.
        pixels.resize(std::size_t{3} << 24);
        for (std::uint32_t c = 0; c < (1u << 24); ++c) {
            pixels[3 * c] = static_cast<std::uint8_t>(c >> 16);
            pixels[3 * c + 1] = static_cast<std::uint8_t>(c >> 8);
            pixels[3 * c + 2] = static_cast<std::uint8_t>(c);
        }
        return pixels;
    }
    std::vector<unsigned> levels;
    // Three channels step by 5, giving 0 to 250 as 51 levels; four channels step by 17, giving 0
    // to 238 as 15 levels. Stopping below 255 keeps the value pushed after the loop from appearing
    // twice. The lattice then has 52^3 = 140,608 or 16^4 = 65,536 points.
    for (unsigned v = 0; v < 255; v += channels == 3 ? 5 : 17) {
        levels.push_back(v);
    }
    levels.push_back(255);
    std::size_t lattice = 1;
    for (unsigned c = 0; c < channels; ++c) {
        lattice *= levels.size();
    }
    // The fixed seed gives the same pixels on each run, so a reported pixel index can be
    // reproduced.
    std::mt19937 random(7);
    const std::size_t count = lattice + 100000;
    pixels.resize(count * channels * bytes);
    for (std::size_t p = 0; p < count; ++p) {
        // The pixel index is read as a number in base levels.size(), one digit per channel with
        // the first channel changing fastest, which visits each lattice combination once.
        std::size_t rest = p;
        for (unsigned c = 0; c < channels; ++c) {
            unsigned value = 0;
            if (p < lattice) {
                // Multiplying by 257 repeats the byte in both halves: 255 becomes 65535, and the
                // shift by 8 below gives 255 back. Both depths therefore get the same lattice.
                value = levels[rest % levels.size()] * 257;
                rest /= levels.size();
            } else {
                value = random() & 0xFFFF;
            }
            std::uint8_t* at = pixels.data() + (p * channels + c) * bytes;
            if (bytes == 1) {
                at[0] = static_cast<std::uint8_t>(value >> 8);
            } else {
                const auto word = static_cast<std::uint16_t>(value);
                // Copies the word in the machine's own byte order, as the library reads 16-bit
                // samples, without needing an aligned address.
                std::memcpy(at, &word, 2);
            }
        }
    }
    return pixels;
}

std::vector<TransformCase> Cases() {
    const auto srgb = FileBytes(orv::test::BuiltinInputSrgbPath());
    const auto cmyk = FileBytes(orv::test::BuiltinCmykPath());
    const auto otherCmyk = FileBytes(orv::test::OtherCmykPath());
    const auto wide = orv::test::WideRgbBytes();
    return {
        {"print path", srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL,
         cmsFLAGS_HIGHRESPRECALC, true},
        {"black point compensation", srgb, TYPE_RGB_8, otherCmyk, TYPE_CMYK_8,
         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION,
         true},
        // No white fix-up, and the library's default grid.
        {"absolute, default grid", wide, TYPE_RGB_8, cmyk, TYPE_CMYK_8,
         INTENT_ABSOLUTE_COLORIMETRIC, 0, true},
        {"16-bit", srgb, TYPE_RGB_16, cmyk, TYPE_CMYK_16, INTENT_PERCEPTUAL,
         cmsFLAGS_HIGHRESPRECALC, true},
        {"to the monitor", cmyk, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
         cmsFLAGS_HIGHRESPRECALC, true},
        {"CMYK to CMYK", cmyk, TYPE_CMYK_8, otherCmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0, true},
        // Left to the library's own shortcuts.
        {"RGB to RGB", srgb, TYPE_RGB_8, wide, TYPE_RGB_8, INTENT_PERCEPTUAL,
         cmsFLAGS_HIGHRESPRECALC, false},
        {"not optimised", srgb, TYPE_RGB_8, cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL,
         cmsFLAGS_NOOPTIMIZE, false},
    };
}

// Every transform built with the hook converts every pixel to the bytes the
// library gives alone; the hook samples exactly the grid the library then
// asks for, so no point is converted twice.
TEST(GridSamplingTest, TransformsGiveTheLibrarysOwnBytes) {
    // Declared outside the loop so that it outlives each reference transform made in it.
    PlainContext plain;
    const bool severalCores = orv::UsableCores() > 1;
    for (const TransformCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const orv::LcmsProfile input = orv::OpenProfileMemory(c.input);
        const orv::LcmsProfile output = orv::OpenProfileMemory(c.output);
        const orv::GridSamplingCounts before = orv::GridSamplingCountsSoFar();
        const orv::LcmsTransform ours =
            orv::CreateTransform(input.get(), c.inputFormat, output.get(), c.outputFormat,
                                 static_cast<int>(c.intent), c.flags);
        const orv::GridSamplingCounts after = orv::GridSamplingCountsSoFar();
        ASSERT_NE(ours, nullptr);
        // Compares whether the count grew, not by how much. With a single usable core no growth is
        // expected, even for a resampled pair.
        EXPECT_EQ(after.sampledAhead > before.sampledAhead, c.resampled && severalCores);
        EXPECT_EQ(after.convertedAgain, before.convertedAgain);

        // The reference side opens the same bytes again in its own context, so it shares no handle
        // with the hooked side.
        cmsHPROFILE plainInput = cmsOpenProfileFromMemTHR(
            plain.context, c.input.data(), static_cast<cmsUInt32Number>(c.input.size()));
        cmsHPROFILE plainOutput = cmsOpenProfileFromMemTHR(
            plain.context, c.output.data(), static_cast<cmsUInt32Number>(c.output.size()));
        cmsHTRANSFORM reference =
            cmsCreateTransformTHR(plain.context, plainInput, c.inputFormat, plainOutput,
                                  c.outputFormat, c.intent, c.flags);
        // A finished transform no longer needs its profiles. Closing them before the assertion
        // also releases them when creation failed.
        cmsCloseProfile(plainInput);
        cmsCloseProfile(plainOutput);
        ASSERT_NE(reference, nullptr);

        // True for the "print path" case alone: the others differ in input format or flags, or are
        // not resampled. Running all 2^24 colours for more cases would multiply the run time.
        const bool everyColour =
            c.inputFormat == TYPE_RGB_8 && c.resampled && c.flags == cmsFLAGS_HIGHRESPRECALC;
        const std::vector<std::uint8_t> pixels = Pixels(c.inputFormat, everyColour);
        const std::size_t count =
            pixels.size() / (T_CHANNELS(c.inputFormat) * T_BYTES(c.inputFormat));
        const std::size_t outBytes = T_CHANNELS(c.outputFormat) * T_BYTES(c.outputFormat);
        std::vector<std::uint8_t> expected(count * outBytes);
        std::vector<std::uint8_t> got(count * outBytes);
        cmsDoTransform(reference, pixels.data(), expected.data(),
                       static_cast<cmsUInt32Number>(count));
        cmsDoTransform(ours.get(), pixels.data(), got.data(), static_cast<cmsUInt32Number>(count));
        cmsDeleteTransform(reference);
        std::size_t differing = 0;
        // Starts at count, one past the last pixel index, so that the first difference lowers it.
        // Dividing by outBytes turns a byte offset into a pixel index, while differing counts
        // bytes, so one CMYK_8 pixel can add up to 4.
        std::size_t first = count;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] != expected[i]) {
                first = std::min(first, i / outBytes);
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0u) << "first differing pixel " << first << " of " << count;
    }
}

}  // namespace
