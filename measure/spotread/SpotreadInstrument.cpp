/*
 * Runs the spotread command-line tool as a child process and presents it as an instrument with
 * blocking calls. IsConnected lists the ports, starts the tool and a reader thread; ReaderLoop
 * turns the tool's text into flags, counters and queued readings under m_mutex, and Calibrate and
 * TriggerMeasurement send keys and wait on m_cv for those to change. The getters then convert the
 * one current reading, with spec2cie as a second child when another illuminant or observer is
 * asked for. A wait that times out, is cancelled or loses the tool stops the child, and
 * IsConnected has to be called again.
 */
#include "measure/spotread/SpotreadInstrument.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ProcessFolders.h"

extern char** environ;

namespace orv::spotread {

namespace {

constexpr char kSpectrophotometerType[] = "EyeOne";
constexpr std::array<double, 3> kD50White{96.422, 100.0, 82.521};

// CIE L*a*b* relative to the given white, both on the same scale. A colour equal to the white
// gives f = 1 three times, hence L = 100, a = b = 0; the linear branch takes over for very dark
// values, so that zero gives L = 0.
std::array<double, 3> LabOf(const std::array<double, 3>& xyz, const std::array<double, 3>& white) {
    const auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(xyz[0] / white[0]);
    const double fy = f(xyz[1] / white[1]);
    const double fz = f(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Any observer other than TenDegree falls back to the two-degree one.
std::string ObserverArg(const std::string& observer) {
    return observer == "TenDegree" ? "1964_10" : "1931_2";
}

// Ends a child: SIGTERM, SIGKILL a second later, then reaps it.
void EndChild(int pid) {
    // Keeps -1 and 0 away from kill, where they would address every reachable process or the
    // caller's whole process group.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    // 100 tries of 10 ms make up the second. The tries reap the child as well, so an early return
    // leaves no zombie.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Reads and drops a child's output until it closes the pipe (it ended), the
// time runs out or a cancel comes; short slices, so a cancel is seen promptly.
Conversion AwaitEnd(int fd, std::chrono::milliseconds limit, const std::atomic<bool>& cancel) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (cancel.load()) {
            return Conversion::Cancelled;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Conversion::TimedOut;
        }
        pollfd p{fd, POLLIN, 0};
        // At most 50 ms per round, so the cancel flag is looked at about twenty times a second. A
        // closed pipe wakes the poll too, and the read then returns 0.
        if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50))) > 0) {
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // End of file, or an error that will not pass. An interrupted or empty read goes round
            // again under the same deadline.
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return Conversion::Ok;
            }
        }
    }
}

