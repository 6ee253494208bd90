// The picker's colour set-up: its settings in the user's win.ini, the
// built-in and loaded profiles, the set-up dialog's rules, and conversions
// judged by the command-line colour calculator.

#include <gtest/gtest.h>

#include <cmath>

#include "ColorTestSupport.h"
#include "PickerTestSupport.h"
#include "color/ColorSetup.h"
#include "color/ColorSetupDlgModel.h"
#include "color/IccProfile.h"

namespace {

using orv::test::ScopedOwnedCommands;
using orv::test::ScriptedProfileDialogs;
using orv::test::ScriptedSetupDialog;
using orv::test::TempDir;
using orv::test::WideRgbBytes;
using orv::test::WriteBytes;

// The settings come from the given text, not from the disk. The pointer is shared so that a test
// can inspect what a set-up wrote, or hand the same settings to a second one.
std::shared_ptr<CProfile> IniWith(const TempDir& dir, const std::string& text = "") {
    auto ini = std::make_shared<CProfile>(dir / "win.ini");
    ini->LoadText(text);
    return ini;
}

TEST(ColorSetup, WithoutSettingsTheBuiltInProfilesAndPerceptualServe) {
    TempDir dir;
    CColorSetup setup(IniWith(dir));
    EXPECT_EQ(setup.m_dlg.nSelRGB, kSelBuiltin);
    EXPECT_EQ(setup.m_dlg.nSelCMYK, kSelBuiltin);
    EXPECT_EQ(setup.GetIntent(), 0);
    ASSERT_NE(setup.RgbProfile(), nullptr);
    ASSERT_NE(setup.CmykProfile(), nullptr);
    // 0 means that no transform failed to build.
    EXPECT_EQ(setup.BuildAllTransforms(), 0);
    // The black tables start as the identity.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(setup.m_blackGeneration[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(setup.m_blackOffset[static_cast<std::size_t>(i)], i);
    }
}

TEST(ColorSetup, OutOfRangeAndMissingSettingsFallBack) {
    TempDir dir;
    // Each entry is unusable in its own way: Intent and Gray are out of range, SelRGB=3 asks for a
    // loaded file that doesn't exist, and SelCMYK=2 is not a choice that can be restored. The
    // description goes along with the missing file.
    auto ini = IniWith(dir,
                       "[ICCProfile]\r\nIntent=9\r\nSelRGB=3\r\nRGBFilePath=/no/such.icc\r\n"
                       "RGBDescription=Old\r\nSelCMYK=2\r\nGray=5\r\n");
    CColorSetup setup(ini);
    EXPECT_EQ(setup.GetIntent(), 0);
    EXPECT_EQ(setup.m_dlg.nSelRGB, kSelBuiltin);
    EXPECT_EQ(setup.m_dlg.strRGBDescription, "");
    EXPECT_EQ(setup.m_dlg.nSelCMYK, kSelBuiltin);
    EXPECT_EQ(setup.m_dlg.nGray, 0);
    EXPECT_NE(setup.RgbProfile(), nullptr);

    // The next OK writes what the set-up fell back to.
    ScopedOwnedCommands commands;
    // The script presses OK without touching anything, so the values written are the fallbacks
    // themselves. The defaults of -1 and "x" below would give away a key that was not written.
    ScriptedSetupDialog ok(commands, [](CColorSetupBase&) { return IDOK; });
    EXPECT_EQ(setup.RunSetupDialog(), IDOK);
    EXPECT_EQ(ini->GetProfileInt("ICCProfile", "SelRGB", -1), 0);
    EXPECT_EQ(ini->GetProfileString("ICCProfile", "RGBDescription", "x"), "");
    EXPECT_EQ(ini->GetProfileInt("ICCProfile", "Intent", -1), 0);
}

TEST(ColorSetup, PaperWhiteOfEveryForm) {
    TempDir dir;
    CColorSetup setup(IniWith(dir));
    BYTE rgb[3] = {0, 0, 0};
    // Lab is packed into bytes: L 255 stands for 100, and 128 is the zero of a and b, so this is
    // pure white.
    setup.LabToRgb(PickerLab{255, 128, 128}, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 255);
    // The picker's CMYK bytes are inverted: 255 is no ink and 0 is full ink.
    setup.CmykToRgb(PickerCmyk{255, 255, 255, 255}, rgb);
    for (BYTE v : rgb) {
        EXPECT_GE(v, 253);
    }
    BYTE cmyk[4] = {0, 0, 0, 0};
    setup.RgbToCmyk(PickerBgr{255, 255, 255}, cmyk);
    for (BYTE v : cmyk) {
        EXPECT_GE(v, 254) << "no ink on white";
    }
}

