// Job and template files: golden files, round trips, older files, failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "layout/PaperSetRules.h"
#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/DamagedTiff.h"
#include "support/LayoutFakes.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::test::FakeImageLoader;
using orv::test::MakeTestImage;
using orv::test::RecordingLayoutHost;
using orv::test::TempDir;

// ORV_TEST_FIXTURES must be defined by the build as a string holding the fixture directory. The
// tests read golden files from its layout folder, and the malformed-files test walks kCorpus.
const std::filesystem::path kFixtures = std::filesystem::path(ORV_TEST_FIXTURES) / "layout";
const std::filesystem::path kCorpus = std::filesystem::path(ORV_TEST_FIXTURES) / "fuzz/layoutjob";

// Binary mode keeps carriage returns as they are on disk, which the byte comparisons and the
// line-ending test depend on. A file that cannot be opened yields an empty string and no error, so
// an absent golden file shows up as a mismatch against nothing.
std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Wires one model to a recording host and a fake loader, so a test can build a layout, save it and
// inspect what was asked of both. The model gets pointers to the other members, so it is declared
// last: it is then built after them and destroyed before them. A profile passed in belongs to the
// caller and has to outlive the fixture.
struct Fixture {
    // The model reads its settings from the given profile, else its own.
    explicit Fixture(CProfile* settings = nullptr)
        : model(&host, &loader, settings != nullptr ? settings : &profile) {}
    // Puts a block at the front of the list, so blocks added later stand earlier: after adding b
    // and then a, at(0) is a. The builders therefore add in the reverse of the list order they
    // want. The list owns the block, and the returned pointer is for setting further fields.
    // Rectangles are inclusive, so {0, 0, 299, 149} is 300 by 150 pixels; positions and sizes are
    // in centimetres.
    PrintBlock* Add(const PathRef& path, double res, PixelRect crop, PixelRect full, double x,
                    double w, double h, double fullW, double fullH) {
        auto b = std::make_unique<PrintBlock>();
        b->m_pszFile = path;
        b->m_dResolution = res;
        b->m_rcCrop = crop;
        b->m_rcFull = full;
        b->m_dX = x;
        b->m_dWidth = w;
        b->m_dHeight = h;
        b->m_dFullWidth = fullW;
        b->m_dFullHeight = fullH;
        model.Placement().SetBlockPixels(*b);
        return model.m_pBlocks.PushFront(std::move(b));
    }
    CProfile profile;
    RecordingLayoutHost host;
    FakeImageLoader loader;
    CLayoutModel model;
};

// Each call makes a new shared string, even for equal text. Blocks meant to refer to one and the
// same path have to be given the same PathRef, as BuildTiles and BuildTemplate do.
PathRef Path(const char* p) {
    return std::make_shared<const std::string>(p);
}

// The layouts the golden files were written from by hand.
void BuildOneBlock(Fixture& f) {
    // The numbers agree with each other: 300 pixels at 300 dpi is one inch, 2.54 cm, and 150
    // pixels is 1.27 cm. Changing one of them without the others, or without one_block.pjf, breaks
    // the golden comparison.
    f.Add(Path("/img/a.tif"), 300, {0, 0, 299, 149}, {0, 0, 299, 149}, 2.5, 2.54, 1.27, 2.54, 1.27);
}

// Cuts one picture of 300 by 100 pixels into three tiles. At 254 dpi 100 pixels are exactly 1 cm,
// so the crops starting at 0, 100 and 200 stand at x 1, 2 and 3, each 1 cm wide, within a full
// width of 3 cm.
void BuildTiles(Fixture& f) {
    const PathRef p = Path("/img/t.tif");
    PrintBlock* h = f.Add(p, 254, {0, 0, 99, 99}, {0, 0, 299, 99}, 1, 1, 1, 3, 1);
    PrintBlock* t = f.Add(p, 254, {100, 0, 199, 99}, {0, 0, 299, 99}, 2, 1, 1, 3, 1);
    // The head of a tile group points to itself, and the other tiles point to the head.
    // TileGroupWithARemovedTileComesBackWhole expects the same linking after a load.
    h->m_pTileHead = t->m_pTileHead = h;
    // The third tile goes into the model's list of removed tiles and not among its blocks. It gets
    // no path of its own here and is tied to the group by its head pointer alone.
    auto r = std::make_unique<PrintBlock>();
    r->m_dResolution = 254;
    r->m_rcCrop = {200, 0, 299, 99};
    r->m_rcFull = {0, 0, 299, 99};
    r->m_dX = 3;
    r->m_dWidth = r->m_dHeight = r->m_dFullHeight = 1;
    r->m_dFullWidth = 3;
    r->m_pTileHead = h;
    f.model.Placement().SetBlockPixels(*r);
    f.model.m_pRemovedTiles.PushFront(std::move(r));
}

// Two blocks show one tiny embedded picture. At 300 dpi its 3 by 2 pixels measure 0.0254 by
// 0.016933 cm. The block at x 2 is added first, so the one at x 1 stands in front of it.
void BuildTemplate(Fixture& f) {
    f.model.m_bTemplate = 1;
    auto image = MakeTestImage(3, 2, 8);
    // These grey values are also the pixels held in two_of_one_file.ptf.
    // LoadedTemplateSharesTheEmbeddedImage reads back column 1 of row 0 and expects the 128 given
    // here.
    const BYTE rows[2][3] = {{0, 128, 255}, {10, 20, 30}};
    image->PutRow(rows[0], 0);
    image->PutRow(rows[1], 1);
    const PathRef p = Path("/img/p.tif");
    PrintBlock* b =
        f.Add(p, 300, {0, 0, 2, 1}, {0, 0, 2, 1}, 2, 0.0254, 0.016933, 0.0254, 0.016933);
    PrintBlock* a =
        f.Add(p, 300, {0, 0, 2, 1}, {0, 0, 2, 1}, 1, 0.0254, 0.016933, 0.0254, 0.016933);
    // Both blocks get the same image object, not equal copies, matching the sharing that the
    // loading test checks after the template is read.
    a->m_pImage = b->m_pImage = image;
}

