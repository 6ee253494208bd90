// The pieces the print engine stands on: the identity calibration over the
// recording printer (made through the factory under its test name), and the
// colour-block card's geometry.

#include <gtest/gtest.h>

#include "halftone/IdentityCalibration.h"
#include "platform/Profile.h"
#include "printengine/ColorBlockCard.h"
#include "printers/PrinterFactory.h"
#include "printers/testing/RecordingPrinter.h"

namespace {

// Runs each test against a fresh application profile, so the settings one test writes never reach
// the next. The tests write sections into that profile, then build the recorder, calibration or
// card, which take their settings from it. Where a test needs the calibration or the factory to
// make the recorder, a ScopedRecordingPrinter must also be alive, because the profile gives only
// the name. The earlier profile returns when the fixture is destroyed.
class ScopedAppProfile {
public:
    // The initialisers run in member order, so the earlier profile is captured before the body
    // replaces it.
    ScopedAppProfile() : m_previous(AppProfilePtr()), m_profile(std::make_shared<CProfile>()) {
        SetAppProfile(m_profile);
    }
    ~ScopedAppProfile() { SetAppProfile(m_previous); }
    CProfile& operator*() const { return *m_profile; }
    CProfile* operator->() const { return m_profile.get(); }

private:
    std::shared_ptr<CProfile> m_previous;
    std::shared_ptr<CProfile> m_profile;
};

class PrintFoundations : public ::testing::Test {
protected:
    // Writes settings only and registers nothing. A test that goes through the factory also needs
    // a ScopedRecordingPrinter, while one that constructs CRecordingPrinter directly does not.
    void UseRecorder(int channels) {
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        profile->WriteProfileInt(CRecordingPrinter::kName, "Channels", channels);
    }
    ScopedAppProfile profile;
};

TEST_F(PrintFoundations, TheRecorderIsMadeByTheFactoryOnlyWhileRegistered) {
    UseRecorder(4);
    {
        // Declared before the printer, so the printer is destroyed first, while its registration
        // still stands.
        ScopedRecordingPrinter registration;
        auto printer = CreatePrinterFromRegistry();
        ASSERT_NE(printer, nullptr);
        EXPECT_EQ(printer->Name(), CRecordingPrinter::kName);
        EXPECT_EQ(printer->ChannelCount(), 4);
    }
    // The profile still names the recorder here, so the null result comes from the ended
    // registration alone.
    EXPECT_EQ(CreatePrinterFromRegistry(), nullptr);
}

TEST_F(PrintFoundations, RecorderTakesItsGeometryFromItsSection) {
    UseRecorder(6);
    profile->WriteProfileInt(CRecordingPrinter::kName, "BitsPerDot", 2);
    profile->WriteProfileInt(CRecordingPrinter::kName, "VariableDot", 1);
    profile->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", 720);
    profile->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", 360);
    // The number in the key counts from 0: InkName5 renames the sixth channel, and channels
    // without a key keep their default names.
    profile->WriteProfileString(CRecordingPrinter::kName, "InkName5", "OR");
    CRecordingPrinter p;
    EXPECT_EQ(p.ChannelCount(), 6);
    EXPECT_EQ(p.BitsPerDot(), 2);
    EXPECT_EQ(p.VariableDot(), 1);
    EXPECT_EQ(p.HorResolution(), 720);
    EXPECT_EQ(p.VerResolution(), 360);
    EXPECT_EQ(p.InkName(0), "C");
    EXPECT_EQ(p.InkName(4), "LC");
    EXPECT_EQ(p.InkName(5), "OR");
}

TEST_F(PrintFoundations, RecorderKeepsRowsAsTheBasePacksThem) {
    UseRecorder(4);
    profile->WriteProfileInt(CRecordingPrinter::kName, "BitsPerDot", 2);
    CRecordingPrinter p;
    p.Reopen();
    p.BeginJob(3, 8, 0, 0);
    // Dot codes of the base: 0x0100 small, 0x0001 medium, 0x0101 large.
    const std::uint16_t row[8] = {0x0100, 0x0001, 0x0101, 0, 0x0101, 0, 0, 0x0001};
    // The descriptor holds the dots in the row, the row, the channel and the partner channel. In
    // the packed pair the low byte of a code gives the upper bit and the high byte the lower one,
    // so 0x0100 becomes 01 and 0x0001 becomes 10.
    p.WriteLine({8, 2, 1, 3}, row);
    p.EndJob();
    const auto rows = p.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row, 2);
    EXPECT_EQ(rows[0].channel, 1);
    EXPECT_EQ(rows[0].partner, 3);
    // Two bits a dot, first dot in the top bits: 01 10 11 00 | 11 00 00 10.
    EXPECT_EQ(rows[0].bytes, (std::vector<BYTE>{0x6C, 0xC2}));
    EXPECT_EQ(p.JobsBegun(), 1);
    EXPECT_EQ(p.JobsEnded(), 1);
}

