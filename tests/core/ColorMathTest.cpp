/*
 * Checks the colour conversions, small matrix and vector helpers, colour differences and numeric
 * solvers of the image toolkit against hand-worked numbers. Colour cases run through tables of
 * inputs and expected channels, including hues outside one turn and values that hit the rounding.
 * Conversions with an inverse are also sent there and back. The solvers are tested by putting the
 * solution back into the equations or by starting from a known one, and each is also given a
 * system it must refuse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/ops/ImageToolkit.h"

namespace {

// The toolkit is built from the application state, so the state is declared first and outlives it.
// Each test gets a new pair, so changed tables do not carry over.
struct ColourMath : ::testing::Test {
    CAppState app;
    CImageToolkit toolkit{app};
};

TEST_F(ColourMath, HsvFromPixelNumbers) {
    struct Case {
        std::uint32_t rgb;  // 0x00RRGGBB
        HsvColor hsv;
    };
    // Fractions are cut off. For 0x402010 the saturation is 48 x 255 / 64 = 191 and the hue 60 x
    // 16 / 48 = 20. For 0xFF0001 the hue is just below zero and wraps to 359.76, hence 359.
    const Case cases[] = {
        {0xFF0000, {0, 255, 255}},   {0x00FF00, {120, 255, 255}}, {0x0000FF, {240, 255, 255}},
        {0x808080, {0, 0, 128}},     {0x000000, {0, 0, 0}},       {0xFFFF00, {60, 255, 255}},
        {0x00FFFF, {180, 255, 255}}, {0xFF00FF, {300, 255, 255}}, {0xFF8000, {30, 255, 255}},
        {0xFF0001, {359, 255, 255}}, {0x402010, {20, 191, 64}},
    };
    for (const Case& c : cases) {
        HsvColor out;
        toolkit.RgbToHsv(PixelRgb{c.rgb}, out);
        EXPECT_EQ(out.hue, c.hsv.hue) << std::hex << c.rgb;
        EXPECT_EQ(out.saturation, c.hsv.saturation) << std::hex << c.rgb;
        EXPECT_EQ(out.value, c.hsv.value) << std::hex << c.rgb;
    }
}

TEST_F(ColourMath, HslFromStoredColours) {
    struct Case {
        COLORREF colour;  // 0x00BBGGRR
        HslColor hsl;
    };
    // Lightness is the halved sum of the largest and smallest channel, rounded down: 255 and 128
    // give 191, and a pure colour gives 127, not 128.
    const Case cases[] = {
        {0x0000FF, {0, 255, 127}}, {0xFF0000, {240, 255, 127}}, {0x00FF00, {120, 255, 127}},
        {0xFFFFFF, {0, 0, 255}},   {0x808080, {0, 0, 128}},     {0x8080FF, {0, 255, 191}},
        {0x000040, {0, 255, 32}},
    };
    for (const Case& c : cases) {
        HslColor out;
        toolkit.RgbToHsl(WinColor{c.colour}, out);
        EXPECT_EQ(out.hue, c.hsl.hue) << std::hex << c.colour;
        EXPECT_EQ(out.saturation, c.hsl.saturation) << std::hex << c.colour;
        EXPECT_EQ(out.lightness, c.hsl.lightness) << std::hex << c.colour;
    }
}

TEST_F(ColourMath, RgbFromHsvAndHsl) {
    struct Case {
        int hue;
        int red, green, blue;
    };
    // Full saturation and value: the six sectors and their edges.
    const Case hsv[] = {{0, 255, 0, 0},     {60, 255, 255, 0},  {120, 0, 255, 0},
                        {180, 0, 255, 255}, {240, 0, 0, 255},   {300, 255, 0, 255},
                        {30, 255, 127, 0},  {-60, 255, 0, 255}, {420, 255, 255, 0}};
    // Hues outside 0 to 359 wrap round: -60 acts as 300 and 420 as 60. Half-way values are cut, so
    // a hue of 30 has a green of 127.
    for (const Case& c : hsv) {
        BgrBytes out;
        toolkit.HsvToRgb(c.hue, 255, 255, out);
        EXPECT_EQ(out.red, c.red) << c.hue;
        EXPECT_EQ(out.green, c.green) << c.hue;
        EXPECT_EQ(out.blue, c.blue) << c.hue;
    }
    BgrBytes grey;
    // The hue 0x7FFF stands for no hue at all. The result is grey at the given value even though a
    // saturation of 200 is passed.
    toolkit.HsvToRgb(0x7FFF, 200, 99, grey);
    EXPECT_TRUE(grey.red == 99 && grey.green == 99 && grey.blue == 99);

    const Case hsl[] = {
        {0, 254, 0, 0}, {120, 0, 254, 0}, {240, 0, 0, 254}, {90, 127, 254, 0}, {-120, 0, 0, 254}};
    // The strongest channel is 254 because a lightness of 127 is doubled. The cut made on the way
    // from RGB is not undone on the way back.
    for (const Case& c : hsl) {
        RgbBytes out;
        toolkit.HslToRgb(c.hue, 255, 127, out);
        EXPECT_EQ(out.red, c.red) << c.hue;
        EXPECT_EQ(out.green, c.green) << c.hue;
        EXPECT_EQ(out.blue, c.blue) << c.hue;
    }
    // Both ends of the colour circle must give the same colour, at low and full saturation and on
    // both sides of middle lightness.
    for (int s : {40, 255}) {
        for (int l : {30, 127, 200}) {
            RgbBytes a, b;
            toolkit.HslToRgb(0, s, l, a);
            toolkit.HslToRgb(360, s, l, b);
            EXPECT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue);
        }
    }
    RgbBytes white;
    toolkit.HslToRgb(77, 0, 250, white);
    EXPECT_EQ(white.green, 250);
}

TEST_F(ColourMath, LuminanceAndLightness) {
    // The three weights of 77, 150 and 28 add up to 255, so white keeps its full value.
    EXPECT_EQ(toolkit.GetLuminance(255, 255, 255), 255);
    EXPECT_EQ(toolkit.GetLuminance(255, 0, 0), 77);
    EXPECT_EQ(toolkit.GetLuminance(0, 255, 0), 150);
    EXPECT_EQ(toolkit.GetLuminance(0, 0, 255), 28);
    EXPECT_EQ(toolkit.GetLightness(PixelRgb{0x20F010}), (0xF0 + 0x10) / 2);
    EXPECT_EQ(toolkit.GetLightness(WinColor{0x0000FF}), 127);
}

TEST_F(ColourMath, CmykWithIdentityTables) {
    struct Case {
        BYTE c, m, y, k;
        BYTE red, green, blue;
    };
    // Each channel is 255 less its ink less black, held at zero. In the last row cyan and black
    // make 300, so red is 0; magenta and black make 250, so green is 5.
    const Case toRgb[] = {{0, 0, 0, 200, 55, 55, 55},
                          {0, 0, 0, 255, 0, 0, 0},
                          {0, 0, 0, 0, 255, 255, 255},
                          {255, 0, 0, 0, 0, 255, 255},
                          {100, 50, 0, 200, 0, 5, 55}};
    for (const Case& c : toRgb) {
        BgrBytes out;
        toolkit.CmykToRgb(PackedCmyk::FromInks(c.c, c.m, c.y, c.k), out);
        EXPECT_EQ(out.red, c.red);
        EXPECT_EQ(out.green, c.green);
        EXPECT_EQ(out.blue, c.blue);
    }
    CmykBytes grey;
    toolkit.RgbToCmyk(PixelRgb{0x808080}, grey);
    // The result is stored inverted, so 255 means no ink. Grey 128 needs 255 - 128 = 127 of black,
    // stored as 128. The other direction above takes plain ink amounts, so the two do not chain
    // directly.
    EXPECT_EQ(grey.c, 255);
    EXPECT_EQ(grey.m, 255);
    EXPECT_EQ(grey.y, 255);
    EXPECT_EQ(grey.k, 128);
    CmykBytes orange;  // full under-colour removal: K = 255 - max, C = max - red ...
    toolkit.RgbToCmyk(PixelRgb::FromChannels(200, 100, 0), orange);
    EXPECT_EQ(255 - orange.k, 55);
    EXPECT_EQ(255 - orange.c, 0);
    EXPECT_EQ(255 - orange.m, 100);
    EXPECT_EQ(255 - orange.y, 200);
}

TEST_F(ColourMath, BlackGenerationTables) {
    // Until black generation is set, both tables map each value to itself. The CMYK cases above
    // rely on this state.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(toolkit.m_aBlackGeneration[static_cast<std::size_t>(i)], i);
        ASSERT_EQ(toolkit.m_aBlackOffset[static_cast<std::size_t>(i)], i);
    }
    toolkit.SetBlackGeneration(50, 1, 50);
    // The last argument scales the offset table in percent with rounding: 100 gives 50, and 255
    // gives 127.5, rounded up to 128.
    EXPECT_EQ(toolkit.m_aBlackOffset[100], 50);
    EXPECT_EQ(toolkit.m_aBlackOffset[255], 128);
    // d = (50 x 255 + 50) / 100 = 128
    EXPECT_EQ(toolkit.m_aBlackGeneration[127], 0);
    EXPECT_EQ(toolkit.m_aBlackGeneration[128], 0);
    // Above the start at 128 the curve spreads the remaining 127 steps over 255. The 63 is half of
    // 127 for rounding, so the first step gives 318 / 127 = 2.
    EXPECT_EQ(toolkit.m_aBlackGeneration[129], (63 + 255) / 127);
    EXPECT_EQ(toolkit.m_aBlackGeneration[255], 255);
    toolkit.SetBlackGeneration(0, 0, 100);
    EXPECT_EQ(toolkit.m_aBlackGeneration[255], 0);
}

TEST_F(ColourMath, TablesAndMatrices) {
    EXPECT_EQ(toolkit.m_aTransfer[0], 0);
    EXPECT_EQ(toolkit.m_aTransfer[1], 4);
    // Entry i stands for i / 1024, so 512 is exactly one half: 0.21404 x 65535 is cut to 14027.
    // For the same reason the last entry stays a little below 65535.
    EXPECT_EQ(toolkit.m_aTransfer[512], 14027);
    EXPECT_EQ(toolkit.m_aTransfer[1023], 65389);
    const double inverse[9] = {3.133675, -1.616544, -0.490616, -0.978755, 1.916221,
                               0.033452, 0.073220,  -0.231408, 1.405343};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(toolkit.m_xyzToRgb[static_cast<std::size_t>(i)], inverse[i], 5e-5) << i;
    }
    EXPECT_DOUBLE_EQ(toolkit.m_rgbToXyz[1], 0.222488);  // Y of red: stored by columns

    // The middle column is all zeros, so the determinant is zero and the inversion reports -1.
    Matrix3 singular = {1, 0, 2, 3, 0, 4, 5, 0, 6};
    Matrix3 out{};
    EXPECT_EQ(CImageToolkit::InvertMatrix3(singular, out), -1);
    Matrix3 m = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    ASSERT_EQ(CImageToolkit::InvertMatrix3(m, out), 1);
    // Expanding along the first row gives 2 x (12 - 1) - 1 x (4 - 0) = 18.
    EXPECT_NEAR(CImageToolkit::Determinant3(m), 18.0, 1e-12);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double v = 0;
            for (int k = 0; k < 3; ++k) {
                // Matrices are stored by rows here. The product of the matrix and its inverse must
                // be the unit matrix, which checks all nine entries without listing them.
                v += m[static_cast<std::size_t>(3 * r + k)] *
                     out[static_cast<std::size_t>(3 * k + c)];
            }
            EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-12);
        }
    }
    Vector3 a{1, 2, 3}, b{4, 5, 6}, v{};
    // The target comes first and the third vector is taken from the second, so this is b - a.
    CImageToolkit::SubtractVector(v, b, a);
    EXPECT_EQ(v, (Vector3{3, 3, 3}));
    CImageToolkit::ScaleVector(v, 2, a);
    EXPECT_EQ(v, (Vector3{2, 4, 6}));
    CImageToolkit::DivideVector(v, b, 2);
    EXPECT_EQ(v, (Vector3{2, 2.5, 3}));
    CImageToolkit::SwapRows(a, b);
    EXPECT_EQ(a, (Vector3{4, 5, 6}));
}

TEST_F(ColourMath, LabConversions) {
    struct Case {
        CieLab lab;
        BYTE grey;
    };
    for (const Case& c : {Case{{50, 0, 0}, 119}, Case{{0, 0, 0}, 0}, Case{{100, 0, 0}, 255}}) {
        BgrBytes out;
        LabToRgb(c.lab, out);
        EXPECT_EQ(out.red, c.grey) << c.lab.L;
        EXPECT_EQ(out.green, c.grey);
        EXPECT_EQ(out.blue, c.grey);
    }
    BgrBytes out;
    // The start value is neither of the two answers, so a call that leaves it unset fails the next
    // check.
    int inRange = -1;
    // White lands just past the top of the table and counts as out of range, yet the colour is
    // still delivered, held at 255.
    LabToRgbChecked(CieLab{100, 0, 0}, out, inRange);
    EXPECT_EQ(inRange, 0);  // 1024 / 1023
    EXPECT_EQ(out.red, 255);
    LabToRgbChecked(CieLab{50, 0, 0}, out, inRange);
    EXPECT_EQ(inRange, 1);
    EXPECT_EQ(out.red, 119);
    LabToRgbChecked(CieLab{50, 120, 0}, out, inRange);  // red past 1
    EXPECT_EQ(inRange, 0);
    EXPECT_EQ(out.green, 255);

    RgbPercent percent;
    LabToRgbPercent(CieLab{50, 0, 0}, percent);
    EXPECT_EQ(percent.red, 46);  // trunc(100 x 478 / 1023)

    // These are the D50 white coordinates with Y scaled to 1, so the result has to be a neutral of
    // lightness 100.
    const CieLab white = toolkit.XyzToLab(CieXyz{0.9642, 1.0, 0.8249});
    EXPECT_NEAR(white.L, 100, 1e-9);
    EXPECT_NEAR(white.a, 0, 1e-9);
    EXPECT_NEAR(white.b, 0, 1e-9);
    const CieLab zero = toolkit.XyzToLab(CieXyz{});
    EXPECT_EQ(zero.L, 0);

    // The colour with L = 5 lies in the straight part of the Lab curve near black, the other two
    // in the cube-root part, so the round trip covers both branches.
    for (const CieLab lab : {CieLab{60, 20, -30}, CieLab{5, 1, 1}, CieLab{95, -10, 40}}) {
        const CieLab back = toolkit.XyzToLab(toolkit.LabToXyzD50(lab));
        EXPECT_NEAR(back.L, lab.L, 1e-3);
        EXPECT_NEAR(back.a, lab.a, 1e-2);
        EXPECT_NEAR(back.b, lab.b, 1e-2);
    }
    CieXyz xyz;
    // This free function scales Y to 100, while the toolkit's own D50 conversion works with Y up
    // to 1. Values from one cannot be passed to the other without rescaling.
    LabToXyz(CieLab{100, 0, 0}, xyz);
    EXPECT_NEAR(xyz.X, 96.42, 1e-9);
    EXPECT_NEAR(xyz.Y, 100, 1e-9);
    EXPECT_EQ(toolkit.LabToXyzD50(CieLab{-1, 5, 5}).Y, 0);

    // sRGB white and mid grey through the table and back.
    const CieLab fromWhite = toolkit.RgbToLab(SrgbColor{1, 1, 1});
    // The tolerance allows for the transfer table, whose last entry is slightly less than full
    // scale, so white falls a little short of 100.
    EXPECT_NEAR(fromWhite.L, 99.8, 0.2);
    EXPECT_NEAR(fromWhite.a, 0, 0.1);
    const SrgbColor grey = toolkit.LabToSrgb(toolkit.RgbToLab(SrgbColor{0.5, 0.5, 0.5}));
    EXPECT_NEAR(grey.red, 0.5, 2.0 / 1023);
    EXPECT_NEAR(SrgbDecode(0.5), 0.214041, 1e-6);
    // Below the sRGB threshold of about 0.04045 the curve is a straight division by 12.92, and
    // 0.04 is just inside that part.
    EXPECT_NEAR(SrgbDecode(0.04), 0.04 / 12.92, 1e-9);
}

TEST_F(ColourMath, ColourDifferences) {
    // A reference pair from the published CIEDE2000 test data.
    const CieLab a{50, 2.6772, -79.7751};
    const CieLab b{50, 0, -82.7485};
    EXPECT_NEAR(ColorDifference(a, b, 3), 2.0425, 1e-4);
    // An unknown formula number falls back to CIEDE2000, the same result as for 3.
    EXPECT_NEAR(ColorDifference(a, b, 99), 2.0425, 1e-4);
    // Formula 0 is the plain distance. The lightness is equal, so only the a difference of 2.6772
    // and the b difference of 82.7485 - 79.7751 = 2.9734 remain.
    EXPECT_NEAR(ColorDifference(a, b, 0), std::hypot(2.6772, 2.9734), 1e-9);
    const CieLab c{60, 10, 10};
    const CieLab d{62, 12, 8};
    const double e94 = ColorDifference(c, d, 2);
    const double cmc = ColorDifference(c, d, 1);
    EXPECT_GT(e94, 0);
    EXPECT_GT(cmc, 0);
    EXPECT_NE(e94, cmc);
    EXPECT_EQ(ColorDifference(c, c, 1), 0);
}

TEST(Geometry, SolveAndIntersect) {
    std::array<double, 2> out{};
    // The arguments are two rows of coefficients, each followed by its right-hand side: x + 2y = 5
    // and 3x - y = 1, solved by 1 and 2. In the refused system the second row is twice the first
    // on the left.
    EXPECT_EQ(Solve2x2(out, 1, 2, 5, 3, -1, 1), 1);
    EXPECT_NEAR(out[0], 1, 1e-12);
    EXPECT_NEAR(out[1], 2, 1e-12);
    EXPECT_EQ(Solve2x2(out, 1, 2, 5, 2, 4, 1), 0);

    std::array<double, 2> point{}, params{};
    EXPECT_EQ(IntersectLines(point, params, {0, 0, 1, 0}, {0, 1, 1, 1}), 0);
    // The lines are treated as endless. The point (4, 4) is four lengths along the first pair of
    // points and 4/9 along the second, so callers that need segments must check both parameters
    // themselves.
    EXPECT_EQ(IntersectLines(point, params, {0, 0, 1, 1}, {4, 0, 4, 9}), 1);
    EXPECT_NEAR(params[0], 4, 1e-12);  // beyond the first segment's end
    EXPECT_NEAR(point[0], 4, 1e-12);
    EXPECT_NEAR(point[1], 4, 1e-12);
    EXPECT_NEAR(params[1], 4.0 / 9, 1e-12);
    // The second line has no length, so its direction alone would give no crossing. The shared
    // point still counts, at the end of the first line and the start of the second.
    EXPECT_EQ(IntersectLines(point, params, {0, 0, 2, 3}, {2, 3, 2, 3}), 1);  // shared end point
    EXPECT_EQ(params[0], 1);
    EXPECT_EQ(params[1], 0);
}

TEST(Geometry, Solvers) {
    double a[9] = {4, 2, 0, 2, 5, 1, 0, 1, 3};
    double rhs[6] = {6, 2, 8, 12, 4, 7};  // two right-hand sides, rows of two
    ASSERT_EQ(CImageToolkit::CholeskySolve(a, 3, 2, rhs), 2);
    // The solver writes the solution over the right-hand sides and also gets the matrix as
    // writable memory, so the check uses its own copies of both.
    const double m[9] = {4, 2, 0, 2, 5, 1, 0, 1, 3};
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 3; ++r) {
            double v = 0;
            for (int k = 0; k < 3; ++k) {
                v += m[3 * r + k] * rhs[2 * k + c];
            }
            const double expected[2][3] = {{6, 8, 4}, {2, 12, 7}};
            EXPECT_NEAR(v, expected[c][r], 1e-9);
        }
    }
    // The second pivot would be 1 - 2 x 2 = -3, so the matrix is not positive definite. The solver
    // prints a line as well, so output is captured before the call.
    double indefinite[4] = {1, 2, 2, 1};
    double b2[2] = {1, 1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CImageToolkit::CholeskySolve(indefinite, 2, 1, b2), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fail\n");

    // The first diagonal entry is zero, so elimination works only if rows or columns are exchanged
    // for a usable pivot.
    double g[9] = {0, 2, 1, 1, 1, 1, 2, 1, 0};
    double gr[3] = {7, 6, 4};  // x = 1, y = 2, z = 3
    ASSERT_EQ(CImageToolkit::GaussJordanSolve(g, 3, gr, 1), 0);
    EXPECT_NEAR(gr[0], 1, 1e-12);
    EXPECT_NEAR(gr[1], 2, 1e-12);
    EXPECT_NEAR(gr[2], 3, 1e-12);
    // The second row is twice the first, so no second pivot is left. The equations agree with each
    // other, but without a unique solution the result is still -1.
    double s[4] = {1, 2, 2, 4};
    double sr[2] = {1, 2};
    EXPECT_EQ(CImageToolkit::GaussJordanSolve(s, 2, sr, 1), -1);
}

TEST(Geometry, RegressionOfTwoVariables) {
    const double x1[6] = {1, 2, 3, 4, 5, 6};
    const double x2[6] = {2, 1, 4, 3, 6, 5};
    double y[6];
    for (int j = 0; j < 6; ++j) {
        // The points lie exactly on a plane, so the fit must return 2 and -3 in the order of the
        // variables, with the constant 5 last.
        y[j] = 2 * x1[j] - 3 * x2[j] + 5;
    }
    const double* x[2] = {x1, x2};
    double coef[3], stats[4], partial[2];
    CImageToolkit::LeastSquaresFit(x, y, 2, 6, coef, stats, partial);
    EXPECT_NEAR(coef[0], 2, 1e-9);
    EXPECT_NEAR(coef[1], -3, 1e-9);
    EXPECT_NEAR(coef[2], 5, 1e-9);
    EXPECT_NEAR(stats[0], 0, 1e-12);
    // This value is the root of the mean squared residual, so a rounding error of 1e-12 in the sum
    // grows to about 1e-6 here. That is why its tolerance is wider.
    EXPECT_NEAR(stats[1], 0, 1e-6);
    EXPECT_NEAR(stats[2], 1, 1e-9);
    EXPECT_NEAR(partial[0], 1, 1e-9);

    // With noise: the regression sum plus the residual sum is the total sum.
    y[2] += 0.5;
    // Two changed points take the data off the plane, so the residual sum is no longer zero and
    // the split of the total becomes a real test.
    y[4] -= 0.25;
    CImageToolkit::LeastSquaresFit(x, y, 2, 6, coef, stats, partial);
    double mean = 0, total = 0;
    for (double v : y) {
        mean += v / 6;
    }
    for (double v : y) {
        total += (v - mean) * (v - mean);
    }
    EXPECT_NEAR(stats[0] + stats[3], total, 1e-9);
    EXPECT_NEAR(stats[1], std::sqrt(stats[0] / 6), 1e-12);
    EXPECT_GT(partial[1], 0);
}

}  // namespace
