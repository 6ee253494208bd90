/*
 * Catches fatal signals, appends a report to a file and to standard error, then ends the process
 * after starting the program again with --crash-message. Installation prepares the path, message
 * and UTC offset in g_state, because the handler must not depend on locks or memory the crashed
 * code may have left in disorder. CrashHandler lets one thread through to WriteReport, which
 * prints time, signal, registers, code bytes and call stack, and then to CrashExit. An uncaught
 * C++ exception goes to TerminateHandler, which writes no report itself. Each thread needs its own
 * alternate stack from InstallCrashStack for a stack overflow to be reported.
 */
#include "platform/CrashReporter.h"

#define UNW_LOCAL_ONLY
#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

extern char** environ;

namespace orv {

namespace {

// ReporterState::previous uses the same order, so slot i belongs to kSignals[i].
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kStackSize = 64 * 1024;
constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kMessageMax = kPathMax + 1024;  // the message names the report
constexpr std::size_t kPieceMax = 1024;
constexpr int kMaxFrames = 128;
constexpr std::uint64_t kPage = 4096;

// Everything the handler reads was prepared here at installation.
struct ReporterState {
    char reportPath[kPathMax] = {};
    char message[kMessageMax] = {};
    long utcOffset = 0;  // seconds east of UTC when the reporter was armed
    bool installed = false;
    struct sigaction previous[kSignalCount] = {};
    std::terminate_handler previousTerminate = nullptr;
};
ReporterState g_state;
// Zero until a thread crashes; the first one stores its id, which is never reset because the
// process ends after it.
std::atomic<pid_t> g_crashingThread{0};
std::atomic<void (*)()> g_uiHandler{nullptr};
std::atomic<std::thread::id> g_uiThread;

// Cuts the text to room - 1 bytes and ends it with a zero: a 5000-byte path leaves 4095 bytes in
// reportPath. room must be at least 1, or room - 1 wraps around.
void CopyText(char* out, std::size_t room, std::string_view text) {
    const std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Goes on after short writes and interrupts and gives up quietly on other errors. A negative fd
// writes nothing, so a report file that could not be opened still leaves the copy on standard
// error.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0 && fd >= 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Formats pieces of at most 1024 bytes and writes each to the report file
// and to standard error.
class ReportWriter {
public:
    explicit ReportWriter(int fd) : m_fd(fd) {}
    ~ReportWriter() { Flush(); }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    ReportWriter& Text(const char* text) { return Text(text, std::strlen(text)); }
    ReportWriter& Text(const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (m_size == kPieceMax) {
                Flush();
            }
            m_piece[m_size++] = text[i];
        }
        return *this;
    }
    // Fills the buffer from the right with exactly this many digits, at most 16 for a 64-bit
    // value. Higher bits are dropped: Hex(0x1234, 2) gives "34".
    ReportWriter& Hex(std::uint64_t value, int digits) {
        char text[17];
        for (int i = digits - 1; i >= 0; --i) {
            text[i] = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        }
        return Text(text, static_cast<std::size_t>(digits));
    }
    // The shortest hexadecimal form.
    ReportWriter& HexShort(std::uint64_t value) {
        int digits = 1;
        // The bound of 16 is tested first because shifting a 64-bit value by 64 is undefined. For
        // 0x1A3 the loop stops at 3 digits, and 0 still prints one.
        while (digits < 16 && (value >> (4 * digits)) != 0) {
            ++digits;
        }
        return Hex(value, digits);
    }
    ReportWriter& Dec(std::uint64_t value, int minDigits = 1) {
        // Digits are made from last to first, filling from text[20] downwards; the largest 64-bit
        // value has 20 of them. With minDigits 2, a 7 becomes "07".
        char text[21];
        int n = 0;
        do {
            text[20 - n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 || n < minDigits);
        return Text(text + 21 - n, static_cast<std::size_t>(n));
    }
    void Flush() {
        WriteAll(m_fd, m_piece, m_size);
        WriteAll(STDERR_FILENO, m_piece, m_size);
        m_size = 0;
    }

private:
    int m_fd;
    char m_piece[kPieceMax];
    std::size_t m_size = 0;
};

// Reads memory that may not be mapped: false (nothing copied) when it is not.
bool ReadMemory(void* out, std::uint64_t address, std::size_t size) {
    iovec local{out, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // The kernel does the copy and reports a bad address as an error, where a plain read would
    // raise another signal inside the handler. A short count is also taken as failure.
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// ---- Where an address lies ---------------------------------------------------------------

struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    // Points into g_mapsLine, so it holds only until the next line is read.
    const char* path = "";
};

// Static to keep them off the 64 KiB signal stack; no lock is needed because only the thread that
// claimed g_crashingThread uses them.
char g_mapsLine[kPathMax + 512];
char g_modulePath[kPathMax];

// Reads lower-case hex digits and leaves p on the first other character; without a digit the
// result is 0.
std::uint64_t ParseHex(const char*& p) {
    std::uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            v = v * 16 + static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = v * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        } else {
            return v;
        }
    }
}

// Steps over blanks, one field and the blanks after it, so p may stand just before a field or on
// it. It stops at the terminator, which turns a missing field into an empty string.
const char* SkipField(const char* p) {
    while (*p == ' ') {
        ++p;
    }
    while (*p != ' ' && *p != '\0') {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    return p;
}

// "start-end permissions offset device inode path"
bool ParseMapsLine(const char* line, Mapping& m) {
    const char* p = line;
    m.start = ParseHex(p);
    if (*p++ != '-') {
        return false;
    }
    m.end = ParseHex(p);
    p = SkipField(p);
    m.offset = ParseHex(p);
    // With p behind the offset in "00001000 08:01 42  /lib/a.so", the inner call skips the device
    // and the outer one the inode with its padding. An anonymous mapping ends there and gets an
    // empty path.
    p = SkipField(SkipField(p));
    m.path = p;
    return true;
}

// Calls visit(mapping) for every line of /proc/self/maps until it returns true.
template <class Visit>
bool ForEachMapping(Visit visit) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char chunk[4096];
    std::size_t used = 0;
    bool found = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // A line may straddle two reads, so g_mapsLine and used carry its start over to the next
        // chunk.
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] != '\n') {
                if (used < sizeof g_mapsLine - 1) {
                    g_mapsLine[used++] = chunk[i];
                }
                continue;
            }
            g_mapsLine[used] = '\0';
            used = 0;
            Mapping m;
            if (ParseMapsLine(g_mapsLine, m) && visit(m)) {
                found = true;
            }
        }
        if (found) {
            break;
        }
    }
    ::close(fd);
    return found;
}

