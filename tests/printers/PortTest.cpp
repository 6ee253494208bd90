// The output ports end to end: a TCP listener on 127.0.0.1, a print file and
// a device (a FIFO standing in for a printer port).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "PrinterTestSupport.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "printers/EpsonPrinter.h"
#include "printers/PrinterFactory.h"
#include "printers/PrinterPrompts.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace {

using orv::test::Bytes;
using orv::test::ScopedProfile;

// Accepts one connection and keeps what arrives, or closes after a few bytes.
class Listener {
public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns. With the default closeAfter it reads until the sender closes.
    explicit Listener(std::size_t closeAfter = SIZE_MAX) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname reads the number back for Port().
        a.sin_port = 0;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 1) != 0) {
            ADD_FAILURE() << "listener";
        }
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, closeAfter] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            std::uint8_t buf[4096];
            for (;;) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) {
                    break;
                }
                m_bytes.insert(m_bytes.end(), buf, buf + n);
                // Checked after a whole recv, so closeAfter = 1 stops after the first chunk, which
                // may hold up to 4096 bytes.
                if (m_bytes.size() >= closeAfter) {
                    break;
                }
            }
            ::close(c);
        });
    }
    // The thread uses m_fd in accept, so it is joined before the socket is closed. The join waits
    // for a connection, so each test that makes a Listener has to connect to it once.
    ~Listener() {
        Join();
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    // Waits until the connection has ended. With the default closeAfter the printer must be closed
    // first, or this never returns.
    Bytes Received() {
        Join();
        return m_bytes;
    }

private:
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    // Filled by the thread alone and read only after the join, so it needs no lock.
    Bytes m_bytes;
};

// Writes the settings that CreatePrinterFromRegistry reads, so it has to run before the printer is
// made, and inside a ScopedProfile.
void UseEpson(const char* port, int dpi) {
    WriteProfileString("DigitalPrinter", "PrinterName", "Epson_Stylus_Photo_750");
    WriteProfileString("Epson_Stylus_Photo_750", "PrinterPortName", port);
    WriteProfileInt("Epson_Stylus_Photo_750", "HorResolution", dpi);
}

// What a job of the ESC/P2 model sends before its first row stops it.
Bytes RunEpsonJob() {
    auto printer = CreatePrinterFromRegistry();
    EXPECT_NE(printer, nullptr);
    printer->Reopen();
    printer->BeginJob(100, 200, 0, 0);
    const std::vector<std::uint16_t> row(200, 1);
    // The refusal is thrown to the caller and not recorded as a port error, which is why
    // TakeRecordedError is empty below. What was sent before it still has to reach the port.
    EXPECT_THROW(printer->WriteLine({200, 0, 0, -1}, row.data()), PrinterTextError);
    printer->Close();
    EXPECT_EQ(printer->TakeRecordedError(), std::nullopt);
    PrinterJobRecord r = printer->JobRecord();
    // The expected bytes are built from the job record the printer itself kept, followed by ESC @,
    // the ESC/P2 reset. The callers compare them with what came out of the port.
    const auto block = CEpsonPrinter::SetupBlock(r);
    Bytes expected(block.begin(), block.end());
    expected.push_back(0x1B);
    expected.push_back(0x40);
    return expected;
}

TEST(NetworkPort, TheListenerReceivesTheSetupBlockAndTheReset) {
    for (int dpi : {720, 360}) {
        ScopedProfile profile;
        Listener listener;
        UseEpson("NIC", dpi);
        WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
        WriteProfileInt("DigitalPrinter", "PrinterPortNumber", listener.Port());
        // The printer is closed when this returns, which ends the connection and lets Received
        // finish.
        const Bytes expected = RunEpsonJob();
        const Bytes got = listener.Received();
        // 56 bytes of setup block and 2 of reset. Fatal on a mismatch, because the checks below
        // index up to byte 57.
        ASSERT_EQ(got.size(), 58u);
        EXPECT_EQ(got, expected);
        // Byte 13 follows the resolution: 2 at 720 dpi, 4 at 360.
        EXPECT_EQ(got[13], 1440 / dpi);
        EXPECT_EQ(got[56], 0x1B);
        EXPECT_EQ(got[57], 0x40);
    }
}

// A model that puts rows on its port as they come.
class RawPortPrinter : public CPortPrinter {
public:
    // Stops the writer while the object is still whole; once this body ends, virtual calls no
    // longer reach the overrides below.
    ~RawPortPrinter() override { StopWriter(); }
    void BeginJob(int rows, int width, int top, int left) override {
        PrinterJobRecord r;
        MakeJobRecord(r, rows, width, top, left);
        PrepareJob(r);
    }
    // One byte per dot, so the dot count is also the byte count: a row of 64 dots puts 64 bytes on
    // the port.
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override {
        WriteData(data, line.dots);
    }
};

