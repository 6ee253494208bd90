// The Mutoh command-language and VJ models' streams, byte for byte from
// their command tables.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <map>
#include <thread>

#include "ModelStreamSupport.h"
#include "platform/Errors.h"
#include "printers/MutohVjPrinter.h"
#include "printers/RtlPrinters.h"

namespace {

using orv::test::Append;
using orv::test::Bytes;
using orv::test::BytesOf;
using orv::test::PrintFileRun;
using orv::test::ScopedProfile;

// Kept apart because a hex escape swallows the hex digits after it: "\x1bE" would be read as one
// escape, while kEsc + "E" gives the two bytes 0x1B and 'E'.
const std::string kEsc(1, '\x1b');

std::vector<std::uint16_t> Dots(std::initializer_list<int> v) {
    return std::vector<std::uint16_t>(v.begin(), v.end());
}

// 16 dots: the first and bits forming 0x2A in the second byte.
const std::vector<std::uint16_t> kRow2 = Dots({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0});
const std::vector<std::uint16_t> kFull(16, 1);

// The length comes as text because the models write it differently, padded to five places or
// plain. V ends the command while more planes of the row follow, W for the last: with six channels
// only channel 5 gets W.
Bytes Plane(const std::string& length, bool last, const Bytes& bytes) {
    Bytes b = BytesOf(kEsc + "*b" + length + (last ? "W" : "V"));
    Append(b, bytes);
    return b;
}

// Every plane of one row: the given planes by channel, the rest as given.
Bytes Row(int channels, const std::map<int, Bytes>& filled, const std::string& blankLength,
          const Bytes& blank, bool paddedData) {
    Bytes b;
    for (int c = 0; c < channels; ++c) {
        const bool last = c == channels - 1;
        auto it = filled.find(c);
        if (it == filled.end()) {
            Append(b, Plane(blankLength, last, blank));
        } else {
            const std::string n = std::to_string(it->second.size());
            // The padding needs a length of at most five digits, as the unsigned 5 - n.size()
            // would wrap below zero. Two data bytes give four blanks and "2".
            Append(b, Plane(paddedData ? std::string(5 - n.size(), ' ') + n : n, last, it->second));
        }
    }
    return b;
}

// ---- "Mutoh" ------------------------------------------------------------------

TEST(RtlTemplatePrinter, PatchedTemplateAt720DpiAndBidirectional) {
    // The numbers in the text come from the record: the width 800 fills a five-place field as "
    // 800", and 1200 rows plus the top offset 34 give " 1234".
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "Mutoh");
    WriteProfileInt("Mutoh", "VerResolution", 720);
    WriteProfileString("Mutoh", "Band", "1");
    WriteProfileString("Mutoh", "Dot", "normal");
    PrinterJobRecord record;
    record.verRes = 720;
    record.horRes = 360;
    record.rows = 1200;
    record.topOffset = 34;
    record.width = 800;
    record.compression = 2;
    record.modelByte[0] = 0;
    record.modelByte[1] = '1';
    record.modelByte[2] = '0';
    const std::string expected =
        "*TM1;*CM7;*CB1;*SC2,0,0,0,720,0;*PR1;*DC0;*DN2;*IP1;*HM0;*ST1800,30,0;*LY0,1,0;*FF;" +
        kEsc + "E" + kEsc + "%0B" + kEsc + "%0BBP5,1;" + kEsc + "%0A" + kEsc + "*r  800S" + kEsc +
        "*r 1234T" + kEsc + "*b2M" + kEsc + "*r-6U" + kEsc + "*r1A";
    ASSERT_EQ(expected.size(), 137u);
    EXPECT_EQ(CRtlTemplatePrinter::Template(record), expected);

    record.width = 100000;  // six digits do not fit the field
    EXPECT_THROW(CRtlTemplatePrinter::Template(record), ErrorId);
}

