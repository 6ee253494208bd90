// Card files: the grammar (what is accepted, what rejects the whole file),
// the layout of cards into patch rows, the measuring list, the writers, and
// card and test-bar prints on the recording printer, judged by the dots it
// received.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/draw/Font.h"
#include "halftone/IdentityCalibration.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "printengine/ColorBlockCard.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterPrompts.h"
#include "printers/PrinterSetupHold.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/CancelAtStepProgress.h"
#include "support/RecordingMessageSink.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace orv::cards;

// Binary mode keeps line ends as written, so the writer tests can compare whole files byte for
// byte. A file that cannot be opened comes back as an empty string, not as an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Base fixture: a card text goes through a real file in a temporary folder before it reaches the
// reader. CardPrinting derives from it and keeps its profile files and written cards in the same
// folder.
class CardFiles : public ::testing::Test {
protected:
    // Each call overwrites the same card.crd. The stream is a temporary that closes at the end of
    // its statement, so the text is on disk before ReadCardFile opens it.
    std::optional<CardFile> Read(const std::string& text, const CardInks& inks) {
        const fs::path path = dir.path() / "card.crd";
        std::ofstream(path, std::ios::binary) << text;
        return ReadCardFile(path, inks);
    }
    std::optional<CardFile> Read(const std::string& text) { return Read(text, FourInks()); }
    // The second member, the colour curve, stays empty here; the test of INPUT COLOR fills it in
    // on a copy.
    static CardInks FourInks() { return {{"C", "M", "Y", "K"}, {}}; }

    orv::test::TempDir dir;
};

// Each text is read on its own and only acceptance is checked. A channel may be named by its
// number, 1 to 4 with these inks, or by its ink letter; keywords and letters match in either case,
// and line breaks separate words just as blanks do.
TEST_F(CardFiles, FilesOffTheGrammarAreRejectedWhole) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"INPUT INK\nSingleCard\n1 10, 50, 100\n", true},
        {"input ink singlecard c 10 // a comment\n", true},
        {"INPUT INK\nSingleCard\nlc 10\n", false},  // no such channel
        {"INPUT INK\nSingleCard\n0 10\n", false},
        {"INPUT INK\nSingleCard\n5 10\n", false},
        {"INPUT INK\nSingleCard\n4 10\n", true},
        {"INPUT INK\nSingleCard\n1 10\nC 20\n", false},  // channel twice in one card
        {"INPUT INK\nSingleCard\n1 10\nSingleCard\nC 20\n", true},
        {"INPUT INK\nSingleCard\n1 abc\n", false},
        {"INPUT INK\nSingleCard\n1 1.2.3\n", false},
        {"INPUT INK\nSingleCard\n1 10,\n", false},
        {"INPUT INK\nSingleCard\n1\n", false},
        {"INPUT INK\nSingleCard\n", false},  // ends right after the keyword
        {"INPUT INK\n1 10\n", false},
        {"SingleCard\n1 10\n", false},
        {"INPUT PAPER\nSingleCard\n1 10\n", false},
        {"INPUT INK\nSingleCard\n1 -10\n", false},
        {"INPUT INK\nSingleCard\n1 99999999999999999999 10\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.text).has_value(), c.accepted) << c.text;
    }
}

TEST_F(CardFiles, NewLinesMakeEmptyRowsAndLinesAfterThemPrintNothing) {
    const auto file = Read(
        "INPUT INK NewLine NewLine SingleCard 1 10, 20\nNewLine NewLine 2 30\n"
        "CombineCard K 5 y 1,2\n");
    ASSERT_TRUE(file);
    ASSERT_EQ(file->items.size(), 6u);
    // Traced through the text: two leading NewLines give items 0 and 1, the SingleCard is item 2,
    // the next two NewLines are items 3 and 4, and the CombineCard is item 5. The "2 30" after the
    // NewLines creates no item, yet does not reject the file either.
    const bool empty[] = {true, true, false, true, true, false};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(file->items[i].emptyRow, empty[i]) << i;
    }
    const Card& single = file->items[2].card;
    EXPECT_FALSE(single.combine);
    ASSERT_EQ(single.channels.size(), 1u);  // "2 30" came after the NewLine
    // Amounts are stored as fractions of 1, so 10 and 20 percent become 0.1 and 0.2.
    EXPECT_EQ(single.channels[0].amounts, (std::vector<double>{0.1, 0.2}));
    const Card& combined = file->items[5].card;
    EXPECT_TRUE(combined.combine);
    ASSERT_EQ(combined.channels.size(), 2u);
    // Channels keep the order of the file, not the order of the inks: K is index 3 and comes
    // first, then y, index 2. LayoutCard depends on this order to choose which channel runs
    // across.
    EXPECT_EQ(combined.channels[0].channel, 3);
    EXPECT_EQ(combined.channels[1].channel, 2);
}