// Builds two blocks that between them use the less common fields of a job entry. m1 has a picture
// of its own and combine items given by index alone; m2 has no picture and names a file in each
// item. m2 is added first so that m1 stands in front and is written first.
void BuildCombine(Fixture& f) {
    f.model.m_nGroupCount = 3;
    PrintBlock* m2 = f.Add(nullptr, 254, {0, 0, 99, 99}, {0, 0, 99, 99}, 5, 1, 1, 1, 1);
    PrintBlock* m1 = f.Add(Path("/img/m1.tif"), 254, {0, 0, 99, 99}, {0, 0, 99, 99}, 1, 1, 1, 1, 1);
    m1->m_bPictureBox = 1;
    m1->m_nDisplayRotation = 90;
    m1->m_bMirror = 1;
    m1->m_nGroup = 3;
    // The order 2, 1 matters: LoadingReversesTheRecordsAndSelectsTheLastOneRead expects this
    // sequence back, not a sorted one.
    m1->m_pEarlierGroups = {2, 1};
    m1->m_nCombineMode = 1;
    m1->m_pInks = {1, 3};
    ColorCombineItem i1;
    i1.m_nIndex = 5;
    i1.m_nInks[0] = 10;
    i1.m_nInks[1] = 20;
    ColorCombineItem i2;
    i2.m_nIndex = 6;
    i2.m_nInks[0] = 30;
    i2.m_nInks[1] = 40;
    m1->m_pCombineItems = {i1, i2};
    MappedColor mc;
    mc.m_source = {10, 20, 30, 0};
    mc.m_nTolerance = 5;
    mc.m_cmyk = {0, 64, 128, 0};
    MappedInk cyan;
    // The name is a fixed-size array, so snprintf is given its size; a longer name would be cut
    // and still end in a null.
    std::snprintf(cyan.m_szName.data(), cyan.m_szName.size(), "%s", "Cyan");
    cyan.m_nValue = 40;
    MappedInk lm;
    std::snprintf(lm.m_szName.data(), lm.m_szName.size(), "%s", "LightMagenta");
    lm.m_nValue = 60;
    mc.m_inks = {cyan, lm};
    m1->m_pMappedColors = {mc};
    m2->m_nCombineMode = 2;
    m2->m_pInks = {2};
    ColorCombineItem n1;
    n1.m_pszName = "/img/c1.tif";
    n1.m_nIndex = 3;
    n1.m_nInks[0] = 70;
    ColorCombineItem n2;
    n2.m_pszName = "/img/c2.tif";
    n2.m_nIndex = 4;
    n2.m_nInks[0] = 80;
    m2->m_pCombineItems = {n1, n2};
    // Both blocks get the same colour bar and mark settings. Because of the bars, reading this job
    // adds attachment blocks to the list, so tests that load combine_mapped.pjf cannot expect
    // exactly two blocks there.
    for (PrintBlock* b : {m1, m2}) {
        b->m_nBarPatchWidth = 8;
        b->m_nBarPatchHeight = 5;
        b->m_bKeptColorBarFlag = 1;
        b->m_nBarSide = 1;
        b->m_dBarDistance = 0.3;
        b->m_nBarFontSize = 12;
        b->m_nBarLabelSpace = 2;
        b->m_nBarPatchSpace = 1;
        b->m_bMarks = 1;
        b->m_bKeptMarksFlag = 1;
    }
}

// Pairs a hand-made file with the code that builds the same layout in memory. The writer test
// compares the two directly, and the round-trip test starts from the file alone.
struct Golden {
    const char* file;
    std::function<void(Fixture&)> build;
    // False where one load and save may give the entries in another order. Loading puts each
    // record in front of the one before, so two untiled entries a, b are written back as b, a, and
    // a second round trip restores a, b. The round-trip test then skips the check of the first
    // rewrite and compares the second.
    bool sameAfterOneRoundTrip;  // one untiled entry, at most one removed tile per group
};

// Built on first use and shared by the tests that walk it. The extension of the file matters as
// well: .ptf makes the round-trip test open the file as a template.
const std::vector<Golden>& Goldens() {
    static const std::vector<Golden> goldens = {
        {"empty.pjf", [](Fixture&) {}, true},
        {"one_block.pjf", BuildOneBlock, true},
        {"tiles3.pjf", BuildTiles, true},
        {"two_of_one_file.ptf", BuildTemplate, false},
        {"combine_mapped.pjf", BuildCombine, false},
    };
    return goldens;
}

TEST(LayoutFiles, WriterMatchesTheHandMadeFilesByteForByte) {
    for (const Golden& g : Goldens()) {
        SCOPED_TRACE(g.file);
        Fixture f;
        g.build(f);
        // FormatJob already yields the text with its final line ends, so this comparison covers
        // them too. No file is loaded here, so a failure points to the writer or to the builder,
        // not to the reader.
        EXPECT_EQ(f.model.Files().FormatJob(), Bytes(kFixtures / g.file));
    }
}

TEST(LayoutFiles, RoundTripsGiveTheFileBack) {
    for (const Golden& g : Goldens()) {
        SCOPED_TRACE(g.file);
        const bool tmpl = std::string(g.file).ends_with(".ptf");
        const std::string write1 = Bytes(kFixtures / g.file);
        Fixture second;
        second.model.Files().OpenJobFile(kFixtures / g.file, tmpl);
        const std::string write2 = second.model.Files().FormatJob();
        if (g.sameAfterOneRoundTrip) {
            EXPECT_EQ(write2, write1);
        }
        Fixture third;
        // The first rewrite is handed to the third model through the fake loader's file table
        // under an invented path, so the test puts nothing on disk.
        third.loader.files["/tmp/write2"] = write2;
        third.model.Files().OpenJobFile("/tmp/write2", tmpl);
        if (std::string(g.file) == "combine_mapped.pjf") {
            // Its blocks make their colour bars anew on reading: the bars grow
            // the layout, and standing first in the list they turn the order
            // of the two entries. From then on the file holds the same lines.
            auto lines = [](const std::string& text) {
                std::vector<std::string> out;
                std::size_t at = 0;
                for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
                    out.push_back(text.substr(at, nl - at));
                }
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_EQ(lines(third.model.Files().FormatJob()), lines(write2));
        } else {
            EXPECT_EQ(third.model.Files().FormatJob(), write1);
        }
    }
}

// Job files end their lines with a carriage return and a newline, templates with a newline alone.
// The test also pins down what a successful save does besides writing: it clears the modified flag
// and, for a job but not for a template, adds the path to the recent files.
TEST(LayoutFiles, WrittenFilesEndTheirLinesByKind) {
    TempDir dir;
    Fixture job;
    BuildOneBlock(job);
    // Set by hand so that the check after the write can tell that saving cleared it.
    job.model.m_bModified = 1;
    ASSERT_TRUE(job.model.Files().WriteJobFile((dir / "a.pjf").string()));
    EXPECT_EQ(job.model.m_bModified, 0);
    EXPECT_EQ(job.host.recentFiles, std::vector<std::string>{(dir / "a.pjf").string()});
    const std::string pjf = Bytes(dir / "a.pjf");
    for (std::size_t i = pjf.find('\n'); i != std::string::npos; i = pjf.find('\n', i + 1)) {
        // Without this assertion a newline as the very first byte would make the next line index
        // before the start of the string.
        ASSERT_GT(i, 0u);
        ASSERT_EQ(pjf[i - 1], '\r') << i;
    }
    Fixture tmpl;
    BuildTemplate(tmpl);
    ASSERT_TRUE(tmpl.model.Files().WriteJobFile((dir / "a.ptf").string()));
    EXPECT_EQ(Bytes(dir / "a.ptf").find('\r'), std::string::npos);
    EXPECT_TRUE(tmpl.host.recentFiles.empty());
}

