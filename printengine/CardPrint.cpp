// The card operations of CColorBlockCard: writing card files, printing them
// as patch pages with labels, the measuring list, the ink test bar and the
// label font.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "halftone/ErrorDiffusion.h"
#include "platform/Context.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Strings.h"
#include "printengine/ColorBlockCard.h"
#include "printers/PrinterPrompts.h"
#include "printers/PrinterSetupHold.h"

using orv::cards::Card;
using orv::cards::CardFile;
using orv::cards::kLabelled;
using orv::cards::kMaxChannels;
using orv::cards::kPrinted;
using orv::cards::PatchCell;
using orv::cards::PatchRow;

namespace {

constexpr int kIdsOpenFileFail = 61305;
constexpr int kIdsOutputToPrinter = 64404;
constexpr int kIdsPageTooShort = 64405;
constexpr int kIdsCannotLockPrinter = 64406;
constexpr int kIdsPrinterPrinting = 64407;
constexpr int kIdsSystemError = 64408;
constexpr int kIdsTestBarProgress = 64409;

constexpr const char* kCardFilter = "Card File(*.crd)|*.crd|All Files(*.*)|*.*||";
// Seven characters, as many as the longest label of a two-letter ink: the name and "100.0".
constexpr const char* kLabelSample = "MM88.88";
constexpr const char* kDiffusionName = "ErrorDiffusion";

// unique_ptr skips its deleter for a null pointer, so fclose is not called after a failed open.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using CardWriter = std::unique_ptr<std::FILE, FileCloser>;

// Values joined by ", " on one line: a line never ends in a separator the
// reader would take for the start of another value.
void WriteValues(std::FILE* f, const std::vector<double>& values, const char* format) {
    // The format must take exactly one double. An empty list writes nothing, not even the line
    // end.
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::fprintf(f, format, values[i]);
        std::fputs(i + 1 < values.size() ? ", " : "\n", f);
    }
}

// Gives the printer back however the print ends.
class PrinterSession {
public:
    // Made only after LockPrinter has succeeded, so the unlock in the destructor always matches a
    // lock, and each later return or exception passes through it.
    explicit PrinterSession(CPrinterBase& printer) : m_printer(printer) {}
    ~PrinterSession() {
        try {
            // An exception leaving a destructor would end the program, so it stops here.
            m_printer.Close();
        } catch (...) {
            // The printer is unlocked below in any case; a port that cannot
            // close has reported itself already.
        }
        m_printer.UnlockPrinter();
    }
    PrinterSession(const PrinterSession&) = delete;
    PrinterSession& operator=(const PrinterSession&) = delete;

private:
    CPrinterBase& m_printer;
};

// Rounds down to whole dots: 10 mm at 720 dpi is 283.46, which gives 283.
int Dots(double mm, int dpi) {
    return static_cast<int>(mm / 25.4 * dpi);
}

// Label lines a row needs: the most labelled channels of any of its places.
int LabelLines(const PatchRow& row) {
    int lines = 0;
    for (const PatchCell& cell : row.places) {
        lines = std::max(
            lines, static_cast<int>(std::count_if(cell.flags.begin(), cell.flags.end(),
                                                  [](int f) { return (f & kLabelled) != 0; })));
    }
    return lines;
}

// The n-th labelled channel of a place, or -1.
int LabelledChannel(const PatchCell& cell, int n) {
    // n counts down only on labelled channels, because && skips the decrement for the others. With
    // channels 0 and 3 labelled, n = 1 passes 0 and returns 3.
    for (int c = 0; c < kMaxChannels; ++c) {
        if ((cell.flags[static_cast<std::size_t>(c)] & kLabelled) != 0 && n-- == 0) {
            return c;
        }
    }
    return -1;
}

// The format must take a string and then a double, in that order; text beyond 127 characters is
// cut.
std::string Format(const char* format, const char* s, double v) {
    char text[128];
    std::snprintf(text, sizeof text, format, s, v);
    return text;
}

}  // namespace

namespace {

// Dialogs may be needed before a printer has been loaded; the default context serves until then.
orv::Context& Services(const CPrinterBase* printer) {
    return printer != nullptr ? printer->Services() : orv::Context::Default();
}

}  // namespace

// Loads only when there is no printer or the calibration has no channels, so settings already in
// use are not read again.
bool CColorBlockCard::EnsureSettings() {
    return (Printer() != nullptr && m_calibration->ChannelCount() > 0) || LoadSettings() == 1;
}

std::optional<CardFile> CColorBlockCard::ReadCard(const std::filesystem::path& path) {
    // The settings come first, because the channel names and the curves that turn colour values
    // into ink are taken from m_calibration.
    if (!EnsureSettings()) {
        return std::nullopt;
    }
    return orv::cards::ReadCardFile(path, orv::cards::InksOf(*m_calibration));
}

