/*
 * Wraps one IPv4 socket descriptor, with 0 in m_hSocket standing for no socket. Create comes
 * first; a client then calls Connect and SendAll, which repeats Send until the whole block is out.
 * A server goes through Bind, Listen and Accept, and datagrams use SendTo and ReceiveFrom. A
 * failed Send closes the socket, keeps a text in m_lastError and returns -1, while socket
 * creation, host lookup and the listening, receiving and datagram calls throw PrinterTextError. A
 * poll interrupted by a signal starts again with its full time-out.
 */
#include "printers/SocketEx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "platform/CLocale.h"
#include "printers/PrinterBase.h"

// The pause in Send goes through m_wait, so SetWaitFunction can put something else in place of the
// real sleep.
CSocketEx::CSocketEx() {
    m_wait = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

CSocketEx::~CSocketEx() {
    // Not virtual dispatch: the derived part is gone here.
    CSocketEx::Close();
}

// A socket already held is closed first, so a repeated call leaks nothing. Any type other than 1
// gives a datagram socket.
void CSocketEx::Create(int type) {
    Close();
    const int kind = type == 1 ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int err = errno;
        throw PrinterTextError(orv::Error::kPlainText,
                               {orv::FormatC("Create SocketError = %d", err)}, orv::OsCause(err));
    }
    // Never descriptor 0, which would read as "no socket".
    if (fd == 0) {
        // F_DUPFD_CLOEXEC picks the lowest free descriptor from 1 up and sets close-on-exec on the
        // copy, which a plain dup would not.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0) {
            const int err = errno;
            throw PrinterTextError(orv::Error::kPlainText,
                                   {orv::FormatC("Create SocketError = %d", err)},
                                   orv::OsCause(err));
        }
        m_hSocket = moved;
    } else {
        m_hSocket = fd;
    }
}

// Needs a socket from Create. Host and port are stored before any check, so HostName and
// PortNumber name the last target even when the attempt fails. A result of 0 leaves the socket
// open; closing it is up to the caller.
int CSocketEx::Connect(const std::string& host, int port) {
    m_host = host;
    m_port = port;
    // The resolver would quietly take a number outside the port range modulo
    // 65536 and connect somewhere else.
    if (port < 1 || port > 65535) {
        return 0;
    }
    addrinfo hints{};
    // Create opens an AF_INET socket, so addresses of another family would be of no use here.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        throw PrinterTextError("Connect_gethostbyname()");
    }
    int connected = 0;
    // In non-blocking mode connect returns at once with EINPROGRESS, and the poll below can limit
    // the wait to m_connectTimeout. The mode stays set after the call.
    const int flags = ::fcntl(m_hSocket, F_GETFL);
    ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK);
    for (addrinfo* a = found; a != nullptr && !connected; a = a->ai_next) {
        if (::connect(m_hSocket, a->ai_addr, a->ai_addrlen) == 0) {
            connected = 1;
            break;
        }
        if (errno != EINPROGRESS) {
            continue;
        }
        pollfd p{m_hSocket, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, static_cast<int>(m_connectTimeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // poll also reports a refused connection as ready, so SO_ERROR has to tell success
            // from failure.
            if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                connected = 1;
            }
        }
        break;  // a socket that tried to connect cannot try another address
    }
    ::freeaddrinfo(found);
    return connected;
}

// Setting the member to 0 makes a second Close harmless: SendAll closes again after a failed Send,
// and the old number may by then belong to another file.
void CSocketEx::Close() {
    if (m_hSocket != 0) {
        ::close(m_hSocket);
        m_hSocket = 0;
    }
}

int CSocketEx::Send(const void* data, int length, int timeoutSeconds) {
    // The text is built before Close, which would otherwise have reset the descriptor it reports.
    auto fail = [this](int err) {
        m_lastError = orv::FormatC("send connect SocketError = %d, m_hSocket = %d", err, m_hSocket);
        Close();
        return -1;
    };
    if (m_hSocket == 0) {
        return fail(EBADF);
    }
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, and MSG_DONTWAIT leaves the waiting
    // to the poll below.
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (m_moreFollows ? MSG_MORE : 0);
    const auto wouldBlock = [] {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    };
    // A socket with room takes the bytes at once; only a full one is waited
    // for, as long as the time-out allows (one system call per send, not two).
    ssize_t sent = ::send(m_hSocket, data, static_cast<std::size_t>(length), flags);
    if (sent < 0 && wouldBlock()) {
        pollfd p{m_hSocket, POLLOUT, 0};
        // 5 becomes 5000 ms and a negative value waits without limit; 0 fails with ETIMEDOUT at
        // once if the socket is still full.
        const int timeout = timeoutSeconds < 0 ? -1 : timeoutSeconds * 1000;
        int ready = 0;
        do {
            ready = ::poll(&p, 1, timeout);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) {
            return fail(errno);
        }
        if (ready == 0) {
            return fail(ETIMEDOUT);
        }
        sent = ::send(m_hSocket, data, static_cast<std::size_t>(length), flags);
    }
    // The second send can still find no room; that is no failure and ends in the pause and a
    // result of 0.
    if (sent < 0 && !wouldBlock()) {
        return fail(errno);
    }
    if (sent <= 0) {
        m_wait(std::chrono::milliseconds(50));
        return 0;
    }
    return static_cast<int>(sent);
}

