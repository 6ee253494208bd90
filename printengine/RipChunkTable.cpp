/*
 * Collects chunk sizes as little-endian 32-bit values in a bounded memory buffer. When the next
 * entry would not fit, the whole buffer goes to the end of a scratch file and filling starts
 * again. The bytes on disk are thus older than those in memory, and WriteTo keeps chunk order by
 * handing out the file first and the buffer last.
 */
#include "printengine/RipChunkTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ByteOrder.h"
#include "platform/Errors.h"

// The limit is at least 4, so an emptied buffer has room for one entry.
CRipChunkTable::CRipChunkTable(std::filesystem::path scratchFolder, std::size_t memoryLimit)
    : m_folder(std::move(scratchFolder)), m_limit(std::max<std::size_t>(memoryLimit, 4)) {
    // Room for the whole of it at once: growing would hold the old and the
    // new buffer together; the pages are only touched as sizes arrive.
    m_buffer.reserve(m_limit);
}

CRipChunkTable::~CRipChunkTable() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void CRipChunkTable::Append(std::uint32_t size) {
    // With a limit of 10, the third entry finds 8 + 4 > 10 and spills the first 8 bytes.
    if (m_buffer.size() + 4 > m_limit) {
        Spill();
    }
    const std::size_t at = m_buffer.size();
    m_buffer.resize(at + 4);
    orv::StoreU32(m_buffer, at, size, orv::Endian::Little);
    ++m_count;
}

void CRipChunkTable::Spill() {
    if (m_fd < 0) {
        // Unnamed where the system allows it; otherwise named and unlinked at once.
        m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            // The unlinked file lives on through its descriptor, and its space is released when
            // the destructor closes that.
            std::string name = (m_folder / "orvane-rip-table-XXXXXX").string();
            m_fd = ::mkstemp(name.data());
            if (m_fd < 0) {
                throw CFileException::FromErrno(errno, m_folder.string());
            }
            ::unlink(name.c_str());
        }
    }
    const std::uint8_t* p = m_buffer.data();
    std::size_t left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, p, left, static_cast<off_t>(m_spilledBytes));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            throw CFileException::FromErrno(n < 0 ? errno : ENOSPC, m_folder.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        m_spilledBytes += static_cast<std::uint64_t>(n);
    }
    // Clearing keeps the reserved capacity, so refilling does not allocate.
    m_buffer.clear();
}

void CRipChunkTable::WriteTo(
    const std::function<void(const std::uint8_t*, std::size_t)>& write) const {
    if (m_fd >= 0) {
        std::vector<std::uint8_t> piece(std::min<std::uint64_t>(m_spilledBytes, 1 << 20));
        std::uint64_t offset = 0;
        while (offset < m_spilledBytes) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<std::uint64_t>(piece.size(), m_spilledBytes - offset));
            const ssize_t n = ::pread(m_fd, piece.data(), want, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw CFileException::FromErrno(n < 0 ? errno : EIO, m_folder.string());
            }
            write(piece.data(), static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
        }
    }
    if (!m_buffer.empty()) {
        write(m_buffer.data(), m_buffer.size());
    }
}
