#include "imageio/postscript/PsRenderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/tiles/MemoryManager.h"
#include "platform/CLocale.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/ProcessFolders.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

extern char** environ;

namespace orv::ps {

namespace {

constexpr const char* kHelperName = "orvane-psrender";
constexpr int kStrPsMemoryLimit = 62300;
constexpr int kStrPsTimeLimit = 62314;
constexpr int kStrPsTempLimit = 66803;
constexpr auto kPollStep = std::chrono::milliseconds(100);
constexpr std::string_view kFolderPrefix = "orvane-ps-";
// The fields the import sends the helper.
constexpr std::size_t kJobFields = 26;
// Room in the helper's address space beyond what it has mapped when its
// bound is set: the interpreter library and its libraries, their data and
// the threads' stacks are mapped afterwards.
constexpr std::uint64_t kLibraryRoom = std::uint64_t{512} << 20;

// Fields are written as their length, a colon and their bytes, so any text
// (a path with line breaks included) and any row travel unchanged.
void PutField(std::string& out, std::string_view value) {
    out += std::to_string(value.size());
    out += ':';
    out.append(value);
}
void PutNumber(std::string& out, double value) {
    PutField(out, FormatC("%.17g", value));
}

// Reads one field at pos; false while the buffer does not hold all of it.
bool TakeField(std::string_view buffer, std::size_t& pos, std::string_view& out) {
    const std::size_t colon = buffer.find(':', pos);
    if (colon == std::string_view::npos) {
        return false;
    }
    std::size_t length = 0;
    for (std::size_t i = pos; i < colon; ++i) {
        if (buffer[i] < '0' || buffer[i] > '9' || length > (std::size_t{1} << 40)) {
            throw std::runtime_error("bad helper stream");
        }
        length = length * 10 + static_cast<std::size_t>(buffer[i] - '0');
    }
    if (buffer.size() - colon - 1 < length) {
        return false;
    }
    out = buffer.substr(colon + 1, length);
    pos = colon + 1 + length;
    return true;
}

double Number(std::string_view field) {
    return AtofC(field);
}

std::size_t RowBytes(const CTiledImage& image) {
    return image.m_nBits == 24 ? static_cast<std::size_t>(image.m_nWidth) * 3
                               : static_cast<std::size_t>(image.m_nWidth);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// ---- The helper's side -------------------------------------------------------------------

// Where the helper's records go: the interpreter prints to standard output
// itself, so the records take a descriptor of their own.
int g_records = STDOUT_FILENO;

class StreamSink : public IMessageSink {
public:
    int Show(std::string_view text, std::string_view, unsigned type) override {
        std::string record = "M";
        PutField(record, text);
        PutNumber(record, type);
        WriteAll(g_records, record);
        return SafeAnswer(type);
    }
};

void SendImage(const CTiledImage& image) {
    std::string record = "I";
    PutNumber(record, image.m_nWidth);
    PutNumber(record, image.m_nHeight);
    PutNumber(record, image.m_nBits);
    PutNumber(record, image.m_nDpi);
    BITMAPINFO256 info{};
    if (image.m_pBitmapInfo) {
        info = *image.m_pBitmapInfo;
    }
    PutField(record, std::string_view(reinterpret_cast<const char*>(&info), sizeof info));
    WriteAll(g_records, record);
    std::vector<BYTE> row(RowBytes(image) + 8);
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetRow(row.data(), y);
        record = "W";
        PutField(record,
                 std::string_view(reinterpret_cast<const char*>(row.data()), RowBytes(image)));
        WriteAll(g_records, record);
    }
}

std::uint64_t MappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    statm >> size;
    return size * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The import ends the helper at its time and memory limits while it
// watches; the helper holds the same bounds itself for when nobody does.
// Past the processor time the kernel ends it (SIGXCPU, which the import
// reports as the time limit), and past the memory the interpreter's
// allocations fail as at its own limit.
void HoldOwnBounds(int seconds, std::uint64_t memoryLimit) {
    // An ending at a bound leaves no core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (seconds > 0) {
        const auto soft = static_cast<rlim_t>(seconds) + 1;
        const rlimit cpu{soft, soft + 1};
        ::setrlimit(RLIMIT_CPU, &cpu);
    }
    if (memoryLimit > 0) {
        // What is mapped now (with a sanitizer, its reserved shadow) plus
        // the bound and the interpreter's libraries still to come.
        const auto bytes = static_cast<rlim_t>(MappedBytes() + memoryLimit + kLibraryRoom);
        const rlimit space{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &space);
    }
}

// ---- The import's side -------------------------------------------------------------------

std::uint64_t ResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Takes the helper's records as they complete: messages are shown at once,
// the images fill the session's target and page images row by row.
class StreamReader {
public:
    explicit StreamReader(PsSession& s) : m_s(s) {}

