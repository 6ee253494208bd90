#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/draw/Font.h"
#include "core/draw/TextRaster.h"
#include "core/tiles/TiledImage.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

struct ShellResult {
    int status = -1;
    std::string output;  // standard output and error
};

ShellResult Shell(const std::string& command) {
    ShellResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        r.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// Exact widths: 10 pixels a character unless listed, 12 pixels high.
class FixedMetrics : public orv::ITextMetrics {
public:
    std::map<char32_t, int> widths;
    SIZE Measure(std::string_view utf8, const CFont*) override {
        long w = 0;
        for (const orv::Utf8Char& c : orv::SplitUtf8(utf8)) {
            const auto it = widths.find(c.code);
            w += it != widths.end() ? it->second : 10;
        }
        return SIZE{static_cast<LONG>(w), 12};
    }
};

// Sets the wrap width the way drawing does for the length of one call.
struct WrapRaster : CBufferedTextRaster {
    void SetWrap(int w) { m_nWrapWidth = w; }
};

struct WrapCase {
    std::string name;
    std::string groups;
    std::string text;
    int width;
    std::vector<int> starts;
    SIZE size;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class TextWrapTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TextWrapTest, LinesStartWhereTheRulesSay) {
    const WrapCase& c = GetParam();
    FixedMetrics metrics;
    metrics.widths['W'] = 50;
    CBufferedTextRaster raster;
    raster.SetMetrics(&metrics);
    raster.SetText(c.groups.data(), static_cast<int>(c.groups.size()));
    const SIZE measured = raster.MeasureText(c.text, nullptr, c.width);
    EXPECT_EQ(measured.cx, c.size.cx);
    EXPECT_EQ(measured.cy, c.size.cy);
    // The same layout with line outputs, as drawing does it.
    WrapRaster drawing;
    drawing.SetMetrics(&metrics);
    drawing.SetText(c.groups.data(), static_cast<int>(c.groups.size()));
    int count = -1;
    std::vector<int> starts;
    drawing.SetWrap(c.width);
    drawing.LayoutLines(c.text, nullptr, &count, &starts);
    EXPECT_EQ(starts, c.starts);
    EXPECT_EQ(count, static_cast<int>(c.starts.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, TextWrapTest,
    ::testing::Values(
        // Groups begin at an ink letter: C40M20 fits, C40M20Y0 does not.
        WrapCase{"InkGroups", "CMYKBR", "C40M20Y0K10", 70, {0, 6}, {60, 24}},
        WrapCase{"InkGroupsExactFit", "CMYKBR", "C40M20Y0K10", 60, {0, 6}, {60, 24}},
        // Without groups the text breaks at the first character that exceeds.
        WrapCase{"Characters", "", "C40M20Y0K10", 70, {0, 7}, {70, 24}},
        WrapCase{"OneLine", "", "C40M20Y0K10", 500, {0}, {110, 12}},
        WrapCase{"NoWrap", "", "C40M20Y0K10", 0, {}, {110, 12}},
        // A first character wider than the width gives an empty layout.
        WrapCase{"FirstTooWide", "", "Wab", 30, {}, {0, 0}},
        // A later character wider than the width takes a line of its own.
        WrapCase{"WideCharacter", "", "abWcd", 30, {0, 2, 3}, {30, 36}},
        // A group wider than the width closes the open line first.
        WrapCase{"WideGroup", "CMY", "C1M22222Y3", 40, {0, 2, 8}, {40, 36}},
        // Characters are code points, offsets are bytes.
        WrapCase{"Utf8", "", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 20, {0, 6}, {20, 24}},
        WrapCase{"Empty", "CMY", "", 40, {}, {0, 0}}),
    [](const auto& p) { return p.param.name; });

TEST(TextRasterTest, GroupCharactersAreCappedAtOneHundred) {
    CBufferedTextRaster raster;
    const std::string many(120, 'x');
    EXPECT_EQ(raster.SetText(many.data(), 120), 100);
    EXPECT_EQ(raster.IsGroupStart(U'x'), 1);
    EXPECT_EQ(raster.IsGroupStart(U'y'), 0);
}

TEST(TextRasterTest, ManyLinesAndGroupsGrowWithoutLimit) {
    FixedMetrics metrics;
    CBufferedTextRaster raster;
    raster.SetMetrics(&metrics);
    raster.SetText("C", 1);
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "C1";
    const SIZE s = raster.MeasureText(text, nullptr, 25);
    EXPECT_EQ(s.cy, 12 * 5000);
}

class TextImageTest : public ::testing::Test {
protected:
    orv::test::TestMemory memory{std::uint64_t{1} << 30, 16};
};

// Every changed pixel lies in the rectangle; some ink was drawn.
void ExpectInkInside(const CTiledImage& before, const CTiledImage& after, const RECT& r,
                     int& inked) {
    inked = 0;
    for (int y = 0; y < after.m_nHeight; ++y) {
        for (int x = 0; x < after.m_nWidth; ++x) {
            if (before.GetPixelColor(x, y) == after.GetPixelColor(x, y)) {
                continue;
            }
            ++inked;
            ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom) << x << "," << y;
        }
    }
}

TEST_F(TextImageTest, WrappedLabelInkStaysInItsRectangleAndTheImage) {
    for (const int bits : {8, 24}) {
        for (const RECT r : {RECT{10, 5, 120, 55}, RECT{-30, -8, 60, 30}, RECT{150, 40, 260, 90}}) {
            CTiledImage before;
            before.CreateFilled(200, 60, bits, 0x00FFFFFF);
            CTiledImage image;
            image.CreateFilled(200, 60, bits, 0x00FFFFFF);
            CFont font("Arial", 20);
            ASSERT_TRUE(font.IsValid());
            CBufferedTextRaster raster;
            raster.SetText("CMYKBR", 6);
            raster.SelectFont(&font);
            EXPECT_EQ(
                raster.DrawTextToImage(&image, "C40M20Y0K10", RGB(200, 0, 0), &r, DT_LEFT, 70), 1);
            int inked = 0;
            ExpectInkInside(before, image, r, inked);
            EXPECT_GT(inked, 20) << bits << " " << r.left;
        }
    }
}

TEST_F(TextImageTest, RenderLineWithoutImageOrRectangle) {
    CBufferedTextRaster raster;
    CTiledImage image;
    image.CreateFilled(10, 10, 8, 0xFF);
    const RECT r{0, 0, 10, 10};
    EXPECT_EQ(raster.RenderLine(nullptr, "a", 0, &r, 0), 0);
    EXPECT_EQ(raster.RenderLine(&image, "a", 0, nullptr, 0), 0);
    EXPECT_EQ(raster.RenderLine(&image, "", 0, &r, 0), 1);
}

TEST(TextBitmapTest, LineIsCutAtTheTargetEdges) {
    const int w = 60;
    const int h = 30;
    std::vector<BYTE> target(static_cast<std::size_t>(w) * h, 7);
    CTextBitmap bitmap;
    TextBitmapParams p;
    p.text = "WWWWWWWWWW";
    p.fontHeight = 24;
    p.x = 20;
    p.y = 20;
    p.targetWidth = w;
    p.targetHeight = h;
    p.target = target.data();
    p.clear = 0;
    bitmap.RenderText(p);
    int ink = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const BYTE v = target[static_cast<std::size_t>(y) * w + x];
            if (x < 20 || y < 20) {
                ASSERT_EQ(v, 7) << x << "," << y;  // outside the text: kept
            } else {
                ASSERT_TRUE(v == 0 || v == 255);
                ink += v == 255;
            }
        }
    }
    EXPECT_GT(ink, 0);
    // Negative positions and a cleared target.
    p.x = -15;
    p.y = -5;
    p.clear = 1;
    bitmap.RenderText(p);
    int nonzero = 0;
    for (const BYTE v : target)
        nonzero += v != 0;
    EXPECT_GT(nonzero, 0);
}

