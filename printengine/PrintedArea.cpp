/*
 * Keeps the printed-area counter on disk and reads the separate record list. Each counter
 * operation builds a LockedCounter, which opens and locks the file, and works through it until its
 * destructor unlocks and closes. Because the old total is read and the new one written under the
 * same exclusive lock, concurrent additions follow one another. The record list has another format
 * and is read without a lock.
 */
#include "printengine/PrintedArea.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "layout/LayoutReadView.h"
#include "platform/ByteOrder.h"
#include "platform/CLocale.h"
#include "platform/LockedFiles.h"
#include "platform/Paths.h"

namespace orv {

namespace {

// The counter file open and locked for the length of one update.
class LockedCounter {
public:
    // With create set, the file is made if absent and locked exclusively for writing; otherwise it
    // must exist and is opened read-only under a shared lock. The flock call waits while another
    // holder has a conflicting lock.
    LockedCounter(const std::filesystem::path& file, bool create) {
        m_fd = OpenNamedFile(file, create ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC),
                             0644, nullptr);
        if (m_fd >= 0 && ::flock(m_fd, create ? LOCK_EX : LOCK_SH) != 0) {
            ::close(m_fd);
            // A failed lock looks the same as a failed open, so callers need to test only ok()
            // before reading or writing.
            m_fd = -1;
        }
    }
    ~LockedCounter() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    LockedCounter(const LockedCounter&) = delete;
    LockedCounter& operator=(const LockedCounter&) = delete;

    bool ok() const { return m_fd >= 0; }
    // Missing bytes read as 0.
    void Read(std::int32_t& count, float& total) const {
        unsigned char bytes[8] = {};
        (void)::pread(m_fd, bytes, sizeof bytes, 0);
        const std::uint32_t c = LoadU32(bytes, 0, Endian::Little);
        const std::uint32_t t = LoadU32(bytes, 4, Endian::Little);
        // Copies the bit patterns, since the stored words are the int32 and the float themselves
        // and a numeric conversion would change the total.
        std::memcpy(&count, &c, 4);
        std::memcpy(&total, &t, 4);
    }
    void WriteWord(std::uint32_t word, off_t offset) const {
        unsigned char bytes[4];
        StoreU32(bytes, 0, word, Endian::Little);
        (void)::pwrite(m_fd, bytes, sizeof bytes, offset);
    }
    void WriteTotal(float total) const {
        std::uint32_t word = 0;
        std::memcpy(&word, &total, 4);
        WriteWord(word, 4);
    }

private:
    int m_fd = -1;
};

}  // namespace

std::filesystem::path PrintedAreaFile() {
    return ProgramFolder() / kPrintedAreaFileName;
}

std::filesystem::path PrintedAreaRecordFile() {
    return ProgramFolder() / "system" / kPrintedAreaFileName;
}

void AddPrintedArea(double area, const std::filesystem::path& file) {
    LockedCounter counter(file, true);
    if (!counter.ok()) {
        return;
    }
    std::int32_t count = 0;
    float total = 0;
    counter.Read(count, total);
    // The count is written only by WritePrintedCount; a file shorter than
    // four bytes gets its zero count here so the total lands at offset 4.
    counter.WriteWord(static_cast<std::uint32_t>(count), 0);
    // A file holding count 7 and total 1.5 keeps the 7 and ends at 2.0 when 0.5 is added.
    counter.WriteTotal(static_cast<float>(total + static_cast<float>(area)));
}

void AddLayoutArea(const CLayoutReadView& layout, const std::filesystem::path& file) {
    AddPrintedArea(layout.GetLayoutArea(), file);
}

void ResetPrintedArea(const std::filesystem::path& file) {
    LockedCounter counter(file, true);
    if (counter.ok()) {
        // Only the total is cleared and the count stays. In a new file the write at offset 4
        // leaves a gap before it, which reads back as a zero count.
        counter.WriteTotal(0.0f);
    }
}

double ReadPrintedArea(double* area, const std::filesystem::path& file) {
    double value = 0;
    LockedCounter counter(file, false);
    if (counter.ok()) {
        std::int32_t count = 0;
        float total = 0;
        counter.Read(count, total);
        value = total;
    }
    if (area) {
        *area = value;
    }
    return value;
}

void WritePrintedCount(std::int32_t count, const std::filesystem::path& file) {
    LockedCounter counter(file, true);
    if (counter.ok()) {
        // Leaves the total alone; a file created here is four bytes long, and Read gives its
        // missing total as 0.
        counter.WriteWord(static_cast<std::uint32_t>(count), 0);
    }
}

std::vector<std::string> PrintedAreaRecordLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    NamedFileStream in(file);
    if (!in) {
        return lines;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    std::size_t at = 0;
    // A record is one non-zero byte followed by a four-byte little-endian value. The bytes 00 05
    // 02 00 00 00 skip the first zero, take 5 as the leading byte and 2 as the value, and give "5
    // 2".
    while (at < bytes.size()) {
        const int b = bytes[at++];
        if (b == 0) {
            // A zero byte stands alone with no value after it, so the scan moves on by one byte,
            // not five.
            continue;
        }
        // The leading byte is already consumed, so at is at most the size and the subtraction
        // cannot wrap.
        if (bytes.size() - at < 4) {
            break;
        }
        const std::uint32_t v = LoadU32(bytes, at, Endian::Little);
        at += 4;
        std::int32_t value = 0;
        std::memcpy(&value, &v, 4);
        lines.push_back(FormatC("%d     %d", b, value));
    }
    return lines;
}

}  // namespace orv
