#pragma once
// A colour-card page as a user makes one: a card description (CCI) of one
// row of patches in the inks C, M, Y and K of the program folder's ink
// definitions, turned into its page by the card generator.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "colorcard/ColorBlockFile.h"
#include "halftone/InkDefine.h"
#include "support/RecordingMessageSink.h"
#include "system/ScenarioSupport.h"

namespace orv::test::system {

// The page of a card whose patches are "FULL" (cyan 100 %) and a second one
// of the given C M Y K percentages ("0 0 50 0"); empty, with a failure that
// names the generator's message, when no page was written.
inline std::string MakeCardPage(const ProgramHome& home, const std::string& second) {
    CInkDefine inks;
    EXPECT_EQ(inks.Load(home / "InkDefine.dat"), 1);
    const std::string sort =
        std::to_string(inks.GetInkId("C")) + " " + std::to_string(inks.GetInkId("M")) + " " +
        std::to_string(inks.GetInkId("Y")) + " " + std::to_string(inks.GetInkId("K"));
    const std::filesystem::path cci = home / "card.cci";
    {
        std::ofstream out(cci, std::ios::binary);
        out << "DAZEZEDE COLOR BLOCK INFOMATION FILE\n[OPTION]\nNINKCOUNT=4\nNINKSORT=" << sort
            << "\nNDPI=100\n[/OPTION]\n[PAGE] 1\nSTRPAGETITLE CARD\nNROW 1\nNCOL 2\n"
               "VALUE 1 1 100 0 0 0 FULL\nVALUE 1 2 "
            << second << " HALF\n[/PAGE]\n";
    }
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink scoped(&sink);
    CColorBlockFile file;
    file.Load(cci);
    EXPECT_EQ(file.m_generatedPages.size(), 1u)
        << (sink.Messages().empty() ? std::string() : sink.Messages()[0].text);
    return file.m_generatedPages.size() == 1 ? file.m_generatedPages[0] : std::string();
}

}  // namespace orv::test::system