    void Add(std::string_view bytes) {
        m_buffer.append(bytes);
        std::size_t pos = 0;
        while (pos < m_buffer.size() && TakeRecord(pos)) {
        }
        m_buffer.erase(0, pos);
    }
    bool Finished() const { return m_finished; }

private:
    // One record at pos; false (pos unchanged) while it is incomplete.
    bool TakeRecord(std::size_t& pos) {
        const std::string_view b = m_buffer;
        std::size_t at = pos + 1;
        std::string_view f[6];
        switch (b[pos]) {
            case 'M':
                if (!TakeField(b, at, f[0]) || !TakeField(b, at, f[1])) {
                    return false;
                }
                SayPs(m_s, f[0], static_cast<unsigned>(Number(f[1])));
                break;
            case 'R':
                if (!TakeField(b, at, f[0]) || !TakeField(b, at, f[1])) {
                    return false;
                }
                m_s.success = Number(f[0]) != 0;
                m_s.copied = static_cast<int>(Number(f[1]));
                m_finished = true;
                break;
            case 'I':
                for (int i = 0; i < 5; ++i) {
                    if (!TakeField(b, at, f[i])) {
                        return false;
                    }
                }
                StartImage(f);
                break;
            case 'W':
                if (!TakeField(b, at, f[0])) {
                    return false;
                }
                PutRow(f[0]);
                break;
            default:
                throw std::runtime_error("bad helper stream");
        }
        pos = at;
        return true;
    }

    CTiledImage* Destination(std::size_t index) {
        if (index == 0) {
            return m_s.target;
        }
        if (m_s.view == nullptr || index - 1 >= m_s.view->pageImages.size()) {
            return nullptr;
        }
        return m_s.view->pageImages[index - 1].get();
    }

    void StartImage(const std::string_view* f) {
        m_image = Destination(m_images++);
        m_row = 0;
        const int width = static_cast<int>(Number(f[0]));
        const int height = static_cast<int>(Number(f[1]));
        const int bits = static_cast<int>(Number(f[2]));
        if (m_image == nullptr || width <= 0 || height <= 0 ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 24) ||
            f[4].size() != sizeof(BITMAPINFO256)) {
            m_image = nullptr;
            return;
        }
        m_image->Create(width, height, bits, 4);
        m_image->m_nDpi = static_cast<int>(Number(f[3]));
        if (m_image->m_pBitmapInfo) {
            std::memcpy(m_image->m_pBitmapInfo.get(), f[4].data(), sizeof(BITMAPINFO256));
        }
    }

    void PutRow(std::string_view row) {
        if (m_image == nullptr || m_row >= m_image->m_nHeight || row.size() < RowBytes(*m_image)) {
            return;
        }
        m_image->PutRow(reinterpret_cast<const BYTE*>(row.data()), m_row++);
    }

    PsSession& m_s;
    std::string m_buffer;
    bool m_finished = false;
    std::size_t m_images = 0;
    CTiledImage* m_image = nullptr;
    int m_row = 0;
};

// Bytes of the files under the folder (what the interpreter wrote there).
std::uint64_t FolderBytes(const std::filesystem::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
    }
    return total;
}