TEST_F(CardFiles, ColourInputGoesThroughTheChannelCurveAndValuesStopAtAThousand) {
    CardInks inks = FourInks();
    // The curve receives the zero-based index, so channel 2 of the file arrives as 1. Squaring it
    // makes a skipped curve visible: 50 percent becomes 0.5 * 0.5 = 0.25 under INPUT COLOR but
    // stays 0.5 under INPUT INK.
    inks.mapColour = [](int channel, double t) { return channel == 1 ? t * t : t; };
    const auto colour = Read("INPUT COLOR\nSingleCard\n2 10, 50, 100\n", inks);
    ASSERT_TRUE(colour);
    const auto& amounts = colour->items[0].card.channels[0].amounts;
    ASSERT_EQ(amounts.size(), 3u);
    EXPECT_DOUBLE_EQ(amounts[0], 0.01);
    EXPECT_DOUBLE_EQ(amounts[1], 0.25);
    EXPECT_DOUBLE_EQ(amounts[2], 1.0);
    const auto ink = Read("INPUT INK\nSingleCard\n2 10, 50, 100\n", inks);
    ASSERT_TRUE(ink);
    EXPECT_DOUBLE_EQ(ink->items[0].card.channels[0].amounts[1], 0.5);

    std::string many = "INPUT INK\nSingleCard\n1 0";
    // With the leading 0 this makes 1005 values, five above the limit; the modulo keeps each one
    // between 0 and 99, so the length is the one unusual thing about the file. Surplus values are
    // cut off and the card is still accepted.
    for (int i = 1; i < 1005; ++i) {
        many += ", " + std::to_string(i % 100);
    }
    const auto cut = Read(many);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->items[0].card.channels[0].amounts.size(), 1000u);
}

// Places of a row as text: "-" empty, else the printed channels with their
// percent and "*" when labelled.
std::string Places(const PatchRow& row) {
    // Turns a row into one string so that a whole layout can be compared at once. Channels appear
    // in index order whatever their order in the card, and a channel without kPrinted is left out
    // even if it has an amount.
    std::string s;
    for (const PatchCell& cell : row.places) {
        s += "[";
        for (int c = 0; c < kMaxChannels; ++c) {
            const int f = cell.flags[static_cast<std::size_t>(c)];
            if (f & kPrinted) {
                // Rounding is needed because a fraction times 100 may land just below the whole
                // percent: 0.29 * 100 is slightly less than 29 and would be cut to 28.
                s += std::to_string(c) + ":" +
                     std::to_string(static_cast<int>(
                         std::lround(cell.amounts[static_cast<std::size_t>(c)] * 100))) +
                     ((f & kLabelled) ? "*" : "") + " ";
            }
        }
        s += cell.Empty() ? "-]" : "]";
    }
    return s;
}

TEST_F(CardFiles, CardsLayOutIntoRowsOfPlaces) {
    struct Case {
        const char* text;
        int patches;
        int groups;
        std::vector<std::string> rows;
        std::vector<int> filters;
    };
    // The first place of every row is empty, so 3 places hold two patches, and the values 10, 20,
    // 40 need two rows. The filter is the single channel with ink when the others print 0, as in
    // the second case, and -1 when several channels carry ink.
    const Case cases[] = {
        {"SingleCard 1 10,50,100", 8, 0, {"[-][0:10* ][0:50* ][0:100* ]"}, {0}},
        // Multi-valued channels first; a single value is printed, not labelled.
        {"SingleCard 2 0\n1 10,20", 8, 0, {"[-][0:10* 1:0 ][0:20* 1:0 ]"}, {0}},
        {"SingleCard 2 30\n1 10,20,40",
         3,
         0,
         {"[-][0:10* 1:30 ][0:20* 1:30 ]", "[-][0:40* 1:30 ]"},
         {-1, -1}},
        // Channel 1 across, channel 2 down: a block of an empty place and 3 patches by 4 rows
        // (the block's trailing empty place falls away at the end of the row).
        {"CombineCard 1 10,20,30\n2 5,6,7,8",
         20,
         3,
         {"[-][0:10* 1:5* ][0:20* 1:5* ][0:30* 1:5* ]",
          "[-][0:10* 1:6* ][0:20* 1:6* ][0:30* 1:6* ]",
          "[-][0:10* 1:7* ][0:20* 1:7* ][0:30* 1:7* ]",
          "[-][0:10* 1:8* ][0:20* 1:8* ][0:30* 1:8* ]"},
         {-1, -1, -1, -1}},
        // Third channel's values make blocks side by side, the last trailing place dropped,
        // and a new band below when the groups are used up.
        {"CombineCard 1 10,20\n2 5,6\n3 1,2,3",
         20,
         2,
         {"[-][0:10* 1:5* 2:1 ][0:20* 1:5* 2:1 ][-][-][0:10* 1:5* 2:2 ][0:20* 1:5* 2:2 ]",
          "[-][0:10* 1:6* 2:1 ][0:20* 1:6* 2:1 ][-][-][0:10* 1:6* 2:2 ][0:20* 1:6* 2:2 ]",
          "[-][0:10* 1:5* 2:3 ][0:20* 1:5* 2:3 ]", "[-][0:10* 1:6* 2:3 ][0:20* 1:6* 2:3 ]"},
         {-1, -1, -1, -1}},
        // A single-valued channel after two multi-valued ones is the third: one block.
        {"CombineCard 3 7\n1 10,20\n2 5,6",
         20,
         2,
         {"[-][0:10* 1:5* 2:7 ][0:20* 1:5* 2:7 ]", "[-][0:10* 1:6* 2:7 ][0:20* 1:6* 2:7 ]"},
         {-1, -1}},
    };
    for (const Case& c : cases) {
        const auto file = Read(std::string("INPUT INK\n") + c.text);
        ASSERT_TRUE(file) << c.text;
        std::vector<PatchRow> rows;
        LayoutCard(file->items[0].card, c.patches, c.groups, rows);
        // Must stop the test on a mismatch, since the loop below indexes c.rows and c.filters by
        // the actual row number. Each case therefore needs one filter for every expected row.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.text;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(Places(rows[i]), c.rows[i]) << c.text << " row " << i;
            EXPECT_EQ(rows[i].channelFilter, c.filters[i]) << c.text << " row " << i;
        }
    }
}