// Writing to a connection whose peer has closed can raise SIGPIPE, which would end the test
// program. The failure has to show up as an inactive printer and a recorded error instead.
TEST(NetworkPort, APeerThatGoesAwayEndsTheJobNotTheProgram) {
    ScopedProfile profile;
    Listener listener(1);
    WriteProfileString("DigitalPrinter", "PrinterName", "Raw");
    WriteProfileString("Raw", "PrinterPortName", "NIC");
    WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
    WriteProfileInt("DigitalPrinter", "PrinterPortNumber", listener.Port());
    RawPortPrinter printer;
    printer.Open({"Raw", "NIC", 1, 4096, 100000}, 4096, 0);
    printer.BeginJob(100000, 4096, 0, 0);
    const std::vector<std::uint16_t> row(4096, 1);
    int rows = 0;
    // The first writes after the peer closes may still succeed, so rows are sent until the printer
    // turns inactive. The row limit ends the loop if it never does.
    while (printer.IsActive() && rows < 100000) {
        printer.WriteLine({4096, rows++, 0, -1}, row.data());
    }
    printer.EndJob();
    printer.Close();
    EXPECT_EQ(printer.IsActive(), 0);
    const auto error = printer.TakeRecordedError();
    ASSERT_TRUE(error.has_value());
    // rfind from position 0 tests the start of the text only, since the error number after it can
    // differ.
    EXPECT_EQ(error->rfind("send connect SocketError = ", 0), 0u) << *error;
}

TEST(NetworkPort, NoListenerFailsTheOpen) {
    ScopedProfile profile;
    // Binding gives a free port number; closing the socket again leaves a port that refuses
    // connections.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);  // nothing listens there now
    UseEpson("NIC", 720);
    WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
    WriteProfileInt("DigitalPrinter", "PrinterPortNumber", port);
    auto printer = CreatePrinterFromRegistry();
    try {
        printer->Reopen();
        FAIL() << "opened";
    } catch (const PrinterTextError& e) {
        EXPECT_STREQ(e.what(), "Connect Failed");
    }
    // A failed open leaves the printer inactive, and Close must still be possible on it.
    EXPECT_EQ(printer->IsActive(), 0);
    printer->Close();
}

TEST(NetworkPort, APortNumberOutsideTheRangeFailsTheOpen) {
    // A listener that would take the connection if the number wrapped round.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The system completes connections to a listening socket without an accept, so a wrapped port
    // number would make the open succeed and be noticed.
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    // Cut to 16 bits, the first two settings give the listener's own port: with port 40000, both
    // 105536 and -25536 become 40000. Zero is refused as well.
    for (int setting : {port + 65536, port - 65536, 0}) {
        ScopedProfile profile;
        UseEpson("NIC", 720);
        WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
        WriteProfileInt("DigitalPrinter", "PrinterPortNumber", setting);
        auto printer = CreatePrinterFromRegistry();
        try {
            printer->Reopen();
            // Not fatal, so the other settings are still tried and the socket is closed at the
            // end.
            ADD_FAILURE() << "opened with port " << setting;
        } catch (const PrinterTextError& e) {
            EXPECT_STREQ(e.what(), "Connect Failed") << setting;
        }
        EXPECT_EQ(printer->IsActive(), 0);
        printer->Close();
    }
    ::close(fd);
}

TEST(FilePort, TheSameBytesLandInThePrintFile) {
    ScopedProfile profile;
    orv::test::TempDir dir;
    orv::ScriptedPrompts prompts;
    // Declared after prompts and so destroyed before it, which keeps the pointer valid for as long
    // as the scope holds it.
    orv::ScopedPrinterPrompts scope(&prompts);
    // Queued before the job, because opening the port asks for the file name.
    prompts.QueueAnswer((dir / "job.prn").string());
    UseEpson("PRN", 720);
    const Bytes expected = RunEpsonJob();
    const std::string file = orv::ReadWholeFile(dir / "job.prn");
    EXPECT_EQ(Bytes(file.begin(), file.end()), expected);
    EXPECT_EQ(prompts.LastRequest().defaultExtension, "prn");
    // The dialog starts with the printer's name and the prn extension.
    EXPECT_EQ(prompts.LastRequest().initialPath, "Epson_Stylus_Photo_750.prn");
    EXPECT_EQ(prompts.LastRequest().filter, "Prn Files (*.prn)|*.prn||");
}