// A PictureBoxInk setting that names no ink (a settings file edited by hand
// or left by another version) is bounded where it is read: a layout made
// with it saves a job that opens again, and the Print Paper Set dialog shows
// an ink. A setting that names an ink stands.
TEST(LayoutFiles, APictureBoxInkSettingOfNoInkStillGivesJobsThatOpen) {
    TempDir dir;
    // Inks 0 to 31 are accepted. Values outside that range, such as 32, -1 or the largest int,
    // become ink 0, while 31 on the upper edge and 3 inside the range come through unchanged.
    const struct {
        const char* setting;
        int ink;
    } cases[] = {{"2147483647", 0}, {"-1", 0}, {"32", 0}, {"31", 31}, {"3", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto ini = dir / "Orvane.ini";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the profile below reads the file. Opening it also empties the file, so each case
        // starts from its own settings.
        std::ofstream(ini, std::ios::binary)
            << "[PrintSetting]\r\nMiaoBian=1\r\nPictureBoxLeft=1\r\nPictureBoxInk=" << c.setting
            << "\r\n";
        CProfile settings(ini);
        // The bound is checked on both ways to the setting: here as the paper set rules load it,
        // and below as the layout's mark settings hold it.
        EXPECT_EQ(PaperSetRules::Load(settings, 1).shown.pictureBoxInk, c.ink);
        Fixture laid(&settings);
        EXPECT_EQ(laid.model.Marks().Settings().m_nPictureBoxInk, c.ink);
        BuildOneBlock(laid);
        const std::string job = (dir / "boxed.pjf").string();
        ASSERT_TRUE(laid.model.Files().WriteJobFile(job));
        // This fixture uses its own profile and not the edited settings file. That both 31 and 3
        // arrive here shows that the ink travelled inside the job.
        Fixture opened;
        opened.model.Files().OpenJobFile(job, false);
        EXPECT_EQ(opened.model.m_pBlocks.size(), 1u);
        EXPECT_EQ(opened.model.Marks().Settings().m_nPictureBoxInk, c.ink);
    }
}

TEST(LayoutFiles, LoadedTemplateSharesTheEmbeddedImage) {
    Fixture f;
    f.model.Files().OpenJobFile(kFixtures / "two_of_one_file.ptf", true);
    ASSERT_EQ(f.model.m_pBlocks.size(), 2u);
    // The entry read last stands at the front, so index 0 is the second entry of the file and
    // index 1 the first.
    const PrintBlock* second = f.model.m_pBlocks.at(0);
    const PrintBlock* first = f.model.m_pBlocks.at(1);
    ASSERT_TRUE(first->m_pImage);
    EXPECT_EQ(second->m_pImage, first->m_pImage);
    // PathRef is a shared pointer, so this compares identity and not text: the two entries have to
    // hold one string between them.
    EXPECT_EQ(second->m_pszFile, first->m_pszFile);
    EXPECT_EQ(first->m_pImage->m_nWidth, 3);
    int v = 0;
    first->m_pImage->GetPixelRaw(v, 1, 0);
    EXPECT_EQ(v, 128);
    EXPECT_EQ(first->m_pImage->m_pPalette[0].rgbRed, 127);  // black shows as grey
    // The pixels come out of the template itself, so the loader is not asked for /img/p.tif at
    // all.
    EXPECT_EQ(f.loader.loads, 0);
    EXPECT_EQ(f.model.m_bTemplate, 1);
}

TEST(LayoutFiles, CountingEntriesGathersTileGroups) {
    // A list A1 B A2 C A3, where A1 to A3 are one tile group.
    struct List {
        explicit List(Fixture& f) {
            // Blocks go in back to front, from A3 to A1, to give the list A1 B A2 C A3. The three
            // tiles get different x positions because the crops are equal and the test later tells
            // the tiles apart by x in the written text.
            const PathRef p = Path("/img/a.tif");
            a3 = f.Add(p, 300, {0, 0, 9, 9}, {0, 0, 29, 9}, 1, 1, 1, 3, 1);
            c = f.Add(Path("/img/c.tif"), 300, {0, 0, 9, 9}, {0, 0, 9, 9}, 5, 1, 1, 1, 1);
            a2 = f.Add(p, 300, {0, 0, 9, 9}, {0, 0, 29, 9}, 2, 1, 1, 3, 1);
            b = f.Add(Path("/img/b.tif"), 300, {0, 0, 9, 9}, {0, 0, 9, 9}, 4, 1, 1, 1, 1);
            a1 = f.Add(p, 300, {0, 0, 9, 9}, {0, 0, 29, 9}, 3, 1, 1, 3, 1);
            for (PrintBlock* t : {a1, a2, a3}) {
                t->m_pTileHead = a1;
            }
        }
        PrintBlock *a1, *a2, *a3, *b, *c;
    };
    // Compares block pointers position by position, so it notices a reordering of blocks that are
    // otherwise alike.
    auto expectOrder = [](const Fixture& f, const std::vector<PrintBlock*>& order) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(f.model.m_pBlocks.at(i), order[i]) << i;
        }
    };
    Fixture counted;
    List l(counted);
    // Counting also changes the list: it pulls the scattered tiles together at the place of the
    // first one and turns their order, so A1 B A2 C A3 becomes A3 A2 A1 B C. The tile group counts
    // as one entry, which gives 3 with B and C.
    EXPECT_EQ(counted.model.Files().CountJobEntries(), 3);
    expectOrder(counted, {l.a3, l.a2, l.a1, l.b, l.c});

    Fixture saved;
    List s(saved);
    const std::string text = saved.model.Files().FormatJob();
    // After a save the list in memory is gathered too, but with the tiles as A1 A2 A3, the
    // opposite of the order in which the text holds them. Code that saves must not expect the list
    // to keep its earlier order.
    expectOrder(saved, {s.a1, s.a2, s.a3, s.b, s.c});
    // The file holds (A3, A2, A1), B, C: A3 stands at x 1, A2 at 2, A1 at 3.
    const auto at = [&](const char* x) { return text.find(x); };
    EXPECT_LT(at("\n1.000000\t0.000000"), at("\n2.000000\t0.000000"));
    EXPECT_LT(at("\n2.000000\t0.000000"), at("\n3.000000\t0.000000"));
    EXPECT_LT(at("\n3.000000\t0.000000"), at("/img/b.tif"));
    EXPECT_LT(at("/img/b.tif"), at("/img/c.tif"));
}

TEST(LayoutFiles, LoadingReversesTheRecordsAndSelectsTheLastOneRead) {
    Fixture f;
    f.model.Files().OpenJobFile(kFixtures / "combine_mapped.pjf", false);
    std::vector<PrintBlock*> read;  // the colour bars made anew stand in front
    for (const auto& b : f.model.m_pBlocks) {
        // Attachments are left out so that the two entries of the file can be addressed by
        // position, however many bars the load added.
        if (!b->IsAttachment()) {
            read.push_back(b.get());
        }
    }
    ASSERT_EQ(read.size(), 2u);
    PrintBlock* last = read[0];
    PrintBlock* first = read[1];
    EXPECT_EQ(last->m_nCombineMode, 2);
    EXPECT_FALSE(last->m_pszFile);
    ASSERT_EQ(last->m_pCombineItems.size(), 2u);
    EXPECT_EQ(*last->m_pCombineItems[1].m_pszName, "/img/c2.tif");
    // Its separations are loaded in item order to compose what it shows.
    ASSERT_GE(f.loader.loadedPaths.size(), 2u);
    EXPECT_EQ(f.loader.loadedPaths[f.loader.loadedPaths.size() - 2], "/img/c1.tif");
    EXPECT_EQ(f.loader.loadedPaths.back(), "/img/c2.tif");
    ASSERT_EQ(last->m_pCombineImages.size(), 2u);
    // The entry read last is both at the front of the list and the selected block once loading
    // ends.
    EXPECT_EQ(f.model.m_pSel, last);
    EXPECT_EQ(first->m_nGroup, 3);
    EXPECT_EQ(first->m_pEarlierGroups, (std::vector<int>{2, 1}));
    EXPECT_EQ(first->m_nBarPatchWidth, 8);
    EXPECT_EQ(first->m_nBarFontSize, 12);
    ASSERT_EQ(first->m_pMappedColors.size(), 1u);
    EXPECT_STREQ(first->m_pMappedColors[0].m_inks[1].m_szName.data(), "LightMagenta");
    EXPECT_TRUE(first->m_pRotImage);  // shown turned by 90
    EXPECT_EQ(f.host.GetDocumentTitle(), (kFixtures / "combine_mapped.pjf").string());
}