// The module holding an address: its path and base, and the segment location.
struct ModuleInfo {
    const char* path = "";
    CrashLocation location;
};

// Walks the mappings twice: once for the file that holds the address, once for that file's first
// mapping at offset 0, where its ELF header lies. The program headers, read from memory, then turn
// the address into a segment and offset. If a later step fails, the path is still returned with a
// default location; an address in no file leaves both at their defaults. The path lives in
// g_modulePath, so the next call overwrites it.
ModuleInfo LocateAddress(std::uint64_t address) {
    ModuleInfo info;
    g_modulePath[0] = '\0';
    const bool inside = ForEachMapping([&](const Mapping& m) {
        // The slash leaves out anonymous memory and entries such as [heap] and [vdso].
        if (address >= m.start && address < m.end && m.path[0] == '/') {
            // Copied because the second walk reuses g_mapsLine.
            CopyText(g_modulePath, sizeof g_modulePath, m.path);
            return true;
        }
        return false;
    });
    if (!inside) {
        return info;
    }
    info.path = g_modulePath;
    std::uint64_t base = 0;
    ForEachMapping([&](const Mapping& m) {
        if (m.offset == 0 && std::strcmp(m.path, g_modulePath) == 0) {
            base = m.start;
            return true;
        }
        return false;
    });
    Elf64_Ehdr header;
    // A mapped file need not be a 64-bit ELF module, so the header is checked before its fields
    // are used; the limit of 64 matches the segments array below.
    if (base == 0 || !ReadMemory(&header, base, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phnum > 64) {
        return info;
    }
    CrashSegment segments[64];
    int count = 0;
    std::uint64_t bias = base;
    bool biasKnown = false;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!ReadMemory(&ph, base + header.e_phoff + i * sizeof ph, sizeof ph)) {
            return info;
        }
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        // bias is what the loader added to the linked addresses. A first segment linked at 0 gives
        // bias = base; one linked at 0x400000 and mapped there gives 0.
        if (!biasKnown) {
            // The first loaded segment starts the module's mapping.
            bias = base - (ph.p_vaddr & ~(kPage - 1));
            biasKnown = true;
        }
        segments[count++] = {ph.p_vaddr, ph.p_filesz, ph.p_memsz};
    }
    info.location =
        LocateInSegments(address - bias, std::span<const CrashSegment>(segments, count));
    return info;
}

