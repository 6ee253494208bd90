/*
 * Converts full-range RGB and CMYK ramps through the colour engine and judges the bytes against an
 * independent calculation with the same profiles. Settings are written to a scoped application
 * profile, and LoadSettings then turns them into transforms, so a changed key needs another load
 * before a conversion shows it. Row runs a ramp through TransformRow, Compare measures the result
 * against the command-line calculator and a precalculated library transform, and ExpectAgreement
 * sets the limits. Further tests cover profiles that leave the engine unready, files rewritten in
 * place, the numbered slots for embedded profiles, and engines that read separate settings.
 */
#include "color/ColorManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "ColorTestSupport.h"
#include "platform/Context.h"
#include "platform/Profile.h"

namespace {

using orv::test::BuiltinCmykPath;
using orv::test::BuiltinInputSrgbPath;
using orv::test::BuiltinSrgbPath;
using orv::test::RunTransicc;
using orv::test::ScopedAppProfile;
using orv::test::TempDir;

// 16 levels per channel: 4096 colours.
std::vector<std::uint8_t> RgbRamp() {
    std::vector<std::uint8_t> ramp;
    for (int r = 0; r < 16; ++r) {
        for (int g = 0; g < 16; ++g) {
            for (int b = 0; b < 16; ++b) {
                // The step of 17 makes the 16 levels land exactly on both ends of a byte: 0 * 17 =
                // 0 and 15 * 17 = 255.
                ramp.insert(ramp.end(),
                            {static_cast<std::uint8_t>(r * 17), static_cast<std::uint8_t>(g * 17),
                             static_cast<std::uint8_t>(b * 17)});
            }
        }
    }
    return ramp;
}

// 8 levels per ink: 4096 colours.
std::vector<std::uint8_t> CmykRamp() {
    std::vector<std::uint8_t> ramp;
    for (int c = 0; c < 8; ++c) {
        for (int m = 0; m < 8; ++m) {
            for (int y = 0; y < 8; ++y) {
                for (int k = 0; k < 8; ++k) {
                    for (int v : {c, m, y, k}) {
                        // Integer division gives the levels 0, 36, 72, 109, 145, 182, 218 and 255.
                        // They are slightly uneven, but both no ink and full ink are included.
                        ramp.push_back(static_cast<std::uint8_t>(v * 255 / 7));
                    }
                }
            }
        }
    }
    return ramp;
}

// Pixels as the calculator reads them: RGB 0..255, CMYK in percent.
std::vector<std::vector<double>> ToValues(const std::vector<std::uint8_t>& pixels, int channels) {
    // A CMYK byte of 255 becomes 100 percent and 109 becomes about 42.7. RGB bytes keep their
    // value.
    const double scale = channels == 4 ? 100 / 255.0 : 1.0;
    std::vector<std::vector<double>> values;
    // The index steps by whole pixels, so the buffer's size must be a multiple of the channel
    // count; otherwise the inner loop would read past its end.
    for (std::size_t i = 0; i < pixels.size(); i += static_cast<std::size_t>(channels)) {
        std::vector<double> v;
        for (int c = 0; c < channels; ++c) {
            v.push_back(pixels[i + static_cast<std::size_t>(c)] * scale);
        }
        values.push_back(v);
    }
    return values;
}

// Differences measured in 8-bit steps, each pixel counting by its worst channel. A pixel goes into
// one of the two maxima, never both. An early return from Compare leaves compared short of 4096,
// which ExpectAgreement then reports.
struct Agreement {
    int compared = 0;
    int largest = 0;           // engine against the calculator where precalculation is exact
    int precalcBound = 0;      // samples where the precalculation departs from exact evaluation
    int largestVsPrecalc = 0;  // engine against the library's precalculated result there
};

// Compares a converted ramp with the command-line calculator, which evaluates
// the profiles exactly. The engine's transforms are precalculated on a grid
// (49 points a side for RGB input, 23 for CMYK), and near the edges of a
// profile's tables the grid's interpolation departs from the exact result by
// more than rounding. Such samples are recognised with the library's own
// precalculated 16-bit transform of the same profiles and intent, and there
// the engine must give that precalculated result instead.
Agreement Compare(const std::vector<std::uint8_t>& source, int inChannels,
                  const std::string& inProfile, const std::vector<std::uint8_t>& ours,
                  int outChannels, const std::string& outProfile, int intent) {
    Agreement result;
    const auto exact = RunTransicc(inProfile, outProfile, intent, ToValues(source, inChannels));
    const std::size_t count = source.size() / static_cast<std::size_t>(inChannels);
    EXPECT_EQ(exact.size(), count);
    EXPECT_EQ(ours.size(), count * static_cast<std::size_t>(outChannels));
    // The EXPECTs above record a mismatch but let the function run on, and the ASSERT forms cannot
    // be used in a function that returns a value. This return keeps the loops below from indexing
    // past a short result.
    if (exact.size() != count || ours.size() != count * static_cast<std::size_t>(outChannels)) {
        return result;
    }

    cmsHPROFILE in = cmsOpenProfileFromFile(inProfile.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(outProfile.c_str(), "r");
    // The precalculation flag and the 16-bit formats leave the grid's interpolation as the main
    // departure from the exact result, without 8-bit rounding on top.
    cmsHTRANSFORM precalc =
        cmsCreateTransform(in, inChannels == 3 ? TYPE_RGB_16 : TYPE_CMYK_16, out,
                           outChannels == 3 ? TYPE_RGB_16 : TYPE_CMYK_16,
                           static_cast<cmsUInt32Number>(intent), cmsFLAGS_HIGHRESPRECALC);
    // The library's transform does not need its profiles once it has been created, so both are
    // closed here, before the null check, and are released on the failing path too.
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    EXPECT_NE(precalc, nullptr);
    if (precalc == nullptr) {
        return result;
    }
    std::vector<std::uint16_t> words(source.begin(), source.end());
    for (auto& w : words) {
        // Multiplying by 257 stretches a byte over the whole 16-bit range: 255 * 257 = 65535.
        // Dividing by 257 further down undoes it.
        w = static_cast<std::uint16_t>(w * 257);
    }
    std::vector<std::uint16_t> precalculated(count * static_cast<std::size_t>(outChannels));
    cmsDoTransform(precalc, words.data(), precalculated.data(),
                   static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(precalc);

    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(exact[i].size(), static_cast<std::size_t>(outChannels));
        bool bound = false;
        int againstExact = 0;
        int againstPrecalc = 0;
        // The second condition matters when the calculator returned too few channels for a pixel:
        // the EXPECT above has already failed, and the loop must still not read beyond the row.
        for (int c = 0; c < outChannels && c < static_cast<int>(exact[i].size()); ++c) {
            const std::size_t at =
                i * static_cast<std::size_t>(outChannels) + static_cast<std::size_t>(c);
            // Both references stay fractional here, so the 1.5 threshold is applied before
            // rounding hides part of the departure.
            const double e = exact[i][static_cast<std::size_t>(c)] / 257.0;
            const double p = precalculated[at] / 257.0;
            // One channel over the threshold moves the whole pixel to the precalculated
            // comparison. With e = 100.2 and p = 102.0 the departure is 1.8, so an engine value of
            // 102 counts as 0 against the precalculation instead of 2 against the exact result.
            bound = bound || std::abs(p - e) > 1.5;
            againstExact =
                std::max(againstExact, std::abs(ours[at] - static_cast<int>(std::lround(e))));
            againstPrecalc =
                std::max(againstPrecalc, std::abs(ours[at] - static_cast<int>(std::lround(p))));
        }
        ++result.compared;
        if (bound) {
            ++result.precalcBound;
            result.largestVsPrecalc = std::max(result.largestVsPrecalc, againstPrecalc);
        } else {
            result.largest = std::max(result.largest, againstExact);
        }
    }
    std::printf("%d samples: largest difference %d; %d bound by precalculation, there %d\n",
                result.compared, result.largest, result.precalcBound, result.largestVsPrecalc);
    return result;
}

// Allows two steps of difference from exact evaluation but one from the precalculated result.
// boundLimit caps how many pixels may use the second comparison; without it, a ramp that departs
// everywhere from the exact values could still pass.
void ExpectAgreement(const Agreement& a, int boundLimit) {
    EXPECT_EQ(a.compared, 4096);
    EXPECT_LE(a.largest, 2);
    EXPECT_LE(a.largestVsPrecalc, 1);
    EXPECT_LE(a.precalcBound, boundLimit);
}

class ColorManagerTest : public ::testing::Test {
protected:
    // Declared before the engine, so the scoped settings exist when the engine is constructed and
    // are still there when it is destroyed.
    ScopedAppProfile settings;
    CColorManager engine;

    // Writes the setting alone. The engine has to be loaded again before a test can expect the new
    // value to count.
    void Set(const char* key, const std::string& value) {
        WriteProfileString(kIccProfileSection, key, value);
    }
    // Converts a whole buffer as one row and returns the destination. Any format other than
    // kFormatRgb8 is sized at four bytes a pixel, so callers pass just the two engine formats. A
    // slot of -1 means the working profiles.
    std::vector<std::uint8_t> Row(const std::vector<std::uint8_t>& source, cmsUInt32Number from,
                                  cmsUInt32Number to, int slot = -1, int* result = nullptr) {
        const std::size_t inBytes = from == kFormatRgb8 ? 3 : 4;
        const std::size_t outBytes = to == kFormatRgb8 ? 3 : 4;
        const std::size_t count = source.size() / inBytes;
        // The 0xAB filling lets a test tell an untouched destination from a converted one.
        std::vector<std::uint8_t> out(count * outBytes, 0xAB);
        const int r = engine.TransformRow(source.data(), from, out.data(), to,
                                          static_cast<unsigned>(count), slot);
        if (result != nullptr) {
            *result = r;
        }
        return out;
    }
};

TEST_F(ColorManagerTest, MissingSettingsSelectTheBuiltinProfiles) {
    EXPECT_FALSE(engine.IsReady());
    engine.LoadSettings();
    ASSERT_TRUE(engine.IsReady());
    const auto names = engine.GetProfileNames();
    EXPECT_EQ(names.monitor, BuiltinSrgbPath());
    EXPECT_EQ(names.inputRgb, BuiltinInputSrgbPath());
    EXPECT_EQ(names.inputCmyk, BuiltinCmykPath());
    EXPECT_EQ(names.outputCmyk, BuiltinCmykPath());
    EXPECT_EQ(names.intent, 0);

    // Same file names on both sides: rows pass unchanged.
    const auto rgb = RgbRamp();
    const auto cmyk = CmykRamp();
    int result = 0;
    EXPECT_EQ(Row(rgb, kFormatRgb8, kFormatRgb8, -1, &result), rgb);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Row(cmyk, kFormatCmyk8, kFormatCmyk8, -1, &result), cmyk);
    EXPECT_EQ(result, 1);

    // And the calculator agrees that sRGB to sRGB changes nothing.
    const auto same = RunTransicc(BuiltinInputSrgbPath(), BuiltinSrgbPath(), 0, ToValues(rgb, 3));
    // An ASSERT, because the loop below indexes the ramp by the calculator's pixel count.
    ASSERT_EQ(same.size() * 3, rgb.size());
    for (std::size_t i = 0; i < same.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(std::lround(same[i][c] / 257.0), rgb[i * 3 + c]) << "pixel " << i;
        }
    }
}