// The file gives two live tiles and one removed tile. After loading, the removed one is back in
// its own list yet points to the same head as the others, and counting the group includes it: 2 +
// 1 = 3.
TEST(LayoutFiles, TileGroupWithARemovedTileComesBackWhole) {
    Fixture f;
    f.model.Files().OpenJobFile(kFixtures / "tiles3.pjf", false);
    ASSERT_EQ(f.model.m_pBlocks.size(), 2u);
    ASSERT_EQ(f.model.m_pRemovedTiles.size(), 1u);
    PrintBlock* head = f.model.m_pBlocks.at(1);
    EXPECT_EQ(head->m_pTileHead, head);
    EXPECT_EQ(f.model.m_pBlocks.at(0)->m_pTileHead, head);
    EXPECT_EQ(f.model.m_pRemovedTiles.front()->m_pTileHead, head);
    EXPECT_EQ(f.model.RepeatCrop().CountTileGroupBlocks(*head), 3);
    // The tiles of a group share one load of their picture; it is not read again for each tile.
    EXPECT_EQ(f.loader.loads, 1);
}

TEST(LayoutFiles, OlderFilesKeepTheSettingsTheyLack) {
    Fixture f;
    // A reference into the model's own settings, so the checks after the load see what loading
    // left there. 0.7 and 55 are set first to show that a file without these fields leaves the
    // current values alone and does not reset them.
    auto& marks = f.model.Marks().Settings();
    marks.m_dPictureBoxLeft = 0.7;
    marks.m_nPictureBoxInkValue = 55;
    f.model.Files().OpenJobFile(kFixtures / "old_sections.pjf", false);
    EXPECT_DOUBLE_EQ(marks.m_dPictureBoxLeft, 0.7);
    EXPECT_EQ(marks.m_nPictureBoxInkValue, 55);
    EXPECT_TRUE(marks.m_szHeadText.empty());
    EXPECT_EQ(f.model.Media().m_bMirrorNew, 1);
    EXPECT_DOUBLE_EQ(f.model.Media().m_dImageMarginLeft, 0.5);
    ASSERT_EQ(f.model.m_pBlocks.size(), 1u);
    EXPECT_EQ(f.model.m_pBlocks.front()->m_bPictureBox, 0);
    // A block that is not a page of a document has page -1; the EPS block in the document test
    // below gets the same value.
    EXPECT_EQ(f.model.m_pBlocks.front()->m_nPage, -1);
}

TEST(LayoutFiles, MarkTextsAreCutAt4095Characters) {
    Fixture f;
    // 5000 characters go in and 4095 come back after a save and a load. The foot text is set as
    // well to show that cutting the head text does not disturb the field next to it, and that
    // {Date} is stored as typed and not replaced by a date.
    f.model.Marks().Settings().m_szHeadText = std::string(5000, 'h');
    f.model.Marks().Settings().m_szFootText = "foot {Date}";
    const std::string text = f.model.Files().FormatJob();
    Fixture g;
    g.loader.files["/j.pjf"] = text;
    g.model.Files().OpenJobFile("/j.pjf", false);
    EXPECT_EQ(g.model.Marks().Settings().m_szHeadText, std::string(4095, 'h'));
    EXPECT_EQ(g.model.Marks().Settings().m_szFootText, "foot {Date}");
}

TEST(LayoutFiles, FailedWriteIsReportedAndKeepsTheLayoutModified) {
    orv::RecordingMessageSink sink;
    // Declared after the sink it points to, so the scope ends before the sink is destroyed.
    orv::ScopedMessageSink scope(&sink);
    Fixture f;
    BuildOneBlock(f);
    f.model.m_bModified = 1;
    EXPECT_FALSE(f.model.Files().WriteJobFile("/nonexistent-folder/x/job.pjf"));
    // The flag has to survive a failed save, or the layout would pass for saved while nothing was
    // written.
    EXPECT_EQ(f.model.m_bModified, 1);
    ASSERT_EQ(sink.Messages().size(), 1u);
    // The message names the file and the system's cause.
    EXPECT_NE(sink.Messages()[0].text.find("/nonexistent-folder/x/job.pjf"), std::string::npos);
    EXPECT_NE(sink.Messages()[0].text.find("No such file or directory"), std::string::npos)
        << sink.Messages()[0].text;
    EXPECT_TRUE(f.host.recentFiles.empty());
}

// A save onto a file without write permission has to fail and leave the old bytes in place. It
// must not get round the file's mode by putting a new file under the same name, which the
// permissions of the folder alone would allow.
TEST(LayoutFiles, AReadOnlyJobIsNotReplaced) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    TempDir dir;
    Fixture f;
    BuildOneBlock(f);
    const std::string path = (dir / "kept.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(path));
    const std::string before = orv::ReadWholeFile(path);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // The layout is altered so that a second save would produce different bytes; with the same
    // content, an overwritten file would look like an untouched one.
    f.model.Marks().Settings().m_szHeadText = "changed";
    f.model.m_bModified = 1;
    EXPECT_FALSE(f.model.Files().WriteJobFile(path));
    EXPECT_EQ(orv::ReadWholeFile(path), before);
    EXPECT_EQ(f.model.m_bModified, 1);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_NE(sink.Messages()[0].text.find(path), std::string::npos);
    EXPECT_NE(sink.Messages()[0].text.find("Permission denied"), std::string::npos)
        << sink.Messages()[0].text;
}

// The three saves run on one fixture and build on each other. With a title that is no path the
// dialog opens, and cancelling it leaves the title unusable as a path; choosing a file makes its
// path the title; from then on saving goes there without a dialog, so the count stays at 2.
TEST(LayoutFiles, SaveWritesToTheTitlePathOrAsksForOne) {
    TempDir dir;
    Fixture f;
    BuildOneBlock(f);
    f.model.Files().OnSaveJob();  // "Job1": no path yet, the dialog is cancelled
    EXPECT_EQ(f.host.saveDialogs, 1);
    // The host returns this path from its save dialog. While it is unset, as in the first save
    // above, the dialog counts as cancelled.
    f.host.savePath = (dir / "chosen.pjf").string();
    f.model.Files().OnSaveJob();
    EXPECT_EQ(f.host.saveDialogs, 2);
    EXPECT_EQ(f.host.GetDocumentTitle(), *f.host.savePath);
    EXPECT_TRUE(std::filesystem::exists(*f.host.savePath));
    f.model.Files().OnSaveJob();  // now silently to the same file
    EXPECT_EQ(f.host.saveDialogs, 2);
}