// A private folder for the converter's files, in the shared temporary
// folder, named after its process and removed with its owner. The folders
// that conversions of killed or crashed programs left behind go first.
class TempFolder {
public:
    // Leaves the path empty when no folder could be made; the user of the class tests for that.
    TempFolder() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) {
            return;
        }
        orv::RemoveFoldersOfEndedProcesses(base, kSpectraFolderPrefix);
        m_path = orv::MakeProcessFolder(base, kSpectraFolderPrefix, error);
    }
    ~TempFolder() {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace

// Writes the spectra to a table file, lets spec2cie add the XYZ columns and reads them back, one
// result per spectrum. The spectra hold 36 bands in percent, from 380 to 730 nm. On anything but
// Ok the contents of xyz are not to be used.
Conversion SpectraToXyz(const std::vector<std::array<double, 36>>& spectra,
                        const std::string& illuminant, const std::string& observer,
                        std::vector<std::array<double, 3>>& xyz, std::chrono::milliseconds limit,
                        const std::atomic<bool>& cancel) {
    TempFolder folder;
    if (folder.Path().empty()) {
        return Conversion::Failed;
    }
    const auto in = folder.Path() / "in.ti3";
    const auto out = folder.Path() / "out.ti3";
    {
        // The block closes the file, and so flushes it, before the tool is started to read it.
        std::ofstream f(in);
        f << "CTI3\n\nDESCRIPTOR \"spot readings\"\nORIGINATOR \"orvane\"\n"
             "DEVICE_CLASS \"OUTPUT\"\nCOLOR_REP \"RGB_XYZ\"\n"
             "KEYWORD \"SPECTRAL_BANDS\"\nSPECTRAL_BANDS \"36\"\n"
             "KEYWORD \"SPECTRAL_START_NM\"\nSPECTRAL_START_NM \"380.0\"\n"
             "KEYWORD \"SPECTRAL_END_NM\"\nSPECTRAL_END_NM \"730.0\"\n"
             "KEYWORD \"SPECTRAL_NORM\"\nSPECTRAL_NORM \"100.0\"\n"
             "NUMBER_OF_FIELDS 40\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B";
        // The bands run from SPEC_380 to SPEC_730 (380 + 10 * 35). With the sample id and three
        // RGB columns that makes the 40 fields declared above.
        for (int i = 0; i < 36; ++i) {
            f << " SPEC_" << 380 + 10 * i;
        }
        f << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << spectra.size() << "\nBEGIN_DATA\n";
        char number[32];
        for (std::size_t r = 0; r < spectra.size(); ++r) {
            // The RGB columns are placeholders; the conversion is wanted for the spectra alone.
            f << r + 1 << " 0.0 0.0 0.0";
            for (const double v : spectra[r]) {
                std::snprintf(number, sizeof number, " %.6f", v);
                f << number;
            }
            f << "\n";
        }
        f << "END_DATA\n";
        if (!f) {
            return Conversion::Failed;
        }
    }
    const std::string ill = illuminant.empty() ? "D50" : illuminant;
    const std::string obs = ObserverArg(observer);
    std::vector<std::string> args{"spec2cie", "-i", ill, "-o", obs, in.string(), out.string()};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The tool's output goes to a pipe that only it holds: the pipe's end is
    // the tool's end, so the wait needs no polling of the process.
    int pipe[2] = {-1, -1};
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        return Conversion::Failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool gets an empty standard input, so it cannot wait for a key or take the program's own
    // input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "spec2cie", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go, or the read end would never see the end of file that
    // AwaitEnd waits for.
    close(pipe[1]);
    if (rc != 0) {
        close(pipe[0]);
        return Conversion::Failed;
    }
    const Conversion waited = AwaitEnd(pipe[0], limit, cancel);
    close(pipe[0]);
    if (waited != Conversion::Ok) {
        // The tool is still running after a timeout or cancel. It has to be ended and reaped
        // before TempFolder removes the files under it.
        EndChild(pid);
        return waited;
    }
    int status = 0;
    // The pipe is closed, so the tool is ending and this wait is for its exit status. Only a
    // normal exit with 0 counts.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Conversion::Failed;
    }
    std::ifstream f(out);
    std::string line;
    std::vector<std::string> fields;
    bool inData = false;
    xyz.clear();
    while (std::getline(f, line)) {
        // Must be tested before BEGIN_DATA, which is a prefix of it; otherwise the line of field
        // names would be taken for data.
        if (line.rfind("BEGIN_DATA_FORMAT", 0) == 0) {
            std::getline(f, line);
            std::istringstream names(line);
            for (std::string n; names >> n;) {
                fields.push_back(n);
            }
        } else if (line.rfind("BEGIN_DATA", 0) == 0) {
            inData = true;
        } else if (line.rfind("END_DATA", 0) == 0) {
            inData = false;
        } else if (inData) {
            std::istringstream values(line);
            std::vector<std::string> row;
            for (std::string v; values >> v;) {
                row.push_back(v);
            }
            std::array<double, 3> v{};
            int found = 0;
            // Columns are found by name, so their order and any further columns in the output do
            // not matter.
            for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i) {
                const std::string& n = fields[i];
                const int c = n == "XYZ_X" ? 0 : n == "XYZ_Y" ? 1 : n == "XYZ_Z" ? 2 : -1;
                if (c >= 0) {
                    v[c] = std::atof(row[i].c_str());
                    ++found;
                }
            }
            // A row without all three values fails the whole conversion rather than passing on
            // zeros.
            if (found != 3) {
                return Conversion::Failed;
            }
            xyz.push_back(v);
        }
    }
    // Callers pick results by position, so a missing or surplus row would shift them; the counts
    // have to agree.
    return xyz.size() == spectra.size() ? Conversion::Ok : Conversion::Failed;
}