int CSocketEx::SendAll(const void* data, int length, int timeoutSeconds, bool moreFollows) {
    const auto* bytes = static_cast<const char*>(data);
    int done = 0;
    m_moreFollows = moreFollows;
    // A partial send moves the start forward: if 4000 of 10000 bytes are taken, the next call
    // offers the 6000 from offset 4000. A result of 0 offers the same bytes again.
    while (done < length) {
        const int n = Send(bytes + done, length - done, timeoutSeconds);
        if (n < 0) {
            // Cleared on both ways out, so that a later direct Send does not carry MSG_MORE.
            m_moreFollows = false;
            Close();
            return -1;
        }
        done += n;
    }
    m_moreFollows = false;
    return done;
}

namespace {

[[noreturn]] void Raise(const std::string& text) {
    throw PrinterTextError(text);
}

// Waits for the events up to timeoutSeconds (-1: no limit): the poll result.
int WaitFor(int fd, short events, int timeoutSeconds, short* revents = nullptr) {
    // A positive result can also mean an error or hang-up, which poll reports unasked; revents
    // tells them apart.
    pollfd p{fd, events, 0};
    const int timeout = timeoutSeconds < 0 ? -1 : timeoutSeconds * 1000;
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    if (revents != nullptr) {
        *revents = p.revents;
    }
    return ready;
}

}  // namespace

int CSocketEx::Accept(CSocketEx& client, sockaddr_in* address) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EINTR) {
            return 0;
        }
        Raise(orv::FormatC("Accept =%d", errno));
    }
    // The client's old socket is dropped only once a connection is there, so an interrupted or
    // failed accept leaves it untouched.
    client.Close();
    client.m_hSocket = fd;
    if (address != nullptr) {
        *address = peer;
    }
    return 1;
}

void CSocketEx::Bind(int port, const char* host) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // The cast above keeps only 16 bits, so 65537 would bind port 1 without this check. Port 0
    // passes and lets the system choose one.
    if (port < 0 || port > 65535) {
        Raise("Bind");
    }
    if (host != nullptr) {
        // A dotted address needs no lookup; for other names the first IPv4 address found is used.
        if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* found = nullptr;
            if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
                Raise("Bind_gethostbyname()");
            }
            address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
            ::freeaddrinfo(found);
        }
    }
    Bind(address);
}

void CSocketEx::Bind(const sockaddr_in& address) {
    if (::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Raise("Bind");
    }
}

void CSocketEx::Listen() {
    if (::listen(m_hSocket, 5) != 0) {
        Raise("Listen");
    }
}

int CSocketEx::Receive(void* buffer, int size, int timeoutSeconds) {
    const int ready = WaitFor(m_hSocket, POLLIN, timeoutSeconds);
    if (ready == 0) {
        Raise("Receive timeout");
    }
    if (ready < 0) {
        Raise("Receive");
    }
    // A negative size would turn into a huge unsigned length, so it is raised to 0.
    const ssize_t n = ::recv(m_hSocket, buffer, static_cast<std::size_t>(std::max(size, 0)), 0);
    if (n < 0) {
        Raise("Receive");
    }
    return static_cast<int>(n);
}

int CSocketEx::ReceiveTest(void* buffer, int size) {
    if (m_hSocket == 0) {
        Raise("ReceiveTest_NULL_");
    }
    short revents = 0;
    // Asking for POLLOUT as well ends the wait at once on a connected socket with room to send,
    // even when no data has arrived.
    const int ready = WaitFor(m_hSocket, POLLIN | POLLOUT, -1, &revents);
    if (ready < 0) {
        Raise("ReceiveTest_s_");
    }
    if (ready == 0) {
        Raise("ReceiveTest");
    }
    // Hang-ups and errors go on to recv, which brings them out as exceptions; a socket that is
    // merely writable gives 0.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return 0;
    }
    const ssize_t n =
        ::recv(m_hSocket, buffer, static_cast<std::size_t>(std::max(size, 0)), MSG_DONTWAIT);
    if (n < 0) {
        Raise("ReceiveTest_r_");
    }
    if (n == 0) {
        Raise("ReceiveTest_0_");
    }
    return static_cast<int>(n);
}

int CSocketEx::ReceiveFrom(void* buffer, int size, sockaddr_in* address, int timeoutSeconds) {
    const int ready = WaitFor(m_hSocket, POLLIN, timeoutSeconds);
    if (ready == 0) {
        Raise("Receive timeout");
    }
    if (ready < 0) {
        Raise("ReceiveFrom");
    }
    // The sender is received into a local, so address may be null and stays unchanged when the
    // call fails.
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_hSocket, buffer, static_cast<std::size_t>(std::max(size, 0)), 0,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
        Raise("ReceiveFrom");
    }
    if (address != nullptr) {
        *address = from;
    }
    return static_cast<int>(n);
}

int CSocketEx::SendTo(const void* data, int length, const sockaddr_in& address,
                      int timeoutSeconds) {
    // The time-out covers only the wait for room, not the sendto that follows.
    const int ready = WaitFor(m_hSocket, POLLOUT, timeoutSeconds);
    if (ready == 0) {
        Raise("Send timeout");
    }
    if (ready < 0) {
        Raise("SendTo");
    }
    const ssize_t n =
        ::sendto(m_hSocket, data, static_cast<std::size_t>(std::max(length, 0)), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (n < 0) {
        Raise("SendTo");
    }
    return static_cast<int>(n);
}