TEST(TextBitmapTest, TooTallABitmapIsNotMade) {
    // A narrow character in a huge font: well under the width limit, but a
    // bitmap of hundreds of millions of pixels.
    const CFont font("Arial", 60000);
    ASSERT_TRUE(font.IsValid());
    const SIZE size = font.Measure(".");
    ASSERT_LT(size.cx, 32768);
    ASSERT_GT(std::int64_t{size.cx} * size.cy, std::int64_t{1} << 28);
    std::vector<BYTE> target(40 * 40, 7);
    TextBitmapParams p;
    p.text = ".";
    p.fontHeight = 60000;
    p.targetWidth = 40;
    p.targetHeight = 40;
    p.target = target.data();
    CTextBitmap().RenderText(p);
    EXPECT_EQ(std::count(target.begin(), target.end(), 7), 40 * 40);
}

TEST(TextStripTest, ColumnsRunFromTheBottomUp) {
    int h = 0;
    int w = 0;
    ASSERT_EQ(MeasureTextStrip("", h, w), 1);
    EXPECT_EQ(h + w, 0);
    std::vector<BYTE> strip(3, 1);
    ASSERT_EQ(RenderTextStrip("_", strip, h, w), 1);
    ASSERT_GT(h, 150);
    const int column = (h + 7) / 8;
    ASSERT_EQ(strip.size(), static_cast<std::size_t>(w) * column);
    // An underscore sits at the bottom: its ink is in the first bytes of a column.
    int low = 0;
    int high = 0;
    for (int x = 0; x < w; ++x) {
        for (int k = 0; k < column; ++k) {
            (k < column / 2 ? low : high) += strip[static_cast<std::size_t>(x) * column + k] != 0;
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_EQ(high, 0);
}

TEST(FontTest, WindowsFacesResolveToInstalledFonts) {
    EXPECT_EQ(orv::SubstituteFaceName("Arial"), "Liberation Sans");
    EXPECT_EQ(orv::SubstituteFaceName("Arial Narrow"), "Liberation Sans Narrow");
    EXPECT_EQ(orv::SubstituteFaceName("SimSun"), "WenQuanYi Micro Hei");
    EXPECT_EQ(orv::SubstituteFaceName("\xE5\xAE\x8B\xE4\xBD\x93"), "WenQuanYi Micro Hei");
    const CFont arial("Arial", 30);
    const CFont narrow("Arial Narrow", 30);
    ASSERT_TRUE(arial.IsValid());
    ASSERT_TRUE(narrow.IsValid());
    EXPECT_EQ(arial.CellHeight(), 30);
    EXPECT_LT(narrow.Measure("Narrow text").cx, arial.Measure("Narrow text").cx);
    // A Chinese character in an Arial label is still drawn.
    EXPECT_GT(arial.Measure("\xE4\xB8\xAD").cx, 10);
}

// The faces the program names are drawn from the stand-in fonts' own files.
TEST(FontTest, EachFaceIsDrawnFromItsStandInsFile) {
    const struct {
        const char* face;
        bool bold;
        const char* family;  // as the file itself says (fc-query)
        const char* style;
    } cases[] = {
        {"Arial Narrow", false, "Liberation Sans Narrow", "Regular"},
        {"ARIAL NARROW", true, "Liberation Sans Narrow", "Bold"},
        {"Arial", false, "Liberation Sans", "Regular"},
        {"Times New Roman", true, "Liberation Serif", "Bold"},
        {"Courier New", false, "Liberation Mono", "Regular"},
        {"SimSun", false, "WenQuanYi Micro Hei", "Regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        const std::string file = orv::FontFilePath(c.face, c.bold);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(Shell("fc-query -i 0 --format '%{family[0]}|%{style[0]}' " + Quoted(file)).output,
                  std::string(c.family) + "|" + c.style)
            << file;
    }
}

// The child run of the test below sets this to the file it writes what it drew into.
constexpr const char* kDrawTo = "ORV_TEST_FONT_DRAW_TO";

// The same marks, card captions and labels are drawn under every locale,
// dot for dot: the user's language never chooses the face, also on a system
// that lacks the face marks ask for (a clean install without the Liberation
// Narrow faces), where the stand-in is said once. The test program runs
// itself under each locale and each font configuration.
TEST(FontTest, NoLocaleChoosesTheFaceTextIsDrawnIn) {
    const struct {
        const char* face;
        int height;
        int width;
        const char* text;
    } texts[] = {
        {"Arial Narrow", -40, 0, "MARK job-0042.pjf 720 x 720 Dpi"},
        {"Arial Narrow", -24, 0, "C 100% M 40% Y 0% K 0%"},
        {"Arial", 30, 12, "MM88.88 Process"},
        {"Times New Roman", 30, 0, "COLOR"},
    };
    if (const char* to = std::getenv(kDrawTo)) {
        orv::RecordingMessageSink sink;
        orv::ScopedMessageSink scoped(&sink);
        std::ofstream out(to, std::ios::binary);
        for (const auto& t : texts) {
            const CFont font(t.face, t.height, t.width);
            const SIZE size = font.Measure(t.text);
            std::vector<BYTE> mask(static_cast<std::size_t>(size.cx) * size.cy);
            font.Draw(t.text, 0, 0, mask.data(), size.cx, size.cy);
            out << t.face << ": " << orv::FontFilePath(t.face) << ' ' << size.cx << 'x' << size.cy
                << '\n';
            out.write(reinterpret_cast<const char*>(mask.data()),
                      static_cast<std::streamsize>(mask.size()));
        }
        for (const auto& m : sink.Messages()) {
            out << "said: " << m.text << '\n';
        }
        return;
    }

    const orv::test::TempDir temp;
    // This system's fonts but the Liberation Narrow faces.
    const std::filesystem::path withoutNarrow = temp.path() / "fonts.conf";
    std::ofstream(withoutNarrow)
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
           "<fontconfig>\n  <include ignore_missing=\"no\">/etc/fonts/fonts.conf</include>\n"
           "  <selectfont><rejectfont><glob>*/LiberationSansNarrow*</glob></rejectfont>"
           "</selectfont>\n</fontconfig>\n";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct {
        const char* name;
        std::string config;
        bool narrowMissing;
    } systems[] = {
        {"this system", "", false},
        {"a system without Liberation Sans Narrow",
         "FONTCONFIG_FILE=" + Quoted(withoutNarrow.string()), true},
    };
    for (const auto& system : systems) {
        SCOPED_TRACE(system.name);
        std::string first;
        for (const char* locale : {"C", "en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8"}) {
            SCOPED_TRACE(locale);
            const std::filesystem::path drawn = temp.path() / "drawn";
            const ShellResult run =
                Shell("env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u LANGUAGE -u FC_LANG LANG=" +
                      std::string(locale) + " " + system.config + " " + kDrawTo + "=" +
                      Quoted(drawn.string()) + " " + Quoted(self) +
                      " --gtest_filter=FontTest.NoLocaleChoosesTheFaceTextIsDrawnIn");
            ASSERT_EQ(run.status, 0) << run.output;
            std::ifstream in(drawn, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            ASSERT_NE(bytes.find("Arial Narrow: /"), std::string::npos) << run.output;
            const std::size_t said = bytes.find("said: ");
            if (system.narrowMissing) {
                // The system really lacks the face, and the program says once
                // what it draws in instead and which package brings the face.
                EXPECT_EQ(bytes.find("LiberationSansNarrow"), std::string::npos);
                EXPECT_NE(said, std::string::npos);
                EXPECT_EQ(bytes.find("said: ", said + 1), std::string::npos);
                EXPECT_NE(bytes.find("\"Liberation Sans Narrow\" is not installed"),
                          std::string::npos);
                EXPECT_NE(bytes.find("fonts-liberation"), std::string::npos);
            } else {
                EXPECT_EQ(said, std::string::npos) << bytes.substr(said);
            }
            if (first.empty()) {
                first = bytes;
            } else {
                EXPECT_TRUE(bytes == first) << "drawn otherwise than under C";
            }
        }
    }
}

}  // namespace