CSpotreadInstrument::CSpotreadInstrument(Timeouts timeouts) : m_timeouts(timeouts) {}

CSpotreadInstrument::~CSpotreadInstrument() {
    StopChild();
}

// Starts a tool with its input and both outputs on pipes. On success the caller owns pid and fd,
// while the write end of the input goes into m_in, replacing what was there; on failure all pipe
// ends are closed and none of the three is touched.
bool CSpotreadInstrument::Spawn(const std::vector<std::string>& args, int& pid, int& fd) {
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    // Close-on-exec keeps the parent's ends out of this child and of any other started meanwhile.
    // The copies made by dup2 below do not carry the flag, so the child keeps its standard
    // streams.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return false;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return false;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // An inherited setting is left out so that the variable appears once, with the value added
        // below. The 23 characters include the equals sign.
        if (std::strncmp(*e, "ARGYLL_NOT_INTERACTIVE=", 23) != 0) {
            env.emplace_back(*e);
        }
    }
    // The tool then takes a character and a return from the pipe.
    env.emplace_back("ARGYLL_NOT_INTERACTIVE=1");
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // The argument array needs writable characters, which the const strings of args do not give.
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (auto& a : argsCopy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t child = -1;
    const int rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here in either case. While the parent held out[1], the reader
    // would not see the end of the output when the child ends.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    pid = child;
    fd = out[0];
    m_in = in[1];
    return true;
}

// Ends the tool and the reader thread and clears what they left. It takes m_mutex itself, so a
// caller must have released it; calling it with no child running is harmless.
void CSpotreadInstrument::StopChild() {
    int pid = -1;
    {
        std::lock_guard lock(m_mutex);
        pid = m_pid;
        // Taking the pid out under the lock means that no second call signals or reaps the same
        // process.
        m_pid = -1;
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
    }
    // Done without the lock: it can take a second, and the reader needs the mutex to finish. Once
    // the child is dead its output closes, the reader leaves its loop and the join returns.
    EndChild(pid);
    if (m_reader.joinable()) {
        m_reader.join();
    }
    std::lock_guard lock(m_mutex);
    m_childGone = true;
    m_calPrompt = false;
    m_calibrated = false;
    m_switchReadings.clear();
    m_keyedReadings.clear();
}

