// Printing a RIP file from the job list: a file 1 m x 1.6 m at 720 dpi, 4
// channels, 1 bit (a Floyd-Steinberg-diffused gradient per channel), printed
// by the RIP-print controller to a network printer of the VJ family over
// loopback TCP, and to the recording printer counting its rows, against the
// same run's baseline: reading the file and sending its bytes to a loopback
// socket. Each figure is the best of the repetitions (the run least disturbed
// by other work); a ratio is time against the baseline's time (above 1 is
// slower).
//
//   bench_ripprint [--repetitions N] [--scale S]   (S shrinks both sides)
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/FloydSteinberg.h"
#include "halftone/IdentityCalibration.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "printengine/RipFile.h"
#include "printengine/RipPrintJob.h"
#include "printers/MutohVjPrinter.h"
#include "printers/PrinterRegistry.h"
#include "printers/testing/RecordingPrinter.h"
#include "support/LoopbackListener.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 4;
constexpr int kDpi = 720;
// Rows diffused per channel; the file repeats them down its length.
constexpr int kDiffusedRows = 512;
const std::array<const char*, kChannels> kInks{"C", "M", "Y", "K"};

struct Size {
    int width;  // dots
    int rows;
};

// The gradient of each channel: across, back across, down and along the
// diagonal, on the diffusion's 0..2550 scale.
std::uint16_t Gradient(int channel, int x, int y, const Size& s) {
    const long long w = std::max(s.width - 1, 1);
    const long long h = std::max(s.rows - 1, 1);
    long long v = 0;
    switch (channel) {
        case 0:
            v = 2550LL * x / w;
            break;
        case 1:
            v = 2550LL * (w - x) / w;
            break;
        case 2:
            v = 2550LL * y / h;
            break;
        default:
            v = 2550LL * (x + y) / (w + h);
            break;
    }
    return static_cast<std::uint16_t>(v);
}

