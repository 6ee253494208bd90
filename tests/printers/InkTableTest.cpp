// The default ink tables of the model classes, as the channel-name tables of
// the printer factory list them, and their sharing between objects.
#include <gtest/gtest.h>

#include "PrinterTestSupport.h"
#include "printers/DriverDllPrinter.h"
#include "printers/GroupFilePrinter.h"
#include "printers/MimakiPrinter.h"
#include "printers/MutohVjPrinter.h"
#include "printers/RtlPrinters.h"

namespace {

using orv::test::ScopedProfile;
using Vj = CMutohVJPrinter::Model;

// Compares the live tables, not fresh copies: a test that alters one and does not put it back
// makes this one fail when it runs later in the same process.
TEST(DefaultInkTables, AsTheChannelNameTablesListThem) {
    struct Case {
        const char* model;
        PrinterInkTable& table;
        std::vector<std::string> names;
        // Runs parallel to names: a 0 marks the ink in the same place as not used, as for the two
        // "U" entries of the group file table.
        std::vector<int> used;
        // A position in names, not a count: 3 is "K" in the first case, 1 is "K" in the Mimaki
        // cases.
        int textInk;
    } cases[] = {
        {"driver library",
         CDriverDllPrinter::DefaultInkTable(),
         {"C", "M", "Y", "K", "LC", "LM", "OR", "B"},
         std::vector<int>(8, 1),
         3},
        {"group file",
         CGroupFilePrinter::DefaultInkTable(),
         {"C", "M", "Y", "K", "OR", "B", "LC", "LM", "U", "U"},
         {1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
         0},
        {"Mimaki",
         CMimakiPrinter::DefaultInkTable(),
         {"B", "K", "C", "LC", "M", "LM", "Y"},
         std::vector<int>(7, 1),
         1},
        {"Mimaki Tx2",
         CMimakiTx2Printer::DefaultInkTable(),
         {"B", "K", "C", "LC", "M", "LM", "Y", "Or"},
         std::vector<int>(8, 1),
         1},
        {"Mutoh",
         CRtlTemplatePrinter::DefaultInkTable(),
         {"K", "C", "M", "Y", "OR", "B"},
         std::vector<int>(6, 1),
         0},
        {"Mutoh8000",
         CRtlModePrinter::DefaultInkTable(),
         {"K", "C", "B", "OR", "Y", "M", "B", "OR"},
         std::vector<int>(8, 1),
         0},
        {"VJ1604",
         CMutohVJPrinter::DefaultInkTable(Vj::VJ1604),
         {"K", "C", "Y", "M"},
         std::vector<int>(4, 1),
         0},
        {"VJ1618-4",
         CMutohVJPrinter::DefaultInkTable(Vj::VJ1618x4),
         {"K", "C", "Y", "M"},
         std::vector<int>(4, 1),
         0},
        {"VJ1618-8",
         CMutohVJPrinter::DefaultInkTable(Vj::VJ1618x8),
         {"K", "C", "Y", "M", "O", "R", "B", "LM"},
         std::vector<int>(8, 1),
         0},
        {"VJ1628-8",
         CMutohVJPrinter::DefaultInkTable(Vj::VJ1628x8),
         {"K", "C", "Y", "M", "O", "R", "B", "LM"},
         std::vector<int>(8, 1),
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table.names, c.names) << c.model;
        EXPECT_EQ(c.table.used, c.used) << c.model;
        EXPECT_EQ(c.table.textInk, c.textInk) << c.model;
    }
    // Each class has its own table, even where the names agree.
    EXPECT_NE(&CMutohVJPrinter::DefaultInkTable(Vj::VJ1604),
              &CMutohVJPrinter::DefaultInkTable(Vj::VJ1618x4));
}

// An object's constructor writes the names and flags it reads from the profile into its class's
// shared table, so they outlive both the object and the profile.
TEST(DefaultInkTables, ANameReadFromTheProfileStaysForLaterObjects) {
    {
        ScopedProfile profile;
        WriteProfileString("DigitalPrinter", "PrinterName", "GF");
        WriteProfileString("GF", "InkName1", "Rubine");
        WriteProfileInt("GF", "InkUsed1", 0);
        CGroupFilePrinter first;
        EXPECT_EQ(first.InkName(1), "Rubine");
    }
    {
        // Nothing is written to this second profile, so "Rubine" and the flag 0 can come only from
        // the shared table.
        ScopedProfile profile;
        CGroupFilePrinter second;
        EXPECT_EQ(second.InkName(1), "Rubine");
        EXPECT_EQ(second.InkUsed(1), 0);
        EXPECT_EQ(second.TextColorInk(), 0);
    }
    // Puts place 1 back to "M" and used, the values the table test above expects. The checks
    // before it are EXPECT, not ASSERT, so a failed one does not skip this clean-up.
    CGroupFilePrinter::DefaultInkTable().names[1] = "M";
    CGroupFilePrinter::DefaultInkTable().used[1] = 1;
}

}  // namespace
