#pragma once
// The small TCP client behind the network printer port. Failures on the send
// path are returned and kept as text (the caller decides how to report them),
// so it is safe on the printer's writer thread; sends never raise SIGPIPE.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

struct sockaddr_in;

class CSocketEx {
public:
    using WaitFunction = std::function<void(std::chrono::milliseconds)>;

    CSocketEx();
    virtual ~CSocketEx();
    CSocketEx(const CSocketEx&) = delete;
    CSocketEx& operator=(const CSocketEx&) = delete;

    // type 1: stream. Raises "Create SocketError = %d" on failure.
    void Create(int type);
    // 1 connected, 0 not (also for a port outside 1..65535); a host that does
    // not resolve raises "Connect_gethostbyname()".
    int Connect(const std::string& host, int port);
    virtual void Close();
    // All bytes or -1 (the socket is then closed). moreFollows: the caller
    // sends more at once, so the bytes may wait in the socket to go out with
    // them; the stream is the same either way.
    int SendAll(const void* data, int length, int timeoutSeconds, bool moreFollows = false);
    // Bytes sent (0 after a 50 ms pause when the peer took nothing) or -1 (closed).
    virtual int Send(const void* data, int length, int timeoutSeconds);

    // The listening and datagram side. Failures raise PrinterTextError with
    // the texts named below; nothing in the print path uses them.
    // 1 with the connection in client.m_hSocket, 0 when interrupted; "Accept =%d".
    virtual int Accept(CSocketEx& client, sockaddr_in* address);
    // To the host's address (dotted or resolved; "Bind_gethostbyname()") or,
    // with no host, to any address; "Bind".
    void Bind(int port, const char* host = nullptr);
    void Bind(const sockaddr_in& address);
    // Backlog 5; "Listen".
    void Listen();
    // Waits up to timeoutSeconds (-1: no limit) for data: "Receive timeout",
    // "Receive"; 0 when the peer closed.
    virtual int Receive(void* buffer, int size, int timeoutSeconds);
    // Reads what is there: 0 when nothing is readable; "ReceiveTest_NULL_"
    // without a socket, "ReceiveTest_s_" / "ReceiveTest" for a failed or idle
    // wait, "ReceiveTest_r_" / "ReceiveTest_0_" for an error or a closed peer.
    int ReceiveTest(void* buffer, int size);
    // Datagrams: "Receive timeout", "ReceiveFrom"; the sender into address.
    int ReceiveFrom(void* buffer, int size, sockaddr_in* address, int timeoutSeconds);
    // "Send timeout" when not writable in time, "SendTo" on failure.
    int SendTo(const void* data, int length, const sockaddr_in& address, int timeoutSeconds);
    // Two members kept for their place in the interface: they do nothing.
    int ReservedA(int, int, int, int, int) { return 0; }
    int ReservedB(int, int, int, int, int) { return 0; }

    bool IsOpen() const { return m_hSocket > 0; }
    const std::string& HostName() const { return m_host; }
    int PortNumber() const { return m_port; }
    // The text of the last send failure.
    const std::string& LastErrorText() const { return m_lastError; }
    void SetWaitFunction(WaitFunction wait) { m_wait = std::move(wait); }
    void SetConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }

    int m_hSocket = 0;

private:
    std::string m_host;
    int m_port = 0;
    std::string m_lastError;
    bool m_moreFollows = false;
    WaitFunction m_wait;
    std::chrono::milliseconds m_connectTimeout{20000};
};
