// The display colour of an ink recipe against the colour engine's own CMYK
// conversion and the ink definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "color/ColorSetup.h"
#include "colorcard/InkColour.h"
#include "halftone/InkDefine.h"
#include "imageio/XjsCardArea.h"
#include "support/TempDir.h"

namespace {

// First line of the ink definition file written below, given as escaped bytes so that the encoding
// of this source can't alter it.
const std::string kInkTitle = "\xC4\xAB\xCB\xAE\xB6\xA8\xD2\xE5\xCE\xC4\xBC\xFE";

// The member order matters: InkValuesToRgb gets the address of b and writes three bytes from
// there, so reordering the members would swap channels. Sum serves as a rough brightness.
struct Bgr {
    BYTE b, g, r;
    int Sum() const { return b + g + r; }
};

// Values are percentages and pair with the ink ids by position. The count comes from values alone,
// so inks must be at least as long. A null table is passed on as it is.
Bgr Colour(std::vector<std::int16_t> values, std::vector<std::int16_t> inks,
           const CInkDefine* table) {
    Bgr out{};
    orv::InkValuesToRgb(&out.b, values.data(), inks.data(), static_cast<int>(values.size()),
                        nullptr, table);
    return out;
}

}  // namespace

// The expected colour is built by hand for the engine, whose CMYK bytes run inverted: 0 % gives
// 255, 100 % gives 0, and 10 % gives 229.5, cut to 229. The empty ink table shows that inks 1 to 4
// need no definition.
TEST(InkValuesToRgb, FourInksAreTheColourEnginesCmyk) {
    CInkDefine none;
    for (const std::vector<std::int16_t>& v : {std::vector<std::int16_t>{0, 0, 0, 0},
                                               {100, 0, 0, 0},
                                               {10, 20, 30, 40},
                                               {0, 0, 0, 100}}) {
        const BYTE cmyk[4] = {static_cast<BYTE>(static_cast<int>(255 - v[0] * 2.55)),
                              static_cast<BYTE>(static_cast<int>(255 - v[1] * 2.55)),
                              static_cast<BYTE>(static_cast<int>(255 - v[2] * 2.55)),
                              static_cast<BYTE>(static_cast<int>(255 - v[3] * 2.55))};
        // Start values that differ from each other, so a conversion that wrote nothing would not
        // pass for a grey or black result.
        BYTE expected[3] = {1, 2, 3};
        ASSERT_EQ(GetColorSetup()->CmykToRgb(cmyk, expected, 1), 1);
        const Bgr got = Colour(v, {1, 2, 3, 4}, &none);
        EXPECT_EQ(got.b, expected[0]);
        EXPECT_EQ(got.g, expected[1]);
        EXPECT_EQ(got.r, expected[2]);
    }
}

TEST(InkValuesToRgb, FurtherInksMultiplyInByTheirDefinedColour) {
    orv::test::TempDir dir;
    // The stream is a temporary, closed at the end of this statement, so Load below finds the
    // whole file on disk.
    std::ofstream(dir / "InkDefine.dat", std::ios::binary)
        << kInkTitle
        << "\n[DEFINE]\nC 1 1 55 -37 -50\nM 2 1 48 74 -3\nY 3 1 89 -5 93\nK 4 1 0 0 0\n"
        << "R 5 1 48 68 48\n";
    CInkDefine table;
    ASSERT_EQ(table.Load(dir / "InkDefine.dat"), 1);
    // The reference with four inks; adding ink 5 at 0 % must stay within 1 of it in each channel.
    const Bgr base = Colour({20, 0, 0, 0}, {1, 2, 3, 4}, &table);
    const Bgr zero = Colour({20, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, &table);
    // The casts to int are needed because a BYTE would be printed as a character.
    SCOPED_TRACE(testing::Message()
                 << int(base.r) << " " << int(base.g) << " " << int(base.b) << " / " << int(zero.r)
                 << " " << int(zero.g) << " " << int(zero.b));
    EXPECT_NEAR(zero.b, base.b, 1);
    EXPECT_NEAR(zero.g, base.g, 1);
    EXPECT_NEAR(zero.r, base.r, 1);
    // A red ink takes green and blue away and keeps red.
    const Bgr red = Colour({0, 0, 0, 0, 100}, {1, 2, 3, 4, 5}, &table);
    SCOPED_TRACE(testing::Message() << int(red.r) << " " << int(red.g) << " " << int(red.b));
    EXPECT_GT(red.r, red.g + 60);
    EXPECT_GT(red.r, red.b + 60);
    // An ink the table does not know darkens as black ink would.
    const Bgr unknown = Colour({20, 0, 0, 0, 60}, {1, 2, 3, 4, 9}, &table);
    const Bgr black = Colour({20, 0, 0, 60}, {1, 2, 3, 4}, &table);
    // Ink 9 has no line in the table. At 60 % it must take more than 150 off the channel sum, and
    // its green must come within 40 of what 60 % black gives.
    EXPECT_LT(unknown.Sum(), base.Sum() - 150);
    EXPECT_LE(unknown.g, base.g);
    EXPECT_NEAR(unknown.g, black.g, 40);
}

// The hook takes amounts as doubles and writes red first, the reverse of Bgr, hence rgb[0] against
// direct.r. The fifth amount is 0 and adds nothing, so the result can be compared with a four-ink
// call.
TEST(InkValuesToRgb, TheCodecsHookGivesTheSameColourOnceInstalled) {
    orv::InstallInkValuesToRgb();
    const double amounts[5] = {10, 20, 30, 40, 0};
    const int ids[5] = {1, 2, 3, 4, 5};
    BYTE rgb[3] = {};
    InkValuesToRgb(amounts, ids, 5, rgb);
    const Bgr direct = Colour({10, 20, 30, 40}, {1, 2, 3, 4}, nullptr);
    EXPECT_NEAR(rgb[0], direct.r, 1);
    EXPECT_NEAR(rgb[1], direct.g, 1);
    EXPECT_NEAR(rgb[2], direct.b, 1);
    // Fewer than four inks are padded with nothing.
    const double one[1] = {0};
    InkValuesToRgb(one, ids, 1, rgb);
    // No ink at all must come out near white: an average above 230 per channel.
    EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 3 * 230);
    // The hook is global to the process, so it is emptied here for the tests that follow. The
    // checks above are EXPECTs, which don't leave the test early, so this line is still reached
    // after a failure.
    orv::SetInkValuesToRgb({});
}