TEST_F(PrintFoundations, IdentityCalibrationFollowsThePrinterAndChangesNothing) {
    UseRecorder(7);
    // Must be in place before LoadSettings, which has the calibration make its printer.
    ScopedRecordingPrinter registration;
    CIdentityCalibration plain;
    ASSERT_EQ(plain.LoadSettings(), 1);
    ASSERT_NE(plain.Printer(), nullptr);
    EXPECT_EQ(plain.ChannelCount(), 7);
    EXPECT_EQ(plain.GetChannelName(3), "K");
    // The search ignores case. An unknown name gives -1, and an index past the last channel gives
    // an empty name.
    EXPECT_EQ(plain.FindChannel("lc"), 4);
    EXPECT_EQ(plain.FindChannel("OR"), -1);
    EXPECT_EQ(plain.GetChannelName(7), "");
    EXPECT_EQ(plain.GetLightUsageRow(), 2);
    EXPECT_EQ(plain.GetLightUsageSteps(), 100);
    EXPECT_FALSE(plain.IsLoggingOn());
    // The curve is ten times the ink value, up to 2550 at 255, and is the same in the first,
    // middle and last row tried.
    for (int k : {0, 3}) {
        const auto& table = plain.GetSplitTable(k);
        for (int row : {0, 150, 299}) {
            for (int v : {0, 1, 128, 255}) {
                EXPECT_EQ(table[static_cast<std::size_t>(row)][static_cast<std::size_t>(v)],
                          10 * v);
            }
        }
    }
    // The seven channels include LC, LM and LK, yet no partner is reported, because this
    // calibration was built without the light flag.
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(plain.GetLightPartner(c), -1);
        EXPECT_EQ(plain.GetTwin(c), -1);
    }

    CIdentityCalibration light(true);
    ASSERT_EQ(light.LoadSettings(), 1);
    EXPECT_EQ(light.GetLightPartner(0), 4);   // C - LC
    EXPECT_EQ(light.GetLightPartner(1), 5);   // M - LM
    EXPECT_EQ(light.GetLightPartner(2), -1);  // Y has none
    EXPECT_EQ(light.GetLightPartner(3), 6);   // K - LK
    // The link runs from the full ink to its light one only: LC does not point back to C.
    EXPECT_EQ(light.GetLightPartner(4), -1);
}

TEST_F(PrintFoundations, IdentityCalibrationWithoutPrinterIsNotReady) {
    profile->WriteProfileString("DigitalPrinter", "PrinterName", "NoSuchPrinter");
    CIdentityCalibration c;
    EXPECT_EQ(c.LoadSettings(), 0);
    EXPECT_EQ(c.ChannelCount(), 0);
    EXPECT_EQ(c.FindChannel("C"), -1);
}

// The card takes its geometry from the profile as it is constructed. No printer is registered and
// LoadSettings is not called, so these fields depend on neither.
TEST_F(PrintFoundations, CardGeometryDefaultsAndMirrorNormalised) {
    CColorBlockCard defaults(*profile, std::make_unique<CIdentityCalibration>());
    EXPECT_EQ(defaults.m_blockWidth, 25);
    EXPECT_EQ(defaults.m_blockHeight, 25);
    EXPECT_EQ(defaults.m_horGap, 2);
    EXPECT_EQ(defaults.m_verGap, 2);
    EXPECT_EQ(defaults.m_pageWidth, 500);
    EXPECT_EQ(defaults.m_mirror, 1);
    EXPECT_EQ(defaults.m_labelContent, 2);

    profile->WriteProfileInt("ColorBlockPara", "Mirror", 5);
    profile->WriteProfileInt("ColorBlockPara", "BlockWidth", 10);
    profile->WriteProfileInt("ColorBlockPara", "ColorOrInkValue", 0);
    CColorBlockCard set(*profile, std::make_unique<CIdentityCalibration>());
    // The stored 5 is brought to 1, so the field can be used as a plain switch.
    EXPECT_EQ(set.m_mirror, 1);
    EXPECT_EQ(set.m_blockWidth, 10);
    EXPECT_EQ(set.m_labelContent, 0);
    profile->WriteProfileInt("ColorBlockPara", "Mirror", 0);
    EXPECT_EQ(CColorBlockCard(*profile, std::make_unique<CIdentityCalibration>()).m_mirror, 0);
}