// ---- The report ----------------------------------------------------------------------------

// Days since 1970-01-01 to a civil date.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Years are counted from 1 March so that a leap day comes last, and 719468 shifts the count to
    // start at 0000-03-01. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10: day 1, month
    // 1, and the year moves from 1969 to 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    year = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year += month <= 2 ? 1 : 0;
}

void WriteTime(ReportWriter& w) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The offset was taken at installation, since localtime_r may lock and is not allowed in a
    // signal handler.
    const std::int64_t local = static_cast<std::int64_t>(now.tv_sec) + g_state.utcOffset;
    std::int64_t days = local / 86400;
    std::int64_t seconds = local % 86400;
    // Division rounds towards zero, so a time before 1970 needs a correction: -3600 becomes second
    // 82800 of day -1, which is 23:00.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    w.Text("The time is = ").Dec(static_cast<std::uint64_t>(year)).Text("-").Dec(month, 2);
    w.Text("-").Dec(day, 2).Text(" ").Dec(static_cast<std::uint64_t>(seconds / 3600), 2);
    w.Text(":").Dec(static_cast<std::uint64_t>(seconds / 60 % 60), 2).Text(":");
    w.Dec(static_cast<std::uint64_t>(seconds % 60), 2).Text(".");
    w.Dec(static_cast<std::uint64_t>(now.tv_nsec / 1000000)).Text("\r\n\r\n");
}

void WriteRegisters(ReportWriter& w, const mcontext_t& mc) {
    struct Reg {
        const char* name;
        int index;
    };
    static constexpr Reg kRows[4][4] = {
        {{"RAX=", REG_RAX}, {"RBX=", REG_RBX}, {"RCX=", REG_RCX}, {"RDX=", REG_RDX}},
        {{"RSI=", REG_RSI}, {"RDI=", REG_RDI}, {"RBP=", REG_RBP}, {"RSP=", REG_RSP}},
        {{"R8 =", REG_R8}, {"R9 =", REG_R9}, {"R10=", REG_R10}, {"R11=", REG_R11}},
        {{"R12=", REG_R12}, {"R13=", REG_R13}, {"R14=", REG_R14}, {"R15=", REG_R15}},
    };
    w.Text("\r\nRegisters:\r\n\r\n");
    for (const auto& row : kRows) {
        for (int i = 0; i < 4; ++i) {
            w.Text(row[i].name).Hex(static_cast<std::uint64_t>(mc.gregs[row[i].index]), 16);
            w.Text(i < 3 ? "  " : "\r\n");
        }
    }
    // One register slot packs the selectors: CS in the lowest 16 bits, then GS, then FS.
    const auto segments = static_cast<std::uint64_t>(mc.gregs[REG_CSGSFS]);
    w.Text("RIP=").Hex(static_cast<std::uint64_t>(mc.gregs[REG_RIP]), 16);
    w.Text("  FLG=").Hex(static_cast<std::uint64_t>(mc.gregs[REG_EFL]), 8).Text("\r\n");
    w.Text("CS=").Hex(segments & 0xFFFF, 4).Text("   GS=").Hex((segments >> 16) & 0xFFFF, 4);
    w.Text("   FS=").Hex((segments >> 32) & 0xFFFF, 4).Text("\r\n");
}

void WriteCode(ReportWriter& w, std::uint64_t rip) {
    w.Text("\r\nRip Code:\r\n");
    // Dumps 128 bytes; the second line starts at rip itself.
    std::uint64_t at = rip - 16;
    for (int line = 0; line < 8; ++line, at += 16) {
        w.Hex(at, 16).Text(": ");
        unsigned char bytes[16];
        const bool whole = ReadMemory(bytes, at, sizeof bytes);
        for (int i = 0; i < 16; ++i) {
            unsigned char b = 0;
            if (whole ? (b = bytes[i], true) : ReadMemory(&b, at + static_cast<unsigned>(i), 1)) {
                w.Hex(b, 2).Text(" ");
            } else {
                w.Text("?? ");
            }
        }
        w.Text("\r\n");
    }
}