// Body of the reader thread, which owns fd and closes it. Complete lines go to the parser one by
// one; the unfinished rest is examined as well, because a prompt is not followed by a line end.
void CSpotreadInstrument::ReaderLoop(int fd) {
    SpotreadParser parser;
    std::string pending;
    char buffer[4096];
    SpotreadParser::Event partialSeen = SpotreadParser::Event::None;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // A read can end anywhere in a line, so the remainder is kept and the next bytes are added
        // to it.
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        std::vector<std::pair<SpotreadParser::Event, Reading>> events;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const auto e = parser.Line(line);
            // A prompt already seen as the unfinished line counts once.
            if (e != SpotreadParser::Event::None && e == partialSeen) {
                partialSeen = SpotreadParser::Event::None;
                continue;
            }
            partialSeen = SpotreadParser::Event::None;
            if (e != SpotreadParser::Event::None) {
                events.emplace_back(
                    e, e == SpotreadParser::Event::Reading ? parser.TakeReading() : Reading{});
            }
        }
        if (pending.size() > 65536) {
            pending.clear();  // no line end in sight: not the tool's text
        }
        const auto p = parser.Partial(pending);
        // The same unfinished prompt is still in pending after the next read; partialSeen keeps it
        // from being reported again.
        if (p != SpotreadParser::Event::None && p != partialSeen) {
            partialSeen = p;
            events.emplace_back(p, Reading{});
        }
        // Parsing is done by now, so the lock is held just while the events are stored. Both kinds
        // of waiters then see the state after the whole chunk.
        std::lock_guard lock(m_mutex);
        for (auto& [e, reading] : events) {
            switch (e) {
                case SpotreadParser::Event::Reading:
                    // A reading that arrives while TriggerMeasurement waits for its own key
                    // answers that call. Any other came from the instrument's switch and is queued
                    // until it is fetched.
                    if (m_awaitingKeyRead) {
                        m_keyedReadings.push_back(reading);
                    } else {
                        m_switchReadings.push_back(reading);
                    }
                    break;
                case SpotreadParser::Event::Misread:
                    // Misreads and calibration results are counted rather than flagged, so a
                    // waiter can compare with the count it saw before its key and ignore older
                    // ones.
                    ++m_misreads;
                    break;
                case SpotreadParser::Event::CalibrationPrompt:
                    m_calPrompt = true;
                    break;
                case SpotreadParser::Event::Ready:
                    m_ready = true;
                    break;
                case SpotreadParser::Event::CalibrationDone:
                    ++m_calDone;
                    break;
                case SpotreadParser::Event::CalibrationFailed:
                    ++m_calFailed;
                    break;
                default:
                    break;
            }
        }
        m_cv.notify_all();
    }
    close(fd);
    // Wakes a waiter whose tool has ended, so that it does not sit out its time limit.
    std::lock_guard lock(m_mutex);
    m_childGone = true;
    m_cv.notify_all();
}

// Call with m_mutex held, since StopChild closes m_in under it. Without an open pipe nothing is
// sent.
void CSpotreadInstrument::Send(const std::string& keys) {
    if (m_in >= 0) {
        const std::string line = keys + "\n";
        [[maybe_unused]] const ssize_t n = write(m_in, line.data(), line.size());
    }
}

// Waits until done() holds, the tool ends, a cancel comes or the limit passes. The lock is
// released during the wait, which lets the reader post its events, and is held again on return.
template <typename Pred>
CSpotreadInstrument::Wait CSpotreadInstrument::WaitFor(std::unique_lock<std::mutex>& lock,
                                                       std::chrono::milliseconds limit, Pred done) {
    const bool ended =
        m_cv.wait_for(lock, limit, [&] { return done() || m_childGone || m_cancel; });
    // The order of the tests decides between coinciding causes: a cancel wins over an answer, and
    // an answer wins over the end of the tool, so a result printed just before it ended still
    // counts.
    if (m_cancel) {
        return Wait::Cancelled;
    }
    if (done()) {
        return Wait::Ok;
    }
    return ended ? Wait::Gone : Wait::TimedOut;
}

// Turns a failed wait into a return code and stops the tool, so a late answer cannot be taken for
// that of the next command. The caller must have unlocked m_mutex, because StopChild locks it and
// joins the reader, which needs it too.
int CSpotreadInstrument::Fail(Wait wait, const std::string& what) {
    if (wait == Wait::Ok || wait == Wait::Failed) {
        return kException;
    }
    m_lastError = what + (wait == Wait::TimedOut    ? ": the instrument did not answer in time"
                          : wait == Wait::Cancelled ? ": cancelled"
                                                    : ": the instrument tool ended");
    StopChild();
    // A cancel and an ended tool give the same code; LastError tells them apart.
    return wait == Wait::TimedOut ? kTimedOut : kNotConnected;
}