// Row 0 fills channel 0, row 1 gets no line in time and row 2 fills channel 3. The current row
// only moves forward, so the jump from 0 to 2 puts out six blank planes for row 1. Compression is
// 0, so 16 dots stay two plain bytes per plane.
TEST(RtlTemplatePrinter, ThreeRowJobSendsTheSkippedRowAsBlankPlanes) {
    ScopedProfile profile;
    PrintFileRun run("Mutoh");
    WriteProfileInt("Mutoh", "Compression", 0);
    CRtlTemplatePrinter printer;
    PrinterJobRecord record;
    const Bytes file = run.Run<CRtlTemplatePrinter>(printer, [&](CRtlTemplatePrinter& p) {
        p.BeginJob(3, 16, 0, 0);
        record = p.JobRecord();
        p.WriteLine({16, 0, 0, -1}, kFull.data());
        p.WriteLine({16, 2, 3, -1}, kRow2.data());
        p.WriteLine({16, 1, 1, -1}, kFull.data());  // below the current row: dropped
        p.EndJob();
    });
    Bytes expected = BytesOf("\x07Mutoh_PM*ID21;");
    Append(expected, BytesOf(CRtlTemplatePrinter::Template(record)));
    const Bytes blank = BytesOf({0, 0});
    Append(expected, Row(6, {{0, BytesOf({0xFF, 0xFF})}}, "    2", blank, true));
    Append(expected, Row(6, {}, "    2", blank, true));
    Append(expected, Row(6, {{3, BytesOf({0x80, 0x2A})}}, "    2", blank, true));
    Append(expected, BytesOf(kEsc + "*rC" + kEsc + "E"));
    EXPECT_EQ(file, expected);
}

// ---- "Mutoh8000" --------------------------------------------------------------

TEST(RtlModePrinter, DotModeTwoAt360Dpi) {
    ScopedProfile profile;
    PrintFileRun run("Mutoh8000");
    WriteProfileInt("Mutoh8000", "Dot", 2);
    CRtlModePrinter printer;
    EXPECT_EQ(printer.BitsPerDot(), 2);
    EXPECT_EQ(printer.VariableDot(), 1);
    EXPECT_EQ(printer.SecondSelector(), 4);
    EXPECT_EQ(printer.DotLevels(), (std::vector<int>{860, 1720, 2550}));

    const Bytes file = run.Run<CRtlModePrinter>(printer, [](CRtlModePrinter& p) {
        p.BeginJob(1, 16, 0, 0);
        p.EndJob();  // one row, none sent: the job is complete at row 0
    });
    Bytes expected = BytesOf("\x07PtMngCom;*MS128;");
    // 16 dots at two bits each make the 32 of *r32S, and *r-8U matches the row's eight planes. A
    // repeat's count byte is 1 minus its length: four zero bytes give 1 - 4 = -3, which is 0xFD.
    Append(expected,
           BytesOf("*CM7;*CB1;*SC2,0,0,0,360,0;*ST0,0,0;*LY0,1,0,0,1,0;*PC1,0;*RM8,,0,0;*DN1;"
                   "*IP4,2;*PR4;*DT0;*FF;" +
                   kEsc + "E" + kEsc + "%0A" + kEsc + "*r-8U" + kEsc + "*r32S" + kEsc + "*r1A" +
                   kEsc + "*b2M"));
    // The blank row: 32 zero bytes packed to 4 zero bytes, run-length coded.
    Append(expected, Row(8, {}, "    2", BytesOf({0xFD, 0x00}), false));
    Append(expected, BytesOf(kEsc + "*rC" + kEsc + "E"));
    EXPECT_EQ(file, expected);
}

// The dot digit takes part in the choice: 540x360 gives 540 and code 8 for dot 1, but 360 and code
// 4 for dot 2. At 180 the code is 0 even with a verRes of 999, and 600x600 comes out as 720 with
// code 12.
TEST(RtlModePrinter, ResolutionCodesAndThePairsWithoutOne) {
    struct Case {
        int dot, hor, ver;
        const char* text;
        const char* code;
    };
    const Case cases[] = {
        {1, 180, 999, "180", "0"},    {1, 360, 360, "360", "4"},    {1, 360, 720, "360", "6"},
        {1, 540, 360, "540", "8"},    {1, 720, 360, "360", "5"},    {1, 720, 720, "720", "12"},
        {1, 1080, 360, "1080", "16"}, {1, 1440, 720, "1440", "20"}, {1, 600, 600, "720", "12"},
        {2, 540, 360, "360", "4"},    {3, 720, 540, "720", "12"}};
    for (const Case& c : cases) {
        PrinterJobRecord record;
        record.horRes = c.hor;
        record.verRes = c.ver;
        record.width = 10;
        record.modelByte[0] = 2;
        record.modelByte[1] = '4';
        record.modelByte[2] = static_cast<BYTE>('0' + c.dot);
        record.modelByte[3] = 1;
        const std::string block = CRtlModePrinter::CommandBlock(record, 1);
        EXPECT_NE(block.find(std::string("*SC2,0,0,0,") + c.text + ",0;"), std::string::npos)
            << c.hor << "x" << c.ver;
        EXPECT_NE(block.find(std::string("*PR") + c.code + ";"), std::string::npos)
            << c.hor << "x" << c.ver;
    }
    for (const auto& [hor, ver] : {std::pair{360, 540}, {720, 1440}}) {
        PrinterJobRecord record;
        record.horRes = hor;
        record.verRes = ver;
        record.modelByte[2] = '1';
        // Caught by hand because the id matters as well as the type; ADD_FAILURE is reached only
        // when nothing was thrown.
        try {
            CRtlModePrinter::CommandBlock(record, 1);
            ADD_FAILURE() << hor << "x" << ver;
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kIdsResolutionNotSupported);
        }
    }
}

