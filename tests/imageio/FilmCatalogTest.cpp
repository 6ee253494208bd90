// The film catalogue: the placement rules as one table, merges of
// ImageMagick's 1-bit TIFFs judged by tiffinfo and by ImageMagick's own
// composite of the enlarged sources, the dialog's refusals, and the
// destination kept whole when the merge does not finish.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/FilmCatalog.h"
#include "imageio/ImageIoTestSupport.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace orv {
namespace {

using orv::test::Quote;
using orv::test::Shell;

// ComputeFilmLayout brings both films to one resolution, the least common multiple of the two: 300
// and 400 dpi meet at 1200, so their pixels are repeated four and three times. Sizes and positions
// in the table are counted in those enlarged pixels. An error row leaves the layout columns at
// zero, because there is then no layout to compare them with.
TEST(FilmLayoutTest, ResolutionsFactorsAndPlacement) {
    struct Case {
        const char* what;
        FilmSource s1;
        FilmSource s2;
        int centerX;
        int centerY;
        int offsetX;
        int offsetY;
        int error;  // 0: laid out
        std::int64_t resolution;
        int factor1;
        int factor2;
        std::int64_t x1, y1, x2, y2, width, height;
    };
    // Worked rows: 100 x 50 at factor 2 makes a page of 200 x 100, where a centred 100 x 50 film
    // starts at (200 - 100) / 2 = 50 and (100 - 50) / 2 = 25. With offset -10 source 2 stays at 0,
    // source 1 moves to 10 and the page grows to 210. Offsets count source 1 pixels, so 5 and 7 at
    // factor 2 become 10 and 14. Factor 10 (100 against 1000 dpi) is refused with 145; 600000000 x
    // 4 is an accepted factor, but the width fails with 57368.
    const Case cases[] = {
        {"300 and 600 dpi",
         {100, 50, 300},
         {100, 50, 600},
         1,
         1,
         0,
         0,
         0,
         600,
         2,
         1,
         0,
         0,
         50,
         25,
         200,
         100},
        {"300 and 400 dpi",
         {30, 30, 300},
         {40, 40, 400},
         1,
         1,
         0,
         0,
         0,
         1200,
         4,
         3,
         0,
         0,
         0,
         0,
         120,
         120},
        {"100 and 1000 dpi",
         {10, 10, 100},
         {10, 10, 1000},
         1,
         1,
         0,
         0,
         145,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"both centred",
         {200, 100, 300},
         {100, 50, 300},
         1,
         1,
         0,
         0,
         0,
         300,
         1,
         1,
         0,
         0,
         50,
         25,
         200,
         100},
        {"offset -10",
         {200, 100, 300},
         {100, 50, 300},
         0,
         0,
         -10,
         0,
         0,
         300,
         1,
         1,
         10,
         0,
         0,
         0,
         210,
         100},
        {"offset in source 1 pixels",
         {100, 100, 300},
         {100, 100, 600},
         0,
         0,
         5,
         7,
         0,
         600,
         2,
         1,
         0,
         0,
         10,
         14,
         200,
         200},
        {"source 2 wider, centred",
         {100, 100, 300},
         {140, 60, 300},
         1,
         1,
         0,
         0,
         0,
         300,
         1,
         1,
         20,
         0,
         0,
         20,
         140,
         100},
        {"resolution 0", {10, 10, 0}, {10, 10, 300}, 1, 1, 0, 0, 145, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"negative resolution",
         {10, 10, 300},
         {10, 10, -300},
         1,
         1,
         0,
         0,
         145,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"primes far apart",
         {10, 10, 1},
         {10, 10, INT_MAX},
         1,
         1,
         0,
         0,
         145,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"beyond 2^31 - 1 pixels",
         {600000000, 10, 100},
         {10, 10, 400},
         1,
         1,
         0,
         0,
         57368,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        FilmCatalogSettings s;
        s.centerX = c.centerX;
        s.centerY = c.centerY;
        s.offsetX = c.offsetX;
        s.offsetY = c.offsetY;
        try {
            // Both wrong outcomes are caught: a layout where an error was due stops at the ASSERT,
            // which leaves the whole test, and a throw where a layout was due fails in the catch,
            // since its id is compared with 0.
            const FilmLayout l = ComputeFilmLayout(c.s1, c.s2, s);
            ASSERT_EQ(c.error, 0) << c.what;
            EXPECT_EQ(l.resolution, c.resolution) << c.what;
            EXPECT_EQ(l.factor1, c.factor1) << c.what;
            EXPECT_EQ(l.factor2, c.factor2) << c.what;
            EXPECT_EQ((std::vector<std::int64_t>{l.x1, l.y1, l.x2, l.y2, l.width, l.height}),
                      (std::vector<std::int64_t>{c.x1, c.y1, c.x2, c.y2, c.width, c.height}))
                << c.what;
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), c.error) << c.what;
        }
    }
}