// Searches for the character width at which the sample fills widthMm, correcting it by three
// quarters of the measured error per character. The outputs are written only on success; -1 means
// that no font could be made.
int CColorBlockCard::FitLabelFont(double widthMm, int horDpi, int verDpi, int& fontWidth,
                                  int& fontHeight, std::string_view sample) {
    const int length = std::max(static_cast<int>(sample.size()), 1);
    const int target = std::max(static_cast<int>(widthMm * horDpi / 25.4), 1);
    // The first guess shares the width evenly: 20 mm at 720 dpi is 566 dots, and seven characters
    // get 80 each.
    int fw = std::clamp(target / length, 1, target);
    // The height follows the first guess and the ratio of the resolutions, and stays fixed while
    // the width is searched: 80 dots wide at 720 x 1440 dpi gives 160 high.
    const int fh = horDpi > 0 ? static_cast<int>(static_cast<double>(fw) * verDpi / horDpi) : fw;
    int previous = 0;
    // Each step is smaller than the one before, so the search ends; the
    // count bounds it for fonts whose widths do not follow the request.
    for (int round = 0; round <= target; ++round) {
        const CFont font("Arial", fh, fw, 400);
        if (!font.IsValid()) {
            return -1;
        }
        const int d = target - static_cast<int>(font.Measure(sample).cx);
        int step = static_cast<int>(0.75 * d / length);
        // A step as large as the last one could swing back and forth for ever, so it is cut to one
        // less: after a step of 4, a step of -6 becomes -3.
        if (previous != 0 && std::abs(step) >= std::abs(previous)) {
            const int size = std::abs(previous) - 1;
            step = step < 0 ? -size : size;
        }
        if (step == 0) {
            // An error too small for a whole step still moves the width by one dot, which leads to
            // the turning tests below.
            step = d > 0 ? 1 : -1;
        }
        // The search now swings between two neighbouring widths. Both endings keep the narrower:
        // here that means going back one, while below the present width already is it.
        if (previous == 1 && step == -1) {
            fw = std::max(fw - 1, 1);
            break;
        }
        if (previous == -1 && step == 1) {
            break;
        }
        const int next = std::clamp(fw + step, 1, target);
        // The clamp held the width at 1 or at the target, so further rounds would change nothing.
        if (next == fw) {
            break;
        }
        fw = next;
        previous = step;
    }
    fontWidth = fw;
    fontHeight = fh;
    return 0;
}

