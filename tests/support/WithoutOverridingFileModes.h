#pragma once
// The calling thread without root's power to read or write where a file's or
// folder's mode forbids it, while this lives: a print shop's operator has no
// such power, and the tests may run as root.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orv::test {

class WithoutOverridingFileModes {
public:
    WithoutOverridingFileModes() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutOverridingFileModes() {
        if (m_lowered) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
    }
    WithoutOverridingFileModes(const WithoutOverridingFileModes&) = delete;
    WithoutOverridingFileModes& operator=(const WithoutOverridingFileModes&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

}  // namespace orv::test