TEST(ColorSetup, CountedCmykInputLeavesTheCallersBufferAlone) {
    TempDir dir;
    CColorSetup setup(IniWith(dir));
    // Two pixels in the inverted form. The first, 255, 0, 255, 255, is full magenta with no other
    // ink.
    std::vector<BYTE> cmyk = {255, 0, 255, 255, 10, 20, 30, 40};
    const auto before = cmyk;
    std::vector<BYTE> lab(6), bgr(6);
    // The qualified name calls the base class's form, which takes a pixel count, whatever
    // CColorSetup itself declares under that name.
    ASSERT_EQ(setup.CColorSetupBase::CmykToLab(cmyk.data(), lab.data(), 2), 1);
    ASSERT_EQ(setup.CColorSetupBase::CmykToRgb(cmyk.data(), bgr.data(), 2), 1);
    EXPECT_EQ(cmyk, before);
    // Full magenta: red stays high, green falls.
    EXPECT_GT(bgr[2], 200);
    EXPECT_LT(bgr[1], 100);
}

// The conversions against transicc, which evaluates the profiles exactly:
// an RGB ramp to the picker's CMYK and Lab forms through the built-in
// profiles with each intent.
TEST(ColorSetup, ConversionsAgreeWithTheColourCalculator) {
    // Six levels per channel in steps of 51 cover 0..255 and give 216 colours. Each one is stored
    // twice in the same order, as B, G, R bytes for the picker and as R, G, B numbers for the
    // calculator, so index i means the same colour on both sides.
    TempDir dir;
    std::vector<BYTE> bgr;
    std::vector<std::vector<double>> rgbValues;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                bgr.insert(bgr.end(), {BYTE(b * 51), BYTE(g * 51), BYTE(r * 51)});
                rgbValues.push_back({double(r * 51), double(g * 51), double(b * 51)});
            }
        }
    }
    const unsigned count = static_cast<unsigned>(rgbValues.size());
    for (int intent : {0, 1}) {
        // The intent is read from the settings on construction, so each pass needs a set-up of its
        // own.
        CColorSetup setup(
            IniWith(dir, "[ICCProfile]\r\nIntent=" + std::to_string(intent) + "\r\n"));
        std::vector<BYTE> cmyk(count * 4), lab(count * 3);
        ASSERT_EQ(setup.CColorSetupBase::RgbToCmyk(bgr.data(), cmyk.data(), count), 1);
        ASSERT_EQ(setup.CColorSetupBase::RgbToLab(bgr.data(), lab.data(), count), 1);

        const auto exactCmyk =
            orv::test::RunTransicc("*sRGB", orv::test::BuiltinCmykPath(), intent, rgbValues);
        const auto exactLab = orv::test::RunTransicc("*sRGB", "*Lab", intent, rgbValues);
        // RunTransicc returns an empty result when the command fails. The sizes are asserted first
        // because the loop below indexes both results up to count.
        ASSERT_EQ(exactCmyk.size(), count);
        ASSERT_EQ(exactLab.size(), count);
        int worstCmyk = 0, worstLab = 0;
        for (unsigned i = 0; i < count; ++i) {
            for (int c = 0; c < 4; ++c) {
                // Dividing by 257 maps a 16-bit word to a byte, 65535 to 255. The picker's form is
                // inverted, so full ink is expected as 255 - 255 = 0.
                const double ink = exactCmyk[i][static_cast<std::size_t>(c)] / 257.0;
                worstCmyk = std::max(
                    worstCmyk, std::abs(int(cmyk[i * 4 + c]) - int(std::lround(255.0 - ink))));
            }
            // The calculator writes Lab as 16-bit words: L x 655.35, (a + 128) x 257.
            const auto& e = exactLab[i];
            // For L, 65535 / 655.35 = 100, which becomes byte 255. A neutral a or b is (0 + 128) x
            // 257 = 32896, which becomes byte 128.
            const int want[3] = {int(std::lround(e[0] / 655.35 * 255.0 / 100.0)),
                                 int(std::lround(e[1] / 257.0)), int(std::lround(e[2] / 257.0))};
            for (int c = 0; c < 3; ++c) {
                worstLab = std::max(worstLab, std::abs(int(lab[i * 3 + c]) - want[c]));
            }
        }
        // One byte step of difference is allowed in any channel, which leaves room for rounding on
        // either side.
        EXPECT_LE(worstCmyk, 1) << "intent " << intent;
        EXPECT_LE(worstLab, 1) << "intent " << intent;
    }
}

TEST(ColorSetup, TwoConversionsOfOneKindBuildOneTransform) {
    TempDir dir;
    CColorSetup setup(IniWith(dir));
    BYTE lab[3] = {0, 0, 0};
    setup.RgbToLab(PickerBgr{10, 20, 30}, lab);
    // The second conversion writes into the same buffer, so the first result is copied out before
    // it.
    const BYTE first[3] = {lab[0], lab[1], lab[2]};
    setup.RgbToLab(PickerBgr{10, 20, 30}, lab);
    EXPECT_EQ(std::vector<BYTE>(lab, lab + 3), std::vector<BYTE>(first, first + 3));
    // The six are built; asking again builds none anew and none fails.
    EXPECT_EQ(setup.BuildAllTransforms(), 0);
}