// Needs the card file closed, since PrintCardFile reads it back from disk. The result is 0 whether
// or not the user prints, and a failed print is not passed on.
int CColorBlockCard::OfferToPrint(const std::filesystem::path& path, const std::string& halftone,
                                  double pageWidth, int mirror, const LightInkSplit& split) {
    orv::Context& context = Services(Printer());
    if (context.ShowMessage(context.LoadString(kIdsOutputToPrinter), MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
        PrintCardFile(path, halftone, pageWidth, mirror, split);
    }
    return 0;
}

namespace {

// Suggests name.crd in the program folder. An empty result means that the user gave no file, and
// callers then stop without a message.
std::optional<std::filesystem::path> AskCardFile(orv::Context& context, const char* name) {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "crd";
    request.initialPath = (context.ProgramFolder() / (std::string(name) + ".crd")).string();
    request.filter = kCardFilter;
    request.promptOverwrite = true;
    const auto answer = PrinterPrompts(context).AskFile(request);
    if (!answer) {
        return std::nullopt;
    }
    return std::filesystem::path(*answer);
}

CardWriter OpenCard(orv::Context& context, const std::filesystem::path& path) {
    CFileException error(CFileException::none, 0, path.string());
    // Binary mode keeps the line ends as written. release hands the stream to CardWriter, which
    // closes it from here on.
    CardWriter f(orv::OpenNamedStream(path, "wb", &error).release());
    if (!f) {
        // A file held by the database explains itself with the error's own text; other failures
        // get the general message. The caller only has to test for null.
        context.ShowMessage(
            error.Id() == kStrHeldByDatabase ? error.Text() : context.LoadString(kIdsOpenFileFail),
            MB_OK | MB_ICONERROR);
    }
    return f;
}

}  // namespace

// Writes one single card per ink in use, with up to 20 steps of its curve, then offers to print
// the file.
int CColorBlockCard::MakeInkCard() {
    if (!EnsureSettings()) {
        return -1;
    }
    orv::Context& context = Services(Printer());
    const auto path = AskCardFile(context, "Ink");
    if (!path) {
        return -1;
    }
    {
        // The block around the writer closes the file before OfferToPrint can read it.
        CardWriter f = OpenCard(context, *path);
        if (!f) {
            return -1;
        }
        std::fputs("INPUT INK\n", f.get());
        const CPrinterBase& printer = *Printer();
        for (int c = 0; c < std::min(printer.ChannelCount(), kMaxChannels); ++c) {
            if (printer.InkUsed(c) == 0) {
                continue;
            }
            std::vector<double> steps;
            double last = 0.0;
            for (int k = 1; k <= 20; ++k) {
                // The values go through the curve here because the file is marked INPUT INK, and
                // the reader takes such amounts as they stand.
                const double v = m_calibration->MapChannelValue(c, k * 0.05) * 100.0;
                // Steps that give the same amount as the one before are dropped. Since last starts
                // at 0, leading steps without ink go too.
                if (v != last) {
                    steps.push_back(v);
                    last = v;
                }
            }
            // A channel whose curve gives no ink at any step has no card:
            // a channel line without values would reject the whole file.
            if (steps.empty()) {
                continue;
            }
            std::fprintf(f.get(), "SingleCard\n%2d    ", c + 1);
            WriteValues(f.get(), steps, "%5.2f");
        }
    }
    return OfferToPrint(*path, kDiffusionName, m_pageWidth, m_mirror, {});
}

// Writes one single card in which the given channels run through the same number of steps, either
// evenly from 0 to 100 % or with the measured values. A note on the kind of card comes first.
int CColorBlockCard::MakeGrayCard(bool colourInput, std::string_view kind,
                                  std::string_view profileName, std::span<const int> channels,
                                  std::span<const std::vector<double>> values, int steps,
                                  bool measured) {
    orv::Context& context = Services(Printer());
    const auto path = AskCardFile(context, "Ink");
    if (!path) {
        return -1;
    }
    // The number of intervals: 11 steps make 10, so the even values are 0, 10, 20 and so on to 100
    // %.
    const int n = steps - 1;
    {
        CardWriter f = OpenCard(context, *path);
        if (!f) {
            return -1;
        }
        // The note comes before INPUT, which ReadCardFile expects as its first word, so reading
        // the card back relies on the token reader passing over lines that start with //.
        std::fprintf(f.get(), "// %.*s ", static_cast<int>(kind.size()), kind.data());
        if (kind == "GrayCard") {
            if (measured && values.size() >= 3 &&
                std::all_of(values.begin(), values.begin() + 3,
                            [](const std::vector<double>& v) { return v.size() >= 2; })) {
                double w[3];
                for (int i = 0; i < 3; ++i) {
                    const auto& v = values[static_cast<std::size_t>(i)];
                    // Takes the last but one value of each of the first three lists, hence the
                    // test for two values above. They are written relative to the largest: 0.5,
                    // 0.4 and 0.25 become 1.00, 0.80 and 0.50.
                    w[i] = v[v.size() - 2];
                }
                const double top = std::max({w[0], w[1], w[2]});
                // With three zeros the divisor is 1, so zeros are written instead of a division by
                // zero.
                const double d = top != 0.0 ? top : 1.0;
                std::fprintf(f.get(), "%5.2f %5.2f %5.2f \n", w[0] / d, w[1] / d, w[2] / d);
            } else {
                std::fputs("1.0   1.0   1.0 \n", f.get());
            }
        } else if (kind == "ICCCard") {
            int side = 0;
            for (int i = 1; i <= 19 && side == 0; ++i) {
                // Finds the whole number whose cube is the step count: 125 steps give 5. Counts
                // that are no cube of 1 to 19 are refused.
                side = i * i * i == steps ? i : 0;
            }
            if (side == 0) {
                return -1;
            }
            std::fprintf(f.get(), " %d  %.*s \n", side, static_cast<int>(profileName.size()),
                         profileName.data());
        }
        std::fputs("\n", f.get());
        std::fputs(colourInput ? "INPUT COLOR\n" : "INPUT INK\n", f.get());
        std::fputs("SingleCard\n", f.get());
        // The even values are divided by n, so at least two steps are needed.
        if (n < 1) {
            return -1;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const int channel = channels[i];
            if (channel < 0 || channel > 9) {
                return -1;
            }
            // The last value is read at index steps - 1, so a measured list must hold at least
            // that many values.
            if (measured &&
                (i >= values.size() || values[i].size() < static_cast<std::size_t>(steps))) {
                return -1;
            }
            std::fprintf(f.get(), "%2d   ", channel + 1);
            // A comma follows all values but the last, which is written after the loop: the reader
            // takes a comma as a promise of another value.
            for (int k = 0; k < n; ++k) {
                if (measured) {
                    std::fprintf(f.get(), "%5.2f ,",
                                 values[i][static_cast<std::size_t>(k)] * 100.0);
                } else {
                    std::fprintf(f.get(), "%5.2f  ,", 100.0 * k / n);
                }
            }
            std::fprintf(f.get(), "%5.2f \n",
                         measured ? values[i][static_cast<std::size_t>(n)] * 100.0 : 100.0);
        }
    }
    const std::shared_ptr<CProfile> profile = context.Profile();
    // The stored printer name is also the name of the section that holds its media width,
    // mirroring and colour file.
    const std::string printer = profile->GetProfileString("DigitalPrinter", "PrinterName", "");
    const double width = profile->GetProfileInt(printer, "MediaWidth", 210);
    const int mirror = profile->GetProfileInt(printer, "Mirror", 0);
    if (context.ShowMessage(context.LoadString(kIdsOutputToPrinter), MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
        // The file could be written without printer settings. They are needed now, because
        // ReadCard takes ink names and curves from m_calibration, into which the colour file is
        // loaded next.
        if (!EnsureSettings()) {
            return -1;
        }
        m_calibration->LoadColorFile(profile->GetProfileString(printer, "ColorFileDir", ""));
        PrintCardFile(*path, kDiffusionName, width, mirror, {});
    }
    return 0;
}

// Writes combined cards of three inks: one for the gray mix, if its inks are found, then one for
// each pair of neighbours in the ring from SortInksByHue, joined by list[0].
int CColorBlockCard::MakeColorCard(const std::string& halftone, double pageWidth, int mirror,
                                   double upper, const LightInkSplit& split) {
    if (!EnsureSettings()) {
        return -1;
    }
    orv::Context& context = Services(Printer());
    const auto path = AskCardFile(context, "Color");
    if (!path) {
        return -1;
    }
    CCalibration& cal = *m_calibration;
    // Seven colour values from lo to hi, each written only when its ink
    // level differs from the one written before it.
    auto line = [&cal](std::FILE* f, int channel, double lo, double hi) {
        std::vector<double> values;
        int level = -1;
        for (int i = 0; i < 7; ++i) {
            const double v = lo + (hi - lo) * i / 6.0;
            // Levels are steps of 1/2550 of full ink, rounded: an amount of 0.5 is level 1275.
            // Starting from -1 means the first value is always written, so the line is never left
            // without one.
            const int l = static_cast<int>(cal.MapChannelValue(channel, v) * 2550 + 0.5);
            if (l != level) {
                values.push_back(v * 100.0);
                level = l;
            }
        }
        std::fprintf(f, "%2d    ", channel + 1);
        WriteValues(f, values, "%5.2f");
    };
    bool written = false;
    {
        CardWriter f = OpenCard(context, *path);
        if (!f) {
            return -1;
        }
        std::fputs("INPUT COLOR\n", f.get());
        int gray[3] = {-1, -1, -1};
        // The range starts at the colour value of one level of ink, 1/2550, so the lightest patch
        // is not blank. upper limits the ink amount at the dark end.
        if (cal.FindGrayMixInks(gray) == 0) {
            std::fputs("CombineCard\n", f.get());
            for (int ink : gray) {
                line(f.get(), ink, cal.EvalCurve(ink, 1.0 / 2550), cal.EvalCurve(ink, upper));
            }
            written = true;
        }
        int list[kMaxChannels + 1] = {-1};
        int count = 0;
        cal.SortInksByHue(list, count);
        // list[1] to list[count] form the ring, and list[0] is the ink added to each pair. Fewer
        // than two ring inks give no pair, and -1 in list[0] means there is no ink to add.
        if (list[0] >= 0 && count + 1 > 2) {
            for (int e = 1; e <= count; ++e) {
                // The neighbour of the last ink is the first: with count 6, e = 6 gives 6 % 6 + 1
                // = 1.
                const int inks[3] = {list[e], list[e % count + 1], list[0]};
                const double hi[3] = {cal.EvalCurve(inks[0], 1.0), cal.EvalCurve(inks[1], 1.0),
                                      cal.EvalCurve(inks[2], upper)};
                double lo[3];
                for (int i = 0; i < 3; ++i) {
                    lo[i] = cal.EvalCurve(inks[i], 1.0 / 2550);
                    // Written as a negation so that a value that is not a number fails as well as
                    // an empty or reversed range.
                    if (!(lo[i] < hi[i])) {
                        return -1;
                    }
                }
                // An empty row is put between cards but not before the first one.
                std::fputs(written ? "NewLine\nCombineCard\n" : "CombineCard\n", f.get());
                for (int i = 0; i < 3; ++i) {
                    line(f.get(), inks[i], lo[i], hi[i]);
                }
                written = true;
            }
        }
    }
    // Neither the gray mix nor the ring gave a card, so there is nothing to print.
    if (!written) {
        return -1;
    }
    return OfferToPrint(*path, halftone, pageWidth, mirror, split);
}

// Turns a table into one single card: each column is a channel and each row from row 1 on is a
// patch. Row 0 is not read. The file is a fixed one in the program folder, overwritten by each
// call without asking.
int CColorBlockCard::MakeTableCard(const std::vector<std::vector<double>>& table, double pageWidth,
                                   int mirror, bool colourInput, int rowCount) {
    orv::Context& context = Services(Printer());
    const std::filesystem::path path = context.ProgramFolder() / "Temp.crd";
    {
        CardWriter f = OpenCard(context, path);
        if (!f) {
            return -1;
        }
        std::fputs(colourInput ? "INPUT COLOR\n" : "INPUT INK\n", f.get());
        std::fputs("SingleCard\n", f.get());
        // A negative rowCount is raised to 0 before the cast, which would turn it into a huge
        // number. An empty table gives 0 as well, so size() - 1 cannot wrap.
        const std::size_t last = std::min(static_cast<std::size_t>(std::max(rowCount, 0)),
                                          table.empty() ? 0 : table.size() - 1);
        std::size_t columns = 0;
        for (std::size_t r = 1; r <= last; ++r) {
            columns = std::max(columns, table[r].size());
        }
        for (std::size_t c = 0; c < std::min<std::size_t>(columns, kMaxChannels); ++c) {
            std::vector<double> values;
            bool inked = false;
            for (std::size_t r = 1; r <= last; ++r) {
                // Rows may differ in length; a missing entry counts as no ink.
                const double v = c < table[r].size() ? table[r][c] : 0.0;
                inked = inked || v > 0.0;
                // Zeros are kept because a single card pairs its channels by position: leaving one
                // out would move the later values to other patches.
                values.push_back(std::clamp(v, 0.0, 100.0));
            }
            // A column without ink in any row gets no line, so its channel stays out of the card.
            if (inked) {
                std::fprintf(f.get(), "%2d    ", static_cast<int>(c) + 1);
                WriteValues(f.get(), values, "%7.3f");
            }
        }
    }
    return OfferToPrint(path, kDiffusionName, pageWidth, mirror, {});
}

void CColorBlockCard::AddCardRows(const Card& card, double pageWidth,
                                  std::vector<PatchRow>& rows) const {
    const std::vector<orv::cards::CardChannel> channels = orv::cards::MultiValuedFirst(card);
    // For a combined card this is the number of patches across one block, from which PatchesPerRow
    // works out how many blocks stand side by side; 0 stands for a single card.
    const int group =
        card.combine && !channels.empty() ? static_cast<int>(channels[0].amounts.size()) : 0;
    int patches = 0;
    int groups = 0;
    int patchDots = 0;
    int gapDots = 0;
    PatchesPerRow(pageWidth, patches, group, groups, patchDots, gapDots);
    orv::cards::LayoutCard(card, patches, groups, rows);
}

int CColorBlockCard::PrintCardFile(const std::filesystem::path& path, const std::string& halftone,
                                   double pageWidth, int mirror, const LightInkSplit& split) {
    if (!EnsureSettings()) {
        return -1;
    }
    int patches = 0;
    int groups = 0;
    int patchDots = 0;
    int gapDots = 0;
    // The width is tested before the file is read, so a page too narrow for patches is reported
    // without parsing the card.
    if (PatchesPerRow(pageWidth, patches, 0, groups, patchDots, gapDots) == -1) {
        orv::Context& context = Services(Printer());
        context.ShowMessage(context.LoadString(kIdsPageTooShort), MB_OK | MB_ICONWARNING);
        return -1;
    }
    const auto file = ReadCard(path);
    if (!file) {
        return -1;
    }
    std::vector<PatchRow> rows;
    for (const orv::cards::CardItem& item : file->items) {
        if (item.emptyRow) {
            rows.emplace_back();
        } else {
            AddCardRows(item.card, pageWidth, rows);
        }
    }
    // PrintInkColorCard returns nothing, so the 0 below says only that the card was read and laid
    // out, not that it was printed.
    PrintInkColorCard(rows, halftone, pageWidth, mirror, split);
    return 0;
}

// Takes the printer, fits the label font and splits light inks before handing the rows to
// PrintPages. The rows are changed in place when the split is on, so the caller's copy is no
// longer the card as read.
void CColorBlockCard::PrintInkColorCard(std::vector<PatchRow>& rows, const std::string& halftone,
                                        double pageWidth, int mirror, const LightInkSplit& split) {
    if (LoadSettings() != 1 || Printer() == nullptr) {
        return;
    }
    CPrinterBase& printer = *Printer();
    orv::Context& context = printer.Services();
    // No PrinterSession exists yet, so a refused lock is not followed by an unlock.
    if (printer.LockPrinter() == 0) {
        context.ShowMessage(context.LoadString(kIdsCannotLockPrinter), MB_OK | MB_ICONERROR);
        return;
    }
    const PrinterSession session(printer);
    int fontWidth = 0;
    int labelHeight = 0;
    // The sample is fitted to the width of one patch, so that a label stays below its own patch.
    if (FitLabelFont(m_blockWidth, printer.HorResolution(), printer.VerResolution(), fontWidth,
                     labelHeight, kLabelSample) != 0) {
        context.ShowMessage(context.LoadString(kIdsSystemError), MB_OK | MB_ICONERROR);
        return;
    }
    if (split.on) {
        for (PatchRow& row : rows) {
            for (PatchCell& cell : row.places) {
                // Runs before PrintPages, which takes the number of label lines, and with it the
                // page lengths, from the flags this call may change.
                m_calibration->SplitLightInk(cell.amounts.data(), cell.flags.data(), split.limit,
                                             split.dropLimit);
            }
        }
    }
    PrintPages(rows, halftone, pageWidth, mirror, fontWidth, labelHeight);
}

// Fills pages up to the printer's longest length and sends each as a job of its own: three caption
// lines, then each row's patches, halftoned dot row by dot row, with the labels below. line is the
// page row next to be sent, and everything that takes up space must advance it as the page height
// was counted.
void CColorBlockCard::PrintPages(std::vector<PatchRow>& rows, const std::string& halftone,
                                 double pageWidth, int mirror, int fontWidth, int labelHeight) {
    CPrinterBase& printer = *Printer();
    orv::Context& context = printer.Services();
    CProgressWnd progress(context, static_cast<int>(rows.size()));
    printer.Reopen();
    int patches = 0;
    int groups = 0;
    int patchDots = 0;
    int gapDots = 0;
    PatchesPerRow(pageWidth, patches, 0, groups, patchDots, gapDots);
    const int pitch = patchDots + gapDots;
    const int patchHeight = Dots(m_blockHeight, printer.VerResolution());
    const int gap = Dots(m_verGap, printer.VerResolution());
    // With both kinds of label, each labelled channel takes two lines, one for ink and one for
    // colour.
    const int labelFactor = m_labelContent == 0 ? 2 : 1;
    const int channels = std::min(printer.ChannelCount(), kMaxChannels);
    const int textInk = printer.TextColorInk();
    const int textTwin = m_calibration->GetTwin(textInk);
    // Used to cut the pages and again to advance after a row, so both must agree with what is
    // drawn. A patch 200 dots high with two labelled channels, both kinds of label and text 30
    // dots high takes 200 + 2 * 30 * 2 = 320.
    auto rowHeight = [&](const PatchRow& row) {
        return row.places.empty() ? patchHeight
                                  : patchHeight + LabelLines(row) * labelHeight * labelFactor;
    };

    std::size_t next = 0;
    int position = 0;
    bool cancelled = false;
    for (int page = 1; next < rows.size() && !cancelled; ++page) {
        // Room for the three captions, each followed by a gap as in the loop that sends them.
        int height = 3 * (labelHeight + gap);
        std::size_t end = next;
        std::size_t places = 0;
        while (end < rows.size()) {
            // The gap belongs between rows, so the first row of a page has none.
            const int add = rowHeight(rows[end]) + (end > next ? gap : 0);
            // A page takes at least one row, however long it is.
            if (end > next && height + add > printer.MaxLength()) {
                break;
            }
            height += add;
            places = std::max(places, rows[end].places.size());
            ++end;
        }
        // The last place needs no gap after it: 10 places at a pitch of 300 with a gap of 17 give
        // 2983 dots. A page of empty rows has no places, and the minimum of one patch keeps its
        // width positive.
        const int width = std::max(static_cast<int>(places) * pitch - gapDots, patchDots);
        printer.SetCopies(1, height);
        printer.BeginJob(height, width, 0, 0);

        int line = 0;
        std::vector<BYTE> text(static_cast<std::size_t>(width) * labelHeight);
        // Sends the whole text buffer at the current row and moves past it, so the buffer must be
        // cleared and drawn before each call.
        auto sendText = [&] {
            LineDescriptor d{width, line, static_cast<BYTE>(textInk), textTwin};
            SendByteRows(text.data(), labelHeight, d, mirror);
            line += labelHeight;
        };
        // Draws without clearing, so several labels can share one line of text.
        auto drawText = [&](const std::string& s, int x) {
            RenderText({s, labelHeight, fontWidth, x, 0, width, labelHeight, text.data(), 0});
        };
        const char* inputs[] = {"Ink and Color", "Ink", "Color"};
        const std::time_t now = std::time(nullptr);
        std::string when = std::ctime(&now);
        // ctime ends its text with a line end, which has no place in a caption.
        if (!when.empty() && when.back() == '\n') {
            when.pop_back();
        }
        char caption[3][512];
        std::snprintf(caption[0], sizeof caption[0], "    Printer: %s  - Page %d  (%s)",
                      printer.Name().c_str(), page, inputs[std::clamp(m_labelContent, 0, 2)]);
        std::snprintf(caption[1], sizeof caption[1], "    Halftone: %s  -  %4d x %4d DPI",
                      halftone.c_str(), printer.HorResolution(), printer.VerResolution());
        std::snprintf(caption[2], sizeof caption[2], "    Time: %s", when.c_str());
        for (const char* c : caption) {
            std::fill(text.begin(), text.end(), BYTE{0});
            drawText(c, 0);
            sendText();
            line += gap;
        }

        // Halftoning carries errors from one dot row to the next, so each channel has its own
        // engine. They are made anew per page because the width passed to Init is the page's.
        std::vector<std::unique_ptr<CErrorDiffusion>> engines;
        for (int c = 0; c < channels; ++c) {
            engines.push_back(std::make_unique<CErrorDiffusion>(context));
            engines.back()->Init(width, printer.BitsPerDot(), printer.VariableDot(),
                                 printer.SecondSelector(), printer.DotCodes(), printer.DotLevels());
        }
        std::vector<std::uint16_t> values(static_cast<std::size_t>(width));
        for (std::size_t r = next; r < end; ++r) {
            // On cancel the stop flag is set but the loop runs on, so the page still reaches
            // EndJob; the outer loop then starts no further page.
            if (progress.StepIt(++position) == 27) {
                printer.SetStopFlag(1);
                cancelled = true;
            }
            if (r > next) {
                line += gap;
            }
            const PatchRow& row = rows[r];
            const int rowStart = line;
            if (row.places.empty()) {
                line += patchHeight;
                continue;
            }
            for (int i = 0; i < patchHeight; ++i) {
                for (int c = 0; c < channels; ++c) {
                    std::fill(values.begin(), values.end(), std::uint16_t{0});
                    bool prints = false;
                    for (std::size_t p = 0; p < row.places.size(); ++p) {
                        const PatchCell& cell = row.places[p];
                        const auto k = static_cast<std::size_t>(c);
                        // Places that do not print this channel stay at the 0 filled in above.
                        // prints then tells whether the dot row has to be sent at all.
                        if ((cell.flags[k] & kPrinted) == 0) {
                            continue;
                        }
                        prints = true;
                        // Amounts beyond 0..100 % in a file print as the nearest end.
                        const auto v = static_cast<std::uint16_t>(
                            std::clamp(cell.amounts[k], 0.0, 1.0) * CErrorDiffusion::kMaxValue);
                        const int x0 = static_cast<int>(p) * pitch;
                        // Cut at the page width so that a patch cannot write past the end of
                        // values.
                        const int x1 = std::min(x0 + patchDots, width);
                        for (int x = x0; x < x1; ++x) {
                            values[static_cast<std::size_t>(x)] = v;
                        }
                    }
                    // Works in place, turning amounts into dots. It also runs when the channel
                    // prints nothing in this row, so all engines pass through the same dot rows.
                    engines[static_cast<std::size_t>(c)]->DiffuseLine(values.data(), width, width,
                                                                      1, 0);
                    if (prints) {
                        LineDescriptor d{width, line, static_cast<BYTE>(c),
                                         m_calibration->GetTwin(c)};
                        SendRows(values.data(), 1, d, mirror, row.channelFilter);
                    }
                }
                ++line;
            }
            const int labelLines = LabelLines(row) * labelFactor;
            for (int j = 0; j < labelLines; ++j) {
                // With both kinds, even lines show ink and odd ones colour, and j / 2 picks the
                // channel: j = 3 is the colour line of the second labelled channel.
                const bool colour = m_labelContent == 2 || (m_labelContent == 0 && j % 2 == 1);
                const int n = m_labelContent == 0 ? j / 2 : j;
                std::fill(text.begin(), text.end(), BYTE{0});
                bool any = false;
                for (std::size_t p = 0; p < row.places.size(); ++p) {
                    const PatchCell& cell = row.places[p];
                    const int c = LabelledChannel(cell, n);
                    if (c < 0) {
                        continue;
                    }
                    // Set before the amount is tested, so a line whose amounts are all 0 is still
                    // sent as a blank one and the lines below keep their places.
                    any = true;
                    const double amount = cell.amounts[static_cast<std::size_t>(c)];
                    if (amount == 0.0) {
                        continue;
                    }
                    const std::string name = m_calibration->GetChannelName(c);
                    const std::string label =
                        colour ? Format("%2s%4.1f", m_labelContent == 2 ? name.c_str() : "  ",
                                        m_calibration->EvalCurve(c, amount) * 100.0)
                               : Format("%2s%4.1f", name.c_str(), amount * 100.0);
                    drawText(label, static_cast<int>(p) * pitch);
                }
                if (!any) {
                    break;
                }
                sendText();
            }
            // Set from the counted height, so the next row starts where the page layout expects
            // it.
            line = rowStart + rowHeight(row);
        }
        printer.EndJob();
        next = end;
    }
}

// Returns the number of patches to measure, 0 if the file cannot be read. The index of a label is
// the number of its patch, so patches left out must not raise count.
int CColorBlockCard::LoadCardPatches(const std::filesystem::path& path,
                                     std::vector<std::string>* labels, const LightInkSplit& split) {
    const auto file = ReadCard(path);
    if (!file) {
        return 0;
    }
    const orv::cards::CardInks inks = orv::cards::InksOf(*m_calibration);
    int count = 0;
    // A copy, because the split below rewrites the amounts.
    for (auto amounts : orv::cards::EnumeratePatches(*file)) {
        if (split.on) {
            // Noted before the split, so that a patch blank in the file is kept and only one that
            // lost all its ink is left out.
            const bool inked =
                std::any_of(amounts.begin(), amounts.end(), [](double a) { return a > 0.0; });
            m_calibration->SplitLightInk(amounts.data(), nullptr, split.limit, split.dropLimit);
            // A patch the split had to clear cannot be printed, so it is not measured.
            if (inked &&
                std::none_of(amounts.begin(), amounts.end(), [](double a) { return a > 0.0; })) {
                continue;
            }
        }
        if (labels != nullptr) {
            // The list only grows: existing entries are overwritten from the start, and those
            // beyond count stay as they were.
            if (labels->size() <= static_cast<std::size_t>(count)) {
                labels->resize(static_cast<std::size_t>(count) + 1);
            }
            (*labels)[static_cast<std::size_t>(count)] =
                orv::cards::PatchLabel(amounts, inks.names);
        }
        ++count;
    }
    return count;
}

// Prints one row of numbers, one per channel and each in its own ink, so that it shows which inks
// print.
void CColorBlockCard::PrintTestBar() {
    orv::Context& context = Services(Printer());
    bool busy = false;
    {
        // Both conditions are read under one lock, so they belong to the same moment. The block
        // ends before the message box, which would otherwise hold the lock while it waits for the
        // user.
        std::lock_guard lock(g_printerLock);
        busy = g_printerBusy.load() != 0 || !orv::PrinterSetupHold::AdmitsLocked();
    }
    if (busy) {
        context.ShowMessage(context.LoadString(kIdsPrinterPrinting), MB_OK | MB_ICONWARNING);
        return;
    }
    if (LoadSettings() != 1 || Printer() == nullptr) {
        return;
    }
    CPrinterBase& printer = *Printer();
    if (printer.LockPrinter() == 0) {
        return;
    }
    const PrinterSession session(printer);
    int w = 0;
    int h = 0;
    // Seven characters across 100 mm set the size of a character, and w by h is then the cell of
    // one number. At 720 dpi the search starts from 2834 / 7 = 404 dots.
    if (FitLabelFont(100, printer.HorResolution(), printer.VerResolution(), w, h, kLabelSample) !=
        0) {
        context.ShowMessage(context.LoadString(kIdsSystemError), MB_OK | MB_ICONERROR);
        return;
    }
    const int channels = std::min(printer.ChannelCount(), kMaxChannels);
    const auto cellSize = static_cast<std::size_t>(w) * h;
    std::vector<BYTE> cells(cellSize * kMaxChannels);
    for (int k = 0; k < kMaxChannels; ++k) {
        // The font is asked for at four fifths of the cell's width: 320 dots in a cell of 400.
        RenderText(
            {std::to_string(k + 1), h, 4 * w / 5, 0, 0, w, h, cells.data() + cellSize * k, 1});
    }
    CProgressWnd progress(context, h, context.LoadString(kIdsTestBarProgress));
    printer.Reopen();
    printer.SetCopies(1, h);
    const int width = channels * w;
    printer.BeginJob(h, width, 0, 0);
    // The printer reads one byte per bit of every dot; a text pixel sets
    // all of its dot's bits.
    const int bits = std::max(printer.BitsPerDot(), 1);
    std::vector<BYTE> line(static_cast<std::size_t>(width) * bits);
    for (int r = 0; r < h; ++r) {
        progress.StepIt(r + 1);
        // With a twinned ink only the even rows are sent, numbered r / 2, so a bar of 400 rows
        // goes out as rows 0 to 199.
        if (printer.TwinnedInk() != 0 && r % 2 != 0) {
            continue;
        }
        const int row = printer.TwinnedInk() != 0 ? r / 2 : r;
        for (int c = 0; c < channels; ++c) {
            // Cleared for each channel, so a channel inks only its own cell and not the numbers
            // before it.
            std::fill(line.begin(), line.end(), BYTE{0});
            const BYTE* digits = cells.data() + cellSize * c + static_cast<std::size_t>(r) * w;
            for (int x = 0; x < w; ++x) {
                // The cell of channel c starts at dot c * w. With w = 400 and 2 bits, pixel 3 of
                // channel 1 fills bytes 806 and 807.
                std::fill_n(line.begin() + static_cast<std::ptrdiff_t>((c * w + x) * bits), bits,
                            digits[x]);
            }
            printer.SendChannelLine({width, row, static_cast<BYTE>(c), -1}, line.data());
        }
    }
    printer.EndJob();
}