std::string JobText(PsSession& s, const std::filesystem::path& unpackFolder, int seconds,
                    std::uint64_t memoryLimit) {
    std::string job;
    // The document as the import was given it: the helper's messages name it so.
    PutField(job, s.path);
    PutNumber(job, s.options.xResolution);
    PutNumber(job, s.options.yResolution);
    PutNumber(job, s.options.userWidth);
    PutNumber(job, s.options.userHeight);
    PutNumber(job, s.layoutMode ? 1 : 0);
    PutNumber(job, s.pagesToRender);
    PutNumber(job, s.view != nullptr ? s.view->selectedPages : 0);
    PutNumber(job, s.view != nullptr ? static_cast<double>(s.view->pageImages.size()) : 0);
    std::string list;
    for (int i = 0; s.view != nullptr && i < PsLayoutView::kMaxPages; ++i) {
        list += std::to_string(s.view->pageList[static_cast<std::size_t>(i)]) + ",";
    }
    PutField(job, list);
    PutField(job, s.settings.gsLib);
    PutField(job, s.settings.fontPath);
    PutNumber(job, static_cast<double>(s.settings.maxMemoryBytes));
    PutNumber(job, s.settings.screenDepth);
    PutField(job, unpackFolder.string());
    PutNumber(job, static_cast<double>(s.settings.document.maxUnpackedBytes));
    // The page box the import probed sizes a PDF page in the helper as here.
    PutNumber(job, s.pdfPage ? 1 : 0);
    const PsPageSize box = s.pdfPage.value_or(PsPageSize{});
    PutNumber(job, box.width);
    PutNumber(job, box.height);
    PutNumber(job, box.llx);
    PutNumber(job, box.lly);
    PutNumber(job, s.pdfPages);
    PutNumber(job, s.view != nullptr ? s.view->laidOutWidthCm : 0);
    PutNumber(job, s.view != nullptr ? s.view->laidOutHeightCm : 0);
    // The helper holds the same bounds itself, for when nobody watches it.
    PutNumber(job, seconds);
    PutNumber(job, static_cast<double>(memoryLimit));
    return job;
}

}  // namespace

std::filesystem::path PsRenderHelperPath() {
    return orv::ExecutableFolder() / kHelperName;
}

std::filesystem::path PsRenderHelper() {
    const auto helper = PsRenderHelperPath();
    return helper.has_parent_path() && ::access(helper.c_str(), X_OK) == 0
               ? helper
               : std::filesystem::path();
}