TEST(FilmLayoutTest, PathsTakeTheTiffExtension) {
    // The extension is looked for behind the last slash, so the dot in the folder a.b is left
    // alone and .tif is appended. An empty path stays empty instead of becoming a bare ".tif",
    // which keeps "no file chosen" recognisable.
    EXPECT_EQ(FilmTiffPath("/films/out.bmp"), "/films/out.tif");
    EXPECT_EQ(FilmTiffPath("/films/out"), "/films/out.tif");
    EXPECT_EQ(FilmTiffPath("/a.b/out"), "/a.b/out.tif");
    EXPECT_EQ(FilmTiffPath("/films/out.tif"), "/films/out.tif");
    EXPECT_EQ(FilmTiffPath(""), "");
}

// Runs whole merges on films drawn on the spot. Film makes a source, Settings aims a merge at the
// test's own folder, RunFilmCatalog writes it, and Expected builds the same picture with
// ImageMagick so that Differences can count the pixels that disagree. The machine needs convert,
// compare and tiffinfo on its path.
class FilmMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageSink(&m_sink);
        // The default options outlive the test, so they are saved before PackBits is switched on.
        // Saved afterwards, they would make TearDown hand the changed set on to later tests.
        m_oldOptions = DefaultImageFileOptions();
        ImageFileOptions packBits = m_oldOptions;
        packBits.packBitsTiff = true;
        SetDefaultImageFileOptions(packBits);
    }
    void TearDown() override {
        SetDefaultImageFileOptions(m_oldOptions);
        // The sink is a member of this fixture and is destroyed with it, so the global pointer has
        // to be dropped first.
        SetMessageSink(nullptr);
    }

    // A 1-bit TIFF by ImageMagick: white with black shapes.
    std::filesystem::path Film(const std::string& name, int width, int height, int dpi,
                               const std::string& draw) {
        // The draw text goes into the command line as it stands and may be empty, which gives a
        // plain white film. The density is given with its unit because the merge takes its
        // enlargement factors from the dpi stored in the file. A failed convert is reported
        // without ending the test, and the path is returned all the same.
        const auto path = m_dir / name;
        int status = 0;
        Shell("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                  " xc:white -fill black " + draw +
                  " -alpha off -type bilevel -depth 1 -compress None -density " +
                  std::to_string(dpi) + " -units PixelsPerInch " + Quote(path),
              &status);
        EXPECT_EQ(status, 0);
        return path;
    }

    // ImageMagick's merge: each source enlarged by its factor (nearest
    // pixel) on a white page; OR multiplies, And-Not screens the negated source 2.
    std::filesystem::path Expected(const FilmCatalogSettings& s, const FilmLayout& l) {
        // The positions come from the caller's layout, so a match here proves the pixels and the
        // operator, not the placement rules; those are pinned by the table test.
        const auto path = m_dir / "expected.png";
        const std::string geometry2 =
            " -geometry +" + std::to_string(l.x2) + "+" + std::to_string(l.y2);
        // Black is 0 and white is 1. Multiply gives black where either film is black. Screen gives
        // black where both inputs are black, and as source 2 is negated first, that means source 1
        // black and source 2 white. Outside source 2 the page keeps what source 1 left there.
        const std::string second =
            s.op == 1 ? " \\( " + Quote(s.source2) + " -sample " + std::to_string(l.factor2 * 100) +
                            "% -negate \\)" + geometry2 + " -compose Screen -composite"
                      : " \\( " + Quote(s.source2) + " -sample " + std::to_string(l.factor2 * 100) +
                            "% \\)" + geometry2 + " -compose Multiply -composite";
        int status = 0;
        // The -sample option takes percent, so factor 4 is passed as 400%. It repeats pixels
        // without blending, which keeps the enlarged film pure black and white like the merge it
        // is compared with.
        Shell("convert -size " + std::to_string(l.width) + "x" + std::to_string(l.height) +
                  " xc:white \\( " + Quote(s.source1) + " -sample " +
                  std::to_string(l.factor1 * 100) + "% \\) -geometry +" + std::to_string(l.x1) +
                  "+" + std::to_string(l.y1) + " -compose Over -composite" + second + " " +
                  Quote(path),
              &status);
        EXPECT_EQ(status, 0);
        return path;
    }

    long Differences(const std::filesystem::path& a, const std::filesystem::path& b) {
        // The AE metric is the number of differing pixels. The compare tool prints it to standard
        // error, hence the redirection, and null: throws away the difference picture.
        const std::string out =
            Shell("compare -metric AE " + Quote(a) + " " + Quote(b) + " null: 2>&1");
        // No output at all gives -1, so a tool that said nothing is not taken for a perfect match.
        return out.empty() ? -1 : std::atol(out.c_str());
    }

    FilmCatalogSettings Settings(const std::filesystem::path& s1, const std::filesystem::path& s2,
                                 const std::string& dest) {
        FilmCatalogSettings s;
        s.source1 = s1.string();
        s.source2 = s2.string();
        // An empty name must stay empty to reach the "no destination" refusal; joined to the
        // folder it would name the folder itself.
        s.destFile = dest.empty() ? std::string() : (m_dir / dest).string();
        return s;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : m_sink.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    orv::test::TempDir m_dir;
    RecordingMessageSink m_sink;
    ImageFileOptions m_oldOptions;
};

