#pragma once
// Owns a POSIX descriptor and closes it when it goes out of scope. Closing a
// descriptor of a file drops every record lock the process holds on that
// file: own only descriptors whose close the database cannot feel (sockets,
// path-only descriptors, files judged not to be the database's).

#include <unistd.h>

#include <utility>

namespace orv {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    // Hands the descriptor to a new owner.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

}  // namespace orv
