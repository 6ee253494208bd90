#pragma once
// A colour-card page as a user makes one: a card description (CCI) of one
// row of patches in the inks C, M, Y and K of the program folder's ink
// definitions, turned into its page by the card generator; and the list of
// its patches that pages from outside carry.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Gives a colour-card page the list of its patches (count, then the palette
// index of each in page order) that pages from outside carry and the card
// generator does not write: a private tag of 257 bytes, added to a copy of
// the page's first directory at the end of the file.
inline void GivePatchList(const std::filesystem::path& page, int patches) {
    std::string file;
    {
        std::ifstream in(page, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(file.size(), 8u);
    ASSERT_EQ(file.substr(0, 2), "II");
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(file[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(file[at + 1])) << 8;
    };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    const auto put = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>(v >> (8 * i) & 0xFF);
        }
    };
    const std::size_t dir = u32(4);
    const unsigned count = u16(dir);
    ASSERT_LE(dir + 2 + 12 * count + 4, file.size());
    file.resize(file.size() + file.size() % 2);
    const auto list = static_cast<std::uint32_t>(file.size());
    std::string data(257, '\0');
    data[0] = static_cast<char>(patches);
    for (int i = 0; i < patches; ++i) {
        data[static_cast<std::size_t>(i) + 1] = static_cast<char>(i);
    }
    file += data + '\0';
    std::string entries;
    bool added = false;
    for (unsigned i = 0; i < count; ++i) {
        const std::string entry = file.substr(dir + 2 + 12 * i, 12);
        if (!added && u16(dir + 2 + 12 * i) > 40019) {
            put(entries, 40019, 2);
            put(entries, 1, 2);  // bytes
            put(entries, 257, 4);
            put(entries, list, 4);
            added = true;
        }
        entries += entry;
    }
    if (!added) {
        put(entries, 40019, 2);
        put(entries, 1, 2);
        put(entries, 257, 4);
        put(entries, list, 4);
    }
    const auto next = u32(dir + 2 + 12 * count);
    const auto moved = static_cast<std::uint32_t>(file.size());
    put(file, count + 1, 2);
    file += entries;
    put(file, next, 4);
    std::string head;
    put(head, moved, 4);
    file.replace(4, 4, head);
    std::ofstream(page, std::ios::binary | std::ios::trunc) << file;
}

}  // namespace orv::test::system