TEST_F(ColorManagerTest, ConversionsAgreeWithTheCommandLineCalculator) {
    for (int intent : {0, 3}) {
        // The same intent number goes to the engine through its settings and to the calculator
        // through Compare, so both evaluate the same conversion.
        WriteProfileInt(kIccProfileSection, "RendIntent", intent);
        engine.LoadSettings();
        ASSERT_TRUE(engine.IsReady());

        const auto rgb = RgbRamp();
        int result = 0;
        const auto ours = Row(rgb, kFormatRgb8, kFormatCmyk8, -1, &result);
        EXPECT_EQ(result, 1);
        SCOPED_TRACE("intent " + std::to_string(intent));
        // An RGB source runs from the input RGB profile to the output CMYK profile. The limit 4096
        // / 20 lets 204 pixels fall back on the precalculated comparison.
        ExpectAgreement(Compare(rgb, 3, BuiltinInputSrgbPath(), ours, 4, BuiltinCmykPath(), intent),
                        4096 / 20);

        const auto cmyk = CmykRamp();
        const auto oursRgb = Row(cmyk, kFormatCmyk8, kFormatRgb8, -1, &result);
        EXPECT_EQ(result, 1);
        // In this direction the destination is the monitor profile, not the input RGB one.
        ExpectAgreement(Compare(cmyk, 4, BuiltinCmykPath(), oursRgb, 3, BuiltinSrgbPath(), intent),
                        4096 / 20);
    }
}