TEST(LayoutFiles, BackgroundTemplateIsReadAndNamedInTheJob) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    Fixture f;
    BuildOneBlock(f);
    const std::string tpl = (kFixtures / "two_of_one_file.ptf").string();
    f.model.Files().OnLoadTemplate(tpl);
    ASSERT_EQ(f.model.m_pTemplateBlocks.size(), 2u);
    EXPECT_FALSE(f.model.m_pTemplateBlocks.front()->m_pRaster);
    EXPECT_EQ(f.model.m_pTemplateBlocks.at(0)->m_pImage, f.model.m_pTemplateBlocks.at(1)->m_pImage);
    const std::string text = f.model.Files().FormatJob();
    // The path of the background template is the last line of the job, with the job's own line end
    // before and after it. Opening the job below reads the template again from that path.
    EXPECT_TRUE(text.ends_with("\r\n" + tpl + "\r\n"));
    Fixture g;
    g.loader.files["/j.pjf"] = text;
    g.model.Files().OpenJobFile("/j.pjf", false);
    EXPECT_EQ(g.model.m_szTemplatePath, tpl);
    EXPECT_EQ(g.model.m_pTemplateBlocks.size(), 2u);
    // A template that cannot be opened clears the blocks of the earlier one and gives a message,
    // but its path is kept as the current one. The sink covers the whole test, so the count of one
    // also shows that the successful loads above gave no message.
    f.model.Files().OnLoadTemplate("/nowhere/missing.ptf");
    EXPECT_TRUE(f.model.m_pTemplateBlocks.empty());
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, LoadString(kStrOpenFileFail));
    EXPECT_EQ(f.model.m_szTemplatePath, "/nowhere/missing.ptf");
}

// /img/c1.tif belongs to the second entry of the file, so the first entry has been read when the
// exception comes. Unlike a malformed file, which leaves the layout as it was, a picture that is
// not found leaves the blocks read up to then.
TEST(LayoutFiles, MissingImageStopsTheLoadWithTheBlocksReadSoFar) {
    Fixture f;
    f.loader.missing.insert("/img/c1.tif");
    EXPECT_THROW(f.model.Files().OpenJobFile(kFixtures / "combine_mapped.pjf", false),
                 CFileException);
    EXPECT_GE(f.model.m_pBlocks.size(), 1u);
    // Blocks read first stand last, so the final position holds the first entry, whatever bars or
    // later blocks are in front of it.
    EXPECT_EQ(*f.model.m_pBlocks.at(f.model.m_pBlocks.size() - 1)->m_pszFile, "/img/m1.tif");
}

// A picture that is there but cannot be read stops the open with its path and
// what to do; what the operator must fix elsewhere (a file not found, memory,
// Esc) keeps its own error.
TEST(LayoutFiles, UnreadablePictureStopsTheOpenNamingThePicture) {
    // Fails for one separation of the second entry and serves other paths as the plain fake does.
    // An exception pointer lets a single table hold errors of unrelated types and throw each again
    // with its own type.
    struct FailingLoader : FakeImageLoader {
        std::exception_ptr failure;
        LayoutImage Load(const std::string& path) override {
            if (path == "/img/c1.tif") {
                std::rethrow_exception(failure);
            }
            return FakeImageLoader::Load(path);
        }
    };
    // named tells whether the open replaces the error by one that carries the picture's path. The
    // type alone does not decide it: a CFileException for an early end of file is replaced, one
    // for a file not found passes through; likewise bad data is replaced and the user's break is
    // not.
    const struct {
        const char* what;
        std::exception_ptr failure;
        bool named;
    } cases[] = {
        {"bad data", std::make_exception_ptr(ErrorId(kErrFileBadData)), true},
        {"compression", std::make_exception_ptr(ErrorId(kErrNotSupportCompress)), true},
        {"end of file",
         std::make_exception_ptr(CFileException(CFileException::endOfFile, 0, "/img/c1.tif")),
         true},
        {"not found",
         std::make_exception_ptr(CFileException(CFileException::fileNotFound, 2, "/img/c1.tif")),
         false},
        {"Esc", std::make_exception_ptr(ErrorId(kErrUserBreak)), false},
        {"memory", std::make_exception_ptr(std::bad_alloc()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The parts are set up by hand because Fixture holds a plain FakeImageLoader by value. The
        // model again comes last, after the objects it points to.
        CProfile profile;
        RecordingLayoutHost host;
        FailingLoader loader;
        loader.failure = c.failure;
        CLayoutModel model(&host, &loader, &profile);
        try {
            model.Files().OpenJobFile(kFixtures / "combine_mapped.pjf", false);
            ADD_FAILURE() << "opened";
        } catch (const ErrorId& e) {
            if (c.named) {
                ASSERT_EQ(e.id(), kStrPictureUnreadable);
                ASSERT_EQ(e.Args().size(), 2u);
                EXPECT_EQ(std::get<std::string>(e.Args()[0]), "/img/c1.tif");
                // The second argument is the cause alone. It must not contain the path, because
                // the message already prints the first argument beside it.
                EXPECT_EQ(std::get<std::string>(e.Args()[1]).find("/img"), std::string::npos)
                    << "the cause names the picture a second time";
            } else {
                EXPECT_EQ(e.id(), kErrUserBreak);
            }
        } catch (const CFileException& e) {
            // An end-of-file error arriving here unchanged would fail this check, since that case
            // expects the path to be named.
            EXPECT_FALSE(c.named);
            EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        } catch (const std::bad_alloc&) {
            EXPECT_FALSE(c.named);
        }
        // The blocks read before the picture at fault stay.
        EXPECT_GE(model.m_pBlocks.size(), 1u);
    }
}

// Real pictures spoilt in one strip: the open reads them through the codec
// and names the picture, in the running language's words.
TEST(LayoutFiles, DamagedStripOfAPictureIsNamedAtOpen) {
    // The colour manager is a process-wide object, so its settings are loaded only if no earlier
    // test has done so.
    if (!g_colorManager.IsReady()) {
        g_colorManager.LoadSettings();
    }
    TempDir dir;
    const std::string good = (dir / "good.tif").string();
    // Needs ImageMagick's convert on the search path. 48 rows in strips of 8 make six strips, so
    // the strip damaged later lies inside the picture, with intact data before and after it.
    ASSERT_EQ(std::system(("convert -size 64x48 gradient:red-blue -depth 8 -compress lzw "
                           "-define tiff:rows-per-strip=8 " +
                           good)
                              .c_str()),
              0);
    // The job refers to this copy. good.tif is never damaged and serves to restore the copy before
    // each round.
    const std::string picture = (dir / "picture.tif").string();
    std::filesystem::copy_file(good, picture);
    CProfile profile;
    RecordingLayoutHost host;
    CLayoutModel built(&host, nullptr, &profile);
    built.Files().AddImageFile(picture);
    ASSERT_EQ(built.m_pBlocks.size(), 1u);
    const std::string job = (dir / "job.pjf").string();
    ASSERT_TRUE(built.Files().WriteJobFile(job));
    for (const auto damage :
         {orv::test::StripDamage::Overwritten, orv::test::StripDamage::CutShort}) {
        SCOPED_TRACE(damage == orv::test::StripDamage::Overwritten ? "overwritten" : "cut short");
        // Restored first, so that the second kind of damage meets an intact file and not the
        // result of the first.
        std::filesystem::copy_file(good, picture,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(orv::test::DamageStrip(picture, 2, damage));
        RecordingLayoutHost host2;
        CLayoutModel reopened(&host2, nullptr, &profile);
        try {
            reopened.Files().OpenJobFile(job, false);
            ADD_FAILURE() << "opened";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kStrPictureUnreadable);
            // The expected text is put together from the program's own string table and not
            // written out here, so the check holds whatever language is loaded.
            EXPECT_EQ(e.Text(), orv::FormatC(LoadString(kStrPictureUnreadable).c_str(),
                                             picture.c_str(), LoadString(kErrFileBadData).c_str()));
        }
    }
}

// Goes through the corpus files whose names start with bad_. Opening one must throw before
// anything in the model changes: the layout is written out before and after and has to be the same
// text, and the title stays as it was.
TEST(LayoutFiles, MalformedFilesFailWholeAndLeaveTheLayout) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("bad_")) {
            continue;
        }
        SCOPED_TRACE(name);
        ++seen;
        Fixture f;
        // Puts a block in the layout first; with an empty one, a failed open that cleared the list
        // could go unnoticed.
        BuildOneBlock(f);
        const std::string before = f.model.Files().FormatJob();
        try {
            f.model.Files().OpenJobFile(entry.path(), entry.path().extension() == ".ptf");
            ADD_FAILURE() << "accepted";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), 57368);
        }
        EXPECT_EQ(f.model.Files().FormatJob(), before);
        EXPECT_EQ(f.host.GetDocumentTitle(), "Job1");
    }
    // Without a lower bound, a corpus whose files were renamed would let the loop run through with
    // nothing checked.
    EXPECT_GE(seen, 15);
}