// A frame with a name prints name+displacement; one without prints segment, offset and module
// path, from which the function can be looked up later.
void WriteFrame(ReportWriter& w, std::uint64_t pc, std::uint64_t frame, const char* name,
                std::uint64_t displacement) {
    w.Hex(pc, 16).Text("  ").Hex(frame, 16).Text("  ");
    if (name != nullptr) {
        w.Text(name).Text("+").HexShort(displacement);
    } else {
        const ModuleInfo module = LocateAddress(pc);
        w.Hex(static_cast<std::uint64_t>(module.location.segment), 4).Text(":");
        w.Hex(module.location.offset, 16).Text(" ").Text(module.path);
    }
    w.Text("\r\n");
}

// A name that does not fit makes unw_get_proc_name fail, and the frame falls back to its module
// location.
char g_symbol[1024];

// Walks from the interrupted context, not from the handler's own frames. The limit of kMaxFrames
// also bounds a walk that a damaged stack would send in circles.
void WriteStack(ReportWriter& w, const ucontext_t& uc) {
    w.Text("\r\nCall stack:\r\n");
    w.Text("Address           Frame             Function            SourceFile\r\n");
    // The start of the walk may be changed below, so it works on a copy and leaves the kernel's
    // context alone; static saves room on the signal stack.
    static ucontext_t copy;
    copy = uc;
    // Tells the unwinder that rip is the interrupted instruction itself. For a return address it
    // looks up the byte before instead, since a call may be the last instruction of its function.
    int flags = UNW_INIT_SIGNAL_FRAME;
    const auto rip = static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_RIP]);
    const auto rsp = static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_RSP]);
    unsigned char probe = 0;
    if (!ReadMemory(&probe, rip, 1)) {
        // A call to an address where nothing is mapped: the caller's return
        // address is on top of the stack, and the walk starts there.
        WriteFrame(w, rip, rsp, nullptr, 0);
        std::uint64_t back = 0;
        if (!ReadMemory(&back, rsp, sizeof back)) {
            return;
        }
        copy.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(back);
        // Eight bytes up, as a return instruction would have left it.
        copy.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(rsp + 8);
        flags = 0;
    }
    unw_cursor_t cursor;
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(&copy), flags) != 0) {
        return;
    }
    for (int i = 0; i < kMaxFrames; ++i) {
        unw_word_t pc = 0;
        unw_word_t sp = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &pc);
        unw_get_reg(&cursor, UNW_REG_SP, &sp);
        if (pc == 0) {
            break;
        }
        unw_word_t offset = 0;
        // Names come from the modules' symbol tables, mangled (turning them
        // into C++ would allocate).
        const bool named = unw_get_proc_name(&cursor, g_symbol, sizeof g_symbol, &offset) == 0;
        WriteFrame(w, pc, sp, named ? g_symbol : nullptr, offset);
        // Zero means the outermost frame was reached, a negative value that the unwinder failed.
        if (unw_step(&cursor) <= 0) {
            break;
        }
    }
}

