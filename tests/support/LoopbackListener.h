#pragma once
// A TCP peer on 127.0.0.1 standing in for a network printer: it accepts one
// connection on a port the system picks and keeps (or only counts) every
// byte it receives until the sender closes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orv::test {

class LoopbackListener {
public:
    explicit LoopbackListener(bool keepBytes = true) : m_keep(keepBytes) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            throw std::runtime_error("no listening socket on 127.0.0.1");
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            std::vector<std::uint8_t> buffer(1 << 16);
            for (ssize_t n; (n = ::recv(c, buffer.data(), buffer.size(), 0)) > 0;) {
                m_count += static_cast<std::uint64_t>(n);
                if (m_keep) {
                    m_bytes.insert(m_bytes.end(), buffer.begin(), buffer.begin() + n);
                }
            }
            ::close(c);
        });
    }
    ~LoopbackListener() {
        // A sender that never connected leaves accept waiting: shutting the
        // socket down ends it.
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return m_port; }
    // Waits until the sender closes the connection.
    const std::vector<std::uint8_t>& Received() {
        Join();
        return m_bytes;
    }
    std::uint64_t ReceivedCount() {
        Join();
        return m_count;
    }

private:
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    bool m_keep;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_count = 0;
};

}  // namespace orv::test