// Cell text puts channels in channel order; the case table writes them
// as Places prints them.
TEST_F(CardFiles, MeasuringListFollowsThePrintOrderWithLabels) {
    const auto file = Read(
        "INPUT INK\nSingleCard\n1 10, 20, 30\n2 50, 60\nNewLine\nCombineCard\n"
        "3 10, 20\n4 5, 6\n");
    ASSERT_TRUE(file);
    // The SingleCard gives three patches, as many as its longest channel; the shorter list 50, 60
    // repeats its last value for the third. The NewLine adds none. The CombineCard adds 2 * 2
    // patches with its first channel changing fastest, which makes seven labels.
    const auto patches = EnumeratePatches(*file);
    const std::vector<std::string> names{"C", "M", "Y", "K"};
    std::vector<std::string> labels;
    for (const auto& p : patches) {
        // Each label is the ink name followed by the percent with two decimals, right-aligned in
        // seven characters, hence two blanks before 10.00 and three before 5.00.
        labels.push_back(PatchLabel(p, names));
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"C  10.00M  50.00", "C  20.00M  60.00", "C  30.00M  60.00",
                                        "Y  10.00K   5.00", "Y  20.00K   5.00", "Y  10.00K   6.00",
                                        "Y  20.00K   6.00"}));
}

// The card on the recording printer, through the identity calibration.
class CardPrinting : public CardFiles {
protected:
    // Swaps the process-wide profile, program folder, message sink and prompts for the fixture's
    // own. The old profile must be saved before SetAppProfile replaces it, or the destructor would
    // have nothing to put back.
    CardPrinting() {
        previousProfile = AppProfilePtr();
        SetAppProfile(profile);
        const char* p = CRecordingPrinter::kName;
        profile->WriteProfileString("DigitalPrinter", "PrinterName", p);
        profile->WriteProfileInt(p, "Channels", 4);
        // At 72 dots per inch a 25 mm patch is 25 * 72 / 25.4 = 70.9, cut to 70 dots; the dot
        // positions in the tests below rest on this resolution.
        profile->WriteProfileInt(p, "HorResolution", 72);
        profile->WriteProfileInt(p, "VerResolution", 72);
        // The value is a zero-based channel index: 3 puts captions and labels in K.
        profile->WriteProfileInt(p, "TextColorInkNo", 3);
        profile->WriteProfileInt("ColorBlockPara", "Mirror", 0);
        fs::copy(fs::path(ORV_PROGRAM_DIR) / "EDPar.txt", dir.path() / "EDPar.txt");
        // With the program folder moved to the temporary one, the writers propose and create their
        // files there, such as Ink.crd, Color.crd and Temp.crd. EDPar.txt is copied beforehand so
        // that it can be found in the new place.
        orv::Context::Default().SetProgramFolder(dir.path());
        orv::Context::Default().SetMessageSink(&sink);
        SetPrinterPrompts(&prompts);
    }
    // The body runs before the members are destroyed, so the global pointers to the sink and the
    // prompts are cleared while both objects still exist.
    ~CardPrinting() override {
        SetPrinterPrompts(nullptr);
        orv::Context::Default().SetMessageSink(nullptr);
        orv::Context::Default().SetProgramFolder({});
        SetAppProfile(previousProfile);
    }

