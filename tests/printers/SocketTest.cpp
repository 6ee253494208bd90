// The socket wrapper's listening and datagram side against peers on
// 127.0.0.1, SendAll's retries on short and empty sends, and a device write
// the device takes in parts.
#include "printers/SocketEx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <thread>

#include "PrinterTestSupport.h"
#include "printers/PortPrinter.h"
#include "support/TempDir.h"

namespace {

using orv::test::Bytes;
using orv::test::ScopedProfile;

// Reads back the port the system picked for a bind to port 0, so that no test needs a fixed port
// to be free. The field is in network byte order, hence ntohs.
int LocalPort(const CSocketEx& s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(s.m_hSocket, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Address and port are stored in network byte order. Port 0 asks bind for a free port.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Waits, without a time limit, until the socket has something to read.
void AwaitReadable(const CSocketEx& s) {
    // ReceiveTest returns 0 when nothing has arrived yet, so the tests wait here first; otherwise
    // its result would depend on how fast loopback delivers.
    pollfd p{s.m_hSocket, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, -1), 1);
}

// Only PrinterTextError is caught; another exception type passes through and fails the test. The
// closing text turns a missing exception into a readable mismatch.
std::string RaisedText(const std::function<void()>& f) {
    try {
        f();
    } catch (const PrinterTextError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TEST(SocketEx, ListenAcceptAndReceiveOnLoopback) {
    CSocketEx server;
    server.Create(1);
    server.Bind(0, "127.0.0.1");
    server.Listen();
    const int port = LocalPort(server);

    CSocketEx client;
    client.Create(1);
    // The system completes the connection in the listening socket's queue, so Connect can return
    // before Accept is called and one thread can play both sides.
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    CSocketEx connection;
    sockaddr_in peer{};
    ASSERT_EQ(server.Accept(connection, &peer), 1);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(peer.sin_port), LocalPort(client));

    char buffer[16] = {};
    // Nothing has arrived: the wait runs out at once.
    EXPECT_EQ(RaisedText([&] { connection.Receive(buffer, 16, 0); }), "Receive timeout");
    // Writable but nothing to read.
    EXPECT_EQ(connection.ReceiveTest(buffer, 16), 0);

    ASSERT_EQ(client.SendAll("hello", 5, 5), 5);
    EXPECT_EQ(connection.Receive(buffer, 16, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    ASSERT_EQ(client.SendAll("abc", 3, 5), 3);
    AwaitReadable(connection);
    EXPECT_EQ(connection.ReceiveTest(buffer, 16), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    client.Close();
    // The peer's close also makes the socket readable. The end of the stream stays there for both
    // calls below: ReceiveTest raises on it, while Receive returns 0.
    AwaitReadable(connection);
    EXPECT_EQ(RaisedText([&] { connection.ReceiveTest(buffer, 16); }), "ReceiveTest_0_");
    EXPECT_EQ(connection.Receive(buffer, 16, 5), 0);  // the peer closed

    connection.Close();
    EXPECT_EQ(RaisedText([&] { connection.ReceiveTest(buffer, 16); }), "ReceiveTest_NULL_");
}

TEST(SocketEx, BindListenAndAcceptFailures) {
    CSocketEx server;
    server.Create(1);
    server.Bind(Loopback(0));
    server.Listen();
    CSocketEx second;
    second.Create(1);
    // The server is already listening on that port, so a second bind to it has to fail.
    EXPECT_EQ(RaisedText([&] { second.Bind(LocalPort(server), "127.0.0.1"); }), "Bind");
    EXPECT_EQ(RaisedText([&] { second.Bind(0, "no-such-host.invalid"); }), "Bind_gethostbyname()");
    CSocketEx unbound;
    unbound.Create(1);
    CSocketEx client;
    // Accepting on a socket that is not listening gives EINVAL, which is 22 on Linux, and the
    // raised text carries that number.
    EXPECT_EQ(RaisedText([&] { unbound.Accept(client, nullptr); }), "Accept =22");
    CSocketEx datagram;
    datagram.Create(2);
    EXPECT_EQ(RaisedText([&] { datagram.Listen(); }), "Listen");
    EXPECT_EQ(server.ReservedA(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(server.ReservedB(1, 2, 3, 4, 5), 0);
}

TEST(SocketEx, DatagramsBothWays) {
    CSocketEx a;
    CSocketEx b;
    a.Create(2);
    b.Create(2);
    a.Bind(0, "127.0.0.1");
    b.Bind(0);  // any address
    char buffer[32] = {};
    sockaddr_in from{};
    EXPECT_EQ(RaisedText([&] { b.ReceiveFrom(buffer, 32, &from, 0); }), "Receive timeout");
    EXPECT_EQ(a.SendTo("ping", 4, Loopback(LocalPort(b)), 5), 4);
    EXPECT_EQ(b.ReceiveFrom(buffer, 32, &from, 5), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(ntohs(from.sin_port), LocalPort(a));
    // The reply goes to the address the receive above filled in. The receive after it passes null,
    // for a caller that does not need the sender.
    EXPECT_EQ(b.SendTo("pong", 4, from, 5), 4);
    EXPECT_EQ(a.ReceiveFrom(buffer, 32, nullptr, 5), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
}

// Answers Send from a script: bytes taken (capped at what was offered), 0, -1.
class ScriptedSendSocket : public CSocketEx {
public:
    std::deque<int> answers;
    struct Call {
        std::string data;
        int timeout;
    };
    std::vector<Call> calls;

    int Send(const void* data, int length, int timeoutSeconds) override {
        // Recorded before the answer is worked out, so a call that is answered with -1 is counted
        // too.
        calls.push_back(
            {std::string(static_cast<const char*>(data), static_cast<std::size_t>(length)),
             timeoutSeconds});
        // Once the script has run out, the whole offer is taken. A scripted -1 passes through the
        // min below unchanged.
        const int answer = answers.empty() ? length : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return std::min(answer, length);
    }
    void Close() override { ++closes; }
    int closes = 0;
};

TEST(SocketEx, SendAllContinuesAfterShortAndEmptySends) {
    ScriptedSendSocket s;
    s.answers = {3, 0, 0, 2};
    // Taking 3 of 8 bytes leaves "defgh", the two zeros make SendAll offer the same rest again,
    // and 2 more leave "fgh". The script is then empty, so the fifth call takes the last 3: 3 + 2
    // + 3 = 8.
    EXPECT_EQ(s.SendAll("abcdefgh", 8, 20), 8);
    ASSERT_EQ(s.calls.size(), 5u);
    EXPECT_EQ(s.calls[0].data, "abcdefgh");
    EXPECT_EQ(s.calls[1].data, "defgh");
    EXPECT_EQ(s.calls[2].data, "defgh");
    EXPECT_EQ(s.calls[3].data, "defgh");
    EXPECT_EQ(s.calls[4].data, "fgh");
    EXPECT_EQ(s.calls[4].timeout, 20);
    EXPECT_EQ(s.closes, 0);

    ScriptedSendSocket failing;
    failing.answers = {4, -1};
    // The 4 bytes already taken are not reported: an error gives -1 and closes the socket once,
    // with no further Send.
    EXPECT_EQ(failing.SendAll("abcdefgh", 8, 20), -1);
    EXPECT_EQ(failing.calls.size(), 2u);
    EXPECT_EQ(failing.closes, 1);
}

class RawDevicePrinter : public CPortPrinter {
public:
    // Stops the writer while this class's overrides are still in place; after this destructor,
    // virtual calls would no longer reach them.
    ~RawDevicePrinter() override { StopWriter(); }
    void BeginJob(int, int, int, int) override {}
    void SendChannelLine(const LineDescriptor&, const BYTE*) override {}
};

TEST(DevicePort, AWriteTheDeviceTakesInPartsIsContinued) {
    ScopedProfile profile;
    orv::test::TempDir dir;
    const auto fifo = dir / "lp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first and without blocking, which a FIFO allows with no writer
    // present. Opening it for writing then finds a reader and need not wait.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // One page of pipe: a larger write is taken in parts.
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    WriteProfileString("PortDevices", "LPT3", fifo.string());

    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // i * 7 alone repeats every 256 bytes. Adding i / 256 sets the blocks apart, so byte 0 is
        // 0 and byte 256 is 1, and a lost or repeated block shows up.
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    RawDevicePrinter printer;
    printer.SetOutputMode(0, 0);  // no writer thread: the test writes itself
    printer.Open({"Raw", "LPT3", 1, 64, 10}, 64, 0);
    printer.SetOutputMode(0, 1);
    printer.OpenPort();

    Bytes received;
    // Has to run beside WriteRaw: 10000 bytes do not fit in a pipe of 4096, so the write cannot
    // finish until someone reads. The main thread looks at received only after the join.
    std::thread drain([&] {
        std::uint8_t buf[65536];
        while (received.size() < data.size()) {
            pollfd p{reader, POLLIN, 0};
            ::poll(&p, 1, -1);
            const ssize_t n = ::read(reader, buf, sizeof buf);
            if (n > 0) {
                received.insert(received.end(), buf, buf + n);
            }
        }
    });
    printer.WriteRaw(data.data(), static_cast<int>(data.size()));
    drain.join();
    EXPECT_EQ(printer.BytesWritten(), data.size());
    // A write taken in parts does not count as a port failure, so the printer stays active.
    EXPECT_EQ(printer.IsActive(), 1);
    EXPECT_EQ(received, data);
    printer.Close();
    ::close(reader);
}

}  // namespace
