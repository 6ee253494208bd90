// The fields of print marks in the programs that print: the unit as the
// profile holds it when a mark is expanded (Image Metric may have changed it
// since start-up) and the resolution of the printer the settings name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutMarks.h"
#include "layout/LayoutModel.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/PrintMarkServices.h"
#include "printers/testing/RecordingPrinter.h"
#include "proddb/ProduceDB.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// The program's settings name the recording printer at 72 x 144 dpi while a
// test runs; the services it installs and the settings before it are put
// back after it.
class PrintMarkServices : public ::testing::Test {
protected:
    PrintMarkServices() {
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        profile->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", 72);
        profile->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", 144);
        context.SetProfile(profile);
    }
    ~PrintMarkServices() override {
        SetLayoutMarkServices({});
        context.SetProfile(previous);
    }

    orv::Context& context = orv::Context::Default();
    const std::shared_ptr<CProfile> previous = context.Profile();
    const std::shared_ptr<CProfile> profile = std::make_shared<CProfile>();
};

TEST_F(PrintMarkServices, FieldsReadTheUnitAndThePrinterWhenAMarkIsExpanded) {
    auto inks = std::make_shared<CInkDefine>();
    ASSERT_EQ(inks->Load(std::filesystem::path(ORV_PROGRAM_DIR) / "InkDefine.dat"), 1);
    SetProcessInkDefine(inks);
    {
        ScopedRecordingPrinter printer(context);
        orv::InstallPrintMarkServices();
        CNullLayoutHost host;
        CLayoutModel model(&host, nullptr, profile.get());
        PrintBlock block;
        block.m_dWidth = 100;
        block.m_dHeight = 50;
        const struct {
            int metric;
            const char* text;
        } cases[] = {
            {1, "1000.00 x 500.00mm 0.50m2 72 x 144 Dpi"},
            {3, "39.37 x 19.69inch 5.38feet2 72 x 144 Dpi"},
            {2, "100.00 x 50.00cm 0.50m2 72 x 144 Dpi"},
            // No unit chosen, or one the program does not know: centimetres.
            {0, "100.00 x 50.00cm 0.50m2 72 x 144 Dpi"},
            {9, "100.00 x 50.00cm 0.50m2 72 x 144 Dpi"},
        };
        for (const auto& c : cases) {
            profile->WriteProfileInt("PrintSetting", "Metric", c.metric);
            EXPECT_EQ(ExpandMarkFields(model, block, "{Size} {Area} {Resolution}", 1,
                                       MarkServices().fields),
                      c.text)
                << c.metric;
        }
        EXPECT_STREQ(MarkServices().inks.name(inks->GetListedRows()[0].inkId),
                     inks->GetListedRows()[0].name);
    }
    SetProcessInkDefine(nullptr);
}

// A view expands a mark's printer resolution each time it paints the mark:
// the field asks the printer alone. Opening the production database there
// would check the file (or make one) and say what it found in the middle of
// the paint; here a file of the database's name that is no database would
// be said to be unusable.
TEST_F(PrintMarkServices, TheResolutionFieldOpensNoProductionDatabase) {
    const std::filesystem::path previousFolder = orv::ProgramFolder();
    orv::test::TempDir folder;
    orv::SetProgramFolder(folder.path());
    const std::filesystem::path database = folder / CProduceDB::kFileName;
    std::ofstream(database) << "not a database";
    orv::RecordingMessageSink sink;
    {
        orv::ScopedMessageSink shown(&sink);
        ScopedRecordingPrinter printer(context);
        orv::InstallPrintMarkServices();
        CNullLayoutHost host;
        CLayoutModel model(&host, nullptr, profile.get());
        PrintBlock block;
        EXPECT_EQ(ExpandMarkFields(model, block, "{Resolution}", 1, MarkServices().fields),
                  "72 x 144 Dpi");
    }
    EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{CProduceDB::kFileName});
    orv::SetProgramFolder(previousFolder);
}

}  // namespace