TEST_F(FilmMergeTest, MergedFilmsEqualImageMagicksCompositeForBothOperators) {
    const auto s1 =
        Film("s1.tif", 61, 37, 300, "-draw 'rectangle 3,4 40,20' -draw 'circle 45,25 52,30'");
    const auto s2 =
        Film("s2.tif", 45, 30, 600, "-draw 'rectangle 0,0 44,8' -draw 'line 0,29 44,10'");
    struct Case {
        int op;
        int centerX;
        int offsetX;
        int offsetY;
    };
    // Both operators run centred and with an offset, one of them negative. Source 1 at factor 2 is
    // 122 x 74, and source 2 is 45 pixels wide, five bytes and five bits, so the last byte of a
    // row is only partly used. The offset -7 is 14 enlarged pixels, which widens the page to 14 +
    // 122 = 136.
    for (const Case& c :
         {Case{0, 1, 0, 0}, Case{1, 1, 0, 0}, Case{0, 0, -7, 3}, Case{1, 0, 9, 2}}) {
        FilmCatalogSettings s = Settings(s1, s2, "merged.tif");
        s.op = c.op;
        s.centerX = c.centerX;
        // One flag serves both axes: a case is either centred both ways or placed by its two
        // offsets.
        s.centerY = c.centerX;
        s.offsetX = c.offsetX;
        s.offsetY = c.offsetY;
        ASSERT_TRUE(RunFilmCatalog(s)) << (Texts().empty() ? "" : Texts().front());
        // The sizes and resolutions are typed in again, so they must be kept equal to what the two
        // Film calls above were given.
        const FilmLayout l = ComputeFilmLayout({61, 37, 300}, {45, 30, 600}, s);
        EXPECT_EQ(Differences(s.destFile, Expected(s, l)), 0) << "operator " << c.op;
        const std::string info = Shell("tiffinfo " + Quote(s.destFile) + " 2>&1");
        EXPECT_NE(info.find("Image Width: " + std::to_string(l.width) +
                            " Image Length: " + std::to_string(l.height)),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
        // 600 is the common resolution of 300 and 600 dpi, so the file has to carry the merged
        // value and not that of source 1. The PackBits line below depends on the option set in
        // SetUp.
        EXPECT_NE(info.find("Resolution: 600, 600 pixels/inch"), std::string::npos) << info;
        EXPECT_NE(info.find("Compression Scheme: PackBits"), std::string::npos) << info;
    }
    // The sink is not cleared between the runs, so one message from any of the four merges fails
    // here: success is silent.
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(FilmMergeTest, FactorsAboveOneRepeatRowsAndColumns) {
    // 300 and 400 dpi: enlarged four and three times to 1200 dpi.
    const auto s1 = Film("a.tif", 23, 11, 300, "-draw 'point 0,0' -draw 'line 2,9 20,1'");
    const auto s2 = Film("b.tif", 17, 9, 400, "-draw 'rectangle 3,3 12,6'");
    FilmCatalogSettings s = Settings(s1, s2, "x.tif");
    // Source 1 becomes 92 x 44 and source 2 51 x 27. The single point at 0,0 must grow into a
    // block of 4 x 4, which shows a row or column repeated too seldom.
    ASSERT_TRUE(RunFilmCatalog(s));
    const FilmLayout l = ComputeFilmLayout({23, 11, 300}, {17, 9, 400}, s);
    EXPECT_EQ(l.factor1, 4);
    EXPECT_EQ(l.factor2, 3);
    EXPECT_EQ(Differences(s.destFile, Expected(s, l)), 0);
}

TEST_F(FilmMergeTest, ADestinationMayBeOneOfTheSources) {
    const auto s1 = Film("same.tif", 30, 20, 300, "-draw 'rectangle 1,1 10,10'");
    const auto s2 = Film("other.tif", 30, 20, 300, "-draw 'rectangle 15,5 28,18'");
    const auto copy = m_dir / "original.tif";
    // The copy has to be taken before the merge, which overwrites same.tif. Expected runs
    // afterwards and would otherwise enlarge the result instead of the source.
    std::filesystem::copy_file(s1, copy);
    FilmCatalogSettings s = Settings(s1, s2, "same.tif");
    ASSERT_TRUE(RunFilmCatalog(s));
    FilmCatalogSettings original = s;
    original.source1 = copy.string();
    // The layout depends on sizes, resolutions and placement, not on paths, so s serves here as
    // well as original would.
    const FilmLayout l = ComputeFilmLayout({30, 20, 300}, {30, 20, 300}, s);
    EXPECT_EQ(Differences(s1, Expected(original, l)), 0);
}

TEST_F(FilmMergeTest, EscLeavesAnOlderDestinationAsItWas) {
    const auto s1 = Film("s1.tif", 50, 40, 300, "-draw 'rectangle 1,1 30,30'");
    const auto s2 = Film("s2.tif", 50, 40, 300, "-draw 'rectangle 10,10 40,38'");
    const auto dest = m_dir / "dest.tif";
    // Three bytes that are no TIFF: if the merge had begun to write into the destination itself,
    // the comparison below would show it.
    orv::test::WriteBytes(dest, {'o', 'l', 'd'});
    // The break comes at step 10 of the 40 that the range check below expects, one for each row of
    // a 40-row page at factor 1, so the merge is stopped with work already done.
    CancelAtStepProgress esc(10);
    ScopedProgressFactory install(&esc);
    EXPECT_FALSE(RunFilmCatalog(Settings(s1, s2, "dest.tif")));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"User Break"}));
    EXPECT_EQ(orv::test::ReadBytes(dest), (std::vector<BYTE>{'o', 'l', 'd'}));
    EXPECT_EQ(esc.Captions(), (std::vector<std::string>{"Generate Map File"}));
    EXPECT_EQ(esc.Ranges(), (std::vector<int>{40}));
    // Nothing else was left in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
        ++files;
    }
    // The three are s1.tif, s2.tif and dest.tif. A half-written temporary file left behind by the
    // break would be a fourth.
    EXPECT_EQ(files, 3);
}

