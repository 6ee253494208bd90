/*
 * Exercises CIccProfile and its scanner, monitor and printer kinds, from the 16-bit Lab encoding
 * to a printer profile written to disk and read back. A profile has to be opened before Lab
 * transforms can be created, and those have to exist before pixels convert in either direction.
 * Most calls answer 1 or 0, so the tests check the state left behind as well as the answer. Files
 * that a test writes go into a temporary directory of its own.
 */
#include "color/IccProfile.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "ColorTestSupport.h"

namespace {

using orv::test::BuiltinCmykPath;
using orv::test::BuiltinSrgbPath;
using orv::test::TempDir;
using Words = std::array<int, 3>;

// Widens the words to int so that the case tables can hold plain numbers and compare whole triples
// with one ==.
Words Encode(double L, double a, double b) {
    std::uint16_t w[3];
    CIccProfile::EncodeLab16(L, a, b, w);
    return {w[0], w[1], w[2]};
}

// The expected words follow L * 652.8 and (a + 128) * 256. L 50 gives 32640 and L 100 gives 65280;
// a 0 gives 32768 and b -127.5 gives 0.5 * 256 = 128. Clamping has to come first: b 200 would
// otherwise give 83968, which does not fit in 16 bits.
TEST(IccProfileLabTest, EncodeClampsThenRoundsHalvesUp) {
    struct Case {
        double L, a, b;
        Words words;
    } cases[] = {
        {50, 0, 0, {32640, 32768, 32768}},
        {100, 0, 0, {65280, 32768, 32768}},
        {-5, 0, 0, {0, 32768, 32768}},
        {150, 0, 0, {65280, 32768, 32768}},
        {0, 127.99609375, 200, {0, 65535, 65535}},  // both clamp to 127.9961 first
        {0, -128, -300, {0, 0, 0}},
        {0, 127.9961, -127.5, {0, 65535, 128}},
        {0.00076, 0.001953125, 0, {0, 32769, 32768}},  // 0.496 and exactly 0.5 + 0.5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.L, c.a, c.b), c.words) << c.L << " " << c.a << " " << c.b;
    }
}

// The reverse scaling: 32640 / 652.8 = 50 and 32896 / 256 - 128 = 0.5. An L word may exceed 65280,
// since 65535 gives 100.39, so L is limited to 100 after scaling. The largest a or b word gives
// 127.99609375, just under the encoder's limit.
TEST(IccProfileLabTest, DecodeScalesThenClamps) {
    struct Case {
        Words words;
        double L, a, b;
    } cases[] = {
        {{32640, 32768, 32768}, 50, 0, 0},
        {{65535, 0, 65535}, 100, -128, 127.99609375},  // L 100.39 clamps; b stays below 127.9961
        {{65280, 65535, 32896}, 100, 127.99609375, 0.5},
        {{0, 0, 0}, 0, -128, -128},
    };
    for (const Case& c : cases) {
        // The casts are required: brace initialisation refuses to narrow an int variable to 16
        // bits.
        const std::uint16_t w[3] = {static_cast<std::uint16_t>(c.words[0]),
                                    static_cast<std::uint16_t>(c.words[1]),
                                    static_cast<std::uint16_t>(c.words[2])};
        double lab[3];
        CIccProfile::DecodeLab16(lab, w);
        EXPECT_DOUBLE_EQ(lab[0], c.L);
        EXPECT_DOUBLE_EQ(lab[1], c.a);
        EXPECT_DOUBLE_EQ(lab[2], c.b);
    }
}

TEST(IccProfileTest, NoneEmptyAndUnreadableNamesLeaveNoProfile) {
    TempDir dir;
    const auto junk = dir / "junk.icc";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a profile object tries to read it.
    std::ofstream(junk) << "not a profile";
    for (const std::string& name : {std::string("none"), std::string("NONE"), std::string(),
                                    junk.string(), (dir / "missing.icc").string()}) {
        // Opening a good profile first matters: a fresh object would look closed anyway, so the
        // checks after the second Open would not show that a failed open drops the earlier
        // profile.
        CIccPrinterProfile p;
        ASSERT_EQ(p.Open(BuiltinCmykPath()), 1);
        EXPECT_EQ(p.Open(name), 0) << name;
        EXPECT_FALSE(p.IsOpen());
        EXPECT_EQ(p.GetColorSpace(), kNoIccSignature);
        EXPECT_EQ(p.GetDeviceClass(), kNoIccSignature);
        EXPECT_EQ(p.GetDescription(), "");
        EXPECT_EQ(p.IsDeviceClass(), 0);
        EXPECT_EQ(p.Close(), 0);
    }
    // The library reported the failures to our handler instead of ending the program.
    orv::ClearLcmsError();
    CIccProfile p;
    EXPECT_EQ(p.Open((dir / "missing.icc").string()), 0);
    // The stored error was cleared just before, so this text has to come from the open above.
    EXPECT_NE(orv::LastLcmsError(), "");
}

TEST(IccProfileTest, EachClassAcceptsItsOwnDeviceClass) {
    CIccScannerProfile scanner;
    CIccMonitorProfile monitor;
    CIccPrinterProfile printer;
    CIccProfile base;
    // The list type is spelled out because the addresses have different types and a bare braced
    // list could not be deduced. Opening the sRGB profile succeeds for all of them: Open does not
    // refuse a foreign device class, and IsDeviceClass has to be asked separately.
    for (CIccProfile* p :
         std::initializer_list<CIccProfile*>{&scanner, &monitor, &printer, &base}) {
        ASSERT_EQ(p->Open(BuiltinSrgbPath()), 1);
    }
    EXPECT_EQ(monitor.GetColorSpace(), kIccSpaceRgb);
    EXPECT_EQ(monitor.IsDeviceClass(), 1);
    EXPECT_EQ(printer.IsDeviceClass(), 0);
    EXPECT_EQ(scanner.IsDeviceClass(), 0);
    EXPECT_EQ(base.IsDeviceClass(), 0);

    ASSERT_EQ(printer.Open(BuiltinCmykPath()), 1);
    EXPECT_EQ(printer.GetDeviceClass(), kIccClassPrinter);
    EXPECT_EQ(printer.GetColorSpace(), kIccSpaceCmyk);
    EXPECT_EQ(printer.IsDeviceClass(), 1);
}

// The Lab side speaks the version 2 encoding: white is L 65280, not 65535.
TEST(IccProfileTest, LabTransformsUseTheVersion2Encoding) {
    CIccMonitorProfile p;
    ASSERT_EQ(p.Open(BuiltinSrgbPath()), 1);
    // Selector 3 builds both directions, and both are used below.
    ASSERT_EQ(p.CreateLabTransforms(TYPE_RGB_8, 1, 3), 1);
    const std::uint8_t rgb[6] = {255, 255, 255, 0, 0, 0};
    std::uint16_t lab[6] = {};
    p.DeviceToLab(rgb, lab, 2);
    // A tolerance of 80 words is about 0.12 in L* (80 / 652.8) and about 0.31 in a* and b* (80 /
    // 256).
    EXPECT_NEAR(lab[0], 65280, 80);
    EXPECT_NEAR(lab[1], 32768, 80);
    EXPECT_NEAR(lab[2], 32768, 80);
    EXPECT_LT(lab[3], 200);

    std::uint16_t grey[3];
    CIccProfile::EncodeLab16(50, 0, 0, grey);
    std::uint8_t back[3] = {};
    p.LabToDevice(grey, back, 1);
    EXPECT_NEAR(back[0], 119, 2);  // L* 50 is sRGB 119
    // A neutral Lab colour has to come back with equal channels, without a tint.
    EXPECT_EQ(back[0], back[1]);
    EXPECT_EQ(back[1], back[2]);
}

TEST(IccProfileTest, SelectorChoosesWhichTransformIsRebuilt) {
    CIccPrinterProfile p;
    EXPECT_EQ(p.CreateLabTransforms(TYPE_CMYK_8, 1, 3), 0);  // no profile
    ASSERT_EQ(p.Open(BuiltinCmykPath()), 1);
    // The selector works as two bits: 1 builds device to Lab, 2 builds Lab to device, 3 builds
    // both. Values outside 1 to 3 answer 0 and build nothing.
    EXPECT_EQ(p.CreateLabTransforms(TYPE_CMYK_8, 1, 0), 0);
    EXPECT_EQ(p.CreateLabTransforms(TYPE_CMYK_8, 1, 4), 0);
    EXPECT_FALSE(p.HasDeviceToLab());
    EXPECT_FALSE(p.HasLabToDevice());

    EXPECT_EQ(p.CreateLabTransforms(TYPE_CMYK_8, 1, 2), 1);
    EXPECT_FALSE(p.HasDeviceToLab());
    EXPECT_TRUE(p.HasLabToDevice());
    EXPECT_EQ(p.CreateLabTransforms(TYPE_CMYK_8, 1, 1), 1);
    EXPECT_TRUE(p.HasDeviceToLab());

    // A new profile keeps the old transforms until they are rebuilt.
    EXPECT_EQ(p.Open("none"), 0);
    EXPECT_TRUE(p.HasDeviceToLab());
    EXPECT_TRUE(p.HasLabToDevice());
    const std::uint8_t ink[4] = {0, 0, 0, 0};
    std::uint16_t lab[3] = {};
    p.DeviceToLab(ink, lab, 1);
    // Zero ink is bare paper, and 60000 / 652.8 is about L* 92. The kept transform still converts
    // although its profile is no longer open.
    EXPECT_GT(lab[0], 60000);

    // The library refusing a transform leaves it null and still answers 1.
    ASSERT_EQ(p.Open(BuiltinCmykPath()), 1);
    // The answer 1 does not promise a usable transform; a caller has to ask HasDeviceToLab and
    // HasLabToDevice as well.
    EXPECT_EQ(p.CreateLabTransforms(TYPE_CMYK_8, 99, 3), 1);
    EXPECT_FALSE(p.HasDeviceToLab());
    EXPECT_FALSE(p.HasLabToDevice());
    // Non-zero start values show that converting without a transform leaves the output buffer as
    // it was.
    std::uint16_t untouched[3] = {1, 2, 3};
    p.DeviceToLab(ink, untouched, 1);
    EXPECT_EQ(untouched[0], 1);
}

// Writes an sRGB-based profile with the given text tags and opens it.
std::string DescriptionOf(const char* desc, const char* maker, const char* model) {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    // Writing a null pointer removes the tag. Without this, a null desc would leave the library's
    // own sRGB description in place and the fallback cases would test nothing.
    cmsWriteTag(h, cmsSigProfileDescriptionTag, nullptr);
    auto put = [h](cmsTagSignature sig, const char* text) {
        if (text == nullptr) {
            return;
        }
        // The profile keeps its own copy of a written tag, so the text object is freed right after
        // the write.
        cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(mlu, "en", "US", text);
        cmsWriteTag(h, sig, mlu);
        cmsMLUfree(mlu);
    };
    put(cmsSigProfileDescriptionTag, desc);
    put(cmsSigDeviceMfgDescTag, maker);
    put(cmsSigDeviceModelDescTag, model);
    // Declared before the profile object so that the directory is destroyed after it.
    TempDir dir;
    orv::test::WriteBytes(dir / "p.icc", orv::test::ProfileBytes(h));
    CIccProfile p;
    EXPECT_EQ(p.Open((dir / "p.icc").string()), 1);
    return p.GetDescription();
}

TEST(IccProfileTest, CopyrightDescriptionsGiveWayToMakerAndModel) {
    EXPECT_EQ(DescriptionOf("Studio proof", "Acme", "Jet 9"), "Studio proof");
    EXPECT_EQ(DescriptionOf("Copyright 2024 Acme", "Acme", "Jet 9"), "Jet 9 - Acme");
    EXPECT_EQ(DescriptionOf("Copyright 2024 Acme", nullptr, "Jet 9"), "Jet 9");
    EXPECT_EQ(DescriptionOf("Copyright 2024 Acme", "AcmePrinters", "AcmePrinters Jet"),
              "AcmePrinters Jet");
    EXPECT_EQ(DescriptionOf("Copyright 2024 Acme", "Acme",
                            "A model name well over thirty characters long"),
              "A model name well over thirty characters long");
    EXPECT_EQ(DescriptionOf("Copyright 2024 Acme", nullptr, nullptr), "Copyright 2024 Acme");
    EXPECT_EQ(DescriptionOf(nullptr, "Acme", "Jet 9"), "Jet 9 - Acme");
    EXPECT_EQ(DescriptionOf(nullptr, nullptr, nullptr), "{no name}");
}

// The last three letters decide, in either case and without needing a dot: "myicc" stays as it is,
// while "ic" is too short to match. A different extension is kept and .icm is added after it.
TEST(IccProfileTest, SaveAsAddsTheExtensionOnlyWhenMissing) {
    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {{"a.icc", "a.icc"},     {"a.ICM", "a.ICM"}, {"a", "a.icm"},
                 {"a.txt", "a.txt.icm"}, {"myicc", "myicc"}, {"ic", "ic.icm"}};
    for (const Case& c : cases) {
        EXPECT_EQ(CIccProfile::SaveAsName(c.chosen).string(), c.written);
    }
}

TEST(IccProfileTest, PrinterProfileIsBuiltAndSaved) {
    TempDir dir;
    CIccPrinterProfile p;
    // Saving and setting the white point both answer 0 while no profile is open.
    EXPECT_EQ(p.SaveAs(dir / "none.icc"), 0);
    EXPECT_EQ(p.SetWhitePoint(100, 0, 0), 0);
    ASSERT_EQ(p.Open(BuiltinCmykPath()), 1);

    // Five channels leave the signature at CMYK and six change it. Going back to four restores
    // CMYK before the four-ink table is written.
    p.SetColorSpaceByChannels(5);
    EXPECT_EQ(p.GetColorSpace(), kIccSpaceCmyk);
    p.SetColorSpaceByChannels(6);
    EXPECT_EQ(p.GetColorSpace(), kIccSpace6Color);
    p.SetColorSpaceByChannels(4);
    EXPECT_EQ(p.GetColorSpace(), kIccSpaceCmyk);

    p.SetDescription("Roll 3 matte");
    EXPECT_EQ(p.SetWhitePoint(96, 1, -2), 1);
    // A 2-point grid that maps every Lab to 25 % of each ink.
    std::vector<std::uint16_t> samples(4 * 8, 0x4000);
    // Two grid points on three inputs make 2^3 = 8 nodes of 4 inks, the 32 words in samples. The
    // sample count has to match these arguments.
    ASSERT_EQ(p.WriteB2A0Table(samples, 3, 4, 256, 256, 2), 1);
    ASSERT_EQ(p.SaveAs(dir / "built"), 1);

    // A second object reads the file, so the checks see what was saved and not what p holds in
    // memory. The name "built" had no extension, hence built.icm.
    CIccPrinterProfile back;
    ASSERT_EQ(back.Open((dir / "built.icm").string()), 1);
    EXPECT_EQ(back.GetDescription(), "Roll 3 matte");
    EXPECT_EQ(back.GetColorSpace(), kIccSpaceCmyk);
    // Tags read from a profile belong to it: they are not freed here and stay valid while back is
    // open.
    const auto* white =
        static_cast<const cmsCIEXYZ*>(cmsReadTag(back.Handle(), cmsSigMediaWhitePointTag));
    ASSERT_NE(white, nullptr);
    cmsCIELab lab;
    // A null reference white means D50. XYZ tags are stored in fixed point, so the Lab values come
    // back close but not exact.
    cmsXYZ2Lab(nullptr, &lab, white);
    EXPECT_NEAR(lab.L, 96, 0.01);
    EXPECT_NEAR(lab.b, -2, 0.01);
    auto* lut = static_cast<cmsPipeline*>(cmsReadTag(back.Handle(), cmsSigBToA0Tag));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(cmsPipelineInputChannels(lut), 3u);
    EXPECT_EQ(cmsPipelineOutputChannels(lut), 4u);
    // Any input would do: the grid is constant, so interpolation gives 0x4000 everywhere apart
    // from rounding.
    const cmsUInt16Number in[3] = {30000, 20000, 50000};
    cmsUInt16Number out[4] = {};
    cmsPipelineEval16(in, out, lut);
    for (cmsUInt16Number v : out) {
        EXPECT_NEAR(v, 0x4000, 2);
    }

    EXPECT_EQ(p.WriteB2A0Table(samples, 3, 4, 256, 256, 1), 0);  // a grid needs 2 points
}

}  // namespace
