// A PDF page is rendered at its own size: its crop box where it has one,
// else its media box, turned by its rotation. The size must be known before
// the Scale dialog opens and the interpreter renders, so a short locked-down
// interpreter run reads the boxes of the first page to be rendered first,
// and the number of pages the Pages dialog offers.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "imageio/postscript/PsSession.h"
#include "platform/CLocale.h"

namespace orv::ps {

namespace {

// Lower-left and upper-right corners in that order.
struct Box {
    double llx = 0;
    double lly = 0;
    double urx = 0;
    double ury = 0;
};

Box Normalised(double x0, double y0, double x1, double y1) {
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// A page of at least a point and at most 200 inches each way, the largest a
// PDF describes.
bool PageSizeInBounds(double width, double height) {
    return width >= 1 && height >= 1 && width <= 14400 && height <= 14400;
}

// Ends the probe's interpreter and hands the document back, however the probe ends.
class ProbeRun {
public:
    ProbeRun(PsSession& owner, PsSession& probe) : m_owner(owner), m_probe(probe) {
        m_probe.settings = m_owner.settings;
        m_probe.pending = std::move(m_owner.pending);
    }
    ~ProbeRun() {
        if (m_probe.gs.api != nullptr && m_probe.gs.instance != nullptr) {
            if (m_started) {
                m_probe.gs.api->exit(m_probe.gs.instance);
            }
            m_probe.gs.api->delete_instance(m_probe.gs.instance);
        }
        m_probe.gs = GsBinding{};
        m_owner.pending = std::move(m_probe.pending);
    }
    ProbeRun(const ProbeRun&) = delete;
    ProbeRun& operator=(const ProbeRun&) = delete;
    void Started() { m_started = true; }

private:
    PsSession& m_owner;
    PsSession& m_probe;
    bool m_started = false;
};

}  // namespace

std::optional<PsPageSize> ParsePdfProbe(std::string_view output) {
    constexpr std::string_view kMark = "%ORVPDF:";
    const std::size_t at = output.find(kMark);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = output.find('\n', at);
    const std::string line(output.substr(at + kMark.size(), end == std::string_view::npos
                                                                ? std::string_view::npos
                                                                : end - at - kMark.size()));
    std::vector<std::string> words;
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        const std::size_t j = line.find(' ', i);
        if (i < line.size()) {
            words.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
        }
        i = j == std::string::npos ? line.size() : j;
    }
    if (words.size() != 9) {
        return std::nullopt;
    }
    double v[9] = {};
    for (std::size_t i = 0; i < 9; ++i) {
        if (i >= 4 && i < 8 && words[i] == "-") {
            v[i] = std::nan("");
            continue;
        }
        const std::optional<double> d = ParseDouble(words[i]);
        if (!d || !std::isfinite(*d)) {
            return std::nullopt;
        }
        v[i] = *d;
    }
    Box box = Normalised(v[0], v[1], v[2], v[3]);
    if (!std::isnan(v[4])) {
        // A crop box reaches no further than the media box.
        const Box crop = Normalised(v[4], v[5], v[6], v[7]);
        box = {std::max(box.llx, crop.llx), std::max(box.lly, crop.lly),
               std::min(box.urx, crop.urx), std::min(box.ury, crop.ury)};
    }
    PsPageSize size;
    size.width = box.urx - box.llx;
    size.height = box.ury - box.lly;
    if (!PageSizeInBounds(size.width, size.height)) {
        return std::nullopt;
    }
    const long rotate = ((std::lround(v[8]) % 360) + 360) % 360;
    if (rotate == 90 || rotate == 270) {
        std::swap(size.width, size.height);
    }
    return size;
}

int ParsePdfPageCount(std::string_view output) {
    constexpr std::string_view kMark = "%ORVPDFPAGES:";
    const std::size_t at = output.find(kMark);
    if (at == std::string_view::npos) {
        return 0;
    }
    std::string_view rest = output.substr(at + kMark.size());
    rest = rest.substr(0, rest.find('\n'));
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    const std::optional<double> count = ParseDouble(rest);
    if (!count || !(*count >= 1) || *count > 2147483647.0 || *count != std::floor(*count)) {
        return 0;
    }
    return static_cast<int>(*count);
}

int ProbedPdfPage(const PsSession& s) {
    // Pages chosen before the probe (a job's page, a page printed) are
    // rendered first; otherwise the first page stands for the document
    // until the Pages dialog has been answered.
    if (s.view != nullptr && s.view->selectedPages > 0 && s.view->pageList[0] > 0) {
        return s.view->pageList[0];
    }
    return 1;
}

void TakeLaidOutPdfPage(PsSession& s) {
    if (!s.pdfPage || s.view == nullptr || !(s.view->laidOutWidthCm > 0) ||
        !(s.view->laidOutHeightCm > 0)) {
        return;
    }
    // A job keeps the size to six decimals of a centimetre: to a thousandth
    // of a point it is the size laid out, and within that the probed page is
    // the laid-out one, whose exact box stands.
    const auto points = [](double cm) { return std::round(cm * 72 / 2.54 * 1000) / 1000; };
    const double width = points(s.view->laidOutWidthCm);
    const double height = points(s.view->laidOutHeightCm);
    constexpr double kSame = 1e-3;
    if (std::abs(width - s.pdfPage->width) <= kSame &&
        std::abs(height - s.pdfPage->height) <= kSame) {
        return;
    }
    if (!PageSizeInBounds(width, height)) {
        return;
    }
    s.pdfPage = PsPageSize{width, height, 0, 0};
}

std::optional<PsPageSize> ProbePdfPage(PsSession& s) {
    const GsApi* api = s.settings.api != nullptr ? s.settings.api : &LibGsApi();
    if (api->new_instance == nullptr || api->init_with_args == nullptr ||
        api->set_stdio_with_handle == nullptr || api->run_string_begin == nullptr ||
        api->run_string_continue == nullptr || api->run_string_end == nullptr ||
        api->exit == nullptr || api->delete_instance == nullptr || !s.pending) {
        return std::nullopt;
    }
    PsSession probe;
    ProbeRun run(s, probe);
    const std::string file = probe.pending->FileName();
    probe.gs.api = api;
    if (api->new_instance(&probe.gs.instance, nullptr) != 0) {
        probe.gs.instance = nullptr;
        return std::nullopt;
    }
    InstallGsOutput(probe);
    std::vector<std::string> args = GsArguments(probe);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const int code =
        api->init_with_args(probe.gs.instance, static_cast<int>(args.size()), argv.data());
    run.Started();
    if (code != 0 || LockGsPaths(probe) != 0) {
        return std::nullopt;
    }
    // The PDF reader starts on a page device of its own: on the null device
    // of -dNODISPLAY it reads past the end of a name.
    const std::string program =
        "<< /OutputDevice /bbox >> setpagedevice\n" + PsHexString(file) +
        " (r) file runpdfbegin\n"
        "(%ORVPDFPAGES: ) print pdfpagecount =only (\\n) print\n" +
        std::to_string(ProbedPdfPage(s)) +
        " dup pdfpagecount gt { pop 1 } if pdfgetpage dup null eq { pop } {\n"
        "  (%ORVPDF:) print\n"
        "  dup /MediaBox pget { { ( ) print =only } forall } { ( 0 0 612 792) print } ifelse\n"
        "  dup /CropBox pget { { ( ) print =only } forall } { ( - - - -) print } ifelse\n"
        "  /Rotate pget not { 0 } if ( ) print =only (\\n) print\n"
        "} ifelse flush\n";
    const std::string output = RunGsCapture(probe, program);
    s.pdfPages = ParsePdfPageCount(output);
    return ParsePdfProbe(output);
}

}  // namespace orv::ps
