// A message box that waits for its answer runs an event loop of its own,
// which inside a show, a paint, a timer or a socket's read delivers more of
// the same into work that is half done. Whether a box may wait is decided in
// one place, the message sink: no other library source opens one with Qt's
// own functions or a box of its own run to its answer, so no box added later
// can wait where the operator did not ask for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "structure/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// Qt's boxes that wait for their answer: its static ones, and one made on the
// stack, which only exists to be run to its answer.
const std::regex kWaitingBox(
    R"(\bQMessageBox::(critical|warning|information|question|about|aboutQt)\b|)"
    R"(\bQMessageBox\s+[A-Za-z_]\w*\s*[({;])");

std::vector<std::string> WaitingBoxesOutsideTheSink(const fs::path& root) {
    std::vector<std::string> found;
    orv::test::structure::ForEachLibrarySource(
        root, [&](const std::string& relative, const fs::path& path) {
            if (relative == "widgets/QtMessageSink.h" || relative == "widgets/QtMessageSink.cpp") {
                return;
            }
            std::ifstream in(path);
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                if (std::regex_search(line, kWaitingBox)) {
                    found.push_back(relative + ":" + std::to_string(number) + ": " + line);
                }
            }
        });
    return found;
}

TEST(BoxLoopRule, OnlyTheMessageSinkOpensABoxThatWaits) {
    const fs::path root = ORV_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "widgets" / "QtMessageSink.cpp"));
    // The rule sees what it is to see.
    EXPECT_TRUE(std::regex_search("QMessageBox::critical(nullptr, a, b);", kWaitingBox));
    EXPECT_TRUE(std::regex_search("    QMessageBox box(parent);", kWaitingBox));
    EXPECT_FALSE(std::regex_search("auto* box = new QMessageBox(owner);", kWaitingBox));
    EXPECT_FALSE(std::regex_search("qobject_cast<QMessageBox*>(w)", kWaitingBox));
    std::string report;
    for (const std::string& line : WaitingBoxesOutsideTheSink(root)) {
        report += line + "\n";
    }
    EXPECT_EQ(report, "") << "show messages through the message sink (ShowMessageBox, "
                             "PostMessageBox or IMessageSink)";
}

}  // namespace