// Finds and starts the instrument, or returns at once while the tool is still running. It has to
// succeed before Calibrate, KeyPressed or TriggerMeasurement can do anything.
int CSpotreadInstrument::IsConnected() {
    {
        std::lock_guard lock(m_mutex);
        m_cancelRequested = false;
        m_cancel = false;
        if (!m_childGone) {
            return kOk;
        }
    }
    // Also needed when the tool ended by itself: its process is still to be reaped and its reader
    // to be joined, as assigning a new thread to a joinable m_reader would terminate the program.
    StopChild();
    // The usage text lists the instruments found; listing can hang on a
    // misbehaving USB device, hence the time limit.
    int pid = -1;
    int fd = -1;
    if (!Spawn({"spotread", "-?"}, pid, fd)) {
        m_lastError = "spotread cannot be run";
        return kNotConnected;
    }
    // The listing needs no input, and Spawn will store a new pipe in m_in for the measuring run.
    close(m_in);
    m_in = -1;
    std::string usage;
    const auto deadline = std::chrono::steady_clock::now() + m_timeouts.listing;
    bool timedOut = false;
    for (;;) {
        // A cancel takes the same way out as the time limit, so the caller gets kTimedOut for
        // both.
        if (m_cancelRequested.exchange(false)) {
            timedOut = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // Short slices, so a cancel is seen promptly.
        if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50))) > 0) {
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            usage.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    if (timedOut) {
        EndChild(pid);
        m_lastError = "listing the instruments did not end in time";
        return kTimedOut;
    }
    // The output has closed, so the listing is over; this reaps it. Its exit status is ignored,
    // and the port list alone decides.
    waitpid(pid, nullptr, 0);
    const auto ports = ParsePorts(usage);
    if (ports.empty()) {
        m_lastError = "no instrument found";
        return kNotConnected;
    }
    // A colorimeter or another maker's instrument may be listed before the
    // spectrophotometer; only when none is one does the caller see the first
    // listed and refuse it by its type.
    const auto wanted = std::find_if(ports.begin(), ports.end(), [](const Port& port) {
        return DeviceTypeOf(port.name) == kSpectrophotometerType;
    });
    if (wanted == ports.end()) {
        // No tool is started in this case: kOk comes back with the foreign type in DeviceType,
        // while m_childGone stays true and the measuring calls answer kNotConnected.
        m_deviceType = DeviceTypeOf(ports.front().name);
        return kOk;
    }
    m_deviceType = kSpectrophotometerType;
    if (!Spawn({"spotread", "-c", std::to_string(wanted->number), "-N", "-s", "-d"}, pid, fd)) {
        m_lastError = "spotread cannot be run";
        return kNotConnected;
    }
    // The state is reset under the lock before the reader starts, so nothing the new tool reports
    // can be wiped out by the reset.
    std::unique_lock lock(m_mutex);
    m_pid = pid;
    m_childGone = false;
    m_calibrated = false;
    m_calPrompt = false;
    m_ready = false;
    m_misreads = m_calDone = m_calFailed = 0;
    m_reader = std::thread([this, fd] { ReaderLoop(fd); });
    // Connected once the tool prompts: for a reading, or for the calibration
    // the instrument wants first.
    const Wait w = WaitFor(lock, m_timeouts.listing, [this] { return m_ready || m_calPrompt; });
    if (w != Wait::Ok) {
        lock.unlock();
        return Fail(w, "starting the instrument");
    }
    return kOk;
}

// Only looks: a queued reading stays where it is until TriggerMeasurement fetches it. A pending
// calibration prompt comes first, since the tool takes no reading before it is answered.
int CSpotreadInstrument::KeyPressed() {
    std::lock_guard lock(m_mutex);
    if (m_childGone) {
        return kNotConnected;
    }
    if (m_calPrompt) {
        return kNotCalibrated;
    }
    return m_switchReadings.empty() ? kKeyNotPressed : kOk;
}

// Either 1, after a successful TriggerMeasurement, or 0.
int CSpotreadInstrument::GetNumberOfAvailableSamples() {
    std::lock_guard lock(m_mutex);
    return m_samples;
}