TEST_F(ColorManagerTest, InputCmykNoneCopiesAndAnotherProfileConverts) {
    const auto cmyk = CmykRamp();
    Set("InputCMYKProfileName", "None");
    engine.LoadSettings();
    ASSERT_TRUE(engine.IsReady());
    // "None" for the CMYK input is reported as the same profile as the output. The names then
    // match on both sides, and the row is copied instead of converted.
    EXPECT_EQ(engine.GetProfileNames().inputCmyk, BuiltinCmykPath());
    EXPECT_EQ(Row(cmyk, kFormatCmyk8, kFormatCmyk8), cmyk);

    Set("InputCMYKProfileName", orv::test::OtherCmykPath());
    engine.LoadSettings();
    ASSERT_TRUE(engine.IsReady());
    const auto converted = Row(cmyk, kFormatCmyk8, kFormatCmyk8);
    EXPECT_NE(converted, cmyk);
    // Through Lab on a 23-point CMYK grid this pair departs from exact
    // evaluation on about a third of the ramp.
    ExpectAgreement(
        Compare(cmyk, 4, orv::test::OtherCmykPath(), converted, 4, BuiltinCmykPath(), 0), 4096 / 2);
}

TEST_F(ColorManagerTest, WrongOrMissingProfilesLeaveTheEngineNotReady) {
    TempDir dir;
    const auto lab = dir / "lab.icc";
    orv::test::WriteBytes(lab, orv::test::LabBytes());
    struct Case {
        const char* key;
        std::string value;
    } cases[] = {
        {"OutputCMYKProfileName", BuiltinSrgbPath()},  // an RGB output profile
        {"InputRGBProfileName", BuiltinCmykPath()},
        {"InputCMYKProfileName", lab.string()},
        {"OutputCMYKProfileName", (dir / "missing.icc").string()},
        {"InputRGBProfileName", "none"},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh settings and a load that succeeds, so the refusal that
        // follows can come only from the one key changed, not from an earlier case.
        ScopedAppProfile fresh;
        engine.LoadSettings();
        ASSERT_TRUE(engine.IsReady());
        Set(c.key, c.value);
        engine.LoadSettings();
        EXPECT_FALSE(engine.IsReady()) << c.key << "=" << c.value;

        // Without transforms the cross-space pairs write nothing; same-space pairs copy.
        const auto rgb = RgbRamp();
        int result = 1;
        const auto out = Row(rgb, kFormatRgb8, kFormatCmyk8, -1, &result);
        EXPECT_EQ(result, 0);
        // The return value alone would not show a partial write, so the filling is checked byte by
        // byte.
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0xAB; }));
        EXPECT_EQ(Row(rgb, kFormatRgb8, kFormatRgb8, -1, &result), rgb);
        EXPECT_EQ(result, 1);
    }
}