// At 360 dpi 25 mm is 354.3 dots and 2 mm is 28.3, both cut to whole dots. A patch with its gap
// takes 382 dots, and the last patch needs no gap: 18 * 382 - 28 = 6848 fits into 7086 dots, while
// 19 would need 7230.
TEST_F(PrintFoundations, PatchesPerRowAt360Dpi) {
    UseRecorder(4);
    ScopedRecordingPrinter registration;
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    ASSERT_EQ(card.LoadSettings(), 1);
    struct Case {
        double page;
        int group;
        int result;
        int patches;
        int groups;
    };
    // Patch 354 dots, gap 28, page of 500 mm 7086 dots: 18 patches use 6848 dots.
    const Case cases[] = {
        {500, 0, 6848, 18, -7},
        {500, 4, ((4 + 2) * 3 - 1) * 382 - 28, 18, 3},  // groups of 4 + 2 places
        {30, 0, -1, 1, -7},                             // one patch only
        {0, 0, -1, 0, -7},
    };
    for (const Case& c : cases) {
        // Odd starting values, so that an output the call does not write can be told from a
        // computed one.
        int patches = -5, groups = -7, w = 0, g = 0;
        EXPECT_EQ(card.PatchesPerRow(c.page, patches, c.group, groups, w, g), c.result) << c.page;
        EXPECT_EQ(patches, c.patches) << c.page;
        EXPECT_EQ(groups, c.groups) << c.page;
        EXPECT_EQ(w, 354);
        EXPECT_EQ(g, 28);
    }
    profile->WriteProfileInt("ColorBlockPara", "BlockWidth", 0);
    profile->WriteProfileInt("ColorBlockPara", "HorSpaceSize", 1);
    CColorBlockCard tiny(*profile, std::make_unique<CIdentityCalibration>());
    ASSERT_EQ(tiny.LoadSettings(), 1);
    int patches = 0, groups = 0, w = 0, g = 0;
    // 1 mm gaps, no patch width: a 5 m page would take 7087 patches.
    EXPECT_EQ(tiny.PatchesPerRow(5000, patches, 0, groups, w, g), 1000 * 14 - 14);
    EXPECT_EQ(patches, 1000);
}

TEST_F(PrintFoundations, SendRowsMirrorsFiltersAndCountsRows) {
    UseRecorder(4);
    ScopedRecordingPrinter registration;
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    ASSERT_EQ(card.LoadSettings(), 1);
    // The card reaches the printer through its calibration. The cast gives the test the recorder's
    // own methods for reading the rows back.
    auto* printer = dynamic_cast<CRecordingPrinter*>(card.Printer());
    ASSERT_NE(printer, nullptr);
    printer->Reopen();
    printer->BeginJob(10, 8, 0, 0);
    const std::uint16_t rows[16] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    LineDescriptor line{8, 0, 2, -1};
    // Mirroring is on and the filter -1 lets every channel through. The first row's single dot
    // moves from the left end to the right, giving 0x01 instead of 0x80, and the second row's two
    // dots give 0x03. The descriptor is advanced by one for each row.
    card.SendRows(rows, 2, line, 1, -1);
    EXPECT_EQ(line.row, 2);
    card.SendRows(rows, 1, line, 0, 1);  // another channel: counted, not sent
    EXPECT_EQ(line.row, 3);
    const auto sent = printer->Rows();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].row, 0);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x01}));
    EXPECT_EQ(sent[1].row, 1);
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0x03}));
    printer->EndJob();
}

}  // namespace