TEST_F(FilmMergeTest, RefusalsEachHaveTheirMessage) {
    const auto film = Film("f.tif", 10, 10, 300, "");
    const auto grey = m_dir / "grey.tif";
    Shell("convert -size 10x10 xc:gray -alpha off -depth 8 -compress None " + Quote(grey));
    struct Case {
        FilmCatalogSettings s;
        std::string text;
    };
    // The first three rows leave out a path, the next two put the 8-bit grey film in either place,
    // and the last asks for a .bmp, which is refused here and not turned into .tif. The texts are
    // compared whole, including the double space after "Source File".
    const Case cases[] = {
        {Settings("", film, "d.tif"), "Source File  must be specified"},
        {Settings(film, "", "d.tif"), "Source File  must be specified"},
        {Settings(film, film, ""), "No Dest File Specified"},
        {Settings(grey, film, "d.tif"), "Only Support Tiff Format 1-bit B/W Image"},
        {Settings(film, grey, "d.tif"), "Only Support Tiff Format 1-bit B/W Image"},
        {Settings(film, film, "d.bmp"), "FILE TYPE ERROR"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison below also proves that a refusal gives exactly
        // one message.
        m_sink.Clear();
        EXPECT_FALSE(RunFilmCatalog(c.s));
        EXPECT_EQ(Texts(), (std::vector<std::string>{c.text})) << c.text;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "d.tif"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "d.bmp"));
}