TEST(ColorSetupDialog, LoadingAProfileMakesItTheFileChoiceAfterOk) {
    TempDir dir;
    const auto wide = dir / "wide.icc";
    WriteBytes(wide, WideRgbBytes());
    auto ini = IniWith(dir);
    CColorSetup setup(ini);
    BYTE before[3] = {0, 0, 0};
    // The picker's colours are in B, G, R order, so this is full red. It is converted before the
    // dialog runs, to compare with the result after the profile change.
    setup.RgbToLab(PickerBgr{0, 0, 255}, before);

    ScopedOwnedCommands commands;
    ScriptedProfileDialogs files(commands);
    files.picker.push_back(wide);
    // The script plays the user: it runs inside RunSetupDialog and its return value is the button
    // pressed.
    ScriptedSetupDialog dialog(commands, [](CColorSetupBase& s) {
        CColorSetupDlgModel model(s);
        model.OnInit();
        // Three fixed items at first. The loaded profile is added as the fourth, at index 3, which
        // is also the value stored as SelRGB for a file choice.
        EXPECT_EQ(model.m_rgbItems.size(), 3u);
        model.OnSelChangeRgb(kSelLoad);
        EXPECT_EQ(model.m_nRgbIndex, 3);
        EXPECT_EQ(model.m_rgbItems.size(), 4u);
        model.OnSelChangeIntent(1);
        return IDOK;
    });
    EXPECT_EQ(setup.RunSetupDialog(), IDOK);
    EXPECT_EQ(files.startFolders.at(0), SystemColorFolder()) << "no file loaded before";
    EXPECT_EQ(setup.m_dlg.nSelRGB, kSelFile);
    EXPECT_EQ(ini->GetProfileInt("ICCProfile", "SelRGB", -1), 3);
    EXPECT_EQ(ini->GetProfileString("ICCProfile", "RGBFilePath"), wide.string());
    EXPECT_EQ(ini->GetProfileInt("ICCProfile", "Intent", -1), 1);
    EXPECT_EQ(setup.GetRgbFilePath(), wide.string());
    BYTE after[3] = {0, 0, 0};
    setup.RgbToLab(PickerBgr{0, 0, 255}, after);
    EXPECT_NE(std::vector<BYTE>(before, before + 3), std::vector<BYTE>(after, after + 3))
        << "the wide-gamut red is another colour";

    // A second set-up reads the choice back, with the profile's description.
    CColorSetup again(ini);
    EXPECT_EQ(again.m_dlg.nSelRGB, kSelFile);
    EXPECT_FALSE(again.m_dlg.strRGBDescription.empty());

    // The open dialog now starts in the loaded profile's folder.
    files.picker.push_back(std::nullopt);
    ScriptedSetupDialog cancelLoad(commands, [](CColorSetupBase& s) {
        CColorSetupDlgModel model(s);
        model.OnInit();
        EXPECT_EQ(model.m_nRgbIndex, 3);
        model.OnSelChangeRgb(kSelLoad);
        EXPECT_EQ(model.m_nRgbIndex, 0);
        return IDOK;
    });
    again.RunSetupDialog();
    EXPECT_EQ(files.startFolders.at(1), dir.path().string() + "/");
    EXPECT_EQ(again.m_dlg.nSelRGB, kSelBuiltin) << "what the box shows after a cancelled load";
}

TEST(ColorSetupDialog, SavingWritesTheProfileInUseAndKeepsTheBuiltInChoice) {
    TempDir dir;
    auto ini = IniWith(dir);
    CColorSetup setup(ini);
    ScopedOwnedCommands commands;
    ScriptedProfileDialogs files(commands);
    // The name is given without an extension; the profile is found below as saved.icm.
    files.saves.push_back(dir / "saved");
    ScriptedSetupDialog dialog(commands, [](CColorSetupBase& s) {
        CColorSetupDlgModel model(s);
        model.OnInit();
        model.OnSelChangeCmyk(kSelSave);
        // Saving is an action, not a choice, so the box goes back to the built-in item it showed
        // before.
        EXPECT_EQ(model.m_nCmykIndex, 0);
        return IDOK;
    });
    EXPECT_EQ(setup.RunSetupDialog(), IDOK);
    EXPECT_EQ(setup.m_dlg.nSelCMYK, kSelBuiltin);
    CIccProfile saved;
    // Reopening the saved file shows that it is a readable profile, and its colour space that the
    // CMYK profile was written, not the RGB one.
    ASSERT_EQ(saved.Open((dir / "saved.icm").string()), 1);
    EXPECT_EQ(saved.GetColorSpace(), kIccSpaceCmyk);
}

TEST(ColorSetupDialog, CancelWritesNothing) {
    TempDir dir;
    auto ini = IniWith(dir);
    CColorSetup setup(ini);
    ScopedOwnedCommands commands;
    ScriptedSetupDialog dialog(commands, [](CColorSetupBase& s) {
        // The intent is changed before Cancel, so the checks below show that an edit made in the
        // dialog reaches neither the settings nor the set-up.
        s.m_dlg.nIntent = 2;
        return IDCANCEL;
    });
    EXPECT_EQ(setup.RunSetupDialog(), IDCANCEL);
    EXPECT_FALSE(ini->Find("ICCProfile", "Intent"));
    EXPECT_EQ(setup.GetIntent(), 0);
}

}  // namespace