// Works in two steps: get the tool to its calibration prompt, then confirm the prompt and wait for
// the outcome. When the tool is already prompting, the first step is skipped.
int CSpotreadInstrument::Calibrate() {
    std::unique_lock lock(m_mutex);
    m_cancelRequested = false;
    m_cancel = false;
    if (m_childGone) {
        return kNotConnected;
    }
    // One calibration serves both reflective modes.
    if (m_calibrated && !m_calPrompt) {
        return kOk;
    }
    if (!m_calPrompt) {
        Send("k");
        const Wait w = WaitFor(lock, m_timeouts.calibration, [this] { return m_calPrompt; });
        if (w != Wait::Ok) {
            lock.unlock();
            return Fail(w, "calibration");
        }
    }
    // Cleared before the key is sent, so that a prompt seen in the wait below is a new one, which
    // means that the tool was not satisfied.
    m_calPrompt = false;
    // With m_calDone at 1 from an earlier run, the wait ends when it reaches 2; the old result
    // cannot pass for the new one.
    const int done = m_calDone;
    const int failed = m_calFailed;
    Send(" ");
    const Wait w = WaitFor(lock, m_timeouts.calibration, [&] {
        return m_calDone != done || m_calFailed != failed || m_calPrompt;
    });
    if (w != Wait::Ok) {
        lock.unlock();
        return Fail(w, "calibration");
    }
    if (m_calFailed != failed || m_calPrompt) {
        m_lastError = "calibration failed";
        return kNotCalibrated;
    }
    m_calibrated = true;
    return kOk;
}

// Makes one reading current, either the oldest one taken with the instrument's switch or a new one
// requested by key.
int CSpotreadInstrument::TriggerMeasurement() {
    std::unique_lock lock(m_mutex);
    m_cancelRequested = false;
    m_cancel = false;
    // Dropped before anything can fail, so after an error the getters report no sample instead of
    // an older one.
    m_current.reset();
    m_samples = 0;
    if (m_childGone) {
        return kNotConnected;
    }
    if (m_calPrompt) {
        return kNotCalibrated;
    }
    // The tool reads single spots only.
    if (Option("MeasurementMode", "SingleReflectance") == "ScanningReflectance") {
        // Answers kOk with no sample, which GetNumberOfAvailableSamples then shows as 0.
        return kOk;
    }
    if (!m_switchReadings.empty()) {
        m_current = m_switchReadings.front();
        m_switchReadings.pop_front();
    } else {
        const int misreads = m_misreads;
        m_awaitingKeyRead = true;
        // A reading left from an earlier request must not answer this one. The lock is held from
        // here to the wait, so the reader cannot post the new answer in between.
        m_keyedReadings.clear();
        Send(" ");
        const Wait w = WaitFor(lock, m_timeouts.reading, [&] {
            return !m_keyedReadings.empty() || m_misreads != misreads || m_calPrompt;
        });
        // From now on a reading counts as a press of the switch again.
        m_awaitingKeyRead = false;
        if (w != Wait::Ok) {
            lock.unlock();
            return Fail(w, "reading");
        }
        // The wait ended without a reading, so it was a misread or a calibration prompt. The tool
        // goes on running in both cases, and the caller can try again or calibrate first.
        if (m_keyedReadings.empty()) {
            m_lastError = m_calPrompt ? "the instrument asks for a calibration" : "misread";
            return m_calPrompt ? kNotCalibrated : kNotReady;
        }
        m_current = m_keyedReadings.front();
        m_keyedReadings.clear();
    }
    m_samples = 1;
    // Keeps the last 1000 readings, the oldest dropped first. SetSubstrate searches them.
    if (m_kept.size() >= 1000) {
        m_kept.erase(m_kept.begin());
    }
    m_kept.push_back(*m_current);
    return kOk;
}

// Call with m_mutex held. There is one current reading at most, so 0 is the only valid index.
bool CSpotreadInstrument::Current(int sample, Reading& reading) {
    if (sample != 0 || !m_current) {
        m_lastError = "no such sample";
        return false;
    }
    reading = *m_current;
    return true;
}

int CSpotreadInstrument::GetSpectrum(float* spectrum36, int sample) {
    std::lock_guard lock(m_mutex);
    Reading r;
    if (spectrum36 == nullptr || !Current(sample, r)) {
        return kException;
    }
    for (std::size_t i = 0; i < r.spectrum.size(); ++i) {
        // Readings are in percent, the caller gets factors: 85.0 becomes 0.85. The buffer must
        // have room for 36 values.
        spectrum36[i] = static_cast<float>(r.spectrum[i] / 100.0);
    }
    return kOk;
}