// Five rows are announced and rows 0 and 1 given. A row is held back until a later one begins, so
// row 1 is still pending at EndJob. It isn't the job's last row, so the file stops after row 0,
// with neither row 1 nor the closing commands.
TEST(RtlModePrinter, APartialJobEndsWithoutEndOrReset) {
    ScopedProfile profile;
    PrintFileRun run("Mutoh8000");
    WriteProfileInt("Mutoh8000", "Compression", 0);
    CRtlModePrinter printer;
    EXPECT_EQ(printer.IncompleteJob(), 0) << "clear before any job";
    std::string block;
    const Bytes file = run.Run<CRtlModePrinter>(printer, [&](CRtlModePrinter& p) {
        p.BeginJob(5, 16, 0, 0);
        block = CRtlModePrinter::CommandBlock(p.JobRecord(), 1);
        p.WriteLine({16, 0, 0, -1}, kRow2.data());
        p.WriteLine({16, 1, 0, -1}, kRow2.data());
        p.EndJob();
        EXPECT_EQ(p.IncompleteJob(), 1);
    });
    Bytes expected = BytesOf("\x07PtMngCom;*MS128;");
    Append(expected, BytesOf(block));
    // Row 0 went out when row 1 began; 0x2A is lowered to 0x29 in this model.
    Append(expected, Row(8, {{0, BytesOf({0x80, 0x29})}}, "    2", BytesOf({0, 0}), false));
    EXPECT_EQ(file, expected);
}

// A literal run starts with a count byte of its length minus 1, and that byte must not be one of
// the model's reserved values either. A run that would give one is split in two, which costs one
// more byte.
TEST(RtlPacking, LiteralRunsAndBytesTheModelsKeepOut) {
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "Mutoh8000");
    CRtlModePrinter mode;
    CRtlTemplatePrinter templ;
    for (CRtlRowPrinter* p : std::initializer_list<CRtlRowPrinter*>{&mode, &templ}) {
        p->SetOutputMode(0, 0);
        p->Reopen();
        p->BeginJob(1, 4096, 0, 0);
        // In this mode PackBitsLine puts out one byte per input byte instead of packing bits, so
        // the cases below choose the exact bytes that reach the coding.
        p->SetRawLineMode(1);
    }
    struct Case {
        CRtlRowPrinter* printer;
        int length;
        int first;  // length of the first run; the length itself when not split
    };
    // 43 literals would need the count 42 (0x2A), so the mode printer sends 21 and 22 with counts
    // 20 and 21. Likewise 8 would give 0x07 and 28 would give 0x1B, while 27 gives 26 and stays
    // whole. The template printer splits only the 28.
    const Case cases[] = {{&mode, 43, 21},  {&mode, 8, 4},    {&mode, 28, 14}, {&mode, 27, 27},
                          {&templ, 28, 14}, {&templ, 43, 43}, {&templ, 8, 8}};
    for (const Case& c : cases) {
        std::vector<BYTE> distinct(static_cast<std::size_t>(c.length));
        for (int i = 0; i < c.length; ++i) {
            // Distinct values from 0x80 to at most 0xAA: no repeat run can form, and none is a
            // reserved value that the packing would lower.
            distinct[static_cast<std::size_t>(i)] = static_cast<BYTE>(0x80 + i);
        }
        const int n = c.printer->RunLengthPack(c.printer->PackBitsLine(distinct.data(), c.length));
        const auto out = c.printer->RunLengthOutput();
        if (c.first == c.length) {
            EXPECT_EQ(n, c.length + 1) << c.length;
            EXPECT_EQ(out[0], c.length - 1) << c.length;
            continue;
        }
        ASSERT_EQ(n, c.length + 2) << c.length;
        EXPECT_EQ(out[0], c.first - 1) << c.length;
        EXPECT_EQ(out[static_cast<std::size_t>(c.first) + 1], c.length - c.first - 1) << c.length;
    }
    const BYTE commands[] = {0x07, 0x1B, 0x2A, 0x2B};
    EXPECT_EQ(mode.PackBitsLine(commands, 4), 4);
    EXPECT_EQ(Bytes(mode.PackedLine().begin(), mode.PackedLine().begin() + 4),
              BytesOf({0x06, 0x1A, 0x29, 0x2B}));
    EXPECT_EQ(templ.PackBitsLine(commands, 4), 4);
    EXPECT_EQ(Bytes(templ.PackedLine().begin(), templ.PackedLine().begin() + 4),
              BytesOf({0x07, 0x1A, 0x2A, 0x2B}));
    // Every byte value, in a row long enough for the whole-register steps and
    // an odd tail: only the model's reserved values come out one less.
    std::vector<BYTE> all(515);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // 7 is odd, so 256 consecutive indexes yield all 256 byte values; 515 entries are two such
        // rounds and three more.
        all[i] = static_cast<BYTE>(i * 7 + 3);
    }
    const struct {
        CRtlRowPrinter* printer;
        std::vector<BYTE> lowered;
    } models[] = {{&mode, {0x07, 0x1B, 0x2A}}, {&templ, {0x1B}}};
    for (const auto& m : models) {
        ASSERT_EQ(m.printer->PackBitsLine(all.data(), static_cast<int>(all.size())), 515);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool lowered =
                std::find(m.lowered.begin(), m.lowered.end(), all[i]) != m.lowered.end();
            ASSERT_EQ(m.printer->PackedLine()[i], lowered ? all[i] - 1 : all[i]) << i;
        }
    }
    mode.Close();
    templ.Close();
}

