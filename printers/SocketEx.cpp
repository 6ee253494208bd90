#include "printers/SocketEx.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/CLocale.h"
#include "printers/PrinterBase.h"

CSocketEx::CSocketEx() {
    m_wait = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

CSocketEx::~CSocketEx() {
    // Not virtual dispatch: the derived part is gone here.
    CSocketEx::Close();
}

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

int CSocketEx::Connect(const std::string& host, int port) {
    m_host = host;
    m_port = port;
    // The resolver would quietly take a number outside the port range modulo
    // 65536 and connect somewhere else.
    if (port < 1 || port > 65535) {
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        throw PrinterTextError("Connect_gethostbyname()");
    }
    int connected = 0;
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
            if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
                connected = 1;
            }
        }
        break;  // a socket that tried to connect cannot try another address
    }
    ::freeaddrinfo(found);
    return connected;
}

void CSocketEx::Close() {
    if (m_hSocket != 0) {
        ::close(m_hSocket);
        m_hSocket = 0;
    }
}

int CSocketEx::Send(const void* data, int length, int timeoutSeconds) {
    auto fail = [this](int err) {
        m_lastError = orv::FormatC("send connect SocketError = %d, m_hSocket = %d", err, m_hSocket);
        Close();
        return -1;
    };
    if (m_hSocket == 0) {
        return fail(EBADF);
    }
    pollfd p{m_hSocket, POLLOUT, 0};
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
    const ssize_t sent =
        ::send(m_hSocket, data, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return fail(errno);
    }
    if (sent <= 0) {
        m_wait(std::chrono::milliseconds(50));
        return 0;
    }
    return static_cast<int>(sent);
}

int CSocketEx::SendAll(const void* data, int length, int timeoutSeconds) {
    const auto* bytes = static_cast<const char*>(data);
    int done = 0;
    while (done < length) {
        const int n = Send(bytes + done, length - done, timeoutSeconds);
        if (n < 0) {
            Close();
            return -1;
        }
        done += n;
    }
    return done;
}