TEST(FilmSettingsTest, TheProfileSectionRoundTripsWithItsDefaults) {
    CProfile profile;
    // Nothing has been stored yet, so this shows what a first start offers: centred both ways,
    // operator 0 and no destination.
    const FilmCatalogSettings defaults = FilmCatalogSettings::Load(profile);
    EXPECT_EQ(defaults.centerX, 1);
    EXPECT_EQ(defaults.centerY, 1);
    EXPECT_EQ(defaults.op, 0);
    EXPECT_TRUE(defaults.destFile.empty());
    FilmCatalogSettings s;
    s.destFile = "/d.tif";
    s.source1 = "/a.tif";
    s.source2 = "/b.tif";
    s.centerX = 0;
    s.offsetX = -12;
    s.offsetY = 4;
    s.op = 1;
    s.Save(profile);
    // Reading the raw section pins the stored key names. A round trip alone would still pass if
    // Save and Load were renamed together, and settings stored earlier would be lost.
    EXPECT_EQ(profile.GetProfileString("PLTADD", "Source2", ""), "/b.tif");
    EXPECT_EQ(profile.GetProfileInt("PLTADD", "OffsetX", 0), -12);
    const FilmCatalogSettings back = FilmCatalogSettings::Load(profile);
    EXPECT_EQ(back.destFile, "/d.tif");
    // The stored 0 must win over the default 1, while centerY, which was never touched, comes back
    // as 1.
    EXPECT_EQ(back.centerX, 0);
    EXPECT_EQ(back.centerY, 1);
    EXPECT_EQ(back.offsetY, 4);
    EXPECT_EQ(back.op, 1);
}

}  // namespace
}  // namespace orv