// Takes real files of three formats from adding through saving to reopening, with no fake loader
// in between, and compares the blocks before and after.
TEST(LayoutFiles, CodecLayoutsAreSavedAndReopenedHeadlessly) {
    if (!g_colorManager.IsReady()) {
        g_colorManager.LoadSettings();
    }
    TempDir dir;
    CProfile profile;
    RecordingLayoutHost host;
    std::vector<std::string> files;
    for (const char* name : {"a.tif", "b.pcx", "c.bmp"}) {
        files.push_back((dir / name).string());
        ASSERT_EQ(std::system(("convert -size 120x80 gradient:red-blue -density 100 -units "
                               "PixelsPerInch " +
                               files.back())
                                  .c_str()),
                  0);
    }
    CLayoutModel built(&host, nullptr, &profile);
    for (const std::string& f : files) {
        built.Files().AddImageFile(f);
    }
    ASSERT_EQ(built.m_pBlocks.size(), 3u);
    const std::string job = (dir / "job.pjf").string();
    ASSERT_TRUE(built.Files().WriteJobFile(job));
    RecordingLayoutHost host2;
    CLayoutModel reopened(&host2, nullptr, &profile);
    reopened.Files().OpenJobFile(job, false);
    ASSERT_EQ(reopened.m_pBlocks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const PrintBlock& was = *built.m_pBlocks.at(2 - i);  // loading reverses the entries
        const PrintBlock& now = *reopened.m_pBlocks.at(i);
        EXPECT_EQ(*now.m_pszFile, *was.m_pszFile);
        EXPECT_EQ(now.m_rcCrop, was.m_rcCrop);
        EXPECT_DOUBLE_EQ(now.m_dX, was.m_dX);
        EXPECT_EQ(now.m_pImage->m_nWidth, 120);
        // The image file behind each block stays open after loading; the block holds on to it and
        // does not just copy out its pixels.
        EXPECT_TRUE(now.m_pFile && now.m_pFile->IsOpen());
    }
}

// A document's blocks read from a job show their own pages: the pages of a
// PDF, as those of a PostScript file, are imported again as the job lists
// them, and an EPS with its one page, through the host and with no
// question; each block keeps the page, resolution and crop the job gave it
// and shows the image of its own page.
TEST(LayoutFiles, DocumentBlocksOfAJobAreImportedAgainWithTheirOwnPages) {
    TempDir dir;
    Fixture f;
    std::vector<std::pair<std::string, std::vector<int>>> imports;
    // Each page's image is as wide as its number.
    f.host.importer = [&](CLayoutModel& model, const std::string& path) {
        LayoutImportState& imported = model.Files().ImportState();
        imports.emplace_back(path,
                             std::vector<int>(imported.m_nPageNumbers.begin(),
                                              imported.m_nPageNumbers.begin() + imported.m_nPages));
        const bool pdf = path.ends_with(".pdf");
        imported.m_dImportWidth = pdf ? 12.7 : 5;
        imported.m_dImportHeight = pdf ? 7.62 : 2.5;
        if (pdf && imported.m_nPages == 0) {
            // Page 2 comes before page 1 on purpose, so that code taking a page's position for its
            // number gives wrong pictures.
            imported.m_nPageNumbers[0] = 2;
            imported.m_nPageNumbers[1] = 1;
            imported.m_nPages = 2;
        }
        imported.m_pageImages.clear();
        // The first page is the return value, and the pages after it go into m_pageImages; hence
        // the loop starts at 1.
        for (int k = 1; k < imported.m_nPages; ++k) {
            imported.m_pageImages.push_back(MakeTestImage(imported.m_nPageNumbers[k], 216, 24, 72));
        }
        LayoutImage out;
        out.image = MakeTestImage(pdf ? imported.m_nPageNumbers[0] : 142, 71, 24, 72);
        // 12.7 cm at 72 dpi is 12.7 / 2.54 * 72 = 360 pixels. The full width says this while the
        // test image is just 1 or 2 pixels wide, so its width can serve as a mark of the page.
        out.fullWidth = pdf ? 360 : 142;
        out.fullHeight = out.image->m_nHeight;
        out.dpi = 72;
        return out;
    };
    f.model.Files().AddImageFile("/doc/two.pdf");
    f.model.Files().AddImageFile("/doc/box.eps");
    ASSERT_EQ(f.model.m_pBlocks.size(), 3u);
    const std::string job = (dir.path() / "job.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(job));

    imports.clear();
    Fixture g;
    // The copied function still refers to this test's imports list, which was cleared just before,
    // so the list now holds the requests of the reopening alone.
    g.host.importer = f.host.importer;
    g.model.Files().OpenJobFile(job, false);
    ASSERT_EQ(imports.size(), 2u);
    // The order of the documents, and of the pages within one, is not part of what is checked, so
    // both are sorted before comparing.
    std::sort(imports.begin(), imports.end());
    // The EPS is asked for as page 1 although its block keeps page -1, so the model names a page
    // and the importer has no need to ask.
    EXPECT_EQ(imports[0], (std::pair<std::string, std::vector<int>>{"/doc/box.eps", {1}}));
    EXPECT_EQ(imports[1].first, "/doc/two.pdf");
    std::sort(imports[1].second.begin(), imports[1].second.end());
    EXPECT_EQ(imports[1].second, (std::vector<int>{1, 2}));
    EXPECT_EQ(g.loader.loads, 0);
    // The request is back to no pages, so a later import does not inherit the page list of this
    // job.
    EXPECT_EQ(g.model.Files().ImportState().m_nPages, 0);
    ASSERT_EQ(g.model.m_pBlocks.size(), 3u);
    std::vector<int> pages;
    for (const auto& b : g.model.m_pBlocks) {
        ASSERT_NE(b->m_pImage, nullptr);
        if (b->m_nPage > 0) {
            EXPECT_EQ(b->m_pImage->m_nWidth, b->m_nPage);
        }
        // Blocks are matched by path and page and not by position, since the reopened list need
        // not be in the order of the first one.
        const PrintBlock* was = nullptr;
        for (const auto& o : f.model.m_pBlocks) {
            if (*o->m_pszFile == *b->m_pszFile && o->m_nPage == b->m_nPage) {
                was = o.get();
            }
        }
        ASSERT_NE(was, nullptr) << *b->m_pszFile << " page " << b->m_nPage;
        EXPECT_DOUBLE_EQ(b->m_dResolution, was->m_dResolution);
        EXPECT_EQ(b->m_rcCrop, was->m_rcCrop);
        pages.push_back(b->m_nPage);
    }
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{-1, 1, 2}));
}