void WriteReport(int signal, const siginfo_t* info, const ucontext_t* uc) {
    // Appends, so earlier reports stay. O_NOFOLLOW refuses a symbolic link as the last part of the
    // path; the report then goes to standard error alone.
    const int fd =
        ::open(g_state.reportPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The report holds addresses and stack contents: the owner's alone, also
    // when the file was made readable by others before.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    }
    {
        // The enclosing block makes the writer's destructor flush the last piece before the file
        // is synced and closed.
        ReportWriter w(fd);
        w.Text("\r\n//=====================================================\r\n");
        w.Text("//===============LIBUNWIND===========================\r\n");
        WriteTime(w);
        w.Text("Exception code: ").Hex(static_cast<std::uint64_t>(signal), 8).Text(" ");
        w.Text(CrashSignalName(signal)).Text(" ");
        w.Text(CrashCodeName(signal, info != nullptr ? info->si_code : 0));
        // The faulting data address, when the kernel raised the signal.
        if (info != nullptr && info->si_code > 0 && signal != SIGABRT) {
            w.Text(" at ").Hex(reinterpret_cast<std::uint64_t>(info->si_addr), 16);
        }
        w.Text("\r\n");
        if (uc != nullptr) {
            const auto rip = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
            const ModuleInfo module = LocateAddress(rip);
            w.Text("Fault address:  ").Hex(rip, 16).Text(" ");
            w.Hex(static_cast<std::uint64_t>(module.location.segment), 2).Text(":");
            w.Hex(module.location.offset, 16).Text(" ").Text(module.path).Text("\r\n");
            WriteRegisters(w, uc->uc_mcontext);
            WriteCode(w, rip);
            WriteStack(w, *uc);
        }
        w.Text("\r\n");
    }
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Declared early because it and ArmHandlers refer to each other.
void CrashHandler(int signal, siginfo_t* info, void* context);

// The handler's action. A handled signal resets it; it is put back at once
// so that another thread's fault waits instead of ending the process
// before its report is written.
void ArmHandlers(struct sigaction* previous) {
    struct sigaction action {};
    action.sa_sigaction = &CrashHandler;
    // SA_ONSTACK runs the handler on the stack from InstallCrashStack; an overflowed normal stack
    // would have no room for it.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // Nothing extra is blocked, so a different listed signal raised by the report itself enters
    // CrashHandler again and meets the check for its own thread.
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &action, previous != nullptr ? &previous[i] : nullptr);
    }
}

void CrashHandler(int signal, siginfo_t* info, void* context) {
    ArmHandlers(nullptr);
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    pid_t expected = 0;
    // One thread alone changes 0 to its id. For the others expected now holds the owner's id,
    // which tells a second fault in the same thread from a crash elsewhere.
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The report itself faulted: end at once.
            ::_exit(255);
        }
        // Another thread is writing its report and will end the process.
        for (;;) {
            ::pause();
        }
    }
    WriteReport(signal, info, static_cast<const ucontext_t*>(context));
    CrashExit();
}

// The interface handler runs only on the thread that registered it; on another thread, or with
// none set, the program ends through CrashExit.
void TerminateHandler() {
    void (*handler)() = g_uiHandler.load();
    if (handler != nullptr && std::this_thread::get_id() == g_uiThread.load()) {
        handler();
        // The user kept the program from closing normally: end without a report.
        ::_exit(3);
    }
    CrashExit();
}

struct CrashStack {
    void* memory = nullptr;
    // Runs at thread exit. The kernel must drop the stack before the memory goes, or a later
    // signal would be delivered onto unmapped pages.
    ~CrashStack() {
        if (memory != nullptr) {
            stack_t none{};
            none.ss_flags = SS_DISABLE;
            ::sigaltstack(&none, nullptr);
            ::munmap(memory, kStackSize);
        }
    }
};
thread_local CrashStack t_crashStack;

}  // namespace

// An extension of three or more characters is replaced, a shorter one is kept: "viewer.exe" gives
// "viewer.DBG", "tool.so" gives "tool.so.DBG".
std::string CrashReportName(std::string_view programName) {
    const std::size_t dot = programName.rfind('.');
    if (dot != std::string_view::npos && programName.size() - dot - 1 > 2) {
        return std::string(programName.substr(0, dot + 1)) + "DBG";
    }
    return std::string(programName) + ".DBG";
}

// Segments are numbered from 1 in the order given, and the first match wins. With segments at 0x0
// and 0x1000, each 0x800 long, 0x1234 gives segment 2, offset 0x234. No match gives a default
// CrashLocation.
CrashLocation LocateInSegments(std::uint64_t offsetFromBase,
                               std::span<const CrashSegment> segments) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const CrashSegment& s = segments[i];
        // The memory size is the larger one where zero-filled data follows the part stored in the
        // file.
        const std::uint64_t size = s.fileSize > s.memorySize ? s.fileSize : s.memorySize;
        if (offsetFromBase >= s.address && offsetFromBase <= s.address + size) {
            return {static_cast<int>(i + 1), offsetFromBase - s.address};
        }
    }
    return {};
}

const char* CrashSignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "SIGNAL";
    }
}