bool RunGhostscriptInHelper(PsSession& s, const std::filesystem::path& helper) {
    // The helper unpacks into a folder of its own, removed here however it
    // ended (a process ended at a limit removes nothing itself). A program
    // that was killed, or crashed, left its folder behind: a later start
    // removes it. The name says whose it is.
    const std::filesystem::path base = s.settings.document.tempFolder.empty()
                                           ? orv::SystemTempFolder()
                                           : s.settings.document.tempFolder;
    RemoveFoldersOfEndedProcesses(base, kFolderPrefix);
    std::error_code notMade;
    const std::filesystem::path unpackFolder = MakeProcessFolder(base, kFolderPrefix, notMade);
    if (unpackFolder.empty()) {
        return false;
    }
    struct RemoveFolder {
        std::filesystem::path folder;
        ~RemoveFolder() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } removeFolder{unpackFolder};
    // The interpreter makes its temporary files (a document's own through
    // .tempfile too) in $TMPDIR: the private folder, never the shared one.
    std::vector<std::string> variables;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view v(*e);
        if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("TEMP=", 0) != 0 && v.rfind("TMP=", 0) != 0) {
            variables.emplace_back(v);
        }
    }
    const std::filesystem::path interpreterTemp = unpackFolder / "tmp";
    if (::mkdir(interpreterTemp.c_str(), 0700) != 0) {
        return false;
    }
    variables.push_back("TMPDIR=" + interpreterTemp.string());
    std::vector<char*> envp;
    for (std::string& v : variables) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const std::string program = helper.string();
    // The helper ends with this process: it checks that it is still ours.
    std::string parent = std::to_string(::getpid());
    char* argv[] = {const_cast<char*>(program.c_str()), parent.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    // The child's memory holds the interpreter's own (limited by it), the
    // page bitmap and the rendered pages.
    s.current = std::move(s.pending);
    const std::uint64_t page = PageBitmapBudget(s);
    s.pending = std::move(s.current);
    const std::uint64_t interpreter =
        s.settings.maxMemoryBytes != 0 ? s.settings.maxMemoryBytes : DefaultPsMemoryLimit();
    const std::uint64_t memoryLimit =
        interpreter + page * static_cast<std::uint64_t>(std::max(s.pagesToRender, 1) + 2);
    // The interpreter's temporary files may take as much as its memory.
    const std::uint64_t diskLimit = interpreter;
    const int seconds = s.settings.maxSeconds > 0 ? s.settings.maxSeconds : 300;
    ::signal(SIGPIPE, SIG_IGN);
    WriteAll(toChild[1], JobText(s, unpackFolder, seconds, memoryLimit));
    ::close(toChild[1]);

    StreamReader reader(s);
    // A rendering for a job runs on a worker with no window: its job says
    // when to stop instead of an indicator's Esc.
    std::optional<CProgressWnd> progress;
    if (!s.stopRequested) {
        progress.emplace(0, std::string_view(" "));
    }
    const auto escape = [&] {
        return progress ? progress->StepIt(0) == kEscapeKey : s.stopRequested();
    };
    const auto started = std::chrono::steady_clock::now();
    enum class Stop { None, Time, Memory, Disk, Escape, Stream } stop = Stop::None;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        pollfd p{fromChild[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(kPollStep.count()));
        if (ready > 0) {
            const ssize_t n = ::read(fromChild[0], chunk.data(), chunk.size());
            if (n == 0) {
                break;
            }
            if (n > 0) {
                try {
                    reader.Add(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
                } catch (const std::exception&) {
                    stop = Stop::Stream;
                }
            } else if (errno != EINTR) {
                break;
            }
        }
        if (stop == Stop::None &&
            std::chrono::steady_clock::now() - started > std::chrono::seconds(seconds)) {
            stop = Stop::Time;
        }
        if (stop == Stop::None && ResidentBytes(pid) > memoryLimit) {
            stop = Stop::Memory;
        }
        if (stop == Stop::None && FolderBytes(interpreterTemp) > diskLimit) {
            stop = Stop::Disk;
        }
        if (stop == Stop::None && escape()) {
            stop = Stop::Escape;
        }
        if (stop != Stop::None) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fromChild[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    s.stop = true;
    // A single file past the limit ends the helper at once, and so does its
    // own processor time past the time limit.
    if (stop == Stop::None && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        stop = Stop::Disk;
    }
    if (stop == Stop::None && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        stop = Stop::Time;
    }
    switch (stop) {
        case Stop::Time:
            SayPs(s, FormatC(LoadString(kStrPsTimeLimit).c_str(), s.path.c_str(), seconds),
                  MB_OK | MB_ICONERROR);
            break;
        case Stop::Memory:
            // The process holds the page besides what the setting limits;
            // the message names the setting.
            SayPs(s,
                  FormatC(LoadString(kStrPsMemoryLimit).c_str(), s.path.c_str(),
                          std::to_string(interpreter >> 20).c_str()),
                  MB_OK | MB_ICONERROR);
            break;
        case Stop::Disk:
            SayPs(s,
                  FormatC(LoadString(kStrPsTempLimit).c_str(), s.path.c_str(),
                          std::to_string(interpreter >> 20).c_str()),
                  MB_OK | MB_ICONERROR);
            break;
        case Stop::Escape:
            s.cancelled = true;
            break;
        default:
            break;
    }
    if (stop != Stop::None || !reader.Finished()) {
        s.success = false;
    }
    return true;
}

int PsRenderMain(int argc, char** argv) {
    // The helper ends with the program that started it, which may already
    // have ended before the request took hold: then its parent is another.
    if (argc < 2 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 ||
        std::to_string(::getppid()) != argv[1]) {
        return 2;
    }
    g_records = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (g_records < 0 || quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0) {
        return 2;
    }
    ::close(quiet);
    StreamSink sink;
    SetMessageSink(&sink);
    CMemoryManager memory;
    orv::ScopedMemoryManager installMemory{memory};
    memory.Init();

    std::string job;
    std::vector<char> chunk(1 << 16);
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n > 0) {
            job.append(chunk.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    std::string_view f[kJobFields];
    std::size_t pos = 0;
    for (auto& field : f) {
        if (!TakeField(job, pos, field)) {
            return 2;
        }
    }
    auto session = std::make_unique<PsSession>();
    PsSession& s = *session;
    CTiledImage target;
    PsLayoutView view;
    s.path = std::string(f[0]);
    s.target = &target;
    s.options.xResolution = static_cast<float>(Number(f[1]));
    s.options.yResolution = static_cast<float>(Number(f[2]));
    s.options.userWidth = Number(f[3]);
    s.options.userHeight = Number(f[4]);
    s.layoutMode = Number(f[5]) != 0;
    s.pagesToRender = static_cast<int>(Number(f[6]));
    view.selectedPages = static_cast<int>(Number(f[7]));
    const auto images = static_cast<std::size_t>(Number(f[8]));
    for (std::size_t i = 0; i < images && i < PsLayoutView::kMaxPages; ++i) {
        view.pageImages.push_back(std::make_unique<CTiledImage>());
    }
    std::string_view list = f[9];
    for (std::size_t i = 0; i < PsLayoutView::kMaxPages && !list.empty(); ++i) {
        const std::size_t comma = list.find(',');
        view.pageList[i] = static_cast<int>(Number(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    s.view = s.layoutMode ? &view : nullptr;
    s.settings.gsLib = std::string(f[10]);
    s.settings.fontPath = std::string(f[11]);
    s.settings.maxMemoryBytes = static_cast<std::uint64_t>(Number(f[12]));
    s.settings.screenDepth = static_cast<int>(Number(f[13]));
    s.settings.document.tempFolder = std::string(f[14]);
    s.settings.document.maxUnpackedBytes = static_cast<std::uint64_t>(Number(f[15]));
    if (Number(f[16]) != 0) {
        s.pdfPage = PsPageSize{Number(f[17]), Number(f[18]), static_cast<int>(Number(f[19])),
                               static_cast<int>(Number(f[20]))};
    }
    s.pdfPages = static_cast<int>(Number(f[21]));
    view.laidOutWidthCm = Number(f[22]);
    view.laidOutHeightCm = Number(f[23]);
    HoldOwnBounds(static_cast<int>(Number(f[24])), static_cast<std::uint64_t>(Number(f[25])));

    // No single file may outgrow what the import allows: an unpacked
    // document its unpacked size, a temporary file the interpreter's memory
    // (the import's side bounds all of them together).
    const std::uint64_t interpreter =
        s.settings.maxMemoryBytes != 0 ? s.settings.maxMemoryBytes : DefaultPsMemoryLimit();
    const rlim_t largest = std::max(interpreter, s.settings.document.maxUnpackedBytes);
    const rlimit fileSize{largest, largest};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    s.pending = OpenPsDocument(s.path, s.settings.document);
    if (s.pending && s.pending->pdf && !s.pdfPage) {
        // A job that did not probe the PDF (a page rendered for printing)
        // has it probed here, within the bounds the import watches.
        s.pdfPage = ProbePdfPage(s);
        TakeLaidOutPdfPage(s);
    }
    if (s.pending) {
        RunGhostscript(s);
    } else {
        s.success = false;
    }
    if (s.success && s.copied > 0 && target.m_nWidth > 0) {
        SendImage(target);
        for (const auto& page : view.pageImages) {
            SendImage(*page);
        }
    }
    std::string result = "R";
    PutNumber(result, s.success ? 1 : 0);
    PutNumber(result, s.copied);
    WriteAll(g_records, result);
    SetMessageSink(nullptr);
    return 0;
}

}  // namespace orv::ps