TEST_F(ColorManagerTest, OtherPixelFormatsAreRefused) {
    engine.LoadSettings();
    const std::vector<std::uint8_t> grey(16, 0x80);
    std::vector<std::uint8_t> out(64, 0);
    EXPECT_EQ(engine.TransformRow(grey.data(), TYPE_GRAY_8, out.data(), kFormatRgb8, 16, -1), 0);
    // Five pixels of three bytes need 15 of the 16 source bytes.
    EXPECT_EQ(engine.TransformRow(grey.data(), kFormatRgb8, out.data(), TYPE_GRAY_8, 5, -1), 0);
    // Equal formats on both sides are not enough for a copy: BGR to BGR is refused, although RGB
    // to RGB passes.
    EXPECT_EQ(engine.TransformRow(grey.data(), TYPE_BGR_8, out.data(), TYPE_BGR_8, 5, -1), 0);
}

TEST_F(ColorManagerTest, AProfileRewrittenUnderItsNameConvertsByItsNewContents) {
    const auto rgb = RgbRamp();
    TempDir dir;
    const auto input = dir / "input.icc";
    orv::test::WriteBytes(input, orv::test::SrgbBytes());
    Set("InputRGBProfileName", input.string());
    engine.LoadSettings();
    ASSERT_TRUE(engine.IsReady());
    const auto first = Row(rgb, kFormatRgb8, kFormatCmyk8);

    // Another profile under the same name, with the file's old time.
    const auto written = std::filesystem::last_write_time(input);
    orv::test::WriteBytes(input, orv::test::WideRgbBytes());
    // With the old time restored, a check of the write time would see no change, so the engine has
    // to notice the new contents themselves.
    std::filesystem::last_write_time(input, written);
    engine.LoadSettings();
    ASSERT_TRUE(engine.IsReady());
    const auto second = Row(rgb, kFormatRgb8, kFormatCmyk8);
    EXPECT_NE(second, first);
    // An engine that has never read the first contents supplies the reference, using the same
    // profile bytes under another file name.
    CColorManager fresh;
    orv::test::WriteBytes(dir / "wide.icc", orv::test::WideRgbBytes());
    Set("InputRGBProfileName", (dir / "wide.icc").string());
    fresh.LoadSettings();
    std::vector<std::uint8_t> expected(second.size());
    ASSERT_EQ(fresh.TransformRow(rgb.data(), kFormatRgb8, expected.data(), kFormatCmyk8,
                                 static_cast<unsigned>(rgb.size() / 3), -1),
              1);
    EXPECT_EQ(second, expected);

    // The first contents again convert as they first did.
    orv::test::WriteBytes(input, orv::test::SrgbBytes());
    // The setting still names wide.icc from the reference step and must point back to the
    // rewritten file before the reload.
    Set("InputRGBProfileName", input.string());
    engine.LoadSettings();
    EXPECT_EQ(Row(rgb, kFormatRgb8, kFormatCmyk8), first);
}