// ---- VJ -----------------------------------------------------------------------

using Model = CMutohVJPrinter::Model;

// An id past the end and a negative one both fall to the last mode in the model's table, 9 for
// VJ1604 and 13 for VJ1628x8, and not to the model's default. The id 3 shows that one inside the
// table is kept.
TEST(MutohVJPrinter, ModeIdsOutsideTheTableUseTheLastMode) {
    struct Case {
        Model model;
        int setting;
        int mode;
    };
    for (const Case& c : {Case{Model::VJ1604, 12, 9}, Case{Model::VJ1628x8, 14, 13},
                          Case{Model::VJ1604, -1, 9}, Case{Model::VJ1618x4, 3, 3}}) {
        ScopedProfile profile;
        WriteProfileInt(CMutohVJPrinter::ModelName(c.model), "PrinterModeId", c.setting);
        CMutohVJPrinter printer(c.model);
        EXPECT_EQ(printer.Mode().id, c.mode) << c.setting;
    }
    ScopedProfile profile;
    CMutohVJPrinter vj1628(Model::VJ1628x8);
    EXPECT_EQ(vj1628.Mode().id, 7) << "its own default";
    EXPECT_EQ(vj1628.HorResolution(), 720);
    EXPECT_EQ(vj1628.DotLevels(), (std::vector<int>{902, 1450, 2550}));
    EXPECT_EQ(vj1628.InkName(7), "LM");
}

// The callback runs once the empty profile is in place and before the printer is built, so a
// test's settings reach this printer and vanish with the profile on return. The job is 100 dots
// wide, and the block is copied before Close.
std::string BlockOf(Model model, const std::function<void()>& settings) {
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", CMutohVJPrinter::ModelName(model));
    settings();
    CMutohVJPrinter printer(model);
    printer.SetOutputMode(0, 0);
    printer.Reopen();
    printer.BeginJob(1, 100, 0, 0);
    std::string block = printer.CommandBlock();
    printer.Close();
    return block;
}

TEST(MutohVJPrinter, Vj1618x8FreeDirectionBlock) {
    const char* section = "Mutohvj1618-8";
    const std::string both = BlockOf(Model::VJ1618x8, [&] {
        WriteProfileInt(section, "PrinterModeId", 1);
        WriteProfileInt(section, "PrinterDirection", 2);
    });
    // rfind from position 0 can match only at the very start, so this checks how the block begins.
    // With direction 2 there is no *PQ; direction 1 in the same mode opens with *PQ1 instead.
    EXPECT_EQ(both.rfind("*ID200;*PR13;*DN2;*SC2,0,0,0,720,0;*IP,1;", 0), 0u) << both;
    EXPECT_EQ(both.find("*PQ"), std::string::npos);

    const std::string one = BlockOf(Model::VJ1618x8, [&] {
        WriteProfileInt(section, "PrinterModeId", 1);
        WriteProfileInt(section, "PrinterDirection", 1);
    });
    EXPECT_EQ(one.rfind("*ID250;*PQ1;*IP,1;", 0), 0u) << one;

    const std::string mode0 =
        BlockOf(Model::VJ1618x8, [&] { WriteProfileInt(section, "PrinterModeId", 0); });
    EXPECT_EQ(mode0.rfind("*ID200;*PR20;", 0), 0u) << mode0;
}