bool WriteRipFile(const fs::path& path, const Size& s) {
    const std::size_t rowBytes = (static_cast<std::size_t>(s.width) + 7) / 8;
    // diffused[channel][row]: the packed rows the file repeats.
    std::vector<std::vector<std::vector<std::uint8_t>>> diffused(kChannels);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(s.width));
    std::vector<std::uint8_t> dots(static_cast<std::size_t>(s.width));
    for (int c = 0; c < kChannels; ++c) {
        orv::bench::FloydSteinberg diffusion(s.width);
        for (int r = 0; r < kDiffusedRows; ++r) {
            const int y = static_cast<int>(static_cast<long long>(r) * s.rows / kDiffusedRows);
            for (int x = 0; x < s.width; ++x) {
                values[static_cast<std::size_t>(x)] = Gradient(c, x, y, s);
            }
            diffusion.Row(values.data(), dots.data(), s.width);
            std::vector<std::uint8_t> packed(rowBytes, 0);
            for (int x = 0; x < s.width; ++x) {
                if (dots[static_cast<std::size_t>(x)] != 0) {
                    packed[static_cast<std::size_t>(x / 8)] |=
                        static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
            }
            diffused[static_cast<std::size_t>(c)].push_back(std::move(packed));
        }
    }
    auto h = std::make_unique<RipFileHeader>();
    h->m_strPrinterName = "Mutohvj1604";
    h->m_strResolution = "720*720";
    h->m_dHorRes = kDpi;
    h->m_dVerRes = kDpi;
    h->m_dWidth = s.width * 25.4 / kDpi;
    h->m_dHeight = s.rows * 25.4 / kDpi;
    h->m_nWidthDots = s.width;
    h->m_nRows = s.rows;
    h->m_nBitsPerDot = 1;
    h->m_nPreviewWidth = 100;
    h->m_nPreviewHeight = 160;
    h->m_pPreview.assign(3 * 100 * 160, 0x80);
    h->m_nChannels = kChannels;
    for (int c = 0; c < kChannels; ++c) {
        h->m_strInkName[static_cast<std::size_t>(c)] = kInks[static_cast<std::size_t>(c)];
    }
    CRipFile file;
    if (!file.Open(path, std::move(h))) {
        return false;
    }
    // Rows run through the diffused band forwards, then backwards, so no
    // seam repeats at a fixed period.
    for (int r = 0; r < s.rows; ++r) {
        const int period = r % (2 * kDiffusedRows);
        const int k = period < kDiffusedRows ? period : 2 * kDiffusedRows - 1 - period;
        for (int c = 0; c < kChannels; ++c) {
            file.WriteChunk(std::span<const std::uint8_t>(
                diffused[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]));
        }
    }
    return file.CloseWrite() == nullptr;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The baseline: the file's bytes read in 1 MiB blocks and sent to a loopback
// socket, until the peer has them all.
double SendFile(const fs::path& path) {
    orv::test::LoopbackListener listener(false);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
    if (fd < 0 || s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        ::close(s);
        return -1;
    }
    std::vector<std::uint8_t> block(1 << 20);
    std::uint64_t sent = 0;
    for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::send(s, block.data() + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
            if (w <= 0) {
                ::close(fd);
                ::close(s);
                return -1;
            }
            done += w;
        }
        sent += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    ::close(s);
    const std::uint64_t received = listener.ReceivedCount();
    const double t = Seconds(start);
    return received == sent ? t : -1;
}

// The recording printer's profile and name, counting the rows it is handed.
class CountingPrinter : public CRecordingPrinter {
public:
    void SendChannelLine(const LineDescriptor&, const BYTE* data) override {
        ++rows;
        checksum += data[0];
    }
    void WriteRaw(const BYTE*, int) override {}
    static inline std::uint64_t rows = 0;
    static inline std::uint64_t checksum = 0;
};

// One job of the file through the controller to the printer the profile
// names; `finish` waits for what the printer has to deliver.
double PrintJob(const fs::path& path, const std::function<bool()>& finish) {
    CIdentityCalibration calibration;
    calibration.LoadSettings();
    orv::SteadyRipJobClock clock;
    orv::CRipPrintController controller(orv::RipJobVariant::Dialog, calibration,
                                        orv::Context::Default(), clock);
    orv::RipJobRequest request;
    request.file = path.string();
    request.copies = 1;
    const auto start = Clock::now();
    if (controller.AddJob(request) <= 0) {
        return -1;
    }
    controller.SelectNextJob();
    if (controller.PrintJob() != 1) {
        return -1;
    }
    controller.PrintLoop();
    const bool completed = controller.Jobs().empty();
    calibration.SetPrinter(nullptr);  // closes the printer's connection
    const bool delivered = finish();
    const double t = Seconds(start);
    return completed && delivered ? t : -1;
}

double Best(int repetitions, const std::function<double()>& run) {
    double best = -1;
    for (int i = 0; i < repetitions; ++i) {
        const double t = run();
        if (t < 0) {
            return -1;
        }
        best = best < 0 ? t : std::min(best, t);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 3;
    double scale = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repetitions") == 0) {
            repetitions = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--scale") == 0) {
            scale = std::clamp(std::atof(argv[i + 1]), 0.01, 1.0);
        }
    }
    const Size size{static_cast<int>(1000 / 25.4 * kDpi * scale),
                    static_cast<int>(1600 / 25.4 * kDpi * scale)};
    auto profile = std::make_shared<CProfile>();
    SetAppProfile(profile);
    const fs::path path = orv::ScratchFolder() / "bench_ripprint.rip";
    if (!WriteRipFile(path, size)) {
        std::fprintf(stderr, "bench_ripprint: cannot write %s\n", path.c_str());
        return 1;
    }
    const double fileMb = static_cast<double>(fs::file_size(path)) / 1e6;

    const double baseline = Best(repetitions, [&] { return SendFile(path); });

    const char* network = "Mutohvj1604";
    orv::ScopedPrinterRegistration vj(
        network, [] { return std::make_unique<CMutohVJPrinter>(CMutohVJPrinter::Model::VJ1604); });
    const double toNetwork = Best(repetitions, [&] {
        orv::test::LoopbackListener listener(false);
        profile->WriteProfileString("DigitalPrinter", "PrinterName", network);
        profile->WriteProfileString(network, "PrinterPortName", "NIC");
        profile->WriteProfileInt(network, "Compression", 0);
        profile->WriteProfileString("DigitalPrinter", "PrinterIPAddress", "127.0.0.1");
        profile->WriteProfileInt("DigitalPrinter", "PrinterPortNumber", listener.Port());
        return PrintJob(path, [&] { return listener.ReceivedCount() > 0; });
    });

    orv::ScopedPrinterRegistration counting(CRecordingPrinter::kName,
                                            [] { return std::make_unique<CountingPrinter>(); });
    profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
    profile->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", kDpi);
    profile->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", kDpi);
    const double toRecorder = Best(repetitions, [&] {
        CountingPrinter::rows = 0;
        return PrintJob(path, [&] {
            return CountingPrinter::rows == static_cast<std::uint64_t>(size.rows) * kChannels;
        });
    });
    std::error_code ignored;
    fs::remove(path, ignored);

    if (baseline <= 0 || toNetwork <= 0 || toRecorder <= 0) {
        std::fprintf(stderr,
                     "bench_ripprint: a run failed (baseline %.3f, network %.3f, "
                     "recorder %.3f)\n",
                     baseline, toNetwork, toRecorder);
        return 1;
    }
    std::printf(
        "RIP-file print, %d x %d dots at %d dpi, %d channels, 1 bit, file %.1f MB; best of %d:\n",
        size.width, size.rows, kDpi, kChannels, fileMb, repetitions);
    std::printf("%-40s %9s %10s %8s\n", "", "seconds", "file MB/s", "ratio");
    const auto line = [&](const char* name, double t) {
        std::printf("%-40s %9.3f %10.1f %8.2f\n", name, t, fileMb / t, t / baseline);
    };
    line("read file + send to loopback socket", baseline);
    line("controller -> Mutohvj1604 over loopback", toNetwork);
    line("controller -> recording printer (count)", toRecorder);
    return 0;
}