// A page chosen alone and cut into strips wider than the media reopens as
// the same strips of that page: the page is imported once, with no
// question, and each strip keeps its part of it and its place.
TEST(LayoutFiles, StripsOfAPageChosenAloneReopenAsTheSameStripsOfIt) {
    for (const char* path : {"/doc/poster.ps", "/doc/poster.pdf"}) {
        SCOPED_TRACE(path);
        TempDir dir;
        std::vector<std::vector<int>> imports;
        const auto importer = [&imports](CLayoutModel& model, const std::string&) {
            LayoutImportState& imported = model.Files().ImportState();
            imports.emplace_back(imported.m_nPageNumbers.begin(),
                                 imported.m_nPageNumbers.begin() + imported.m_nPages);
            if (imported.m_nPages == 0) {
                // The Pages dialog answered "2".
                imported.m_nPageNumbers[0] = 2;
                imported.m_nPages = 1;
            }
            // 200 by 10 cm at 72 dpi gives 5669 by 283 pixels after rounding, the size of the test
            // image below. The page is too wide for the media, so the model cuts it into two
            // strips.
            imported.m_dImportWidth = 200;
            imported.m_dImportHeight = 10;
            imported.m_pageImages.clear();
            LayoutImage out;
            out.image = MakeTestImage(5669, 283, 24, 72);
            out.fullWidth = 5669;
            out.fullHeight = 283;
            out.dpi = 72;
            return out;
        };
        Fixture f;
        f.host.importer = importer;
        f.model.Files().AddImageFile(path);
        ASSERT_EQ(f.model.m_pBlocks.size(), 2u);
        const std::string job = (dir.path() / "job.pjf").string();
        ASSERT_TRUE(f.model.Files().WriteJobFile(job));

        imports.clear();
        Fixture g;
        g.host.importer = importer;
        g.model.Files().OpenJobFile(job, false);
        // One request for page 2 means that the strips share a single import and that the page was
        // named, so the branch standing in for the dialog was not taken.
        EXPECT_EQ(imports, (std::vector<std::vector<int>>{{2}}));
        ASSERT_EQ(g.model.m_pBlocks.size(), 2u);
        const PrintBlock* head = g.model.m_pBlocks.front()->m_pTileHead;
        EXPECT_NE(head, nullptr);
        for (const auto& b : g.model.m_pBlocks) {
            EXPECT_EQ(b->m_nPage, 2);
            EXPECT_EQ(b->m_pTileHead, head);
            ASSERT_NE(b->m_pImage, nullptr);
            // Every strip holds the picture of the whole page; its crop says which part it shows.
            EXPECT_EQ(b->m_pImage->m_nWidth, 5669);
            // The strips share path and page, so the crop rectangle is what tells them apart.
            const auto was =
                std::find_if(f.model.m_pBlocks.begin(), f.model.m_pBlocks.end(),
                             [&b](const auto& o) { return o->m_rcCrop == b->m_rcCrop; });
            ASSERT_NE(was, f.model.m_pBlocks.end()) << b->m_rcCrop.left;
            EXPECT_DOUBLE_EQ(b->m_dX, (*was)->m_dX);
            EXPECT_NEAR(b->m_dWidth, (*was)->m_dWidth, 1e-6);
            EXPECT_EQ(b->m_rcFull, (*was)->m_rcFull);
        }
    }
}

// Pages of one document chosen one at a time reopen each showing its own
// page: a block never takes the picture of another page of its document.
TEST(LayoutFiles, PagesChosenOneAtATimeReopenShowingTheirOwnPages) {
    TempDir dir;
    // Used up from the front, one for each import without a page list: the first gets page 1, the
    // second page 3. Nothing is left when the job is reopened, so the job has to name the page
    // each time.
    std::vector<int> answers = {1, 3};
    // A page's picture is 100 pixels wide a page.
    const auto importer = [&answers](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        if (imported.m_nPages == 0) {
            // The Pages dialog's answer.
            imported.m_nPageNumbers[0] = answers.front();
            answers.erase(answers.begin());
            imported.m_nPages = 1;
        }
        const int page = imported.m_nPageNumbers[0];
        imported.m_dImportWidth = 10;
        imported.m_dImportHeight = 5;
        LayoutImage out;
        out.image = MakeTestImage(100 * page, 50, 24, 72);
        out.fullWidth = 100 * page;
        out.fullHeight = 50;
        out.dpi = 72;
        return out;
    };
    Fixture f;
    f.host.importer = importer;
    f.model.Files().AddImageFile("/doc/pages.pdf");
    f.model.Files().AddImageFile("/doc/pages.pdf");
    const std::string job = (dir.path() / "job.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(job));

    Fixture g;
    g.host.importer = importer;
    g.model.Files().OpenJobFile(job, false);
    ASSERT_EQ(g.model.m_pBlocks.size(), 2u);
    std::vector<int> pages;
    for (const auto& b : g.model.m_pBlocks) {
        ASSERT_NE(b->m_pImage, nullptr);
        // Page 3 has to show 300 pixels. A block that took over the picture of page 1 would show
        // 100.
        EXPECT_EQ(b->m_pImage->m_nWidth, 100 * b->m_nPage) << "page " << b->m_nPage;
        pages.push_back(b->m_nPage);
    }
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{1, 3}));
}