    // Call this only once the card has its printer: Printer() is still null on a card whose print
    // was refused by a set-up hold. The reference cast throws if another kind of printer was made.
    CRecordingPrinter& Recorder(CColorBlockCard& card) {
        return dynamic_cast<CRecordingPrinter&>(*card.Printer());
    }

    // Uses one fixed name, so a second call replaces the first card; the test of rejected files
    // later reopens print.crd by that name.
    fs::path Write(const std::string& text) {
        const fs::path path = dir.path() / "print.crd";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : sink.Messages()) {
            t.push_back(m.text);
        }
        return t;
    }

    std::shared_ptr<CProfile> profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> previousProfile;
    ScopedRecordingPrinter registration;
    orv::RecordingMessageSink sink;
    orv::ScriptedPrompts prompts;
};

// Dots are packed with the leftmost in the highest bit: x = 10 is byte 1, mask 0x80 >> 2 = 0x20. A
// position beyond the end of the row counts as blank, so rows shorter than the tested range can be
// asked too.
bool Bit(const std::vector<BYTE>& bytes, int x) {
    const auto i = static_cast<std::size_t>(x / 8);
    return i < bytes.size() && (bytes[i] & (0x80 >> (x % 8))) != 0;
}

// Share of dots set in one channel inside a rectangle whose last row and last column are excluded.
// Rows may come in any order, because each is matched by its own row number.
double Coverage(const std::vector<CRecordingPrinter::Row>& rows, int channel, int firstRow,
                int lastRow, int x0, int x1) {
    int on = 0;
    int total = 0;
    for (const auto& r : rows) {
        if (r.channel != channel || r.row < firstRow || r.row >= lastRow) {
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            on += Bit(r.bytes, x) ? 1 : 0;
        }
    }
    // The area comes from the rectangle, not from the rows found, so a row the printer never
    // received lowers the share as a blank one would. An empty rectangle gives 0 and avoids a
    // division by zero.
    total = (lastRow - firstRow) * (x1 - x0);
    return total > 0 ? static_cast<double>(on) / total : 0.0;
}

TEST_F(CardPrinting, InkCardPatchesCarryTheirAmountWithLabelsInTheTextInk) {
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    ASSERT_EQ(card.PrintCardFile(Write("INPUT INK\nSingleCard\n1 10, 50, 100\n"), "ErrorDiffusion",
                                 500, 0),
              0);
    CRecordingPrinter& printer = Recorder(card);
    EXPECT_EQ(printer.JobsBegun(), 1);
    EXPECT_EQ(printer.JobsEnded(), 1);
    const auto rows = printer.Rows();
    // 72 dpi: patches of 70 dots, gaps of 5, 70 rows high.
    const int pitch = 75;
    int fw = 0;
    int fh = 0;
    ASSERT_EQ(CColorBlockCard::FitLabelFont(25, 72, 72, fw, fh, "MM88.88"), 0);
    // Three lines of text stand above the patches, each the label height plus 5 dots. At 25 mm and
    // 72 dpi the height is 10, so the patches start at row 45.
    const int top = 3 * (fh + 5);
    double previous = -1;
    for (int k = 1; k <= 3; ++k) {
        // Entry 0 belongs to the empty first place and is never read, since k starts at 1. Patch
        // 2, for example, covers dots 150 to 219 and should be half full.
        const double expected[] = {0, 0.1, 0.5, 1.0};
        const double c = Coverage(rows, 0, top, top + 70, k * pitch, k * pitch + 70);
        EXPECT_NEAR(c, expected[k], 0.03) << "patch " << k;
        EXPECT_GT(c, previous);
        previous = c;
    }
    // The empty first place carries nothing; a gap only what the diffusion
    // carries over from the patch before it.
    EXPECT_EQ(Coverage(rows, 0, top, top + 70, 0, 70), 0.0);
    EXPECT_LT(Coverage(rows, 0, top, top + 70, pitch + 70, 2 * pitch), 0.05);
    // Only channel 0 prints patches; captions and the label line are in K.
    for (const auto& r : rows) {
        EXPECT_TRUE(r.channel == 0 || r.channel == 3) << r.channel;
    }
    EXPECT_GT(Coverage(rows, 3, 0, fh, 0, 3 * pitch), 0.0);                        // caption
    EXPECT_GT(Coverage(rows, 3, top + 70, top + 70 + fh, pitch, 2 * pitch), 0.0);  // label
    EXPECT_EQ(Coverage(rows, 3, top + 70, top + 70 + fh, 0, pitch), 0.0);          // empty place
}