// The three general codes come first because they mean the same for every signal. The others
// overlap, SEGV_MAPERR, BUS_ADRALN and FPE_INTDIV all being 1, so the signal must pick the list.
const char* CrashCodeName(int signal, int code) {
    if (code == SI_USER) {
        return "SI_USER";
    }
    if (code == SI_TKILL) {
        return "SI_TKILL";
    }
    if (code == SI_QUEUE) {
        return "SI_QUEUE";
    }
    switch (signal) {
        case SIGSEGV:
            return code == SEGV_MAPERR   ? "SEGV_MAPERR"
                   : code == SEGV_ACCERR ? "SEGV_ACCERR"
                                         : "SEGV";
        case SIGBUS:
            return code == BUS_ADRALN   ? "BUS_ADRALN"
                   : code == BUS_ADRERR ? "BUS_ADRERR"
                   : code == BUS_OBJERR ? "BUS_OBJERR"
                                        : "BUS";
        case SIGFPE:
            return code == FPE_INTDIV   ? "FPE_INTDIV"
                   : code == FPE_INTOVF ? "FPE_INTOVF"
                   : code == FPE_FLTDIV ? "FPE_FLTDIV"
                   : code == FPE_FLTOVF ? "FPE_FLTOVF"
                   : code == FPE_FLTUND ? "FPE_FLTUND"
                   : code == FPE_FLTRES ? "FPE_FLTRES"
                   : code == FPE_FLTINV ? "FPE_FLTINV"
                                        : "FPE";
        case SIGILL:
            return code == ILL_ILLOPC   ? "ILL_ILLOPC"
                   : code == ILL_ILLOPN ? "ILL_ILLOPN"
                   : code == ILL_PRVOPC ? "ILL_PRVOPC"
                                        : "ILL";
        default:
            return "";
    }
}

// A repeated call refreshes path, message and UTC offset and gives the calling thread a stack, but
// arms nothing: a second ArmHandlers would save CrashHandler as the previous action, and
// uninstalling could no longer restore the original.
void InstallCrashReporter(const CrashReporterSettings& settings) {
    CopyText(g_state.reportPath, sizeof g_state.reportPath, settings.reportPath);
    CopyText(g_state.message, sizeof g_state.message, settings.message);
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    g_state.utcOffset = local.tm_gmtoff;
    InstallCrashStack();
    if (g_state.installed) {
        return;
    }
    ArmHandlers(g_state.previous);
    g_state.previousTerminate = std::set_terminate(&TerminateHandler);
    g_state.installed = true;
}

// The alternate stacks are not touched here; each stays until its thread ends.
void UninstallCrashReporter() {
    if (!g_state.installed) {
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &g_state.previous[i], nullptr);
    }
    std::set_terminate(g_state.previousTerminate);
    g_state.installed = false;
}

void SetCrashMessage(std::string_view message) {
    CopyText(g_state.message, sizeof g_state.message, message);
}

void SetUserInterfaceTerminateHandler(void (*handler)()) {
    // The id goes in first, so a thread that sees the handler also sees whose it is.
    g_uiThread.store(std::this_thread::get_id());
    g_uiHandler.store(handler);
}

// An alternate signal stack belongs to one thread, so each thread has to call this for itself; a
// second call does nothing. On failure the handler runs on the thread's normal stack.
void InstallCrashStack() {
    if (t_crashStack.memory != nullptr) {
        return;
    }
    void* memory = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kStackSize);
        return;
    }
    t_crashStack.memory = memory;
}

// Called from the signal handler too, so it keeps to system calls and buffers filled earlier. The
// parent does not wait for the child, and it ends even when none could be made.
void CrashExit() {
    WriteAll(STDERR_FILENO, g_state.message, std::strlen(g_state.message));
    WriteAll(STDERR_FILENO, "\n", 1);
    // Not fork(): it runs the handlers registered for it, which take locks
    // (the allocator's among them) that the crashing thread may hold, and the
    // program would hang instead of ending. _Fork runs none.
    const pid_t child = ::_Fork();
    // In the child /proc/self/exe still names this program, so it starts afresh in a new memory
    // image; exit status 127 marks a failed start.
    if (child == 0) {
        char program[] = "orvane";
        char argument[] = "--crash-message";
        char* argv[] = {program, argument, nullptr};
        ::execve("/proc/self/exe", argv, environ);
        ::_exit(127);
    }
    ::_exit(-1);
}

}  // namespace orv