TEST_F(ColorManagerTest, EmbeddedProfilesConvertThroughTheirSlot) {
    engine.LoadSettings();
    const auto rgb = RgbRamp();
    const auto working = Row(rgb, kFormatRgb8, kFormatCmyk8);

    const auto wide = orv::test::WideRgbBytes();
    const int slot = engine.AddEmbeddedProfile(wide);
    ASSERT_EQ(slot, 1);
    const auto viaSlot = Row(rgb, kFormatRgb8, kFormatCmyk8, slot);
    EXPECT_NE(viaSlot, working);
    TempDir dir;
    orv::test::WriteBytes(dir / "wide.icc", wide);
    ExpectAgreement(Compare(rgb, 3, (dir / "wide.icc").string(), viaSlot, 4, BuiltinCmykPath(), 0),
                    4096 / 20);
    // RGB to RGB goes through the slot too, though the working pair would copy.
    EXPECT_NE(Row(rgb, kFormatRgb8, kFormatRgb8, slot), rgb);

    // A CMYK source ignores an RGB slot.
    const auto cmyk = CmykRamp();
    // Passing the slot must give the same bytes as passing none.
    EXPECT_EQ(Row(cmyk, kFormatCmyk8, kFormatRgb8, slot), Row(cmyk, kFormatCmyk8, kFormatRgb8));

    // A CMYK slot leaves RGB sources to the working profiles.
    const auto cmykBytes =
        orv::test::ProfileBytes(cmsOpenProfileFromFile(orv::test::OtherCmykPath().c_str(), "r"));
    const int cmykSlot = engine.AddEmbeddedProfile(cmykBytes);
    ASSERT_EQ(cmykSlot, 2);
    EXPECT_EQ(Row(rgb, kFormatRgb8, kFormatCmyk8, cmykSlot), working);
    EXPECT_NE(Row(cmyk, kFormatCmyk8, kFormatCmyk8, cmykSlot), cmyk);

    std::vector<std::uint8_t> out(rgb.size() / 3 * 4);
    EXPECT_EQ(engine.TransformWithSlot(rgb.data(), out.data(), TYPE_GRAY_8, 1, slot), 0);
    // 4096 is the ramp's full pixel count, so the direct call must reproduce what Row gave through
    // the slot.
    EXPECT_EQ(engine.TransformWithSlot(rgb.data(), out.data(), kFormatCmyk8, 4096, slot), 1);
    EXPECT_EQ(out, viaSlot);

    engine.FreeEmbeddedProfile(slot);
    // After the slot is freed, the two calls differ: TransformRow falls back on the working
    // profiles, while TransformWithSlot refuses with 0.
    EXPECT_EQ(Row(rgb, kFormatRgb8, kFormatCmyk8, slot), working);
    EXPECT_EQ(engine.TransformWithSlot(rgb.data(), out.data(), kFormatCmyk8, 1, slot), 0);
    // Slot numbers outside the range must be ignored; the registration below still gets slot 1.
    engine.FreeEmbeddedProfile(-1);
    engine.FreeEmbeddedProfile(100);
    EXPECT_EQ(engine.AddEmbeddedProfile(wide), 1);  // the freed slot is first again

    // A reload drops every slot.
    engine.LoadSettings();
    // The CMYK slot converted this ramp before the reload. Now its number has no effect, and the
    // matching working profiles copy the row.
    EXPECT_EQ(Row(cmyk, kFormatCmyk8, kFormatCmyk8, cmykSlot), cmyk);
    EXPECT_EQ(engine.AddEmbeddedProfile(wide), 1);
}