TEST_F(CardPrinting, MirrorAndChannelFilterDecideWhatIsSent) {
    // Moves captions and labels to channel 2, so that dots in channels 0 and 1 can come from
    // patches alone.
    profile->WriteProfileInt(CRecordingPrinter::kName, "TextColorInkNo", 2);
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    // Channel 2 prints 0 in every patch: the row sends channel 1 only.
    ASSERT_EQ(
        card.PrintCardFile(Write("INPUT INK\nSingleCard\n1 100\n2 0\n"), "ErrorDiffusion", 500, 1),
        0);
    const auto rows = Recorder(card).Rows();
    EXPECT_TRUE(
        std::none_of(rows.begin(), rows.end(), [](const auto& r) { return r.channel == 1; }));
    int fw = 0;
    int fh = 0;
    CColorBlockCard::FitLabelFont(25, 72, 72, fw, fh, "MM88.88");
    const int top = 3 * (fh + 5);
    // Two places, 145 dots: mirrored, the full patch lies at the left.
    EXPECT_NEAR(Coverage(rows, 0, top, top + 70, 0, 70), 1.0, 0.03);
    // Unmirrored, the empty place would cover dots 0 to 69 and the patch 75 to 144. Mirroring
    // sends dot x to 144 - x, which puts the patch at 0 to 69 and leaves this right-hand part
    // blank.
    EXPECT_EQ(Coverage(rows, 0, top, top + 70, 75, 145), 0.0);

    // The counterpart of the card above: with 30 percent instead of 0 in the second channel the
    // row has no filter, and that channel must arrive as well.
    CColorBlockCard both(*profile, std::make_unique<CIdentityCalibration>());
    ASSERT_EQ(
        both.PrintCardFile(Write("INPUT INK\nSingleCard\n1 100\n2 30\n"), "ErrorDiffusion", 500, 1),
        0);
    const auto all = Recorder(both).Rows();
    EXPECT_NEAR(Coverage(all, 1, top, top + 70, 0, 70), 0.3, 0.03);
}