// Gives the current reading in the colour space, illuminant, observer and white base set by the
// options. The tool's own figures are for D50 and two degrees; any other pair is worked out again
// from the spectrum.
int CSpotreadInstrument::GetTriStimulus(float* values3, int sample) {
    Reading r;
    std::optional<Reading> paper;
    std::string illuminant;
    std::string observer;
    std::string space;
    {
        // Everything needed is copied under the lock and the conversion runs without it, so the
        // reader thread is not held up while spec2cie works.
        std::lock_guard lock(m_mutex);
        m_cancelRequested = false;
        if (values3 == nullptr || !Current(sample, r)) {
            return kException;
        }
        if (Option("Colorimetric.WhiteBase", "Absolute") == "Paper") {
            // May still be empty when no substrate was set; the result is then absolute.
            paper = m_paper;
        }
        illuminant = Option("Colorimetric.Illumination", "D50");
        observer = Option("Colorimetric.Observer", "TwoDegree");
        space = Option("ColorSpaceDescription.Type", "CIELab");
    }
    std::array<double, 3> xyz = r.xyz;
    std::array<double, 3> white = kD50White;
    std::array<double, 3> paperXyz = paper ? paper->xyz : white;
    if (illuminant != "D50" || observer != "TwoDegree") {
        std::array<double, 36> perfect;
        // A surface that reflects 100 percent in every band. Its XYZ under the chosen illuminant
        // and observer is the white that the Lab formula needs.
        perfect.fill(100.0);
        std::vector<std::array<double, 36>> spectra{r.spectrum, perfect};
        if (paper) {
            spectra.push_back(paper->spectrum);
        }
        std::vector<std::array<double, 3>> out;
        const Conversion c = SpectraToXyz(spectra, illuminant, observer, out, m_timeouts.conversion,
                                          m_cancelRequested);
        if (c != Conversion::Ok) {
            std::lock_guard lock(m_mutex);
            m_lastError = c == Conversion::TimedOut    ? "spec2cie did not end in time"
                          : c == Conversion::Cancelled ? "spec2cie: cancelled"
                                                       : "spec2cie failed";
            return c == Conversion::TimedOut ? kTimedOut : kException;
        }
        // The results come in the order of the spectra: sample, perfect white, then the paper if
        // there is one.
        xyz = out[0];
        white = out[1];
        paperXyz = paper ? out[2] : white;
    }
    // Media-relative: the paper becomes the illuminant's white.
    if (paper) {
        for (int c = 0; c < 3; ++c) {
            // With a sample Y of 40, a paper Y of 80 and a white Y of 100 the result is 40 * 100 /
            // 80 = 50; the paper itself comes out as the white. A component that is not positive
            // on the paper is left unscaled to avoid the division.
            xyz[c] = paperXyz[c] > 0 ? xyz[c] * white[c] / paperXyz[c] : xyz[c];
        }
    }
    std::array<double, 3> v{};
    if (space == "CIExyY") {
        // Black has a sum of 0 and gets x = y = 0. The D50 white gives 96.422 / 278.943 = 0.3457
        // and 100 / 278.943 = 0.3585.
        const double sum = xyz[0] + xyz[1] + xyz[2];
        v = {sum > 0 ? xyz[0] / sum : 0.0, sum > 0 ? xyz[1] / sum : 0.0, xyz[1]};
    } else if (space == "CIEXYZ") {
        v = xyz;
    } else if (!paper && illuminant == "D50" && observer == "TwoDegree") {
        v = r.lab;  // the instrument's own figures
    } else {
        v = LabOf(xyz, white);
    }
    for (int c = 0; c < 3; ++c) {
        values3[c] = static_cast<float>(v[c]);
    }
    return kOk;
}