// Slot bookkeeping alone: an engine that never loaded builds no slot
// transforms, which keeps 100 registrations cheap.
TEST(ColorManagerSlotTest, SlotsFillFromOneAndThenShareSlotZero) {
    CColorManager engine;
    const auto srgb = orv::test::SrgbBytes();
    // Empty data, a null pointer, Lab and grey profiles and unreadable bytes all give -1 and must
    // use up no slot, since the loop below still starts at 1.
    EXPECT_EQ(engine.AddEmbeddedProfile(srgb.data(), 0), -1);
    EXPECT_EQ(engine.AddEmbeddedProfile(nullptr, 10), -1);
    EXPECT_EQ(engine.AddEmbeddedProfile(orv::test::LabBytes()), -1);
    EXPECT_EQ(engine.AddEmbeddedProfile(orv::test::GreyBytes()), -1);
    const std::vector<std::uint8_t> junk(200, 0x42);
    EXPECT_EQ(engine.AddEmbeddedProfile(junk), -1);
    for (int expected = 1; expected <= 99; ++expected) {
        ASSERT_EQ(engine.AddEmbeddedProfile(srgb), expected);
    }
    // With slots 1 to 99 taken, further profiles get slot 0, repeatedly, instead of an error.
    EXPECT_EQ(engine.AddEmbeddedProfile(srgb), 0);
    EXPECT_EQ(engine.AddEmbeddedProfile(srgb), 0);
    // Freeing one slot in the middle shows that the next registration reuses the gap before it
    // resorts to slot 0.
    engine.FreeEmbeddedProfile(42);
    EXPECT_EQ(engine.AddEmbeddedProfile(srgb), 42);
}

TEST(ColorManagerGlobalTest, TheProgramEngineLoadsTheBuiltinProfiles) {
    ScopedAppProfile settings;
    g_colorManager.LoadSettings();
    EXPECT_TRUE(g_colorManager.IsReady());
    const std::uint8_t white[3] = {255, 255, 255};
    // Starting from 9 makes an unwritten ink fail the sum below. The bytes are unsigned, so a sum
    // of 0 means all four are 0.
    std::uint8_t ink[4] = {9, 9, 9, 9};
    EXPECT_EQ(g_colorManager.TransformRow(white, kFormatRgb8, ink, kFormatCmyk8, 1, -1), 1);
    EXPECT_EQ(ink[0] + ink[1] + ink[2] + ink[3], 0);
}

}  // namespace

namespace {

// Engines built on profiles of their own read only those: two tests' engines
// (or a test's and the program's) never share settings.
TEST(ColorManagerInstances, EachEngineReadsItsOwnProfile) {
    ScopedAppProfile settings;
    // The application's profile says 3, the first says 1 and the second leaves the key out, so a
    // value read from the wrong profile would show.
    WriteProfileInt(kIccProfileSection, "RendIntent", 3);

    // Both profiles are declared before the engines that receive their addresses, and so outlive
    // them.
    CProfile first;
    first.WriteProfileInt(kIccProfileSection, "RendIntent", 1);
    CProfile second;
    second.WriteProfileString(kIccProfileSection, "OutputCMYKProfileName", "none.icm");
    CColorManager a(&first);
    CColorManager b(&second);
    CColorManager app;
    a.LoadSettings();
    b.LoadSettings();
    app.LoadSettings();

    EXPECT_TRUE(a.IsReady());
    EXPECT_EQ(a.GetProfileNames().intent, 1);
    EXPECT_FALSE(b.IsReady());  // its output profile does not exist
    EXPECT_EQ(b.GetProfileNames().outputCmyk, "none.icm");
    // The missing key gives the default 0, not the application's 3.
    EXPECT_EQ(b.GetProfileNames().intent, 0);
    EXPECT_TRUE(app.IsReady());
    EXPECT_EQ(app.GetProfileNames().intent, 3);

    // The context decides which engine the readers use.
    EXPECT_EQ(&CurrentColorManager(), &g_colorManager);
    // A context without an engine set is not tested here; this one is given engine a, and the
    // lookup must return that very object.
    orv::Context context;
    context.SetColorManager(&a);
    EXPECT_EQ(&CurrentColorManager(context), &a);
}

}  // namespace