// A PDF whose page 1 is 10 x 5 cm and page 2 5 x 10 cm. Its pages chosen
// together are laid out at the size of the first one chosen, each cut to
// it; a page chosen alone at its own size. The size asked for (a job's or
// a step's) stands. A page's picture is 100 pixels wide a page plus the
// width in cm it was laid out at.
LayoutImage ImportPagesOfTwoShapes(CLayoutModel& model, std::vector<std::vector<int>>& answers) {
    LayoutImportState& imported = model.Files().ImportState();
    if (imported.m_nPages == 0) {
        // The Pages dialog's answer.
        const std::vector<int> pages = answers.front();
        answers.erase(answers.begin());
        std::copy(pages.begin(), pages.end(), imported.m_nPageNumbers.begin());
        imported.m_nPages = static_cast<int>(pages.size());
    }
    // The wanted size is read and set back to zero in one step, so it holds for this import and
    // does not leak into the next.
    double width = std::exchange(imported.m_dLaidOutWidth, 0);
    double height = std::exchange(imported.m_dLaidOutHeight, 0);
    // Written as a negated comparison so that zero, negative values and NaN all count as no size
    // given. The first page chosen then sets the size for the whole set: pages 1 and 2 together
    // come at 10 by 5 cm, page 2 alone at 5 by 10.
    if (!(width > 0) || !(height > 0)) {
        const bool first = imported.m_nPageNumbers[0] == 1;
        width = first ? 10 : 5;
        height = first ? 5 : 10;
    }
    imported.m_dImportWidth = width;
    imported.m_dImportHeight = height;
    const auto picture = [&](int page) {
        // The width encodes both page and layout size: page 2 alone gives 200 + 5 = 205 pixels,
        // page 2 in a set led by page 1 gives 210.
        return MakeTestImage(100 * page + static_cast<int>(std::lround(width)), 50, 24, 72);
    };
    imported.m_pageImages.clear();
    for (int k = 1; k < imported.m_nPages; ++k) {
        imported.m_pageImages.push_back(picture(imported.m_nPageNumbers[k]));
    }
    LayoutImage out;
    out.image = picture(imported.m_nPageNumbers[0]);
    out.fullWidth = out.image->m_nWidth;
    out.fullHeight = 50;
    out.dpi = 72;
    return out;
}

// Each block shows its page as laid out at the page size it keeps, the
// size its print renders the page at.
void ExpectEachPageAtItsOwnSize(const CLayoutModel& model) {
    for (const auto& b : model.m_pBlocks) {
        SCOPED_TRACE("page " + std::to_string(b->m_nPage) + " laid out " +
                     std::to_string(b->m_dPsPageWidth) + " cm wide");
        // In a helper this assertion leaves the helper alone; the calling test goes on.
        ASSERT_NE(b->m_pImage, nullptr);
        EXPECT_EQ(b->m_pImage->m_nWidth,
                  100 * b->m_nPage + static_cast<int>(std::lround(b->m_dPsPageWidth)));
    }
}

// Page 2 laid out alone, then the set of pages 1 and 2 of the same PDF,
// saved and reopened: the set's page 2, cut to page 1's size, and page 2
// alone, at its own, are two pictures; the alone page does not take the
// set's.
TEST(LayoutFiles, ASetsPageAndThatPageAloneReopenEachWithItsOwnPicture) {
    TempDir dir;
    // The first import is page 2 alone and the second the set of pages 1 and 2. Both lists are
    // consumed while building, so the reopening has to supply pages and sizes from the job.
    std::vector<std::vector<int>> answers = {{2}, {1, 2}};
    const auto importer = [&answers](CLayoutModel& model, const std::string&) {
        return ImportPagesOfTwoShapes(model, answers);
    };
    Fixture f;
    f.host.importer = importer;
    f.model.Files().AddImageFile("/doc/shapes.pdf");
    f.model.Files().AddImageFile("/doc/shapes.pdf");
    ASSERT_EQ(f.model.m_pBlocks.size(), 3u);
    ExpectEachPageAtItsOwnSize(f.model);
    const std::string job = (dir.path() / "job.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(job));

    Fixture g;
    g.host.importer = importer;
    g.model.Files().OpenJobFile(job, false);
    ASSERT_EQ(g.model.m_pBlocks.size(), 3u);
    ExpectEachPageAtItsOwnSize(g.model);
    std::vector<double> sizes;
    for (const auto& b : g.model.m_pBlocks) {
        sizes.push_back(b->m_dPsPageWidth);
    }
    std::sort(sizes.begin(), sizes.end());
    // One block of 5 cm for the lone page and two of 10 cm for the set. A lone page that took the
    // set's size would give three tens.
    EXPECT_EQ(sizes, (std::vector<double>{5, 10, 10}));
}

// A job written elsewhere gives its set's pages no page size (zero): the
// set reopens at its first page's size, which its blocks then keep for the
// print and the next save, as the window shows the pages cut to it.
TEST(LayoutFiles, ASetWithoutPageSizesTakesItsFirstPagesSize) {
    TempDir dir;
    std::vector<std::vector<int>> answers = {{1, 2}};
    const auto importer = [&answers](CLayoutModel& model, const std::string&) {
        return ImportPagesOfTwoShapes(model, answers);
    };
    Fixture f;
    f.host.importer = importer;
    f.model.Files().AddImageFile("/doc/shapes.pdf");
    ASSERT_EQ(f.model.m_pBlocks.size(), 2u);
    for (const auto& b : f.model.m_pBlocks) {
        // Cleared after the import, so the saved job holds zero for both sizes while its pages are
        // still listed.
        b->m_dPsPageWidth = b->m_dPsPageHeight = 0;
    }
    const std::string job = (dir.path() / "job.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(job));

    Fixture g;
    g.host.importer = importer;
    g.model.Files().OpenJobFile(job, false);
    ASSERT_EQ(g.model.m_pBlocks.size(), 2u);
    for (const auto& b : g.model.m_pBlocks) {
        // Both pages get 10 by 5 cm from page 1, the first of the set; for page 2 that differs
        // from its own 5 by 10.
        EXPECT_DOUBLE_EQ(b->m_dPsPageWidth, 10) << "page " << b->m_nPage;
        EXPECT_DOUBLE_EQ(b->m_dPsPageHeight, 5) << "page " << b->m_nPage;
    }
    ExpectEachPageAtItsOwnSize(g.model);
}

// The pages of a PostScript document that no longer import leave no job
// that would print as if whole: the open stops, naming the document.
TEST(LayoutFiles, APostScriptEntryThatDoesNotImportStopsTheOpen) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scope(&sink);
    TempDir dir;
    Fixture f;
    f.host.importer = [&](CLayoutModel& model, const std::string&) {
        LayoutImportState& imported = model.Files().ImportState();
        imported.m_dImportWidth = 21;
        imported.m_dImportHeight = 29.7;
        imported.m_nPageNumbers[0] = 2;
        imported.m_nPages = 1;
        return orv::test::PageImage();
    };
    f.model.Files().AddImageFile("/img/a.tif");
    f.model.Files().AddImageFile("/doc/brochure.ps");
    const std::string job = (dir.path() / "job.pjf").string();
    ASSERT_TRUE(f.model.Files().WriteJobFile(job));

    Fixture g;
    // The return type has to be spelled out: the body only throws, so it would otherwise be
    // deduced as void and would not fit the importer's signature.
    g.host.importer = [](CLayoutModel&, const std::string&) -> LayoutImage {
        throw std::runtime_error("Open File Failed");
    };
    try {
        g.model.Files().OpenJobFile(job, false);
        ADD_FAILURE() << "the job opened";
    } catch (const ErrorId& e) {
        // The importer's own exception does not reach the caller; the open turns it into an error
        // whose text names the document.
        EXPECT_EQ(e.id(), kStrPagesNotImported);
        EXPECT_NE(e.Text().find("/doc/brochure.ps"), std::string::npos) << e.Text();
    }
    // The page list is cleared on the failing path as well, so the next import does not start with
    // the pages of this job.
    EXPECT_EQ(g.model.Files().ImportState().m_nPages, 0);
}

}  // namespace