// A print file that cannot take its name as the job ends (a folder of that
// name stands there) fails the job, naming the file and why; the folder
// stays as it was.
TEST(FilePort, APrintFileThatCannotTakeItsNameFailsTheJobNamingIt) {
    ScopedProfile profile;
    orv::test::TempDir dir;
    orv::ScriptedPrompts prompts;
    orv::ScopedPrinterPrompts scope(&prompts);
    const auto path = dir / "job.prn";
    prompts.QueueAnswer(path.string());
    WriteProfileString("DigitalPrinter", "PrinterName", "Raw");
    WriteProfileString("Raw", "PrinterPortName", "PRN");
    RawPortPrinter printer;
    printer.Open({"Raw", "PRN", 1, 64, 100}, 64, 0);
    printer.BeginJob(4, 64, 0, 0);
    // Made only after the port is open, so the open succeeds and the clash comes when the file
    // takes its name at the end. The inner folder shows that nothing was replaced or emptied.
    std::filesystem::create_directories(path / "kept");
    const std::vector<std::uint16_t> row(64, 1);
    for (int r = 0; r < 4; ++r) {
        printer.WriteLine({64, r, 0, -1}, row.data());
    }
    printer.EndJob();
    printer.Close();
    EXPECT_EQ(printer.IsActive(), 0);
    // The failure is recorded on the printer rather than thrown, so EndJob and Close run through.
    const auto error = printer.TakeRecordedError();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(path.string()), std::string::npos) << *error;
    EXPECT_TRUE(std::filesystem::exists(path / "kept"));
}

TEST(FilePort, CancelInTheFileDialogIsAUserBreak) {
    ScopedProfile profile;
    orv::ScriptedPrompts prompts;  // answers Cancel
    orv::ScopedPrinterPrompts scope(&prompts);
    UseEpson("PRN", 720);
    auto printer = CreatePrinterFromRegistry();
    try {
        printer->Reopen();
        FAIL() << "opened";
    } catch (const ErrorId& e) {
        // Cancel arrives as an ErrorId, unlike a failed connect, which throws a PrinterTextError,
        // so callers can tell the two apart.
        EXPECT_EQ(e.id(), kErrUserBreak);
    }
    // One question only: a cancelled dialog is not shown again.
    EXPECT_EQ(prompts.Asked(), 1);
    EXPECT_EQ(printer->IsActive(), 0);
    printer->Close();
}

TEST(DevicePort, WritesGoToTheMappedDevice) {
    ScopedProfile profile;
    orv::test::TempDir dir;
    const auto fifo = dir / "lp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened first, since a FIFO opened for writing waits or fails while it has no
    // reader. O_NONBLOCK lets this open return before there is a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    WriteProfileString("PortDevices", "LPT2", fifo.string());
    // A name listed under PortDevices gives its mapped path. Com1 has no entry and gets the serial
    // device, counted from 0 there, and prn has no device at all.
    EXPECT_EQ(CPortPrinter::DevicePath("LPT2"), fifo.string());
    EXPECT_EQ(CPortPrinter::DevicePath("Com1"), "/dev/ttyS0");
    EXPECT_EQ(CPortPrinter::DevicePath("prn"), std::nullopt);

    RawPortPrinter printer;
    printer.Open({"Raw", "LPT2", 1, 64, 10}, 64, 0);
    printer.BeginJob(10, 64, 0, 0);
    const std::vector<std::uint16_t> row(64, 7);
    for (int r = 0; r < 10; ++r) {
        printer.WriteLine({64, r, 0, -1}, row.data());
    }
    printer.EndJob();
    printer.Close();
    EXPECT_EQ(printer.BytesWritten(), 640u);
    std::uint8_t buf[1024];
    // Close has come first, so all 10 rows of 64 bytes are in the pipe and a single read takes
    // them.
    const ssize_t n = ::read(reader, buf, sizeof buf);
    EXPECT_EQ(n, 640);
    EXPECT_EQ(buf[639], 7);
    ::close(reader);
}

TEST(DevicePort, ADeviceThatTakesNothingFailsThePort) {
    ScopedProfile profile;
    orv::test::TempDir dir;
    const auto fifo = dir / "stuck";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open but not read before the port has failed, so the pipe fills up and further writes
    // make no progress.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    WriteProfileString("PortDevices", "Card", fifo.string());
    RawPortPrinter printer;
    // Set before the port opens, and kept short so that the stuck device is given up quickly.
    printer.SetPortTimeouts({std::chrono::milliseconds(0), std::chrono::milliseconds(1), 3, 1});
    printer.Open({"Raw", "Card", 1, 4096, 10}, 4096, 0);
    printer.BeginJob(1000, 4096, 0, 0);
    const std::vector<std::uint16_t> row(4096, 1);
    int rows = 0;
    while (printer.IsActive() && rows < 1000) {  // the pipe holds far less than this
        printer.WriteLine({4096, rows++, 0, -1}, row.data());
    }
    printer.Close();
    EXPECT_EQ(printer.IsActive(), 0);
    // A write that gets stuck during the job is recorded for later, while an open that fails, as
    // below, throws at once.
    EXPECT_EQ(printer.TakeRecordedError(), "failed write printerport");
    ::close(reader);

    RawPortPrinter unknown;
    try {
        // In small letters prn is not taken as the print-file port PRN: it is looked up as a
        // device, has no path, and the open fails.
        unknown.Open({"Raw", "prn", 1, 64, 10}, 64, 0);
        FAIL() << "opened";
    } catch (const PrinterTextError& e) {
        EXPECT_STREQ(e.what(), "failed create pinterport");
    }
    unknown.Close();
}

}  // namespace