TEST_F(CardPrinting, NarrowPagesAndRejectedFilesPrintNothing) {
    // At 72 dpi 40 mm are 113 dots, while the empty first place and one patch need 145. That is
    // why room for a single patch is still too narrow.
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    // 40 mm holds one patch of 25 mm and its gap.
    EXPECT_EQ(card.PrintCardFile(Write("INPUT INK\nSingleCard\n1 10\n"), "ErrorDiffusion", 40, 0),
              -1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Page width is too short!"}));
    // The sink collects messages across prints. Without clearing it, the page width message would
    // hide that a rejected file is refused without any message.
    sink.Clear();
    EXPECT_EQ(card.PrintCardFile(Write("INPUT INK\nSingleCard\n0 10\n"), "ErrorDiffusion", 500, 0),
              -1);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(Recorder(card).JobsBegun(), 0);
    // print.crd now holds the second text, the one with channel 0, so the count is 0 because the
    // reader rejects it and not because the page was narrow.
    EXPECT_EQ(card.LoadCardPatches(dir.path() / "print.crd"), 0);
}

TEST_F(CardPrinting, LoadCardPatchesCountsThenLabels) {
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    const fs::path path = Write("INPUT INK\nNewLine\nSingleCard\nC 10, 20\nNewLine\n");
    // Without a list the call just counts, and the count then sizes the list for the second call.
    // Both NewLines are left out of the count: 10 and 20 make two patches.
    const int count = card.LoadCardPatches(path);
    ASSERT_EQ(count, 2);
    std::vector<std::string> labels(static_cast<std::size_t>(count) + 1);
    EXPECT_EQ(card.LoadCardPatches(path, &labels), 2);
    EXPECT_EQ(labels[0], "C  10.00");
    EXPECT_EQ(labels[1], "C  20.00");
}

// Steps of 5 % through a curve that stops rising at 40 %.
class PlateauCalibration : public CIdentityCalibration {
public:
    // From 5 to 40 percent each step gives a new level; 45 percent maps to 0.4 again, as do all
    // later steps. The writer drops such repeats, which leaves eight values for each channel.
    double MapChannelValue(int /*channel*/, double t) const override { return std::min(t, 0.4); }
};

TEST_F(CardPrinting, InkCardWritesEachUsedChannelWithoutRepeatedSteps) {
    // The number in the key is zero-based: turning off InkUsed1 removes the second channel, so the
    // expected file has cards for 1, 3 and 4.
    profile->WriteProfileInt(CRecordingPrinter::kName, "InkUsed1", 0);
    CColorBlockCard card(*profile, std::make_unique<PlateauCalibration>());
    const fs::path path = dir.path() / "ink.crd";
    prompts.QueueAnswer(path.string());
    // Both answers must be queued before the call, which asks first for the file name and then
    // whether to print. IDNO keeps the card a file, so no job begins, yet the call still returns
    // 0.
    sink.QueueAnswer(IDNO);
    ASSERT_EQ(card.MakeInkCard(), 0);
    EXPECT_EQ(prompts.LastRequest().initialPath, (dir.path() / "Ink.crd").string());
    EXPECT_EQ(prompts.LastRequest().filter, "Card File(*.crd)|*.crd|All Files(*.*)|*.*||");
    const std::string line = " 5.00, 10.00, 15.00, 20.00, 25.00, 30.00, 35.00, 40.00\n";
    EXPECT_EQ(ReadAll(path), "INPUT INK\nSingleCard\n 1    " + line + "SingleCard\n 3    " + line +
                                 "SingleCard\n 4    " + line);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Output to Printer?"}));
    // Three channels with eight steps each, one SingleCard per channel, make 24 patches.
    EXPECT_EQ(card.LoadCardPatches(path), 24);
    EXPECT_EQ(Recorder(card).JobsBegun(), 0);

    // Cancel in the file dialog writes nothing.
    CColorBlockCard cancelled(*profile, std::make_unique<CIdentityCalibration>());
    // The one queued file name was used up by the first card, and with none left the scripted
    // prompts act as a cancelled dialog.
    EXPECT_EQ(cancelled.MakeInkCard(), -1);
}

TEST_F(CardPrinting, WritersProduceFilesTheReaderAccepts) {
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    const fs::path gray = dir.path() / "gray.crd";
    prompts.QueueAnswer(gray.string());
    const int channels[] = {0, 2};
    // Three steps spread evenly from 0 to 100 give 0, 50 and 100. The zero-based channels 0 and 2
    // are written as 1 and 3, the numbering the reader expects.
    ASSERT_EQ(card.MakeGrayCard(false, "GrayCard", "", channels, {}, 3, false), 0);
    EXPECT_EQ(ReadAll(gray),
              "// GrayCard 1.0   1.0   1.0 \n\nINPUT INK\nSingleCard\n"
              " 1    0.00  ,50.00  ,100.00 \n 3    0.00  ,50.00  ,100.00 \n");
    // Both channels stand in one SingleCard and print on top of each other, so three steps are
    // three patches and not six.
    EXPECT_EQ(card.LoadCardPatches(gray), 3);

    // A channel index above 9 stops after the header lines.
    prompts.QueueAnswer(gray.string());
    const int tooMany[] = {10};
    EXPECT_EQ(card.MakeGrayCard(false, "GrayCard", "", tooMany, {}, 3, false), -1);
    // The path is the same as before, so this also shows that the earlier file was replaced before
    // the channel index was checked.
    EXPECT_EQ(ReadAll(gray), "// GrayCard 1.0   1.0   1.0 \n\nINPUT INK\nSingleCard\n");

    // Table rows are patches and columns are channels. The all-zero first row does not appear in
    // the file, nor does the second column, which is zero throughout. In the third column 150 is
    // limited to 100 and -5 to 0.
    const std::vector<std::vector<double>> table{{0, 0, 0}, {10, 0, 150}, {20, 0, -5}};
    ASSERT_EQ(card.MakeTableCard(table, 500, 0, false, 2), 0);
    EXPECT_EQ(ReadAll(dir.path() / "Temp.crd"),
              "INPUT INK\nSingleCard\n 1     10.000,  20.000\n 3    100.000,   0.000\n");
    EXPECT_EQ(card.LoadCardPatches(dir.path() / "Temp.crd"), 2);
}

TEST_F(CardPrinting, TestBarPrintsEachChannelNumberInItsInkUnlessTheSetupHolds) {
    CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
    {
        // The inner block limits the lifetimes: the loan ends before the hold because it is
        // declared later, and both must be gone before the busy count is checked below.
        const orv::PrinterSetupHold hold;
        ASSERT_TRUE(hold.Held());
        card.PrintTestBar();
        EXPECT_EQ(Texts(), (std::vector<std::string>{"Printer is printing!"}));
        // The refusal comes before any printer is created, so the later calls to Recorder depend
        // on the loaned print having made one.
        EXPECT_EQ(card.Printer(), nullptr);
        // The set-up's own test bar borrows the printer.
        const orv::PrinterSetupHold::Loan loan;
        card.PrintTestBar();
    }
    EXPECT_EQ(g_printerBusy.load(), 0);
    int w = 0;
    int h = 0;
    ASSERT_EQ(CColorBlockCard::FitLabelFont(100, 72, 72, w, h, "MM88.88"), 0);
    CRecordingPrinter& printer = Recorder(card);
    // Just the loaned print produced a job; the refused one left no trace.
    EXPECT_EQ(printer.JobsEnded(), 1);
    const auto rows = printer.Rows();
    // Every row of the bar is sent once for each of the four channels, blank ones included. At 100
    // mm and 72 dpi h is 40, so 160 rows arrive.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(4 * h));
    for (int c = 0; c < 4; ++c) {
        // Digit c stands in a cell w dots wide starting at c * w. It must leave dots there in its
        // own channel, and the next two checks demand that this channel is blank in the cells to
        // the left and right.
        EXPECT_GT(Coverage(rows, c, 0, h, c * w, (c + 1) * w), 0.01) << c;
        EXPECT_EQ(Coverage(rows, c, 0, h, 0, c * w), 0.0) << c;
        EXPECT_EQ(Coverage(rows, c, 0, h, (c + 1) * w, 4 * w), 0.0) << c;
    }
}

// A printer whose inks print in pairs of rows: its set-up sets the flag.
class TwinnedInkCalibration : public CIdentityCalibration {
public:
    // The base settings are loaded first and their result is passed on unchanged. The flags go to
    // the printer directly, so the check covers a calibration that has none attached.
    int LoadSettings() override {
        const int loaded = CIdentityCalibration::LoadSettings();
        if (Printer() != nullptr) {
            Printer()->SetTwinFlags(0, 1);
        }
        return loaded;
    }
};

TEST_F(CardPrinting, TwinnedInkTestBarSendsEvenRowsAtHalfTheirNumber) {
    CColorBlockCard single(*profile, std::make_unique<CIdentityCalibration>());
    single.PrintTestBar();
    CColorBlockCard twinned(*profile, std::make_unique<TwinnedInkCalibration>());
    twinned.PrintTestBar();
    const auto all = Recorder(single).Rows();
    const auto halves = Recorder(twinned).Rows();
    ASSERT_FALSE(all.empty());
    const int h = static_cast<int>(all.size()) / 4;
    // Rows 0, 2, 4 and so on are kept, so an odd height rounds up: 40 rows become 20, and 41 would
    // become 21. Each remaining row still comes in four channels.
    ASSERT_EQ(halves.size(), static_cast<std::size_t>(4 * ((h + 1) / 2)));
    for (const auto& half : halves) {
        // Row n of the twinned bar must equal row 2n of the plain bar in the same channel. The
        // search goes by number, so the order in which channels were sent does not matter.
        const auto same = std::find_if(all.begin(), all.end(), [&](const auto& r) {
            return r.row == 2 * half.row && r.channel == half.channel;
        });
        ASSERT_NE(same, all.end()) << "row " << half.row;
        EXPECT_EQ(half.bytes, same->bytes) << "row " << half.row << " channel " << half.channel;
    }
}

TEST_F(CardPrinting, EscEndsTheCardAfterTheCurrentPageAndGivesThePrinterBack) {
    // Every row is a page of its own; five rows (two of them empty).
    profile->WriteProfileInt(CRecordingPrinter::kName, "MaxLength", 1);
    const fs::path path = Write(
        "INPUT INK\nSingleCard\n1 10, 50\nNewLine\nSingleCard\n2 10, 50\nNewLine\n"
        "SingleCard\n3 10, 50\n");
    struct Case {
        long long escAtStep;
        int pages;
    };
    // Step 0 means no cancel and gives all five pages, empty rows included. Cancelling at step 3
    // still finishes page 3, so three pages are begun and three ended.
    for (const Case& tc : {Case{0, 5}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(tc.escAtStep);
        orv::CancelAtStepProgress progress(tc.escAtStep);
        const ScopedProgressFactory scope(&progress);
        CColorBlockCard card(*profile, std::make_unique<CIdentityCalibration>());
        // A cancelled card also returns 0; the number of jobs is what tells it from a complete
        // one.
        ASSERT_EQ(card.PrintCardFile(path, "ErrorDiffusion", 500, 0), 0);
        EXPECT_EQ(Recorder(card).JobsBegun(), tc.pages);
        EXPECT_EQ(Recorder(card).JobsEnded(), tc.pages) << "the page in print is finished";
        EXPECT_EQ(progress.Steps(), tc.escAtStep == 0 ? 5 : tc.escAtStep);
        EXPECT_EQ(g_printerBusy.load(), 0);
        // The lock succeeds only if the print released the printer. It is undone at once so that
        // the check does not itself leave the printer locked.
        EXPECT_EQ(Recorder(card).LockPrinter(), 1) << "the printer was given back";
        Recorder(card).UnlockPrinter();
    }
}

// Grey from C, M and Y; K the achromatic ink, C, M, Y by hue; ink levels
// stop rising at 50 %.
class HueCalibration : public CIdentityCalibration {
public:
    // Returns 0 for success and fills in the three inks of the grey mix, which become the first
    // CombineCard of the file.
    int FindGrayMixInks(int out[3]) override {
        out[0] = 0;
        out[1] = 1;
        out[2] = 2;
        return 0;
    }
    // The list receives four entries but the count is 3: entry 0 is the achromatic ink and the
    // count covers just the hue-sorted inks after it. The caller's list needs room for all four.
    void SortInksByHue(int* list, int& count) const override {
        const int order[] = {3, 0, 1, 2};
        std::copy(std::begin(order), std::end(order), list);
        count = 3;
    }
    double MapChannelValue(int /*channel*/, double t) const override { return std::min(t, 0.5); }
};

TEST_F(CardPrinting, ColourCardCombinesTheGreyMixAndEachPairOfNeighbouringHues) {
    CColorBlockCard card(*profile, std::make_unique<HueCalibration>());
    const fs::path path = dir.path() / "colour.crd";
    prompts.QueueAnswer(path.string());
    sink.QueueAnswer(IDNO);
    ASSERT_EQ(card.MakeColorCard("ErrorDiffusion", 500, 0, 0.8, {}), 0);
    EXPECT_EQ(prompts.LastRequest().initialPath, (dir.path() / "Color.crd").string());
    // Seven steps from one level to 100 % (the third ink of a pair and the
    // grey mix to the upper value 80 %); steps past the 50 % plateau repeat a
    // level and are left out.
    const std::string full = " 0.04, 16.70, 33.36, 50.02\n";
    // The step is (80 - 0.04) / 6 = 13.33. The value 53.35 is the first to reach the plateau and
    // is kept; 66.67 would give the same level and is dropped. The full range steps by 16.66 and
    // reaches the plateau at 50.02.
    const std::string upper = " 0.04, 13.37, 26.69, 40.02, 53.35\n";
    // Pairs are taken around the hue circle, so the last hue joins the first again: 1 with 2, 2
    // with 3, 3 with 1. Each pair has K as its third channel, and a NewLine separates the cards.
    EXPECT_EQ(ReadAll(path),
              "INPUT COLOR\nCombineCard\n"
              " 1    " +
                  upper + " 2    " + upper + " 3    " + upper + "NewLine\nCombineCard\n 1    " +
                  full + " 2    " + full + " 4    " + upper + "NewLine\nCombineCard\n 2    " +
                  full + " 3    " + full + " 4    " + upper + "NewLine\nCombineCard\n 3    " +
                  full + " 1    " + full + " 4    " + upper);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Output to Printer?"}));
    EXPECT_GT(card.LoadCardPatches(path), 0) << "the reader takes the file";

    // Neither a grey mix nor a hue list: nothing to combine.
    CColorBlockCard plain(*profile, std::make_unique<CIdentityCalibration>());
    // A file name is queued so that the failure below cannot come from a cancelled dialog.
    prompts.QueueAnswer((dir.path() / "none.crd").string());
    EXPECT_EQ(plain.MakeColorCard("ErrorDiffusion", 500, 0, 0.8, {}), -1);
    // The sink was not cleared, so the single message is the question from the first card.
    EXPECT_EQ(Texts().size(), 1u) << "no print offered";
}

TEST(LabelFont, FitsTheSampleIntoTheWidth) {
    struct Case {
        double mm;
        int hor;
        int ver;
    };
    // The cases cover equal resolutions, unequal ones in both directions, and a width of 2 dots,
    // too small for seven characters.
    for (const Case& c :
         {Case{25, 72, 72}, Case{25, 360, 720}, Case{100, 720, 360}, Case{1, 72, 72}}) {
        int fw = 0;
        int fh = 0;
        ASSERT_EQ(CColorBlockCard::FitLabelFont(c.mm, c.hor, c.ver, fw, fh, "MM88.88"), 0);
        const int target = static_cast<int>(c.mm * c.hor / 25.4);
        EXPECT_GE(fw, 1);
        EXPECT_LE(fw, std::max(target, 1));
        // The height comes from a seventh of the width, one share for each character of the
        // sample, scaled by the ratio of the resolutions. For 25 mm at 360 by 720 the target is
        // 354, the start 50 and the height 100.
        const int start = std::max(target / 7, 1);
        EXPECT_EQ(fh, static_cast<int>(static_cast<double>(start) * c.ver / c.hor));
        // Below 20 dots the text cannot be expected to fit even at the smallest font, so the 1 mm
        // case checks just the lower limits.
        if (target >= 20) {
            const int width = CFont("Arial", fh, fw, 400).Measure("MM88.88").cx;
            EXPECT_LE(width, target) << c.mm << " " << c.hor;
            // Shows that the fit is tight as well as small enough: a font two units wider must
            // already pass nine tenths of the target, which for 70 dots means more than 63.
            EXPECT_GT(CFont("Arial", fh, fw + 2, 400).Measure("MM88.88").cx, target - target / 10)
                << c.mm << " " << c.hor;
        }
    }
}

}  // namespace