// Gives all four densities of the current reading and the index of the highest. With the Paper
// white base and a substrate set, the paper's densities are subtracted first, so the paper itself
// reads 0.
int CSpotreadInstrument::GetDensities(float* densities4, int* mainIndex, int sample) {
    std::lock_guard lock(m_mutex);
    Reading r;
    if (densities4 == nullptr || !Current(sample, r)) {
        return kException;
    }
    std::array<double, 4> d = r.density;
    if (m_paper && Option("Colorimetric.WhiteBase", "Absolute") == "Paper") {
        for (int c = 0; c < 4; ++c) {
            d[c] -= m_paper->density[c];
        }
    }
    int main = 0;
    for (int c = 0; c < 4; ++c) {
        densities4[c] = static_cast<float>(d[c]);
        // A strict comparison, so the lower index wins a tie: 0.10, 1.20, 0.30, 1.20 gives 1.
        if (d[c] > d[main]) {
            main = c;
        }
    }
    if (mainIndex != nullptr) {
        *mainIndex = main;
    }
    return kOk;
}

// Takes no lock itself: GetDensities locks m_mutex, which cannot be locked twice by one thread.
int CSpotreadInstrument::GetDensity(float* density, int sample) {
    float d[4];
    int main = 0;
    const int rc = GetDensities(d, &main, sample);
    if (rc == kOk && density != nullptr) {
        *density = d[main];
    }
    return rc;
}

// The caller hands back just a spectrum, but paper-relative results need the paper's XYZ and
// densities too. So the full reading is looked up among the kept ones; a spectrum that matches
// none of them is refused and the previous paper stays.
int CSpotreadInstrument::SetSubstrate(const float* spectrum36) {
    std::lock_guard lock(m_mutex);
    if (spectrum36 == nullptr) {
        return kNoSubstrate;
    }
    // Newest first, so of several matching readings the latest becomes the paper.
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it) {
        bool same = true;
        for (std::size_t i = 0; i < it->spectrum.size() && same; ++i) {
            // The spectrum went out as floats divided by 100, so it is compared on that scale with
            // a tolerance: 85.0 went out as about 0.85000002, well within 0.0001.
            same = std::fabs(it->spectrum[i] / 100.0 - spectrum36[i]) < 1e-4;
        }
        if (same) {
            m_paper = *it;
            return kOk;
        }
    }
    m_lastError = "the substrate was not measured by this instrument";
    return kNoSubstrate;
}

// Call with m_mutex held.
std::string CSpotreadInstrument::Option(const std::string& key, const std::string& fallback) const {
    const auto it = m_options.find(key);
    return it != m_options.end() ? it->second : fallback;
}

// Keys and values are stored unchecked and read when a measurement or getter needs them, so a
// change applies to the current reading as well.
int CSpotreadInstrument::SetOption(const std::string& key, const std::string& value) {
    std::lock_guard lock(m_mutex);
    m_options[key] = value;
    return kOk;
}

// The names tested here are answered from the instrument's state, even if SetOption stored a value
// under the same name. The pointer refers to m_optionText and holds until the next call.
const char* CSpotreadInstrument::GetOption(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (key == "DeviceType") {
        m_optionText = m_deviceType;
    } else if (key == "LastError") {
        m_optionText = m_lastError;
    } else if (key == "Connection") {
        m_optionText = m_childGone ? "no" : "yes";
    } else if (key == "AvailableMeasurementModes") {
        m_optionText = "SingleReflectance;ScanningReflectance";
    } else {
        m_optionText = Option(key, "");
    }
    return m_optionText.c_str();
}

// Sets two flags for two kinds of waiting. The listing and the conversion poll m_cancelRequested
// without the mutex, so it is set before locking; WaitFor sleeps on m_cv and needs m_cancel set
// under the mutex, or the wake-up could be missed.
void CSpotreadInstrument::Cancel() {
    m_cancelRequested = true;
    std::lock_guard lock(m_mutex);
    m_cancel = true;
    m_cv.notify_all();
}

}  // namespace orv::spotread