TEST(MutohVJPrinter, DotThreeGivesTwoBitsAndTwiceTheWidth) {
    const std::string block =
        BlockOf(Model::VJ1618x4, [] { WriteProfileInt("Mutohvj1618-4", "Dot", 3); });
    EXPECT_NE(block.find("*IP,2;"), std::string::npos) << block;
    EXPECT_NE(block.find(kEsc + "*r200S"), std::string::npos) << block;
    // BlockOf took its own profile away on return, so Dot has to be written again for the printer
    // built here.
    ScopedProfile profile;
    WriteProfileInt("Mutohvj1618-4", "Dot", 3);
    CMutohVJPrinter printer(Model::VJ1618x4);
    EXPECT_EQ(printer.BitsPerDot(), 2);
    EXPECT_EQ(printer.SecondSelector(), 3);
    EXPECT_EQ(printer.VariableDot(), 0);
}

TEST(MutohVJPrinter, Vj1628x8SendsNoHeaterCommands) {
    const std::string block = BlockOf(Model::VJ1628x8, [] {
        // Set on purpose: a *FH command would show if this model sent one, as VJ1604 does with
        // *FH0.
        WriteProfileInt("Mutohvj1628-8", "FHTemperature", 40);
        WriteProfileInt("Mutohvj1628-8", "PrinterShuffleWidth", 1);
    });
    EXPECT_EQ(block.rfind("*ID280;*PQ7;*IP,1;*SW1;*PC1,0;*EF0;*FF;", 0), 0u) << block;
    EXPECT_EQ(block.find("*FH"), std::string::npos);
    EXPECT_NE(block.find(kEsc + "*r-8U"), std::string::npos);
}

// Accepts one connection and keeps everything it receives.
class Listener {
public:
    // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
    // back for Port(). The socket listens before the thread starts, so a printer can connect even
    // when accept has not been reached yet.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 1), 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            std::uint8_t buf[4096];
            for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) {
                m_bytes.insert(m_bytes.end(), buf, buf + n);
            }
            ::close(c);
        });
    }
    ~Listener() {
        // Received may have joined the thread already, and a second join would throw. The
        // listening socket is closed only after the thread has finished with it.
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    // Returns after the sender has closed its end, so the printer must be closed first. The join
    // also makes m_bytes readable without a lock. Call it once: the thread can't be joined again.
    Bytes Received() {
        m_thread.join();
        return m_bytes;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    Bytes m_bytes;
};

TEST(MutohVJPrinter, Vj1604JobReachesANetworkPrinter) {
    ScopedProfile profile;
    Listener listener;
    WriteProfileString("DigitalPrinter", "PrinterName", "Mutohvj1604");
    // With the port name NIC the job goes to the address and port number, which sit in the
    // DigitalPrinter section and not in the model's own.
    WriteProfileString("Mutohvj1604", "PrinterPortName", "NIC");
    WriteProfileInt("Mutohvj1604", "Compression", 0);
    WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
    WriteProfileInt("DigitalPrinter", "PrinterPortNumber", listener.Port());
    {
        CMutohVJPrinter printer(Model::VJ1604);
        printer.Reopen();
        printer.BeginJob(2, 16, 0, 0);
        printer.WriteLine({16, 0, 1, -1}, kRow2.data());
        printer.WriteLine({16, 1, 3, -1}, kFull.data());
        printer.EndJob();
        printer.Close();
        EXPECT_EQ(printer.TakeRecordedError(), std::nullopt);
    }
    Bytes expected = BytesOf("\x07Mutoh_PM*TM1;");
    Append(expected,
           BytesOf("*ID250;*PQ8;*IP0,1;*DH0;*PH0;*FH0;*SW,0;*PC1,0;*EF0;*FF0;" + kEsc + "E" + kEsc +
                   "%0A" + kEsc + "*r16S" + kEsc + "*r-4U" + kEsc + "*r1A" + kEsc + "*b0M"));
    // Empty planes carry the length 0 and no bytes.
    Append(expected, Row(4, {{1, BytesOf({0x80, 0x29})}}, "0", {}, false));
    // The filled plane is the row's last, so its two bytes follow *b2W after three planes of
    // length 0. Row 0 above shows that 0x2A is lowered to 0x29 in this model too.
    Append(expected, Row(4, {{3, BytesOf({0xFF, 0xFF})}}, "0", {}, false));
    Append(expected, BytesOf(kEsc + "*rC" + kEsc + "E"));
    EXPECT_EQ(listener.Received(), expected);
}

}  // namespace
