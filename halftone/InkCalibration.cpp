/*
 * Turns the measured colour data of a printer's channels into the tables that printing uses.
 * LoadSettings drives the chain: it makes the printer with default records, reads the colour file
 * over them, pairs light inks with dark ones, combines the tone curves, fills the split and linear
 * tables, and links channels of equal name last. Each stage reads what the one before left in
 * m_records, so the order matters. The curve lookups convert between ink fraction and relative
 * strength on the scale that Selector() picks. Ink volumes and job records go through the
 * production database.
 */
#include "halftone/InkCalibration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "halftone/InkDefine.h"
#include "platform/Iconv.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/ColorDataFile.h"
#include "printers/DensityCurves.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterFactory.h"
#include "proddb/ProduceDB.h"

namespace {

// Guards g_inkDefine, which is replaced and read as a whole; the definitions themselves are const
// and need no lock.
std::mutex g_inkDefineMutex;
std::shared_ptr<const CInkDefine> g_inkDefine;

// The length test comes first so that the loop can index both views with one counter. tolower
// needs the unsigned char cast, as negative values are undefined for it.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

double Delta(const std::array<double, 3>& x, const std::array<double, 3>& y) {
    return DeltaE76(x[0], x[1], x[2], y[0], y[1], y[2]);
}

// The default curve of a fresh record: ink k/256 at these k, with these L*.
constexpr int kDefaultInk[19] = {1,  2,  3,  4,  5,  6,   8,   10,  14, 19,
                                 25, 33, 44, 59, 80, 107, 143, 191, 256};
constexpr double kDefaultL[19] = {88.1, 88.0, 87.8, 87.5, 87.1, 86.6, 86.0, 85.5, 84.4, 82.9,
                                  81.2, 79.2, 76.8, 73.4, 70.6, 66.4, 61.5, 56.5, 51.2};

// The printer's ink counter as the database takes ink from it.
class CounterSource : public IChannelInkSource {
public:
    explicit CounterSource(CInkCounter& counter) : m_counter(counter) {}
    double TakeChannelInk(int channel, int& inkId) override {
        return m_counter.TakeChannelInk(channel, inkId);
    }

private:
    // Held by reference, so a source must not outlive the printer that owns the counter.
    // EndPrintRecord makes one on the stack for a single call.
    CInkCounter& m_counter;
};

// Converts an ink fraction to the table unit, where 2550 is full ink, or 10 for each of 255
// levels. It cuts off instead of rounding: 0.3333 gives 849.9 and is stored as 849. The clamp
// keeps the cast to 16 bits in range.
std::uint16_t Amount(double fraction) {
    return static_cast<std::uint16_t>(std::clamp(std::trunc(fraction * 2550.0), 0.0, 2550.0));
}

}  // namespace

namespace {

// The database's view of the ink definitions: every row, names in UTF-8.
class InkDefineRows : public IInkDefinitionSource {
public:
    explicit InkDefineRows(std::shared_ptr<const CInkDefine> inks) : m_inks(std::move(inks)) {}
    std::vector<InkDefinitionRow> InkDefinitions() const override {
        std::vector<InkDefinitionRow> rows;
        for (int i = 0; i < m_inks->GetCount(); ++i) {
            const InkDefineRow& row = m_inks->GetRows()[i];
            // strnlen bounds the read, because a name that fills its field may have no terminating
            // zero.
            const std::string gbk(row.name, strnlen(row.name, sizeof row.name));
            // A name that can't be converted is passed on with its original bytes, so no row is
            // lost.
            rows.push_back({row.inkId, orv::GbkToUtf8(gbk).value_or(gbk)});
        }
        return rows;
    }

private:
    std::shared_ptr<const CInkDefine> m_inks;
};

}  // namespace

void SetProcessInkDefine(std::shared_ptr<const CInkDefine> inkDefine) {
    // This must come before the move below, since it needs inkDefine too. A null argument clears
    // both the database's source and the process-wide pointer.
    SetInkDefinitionSource(inkDefine ? std::make_shared<InkDefineRows>(inkDefine) : nullptr);
    std::lock_guard lock(g_inkDefineMutex);
    g_inkDefine = std::move(inkDefine);
}

// Returns a shared copy, so a caller's definitions stay alive even if SetProcessInkDefine replaces
// them meanwhile.
std::shared_ptr<const CInkDefine> ProcessInkDefine() {
    std::lock_guard lock(g_inkDefineMutex);
    return g_inkDefine;
}

// Dereferences AppProfile() at once, so the application profile must exist before a default
// calibration is made.
CInkCalibration::CInkCalibration() : CInkCalibration(*AppProfile(), nullptr, {}) {}

// Keeps only the address of the profile, which must therefore outlive this object. Members are
// initialised in the order of their declaration, so m_db has to be declared ahead of
// m_programFolder; otherwise it would be built from a path already moved away.
CInkCalibration::CInkCalibration(const CProfile& profile, IMessageSink* sink,
                                 std::filesystem::path programFolder)
    : m_profile(&profile),
      m_sink(sink),
      m_db(std::make_unique<CProduceDB>(profile, sink, programFolder)),
      m_programFolder(std::move(programFolder)) {}

CInkCalibration::~CInkCalibration() = default;

void CInkCalibration::ShowMessage(const std::string& text) const {
    if (m_sink != nullptr) {
        m_sink->Show(text, LoadString(128), MB_OK);
    } else {
        ShowMessageBox(text, MB_OK);
    }
}

// Fills scale[1] with the colour distance travelled from the paper through each step, a running
// sum rather than the direct distance to the paper. With paper L 90 and first steps of L 88.1 and
// 88.0, both neutral, the entries are 1.9 and 2.0. m_paperWhite has to be final before this runs.
void CInkCalibration::BuildColourDistance(ChannelRecord& r) const {
    double sum = 0.0;
    std::array<double, 3> previous = m_paperWhite;
    for (int k = 0; k < r.pointCount; ++k) {
        sum += Delta(previous, r.lab[static_cast<std::size_t>(k)]);
        r.scale[1][static_cast<std::size_t>(k)] = sum;
        previous = r.lab[static_cast<std::size_t>(k)];
    }
}

int CInkCalibration::CreateChannels() {
    // A printer an output still owns is set aside, not deleted; it goes once
    // the printer is free again.
    if (g_printerBusy.load() == 0) {
        m_setAside.clear();
    }
    if (m_printer) {
        if (g_printerBusy.load() != 0) {
            // Moving the pointer keeps the printer object at its address for the output that uses
            // it, while m_printer becomes free for the new one.
            m_setAside.push_back(std::move(m_printer));
        } else {
            m_printer.reset();
        }
    }
    m_printer = CreatePrinterFromRegistry();
    if (!m_printer) {
        return 0;
    }
    // A neutral paper a little lighter than the first default step, so the default curve starts
    // with a positive distance.
    m_paperWhite = {90.0, 0.0, 0.0};
    m_records.clear();
    for (int c = 0; c < m_printer->ChannelCount(); ++c) {
        auto r = std::make_unique<ChannelRecord>();
        r->pointCount = 19;
        for (int k = 0; k < 19; ++k) {
            r->inkFraction[static_cast<std::size_t>(k)] = kDefaultInk[k] / 256.0;
            r->lab[static_cast<std::size_t>(k)] = {kDefaultL[k], 0.0, 0.0};
        }
        for (int i = 0; i < 256; ++i) {
            r->toneCurve[static_cast<std::size_t>(i)] = i;
        }
        BuildColourDistance(*r);
        // The defaults hold no densities, so the colour distance serves as both scales and either
        // selector works. All default steps are neutral and darken steadily, so the last entry is
        // simply 90 - 51.2 = 38.8, which becomes both maxima.
        r->scale[0] = r->scale[1];
        r->maximum[0] = r->scale[0][18];
        r->maximum[1] = r->scale[1][18];
        m_records.push_back(std::move(r));
    }
    return 1;
}

// Reads a colour file into the existing records and returns 0 on success, -1 for an empty path, -2
// when the file belongs to another printer or channel count, or the reader's own code. On any
// nonzero result the channel records keep their earlier contents. CreateChannels must have run
// first, since records are filled here and not made.
int CInkCalibration::ReadColorFile(const std::string& path, std::string& description,
                                   std::vector<std::string>* headers) {
    if (path.empty()) {
        return -1;
    }
    ColorData data;
    const int rc = ReadColorDataFile(ColorDataPath(path, m_programFolder), data);
    if (rc != 0) {
        return rc;
    }
    m_colorFileForm = data.form;
    // The records are indexed by the file's channel number below, so the counts must agree before
    // anything is written.
    if (!m_printer || data.printerName != m_printer->Name() ||
        static_cast<int>(data.channels.size()) != ChannelCount()) {
        return -2;
    }
    // Records hold densities less the paper's, so the held offset is 0 from
    // here on and a save followed by a load gives the same curves.
    const double p = data.form == 3 ? data.paperOffset : 0.0;
    m_paperDensity = 0.0;
    m_paperWhite = {data.paperL, data.paperA, data.paperB};
    for (std::size_t c = 0; c < data.channels.size(); ++c) {
        const ColorDataChannel& ch = data.channels[c];
        ChannelRecord& r = *m_records[c];
        r.pointCount = static_cast<int>(ch.steps.size());
        // Cleared first because the new file may have fewer steps than the old contents, and stale
        // values would remain beyond pointCount.
        r.inkFraction.fill(0.0);
        r.lab.fill({0.0, 0.0, 0.0});
        r.scale[0].fill(0.0);
        r.scale[1].fill(0.0);
        for (std::size_t k = 0; k < ch.steps.size(); ++k) {
            r.inkFraction[k] = ch.steps[k].inkFraction;
            r.scale[0][k] = ch.steps[k].density - p;
            r.lab[k] = {ch.steps[k].L, ch.steps[k].a, ch.steps[k].b};
        }
        // The maximum was stored on the same footing as the densities, so it loses the paper's
        // share as well: 1.5 with an offset of 0.1 becomes 1.4.
        r.maximum[0] = std::max(0.0, ch.maximum - p);
        const double last =
            r.pointCount > 0 ? r.scale[0][static_cast<std::size_t>(r.pointCount - 1)] : 0.0;
        // The curve has no reading above its last step, so the maximum is held to it: 1.4 with a
        // last step of 1.3 becomes 1.3. Form 1 keeps its own maximum, and MapChannelValue handles
        // a target beyond the last step.
        if (data.form != 1 && r.maximum[0] > last) {
            r.maximum[0] = last;
        }
    }
    // A paper this dark is taken as not measured, and a white is estimated from the channel whose
    // first step is the lightest. This has to happen before BuildColourDistance, which starts from
    // m_paperWhite.
    if (data.form != 1 && m_paperWhite[0] < 20.0) {
        int best = -1;
        for (int c = 0; c < ChannelCount(); ++c) {
            const ChannelRecord& r = *m_records[static_cast<std::size_t>(c)];
            if (r.pointCount > 0 &&
                (best < 0 || r.lab[0][0] > m_records[static_cast<std::size_t>(best)]->lab[0][0])) {
                best = c;
            }
        }
        if (best >= 0) {
            const auto& step = m_records[static_cast<std::size_t>(best)]->lab[0];
            // Goes 30 percent of the way from that step to L 100 and keeps its a and b: a first
            // step of L 80 gives a paper of 80 + 20 * 0.3 = 86.
            m_paperWhite = {step[0] + (100.0 - step[0]) * 3.0 / 10.0, step[1], step[2]};
        }
    }
    for (auto& rp : m_records) {
        ChannelRecord& r = *rp;
        // Form 1 gets no separate colour distance; copying its one scale makes both selectors give
        // the same result.
        if (data.form == 1) {
            r.scale[1] = r.scale[0];
            r.maximum[1] = r.maximum[0];
            continue;
        }
        BuildColourDistance(r);
        const double last0 =
            r.pointCount > 0 ? r.scale[0][static_cast<std::size_t>(r.pointCount - 1)] : 0.0;
        const double last1 =
            r.pointCount > 0 ? r.scale[1][static_cast<std::size_t>(r.pointCount - 1)] : 0.0;
        // Carries the density limit over to the distance scale in proportion. With a last density
        // of 1.6, a maximum of 1.2 and a total distance of 80, the limit is 60. A channel without
        // density gets 0, which the lookups treat as no ink.
        r.maximum[1] = last0 > 0.0 ? last1 * r.maximum[0] / last0 : 0.0;
    }
    description = data.description;
    if (headers != nullptr) {
        // Four cells per row, with row 0 and the first cell of each row left empty. Channel 0
        // therefore fills cells 5, 6 and 7, the layout that WriteColorFile expects back.
        headers->assign(4 * (data.channels.size() + 1), std::string());
        for (std::size_t c = 0; c < data.channels.size(); ++c) {
            (*headers)[4 * (c + 1) + 1] = data.channels[c].inkName;
            (*headers)[4 * (c + 1) + 2] = data.channels[c].usedFlag;
            (*headers)[4 * (c + 1) + 3] = data.channels[c].textColorFlag;
        }
    }
    return 0;
}

int CInkCalibration::LoadColorFile(const std::string& path) {
    std::string description;
    return ReadColorFile(path, description, nullptr);
}

// Always writes form 3. Only the density scale and its maximum are saved, because ReadColorFile
// derives the colour distance again from the Lab values. Without a path or a printer it returns -1
// and writes nothing.
int CInkCalibration::WriteColorFile(const std::string& path, const std::string& description,
                                    const std::vector<std::string>& headers) {
    if (path.empty() || !m_printer) {
        return -1;
    }
    ColorData data;
    data.form = 3;
    data.printerName = m_printer->Name();
    data.description = description;
    data.paperOffset = m_paperDensity;
    data.paperL = m_paperWhite[0];
    data.paperA = m_paperWhite[1];
    data.paperB = m_paperWhite[2];
    for (int c = 0; c < ChannelCount(); ++c) {
        const ChannelRecord& r = Record(c);
        ColorDataChannel ch;
        const std::size_t row = 4 * static_cast<std::size_t>(c + 1);
        // A header list that is too short is allowed; the missing cells are written as empty
        // strings.
        ch.inkName = row + 1 < headers.size() ? headers[row + 1] : std::string();
        ch.usedFlag = row + 2 < headers.size() ? headers[row + 2] : std::string();
        ch.textColorFlag = row + 3 < headers.size() ? headers[row + 3] : std::string();
        ch.maximum = r.maximum[0];
        for (int k = 0; k < r.pointCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            ch.steps.push_back(
                {r.inkFraction[i], r.scale[0][i], r.lab[i][0], r.lab[i][1], r.lab[i][2]});
        }
        data.channels.push_back(std::move(ch));
    }
    return WriteColorDataFile(path, data, ColorDataLayout::Calibration);
}

// ---- curve lookups ------------------------------------------------------------------

double CInkCalibration::EvalCurve(int channel, double x) const {
    // Goes from ink fraction to relative strength by linear interpolation between steps, with an
    // implied point at 0, 0 ahead of the first. If steps 0.25 and 0.5 read 0.4 and 0.8 and the
    // maximum is 1.2, x = 0.375 reads 0.6 and returns 0.5. MapChannelValue goes the other way.
    const ChannelRecord& r = Record(channel);
    const int s = Selector();
    const int n = r.pointCount;
    // A channel without steps or strength ("None") maps everything to 0.
    if (n <= 0 || r.maximum[static_cast<std::size_t>(s)] <= 0.0) {
        return 0.0;
    }
    const auto& xs = r.inkFraction;
    const auto& ys = r.scale[static_cast<std::size_t>(s)];
    x = std::min(x, xs[static_cast<std::size_t>(n - 1)]);
    int i = 0;
    // Written as a negated comparison so that a NaN runs to the end of the loop and is then read
    // as the last step.
    while (i < n && !(x <= xs[static_cast<std::size_t>(i)])) {
        ++i;
    }
    if (i == n) {
        i = n - 1;
        x = xs[static_cast<std::size_t>(n - 1)];
    }
    const double x0 = i == 0 ? 0.0 : xs[static_cast<std::size_t>(i - 1)];
    const double y0 = i == 0 ? 0.0 : ys[static_cast<std::size_t>(i - 1)];
    const double x1 = xs[static_cast<std::size_t>(i)];
    const double y1 = ys[static_cast<std::size_t>(i)];
    // Two steps at the same ink fraction would divide by zero, so the lower reading is used.
    const double y = std::fabs(x0 - x1) < 1e-12 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    // May exceed 1, since a channel's maximum can lie below its last reading.
    return y / r.maximum[static_cast<std::size_t>(s)];
}

// Finds the ink fraction for a relative strength t, the inverse of EvalCurve where the curve
// rises. With the same steps, t = 0.5 becomes a target of 0.6, which lies halfway between 0.4 and
// 0.8 and gives 0.375.
double CInkCalibration::MapChannelValue(int channel, double t) const {
    const ChannelRecord& r = Record(channel);
    const int s = Selector();
    const int n = r.pointCount;
    if (n <= 0 || r.maximum[static_cast<std::size_t>(s)] <= 0.0) {
        return 0.0;
    }
    const auto& xs = r.inkFraction;
    const auto& ys = r.scale[static_cast<std::size_t>(s)];
    double d = std::clamp(t, 0.0, 1.0) * r.maximum[static_cast<std::size_t>(s)];
    int i = 0;
    // Stops at the first step that reaches the target, so on a curve that dips the lowest matching
    // ink fraction is found.
    while (i < n && !(d <= ys[static_cast<std::size_t>(i)])) {
        ++i;
    }
    // Reached when no step is as strong as the target, as when a maximum lies above the readings;
    // the last step's reading then stands in.
    if (i == n) {
        i = n - 1;
        d = ys[static_cast<std::size_t>(n - 1)];
    }
    const double x0 = i == 0 ? 0.0 : xs[static_cast<std::size_t>(i - 1)];
    const double y0 = i == 0 ? 0.0 : ys[static_cast<std::size_t>(i - 1)];
    const double x1 = xs[static_cast<std::size_t>(i)];
    const double y1 = ys[static_cast<std::size_t>(i)];
    // On a flat stretch every fraction reads the same, so the smaller one is taken and no division
    // by zero occurs.
    const double x = std::fabs(y0 - y1) < 1e-12 ? x0 : x0 + (x1 - x0) * (d - y0) / (y1 - y0);
    return std::clamp(x, 0.0, xs[static_cast<std::size_t>(n - 1)]);
}

// Scales by the maximum of the selected scale, so the result is a colour distance when Selector()
// gives 1. Together with DensityToRelative it carries a strength from one channel to another.
double CInkCalibration::RelativeToDensity(int channel, double t) const {
    const ChannelRecord& r = Record(channel);
    if (r.pointCount <= 0) {
        return 0.0;
    }
    return std::clamp(t, 0.0, 1.0) * r.maximum[static_cast<std::size_t>(Selector())];
}

double CInkCalibration::DensityToRelative(int channel, double d) const {
    const ChannelRecord& r = Record(channel);
    const double m = r.maximum[static_cast<std::size_t>(Selector())];
    if (r.pointCount <= 0 || m <= 0.0) {
        return 0.0;
    }
    // Limits d to the channel's maximum first, so a density the ink can't reach comes back as 1.
    return std::min(std::max(d, 0.0), m) / m;
}

// ---- channel names ------------------------------------------------------------------

int CInkCalibration::FindChannel(std::string_view name) const {
    if (!m_printer) {
        return -1;
    }
    for (int c = 0; c < m_printer->ChannelCount(); ++c) {
        if (EqualsNoCase(m_printer->InkName(c), name)) {
            return c;
        }
    }
    return -1;
}

std::string CInkCalibration::GetChannelName(int channel) const {
    return m_printer ? m_printer->InkName(channel) : std::string();
}

// Counts channels that are not the light version of another ink and are not named "n". It relies
// on the partners set by DetectLightInks, and GetMainInkName must keep the same test for its
// numbering to match.
int CInkCalibration::CountMainInks() const {
    int n = 0;
    for (int c = 0; c < ChannelCount(); ++c) {
        n += Record(c).darkPartner == -1 && !EqualsNoCase(GetChannelName(c), "n") ? 1 : 0;
    }
    return n;
}

// n starts at 1. The counter is raised last in the condition, so only channels that pass the other
// tests are counted; an n outside 1 to CountMainInks() gives an empty name.
std::string CInkCalibration::GetMainInkName(int n) const {
    int seen = 0;
    for (int c = 0; c < ChannelCount(); ++c) {
        if (Record(c).darkPartner == -1 && !EqualsNoCase(GetChannelName(c), "n") && ++seen == n) {
            return GetChannelName(c);
        }
    }
    return {};
}

const CCalibration::SplitTable& CInkCalibration::GetSplitTable(int channel) const {
    return Record(channel).splitTable;
}

int CInkCalibration::GetLightPartner(int channel) const {
    return Record(channel).lightPartner;
}

int CInkCalibration::GetTwin(int channel) const {
    return Record(channel).twin;
}

// ---- light and grey inks --------------------------------------------------------------

bool CInkCalibration::Used(int channel) const {
    // The step count is part of the test because callers go on to read the entry at pointCount -
    // 1.
    return m_printer && m_printer->InkUsed(channel) != 0 && Record(channel).pointCount > 0;
}

// Finds the light and dark pairs by measurement, not by name. An ink is light if its full-strength
// colour lies close to some step of another ink; the equivalence is the fraction of the dark ink
// that has the same density. A second pass then pairs neutral inks by density alone. The colour
// file must be loaded before this.
void CInkCalibration::DetectLightInks() {
    const int count = ChannelCount();
    // Everything is reset first, since later code takes any partner index of 0 or more as a real
    // pair.
    for (auto& r : m_records) {
        r->kind = 0;
        r->lightPartner = -1;
        r->darkPartner = -1;
        r->equivalence = -1.0;
    }
    for (int c = 0; c < count; ++c) {
        if (!Used(c)) {
            continue;
        }
        ChannelRecord& rc = Record(c);
        const auto& last = rc.lab[static_cast<std::size_t>(rc.pointCount - 1)];
        // Compares the squared chroma, so an ink whose full strength has a chroma below 20 counts
        // as neutral, marked by kind 1.
        if (last[1] * last[1] + last[2] * last[2] < 400.0) {
            rc.kind = 1;
        }
        double best = 1000.0;
        int bestChannel = -1, bestStep = -1;
        for (int l = 0; l < count; ++l) {
            // A second channel with the same ink would match perfectly, yet it is a twin and not a
            // darker ink.
            if (l == c || !Used(l) || EqualsNoCase(GetChannelName(l), GetChannelName(c))) {
                continue;
            }
            const ChannelRecord& rl = Record(l);
            for (int j = 0; j < rl.pointCount; ++j) {
                const double d = Delta(last, rl.lab[static_cast<std::size_t>(j)]);
                if (d * d < best) {
                    best = d * d;
                    bestChannel = l;
                    bestStep = j;
                }
            }
        }
        // The distances are squared, so 144 means a colour difference of 12. Nothing nearer than
        // that means no dark partner.
        if (bestChannel < 0 || best >= 144.0) {
            continue;
        }
        ChannelRecord& rl = Record(bestChannel);
        const double t = rc.scale[0][static_cast<std::size_t>(rc.pointCount - 1)];
        const auto& s = rl.scale[0];
        const int n = rl.pointCount;
        // Starts at the step nearest in colour and moves down, then up, until steps k and j
        // enclose the light ink's full density t.
        int m = bestStep;
        while (m >= 0 && t < s[static_cast<std::size_t>(m)]) {
            --m;
        }
        int j = m + 1;
        while (j < n && s[static_cast<std::size_t>(j)] < t) {
            ++j;
        }
        int k = j - 1;
        while (k >= 0 && t < s[static_cast<std::size_t>(k)]) {
            --k;
        }
        // Even the first step of the dark ink is denser than the light ink at full strength, so
        // there is no lower step to interpolate from and no pair is made.
        if (k < 0) {
            continue;
        }
        double eq;
        if (j >= n) {
            // Beyond the dark ink's last step: its strongest step stands for it.
            eq = rl.inkFraction[static_cast<std::size_t>(n - 1)];
        } else {
            const double sk = s[static_cast<std::size_t>(k)], sj = s[static_cast<std::size_t>(j)];
            const double xk = rl.inkFraction[static_cast<std::size_t>(k)];
            const double xj = rl.inkFraction[static_cast<std::size_t>(j)];
            // If the dark ink reads 0.5 at fraction 0.2 and 0.7 at 0.3, a light ink with a full
            // density of 0.6 has an equivalence of 0.25.
            eq = std::fabs(sj - sk) < 1e-12 ? xk : xk + (xj - xk) * (t - sk) / (sj - sk);
        }
        rc.darkPartner = bestChannel;
        rl.lightPartner = c;
        rc.equivalence = eq;
    }
    // Overrides the partners found above for each pair of neutral inks. It sets no equivalence, so
    // a light ink that had no colour match keeps -1 and SplitLightInk passes over it.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (!Used(i) || !Used(j) || Record(i).kind != 1 || Record(j).kind != 1) {
                continue;
            }
            ChannelRecord& ri = Record(i);
            ChannelRecord& rj = Record(j);
            const double si = ri.scale[0][static_cast<std::size_t>(ri.pointCount - 1)];
            const double sj = rj.scale[0][static_cast<std::size_t>(rj.pointCount - 1)];
            // The ink with the lower full density is the light one; when both are equal it is the
            // later channel.
            ChannelRecord& light = si < sj ? ri : rj;
            ChannelRecord& dark = si < sj ? rj : ri;
            const int lightIndex = si < sj ? i : j;
            const int darkIndex = si < sj ? j : i;
            light.darkPartner = darkIndex;
            dark.lightPartner = lightIndex;
            light.lightPartner = -1;
            dark.darkPartner = -1;
        }
    }
}

// Replaces dark ink in one set of amounts by its light partner as far as the ink limit allows,
// changing a and, if given, the flags f in place. Light ink needs more volume for the same
// density, so the room below limit is shared out evenly among the pairs. Returns 1 if it made such
// a split, otherwise 0. More than 10 channels are left untouched.
int CInkCalibration::SplitLightInk(double* a, int* f, double limit, double dropLimit) const {
    const int count = ChannelCount();
    if (count > 10) {
        return 0;
    }
    double sum = 0.0;
    std::vector<int> considered;
    for (int c = 0; c < count; ++c) {
        // With flags all channels are considered, even at amount 0, because their flags have to
        // move along; without them only channels that carry ink count.
        if (f != nullptr || a[c] > 0.0) {
            considered.push_back(c);
            sum += a[c];
        }
    }
    struct Entry {
        int dark, light;
        double amount, ratio, cost;
    };
    std::vector<Entry> entries;
    for (int j : considered) {
        const int p = Record(j).lightPartner;
        if (p < 0) {
            continue;
        }
        const double eq = Record(p).equivalence;
        // 1/equivalence and r - 1 need an equivalence strictly between 0 and 1.
        if (!(eq > 0.0 && eq < 1.0)) {
            continue;
        }
        const double r = 1.0 / eq;
        // The cost is the extra ink a full replacement adds. With an equivalence of 0.25 the ratio
        // is 4, so 0.1 of dark ink becomes 0.4 of light ink and costs 0.3.
        entries.push_back({j, p, a[j], r, (r - 1.0) * a[j]});
    }
    const double headroom = limit - sum;
    if (!entries.empty() && headroom > 0.0) {
        // Cheapest first, so that pairs which can be replaced in full free the rest of their equal
        // share for the others.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& x, const Entry& y) { return x.cost < y.cost; });
        double level = 0.0, used = 0.0;
        auto remaining = static_cast<double>(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // The total extra ink if this and all later pairs were raised to this pair's cost.
            // Take a ratio of 2, dark amounts of 0.2 and 0.6 and a limit of 1.4: the headroom is
            // 0.6, the first pair needs 0.2 * 2 = 0.4 and fits, the second would bring the total
            // to 0.8 and does not.
            const double t = (e.cost - level) * remaining + used;
            if (t <= headroom) {
                a[e.light] = e.ratio * e.amount;
                a[e.dark] = 0.0;
                if (f != nullptr) {
                    f[e.light] = f[e.dark];
                    f[e.dark] = 0;
                }
                used = t;
                level = e.cost;
                remaining -= 1.0;
                continue;
            }
            // Splits what is left equally among the remaining pairs, each of which may now add
            // level in extra ink. In the example this is 0.2 + (0.6 - 0.4) / 1 = 0.4.
            level += (headroom - used) / remaining;
            for (std::size_t k = i; k < entries.size(); ++k) {
                const Entry& g = entries[k];
                // Adds level * r / (r - 1) of light ink and takes level / (r - 1) of dark, a net
                // gain of exactly level. The second pair of the example ends with 0.8 light and
                // 0.2 dark, and the sum over both pairs is the limit of 1.4.
                a[g.light] = level * g.ratio / (g.ratio - 1.0);
                a[g.dark] = a[g.dark] - level / (g.ratio - 1.0);
                if (f != nullptr) {
                    f[g.light] = f[g.dark];
                }
            }
            break;
        }
        return 1;
    }
    // Reached only when nothing could be split. Above dropLimit, either the two bits are cleared
    // in every channel's flags or, without flags, all amounts become 0.
    if (sum > dropLimit) {
        for (int c = 0; c < count; ++c) {
            if (f != nullptr) {
                f[c] &= ~(0x04 | 0x10);
            } else if (a[c] > 0.0) {
                a[c] = 0.0;
            }
        }
    }
    return 0;
}

namespace {

double Hue(const std::array<double, 3>& lab) {
    return std::atan2(lab[2], lab[1]);
}

}  // namespace

// Picks the three inks whose hues come closest to lying 120 degrees apart, so that together they
// can mix a grey. It needs the result of DetectLightInks. On failure it shows a message, returns
// -1 and leaves out untouched.
int CInkCalibration::FindGrayMixInks(int out[3]) {
    const int count = ChannelCount();
    for (int c = 0; c < count; ++c) {
        // A neutral ink with a partner means the printer already has a light and a dark grey, so
        // no mix is needed.
        if (Used(c) && Record(c).kind == 1 &&
            (Record(c).lightPartner != -1 || Record(c).darkPartner != -1)) {
            ShowMessage("Having Light Gray Ink.");
            return -1;
        }
    }
    std::vector<std::pair<int, double>> candidates;
    for (int c = 0; c < count; ++c) {
        // Only coloured inks that are not the light version of another can take part.
        if (Used(c) && Record(c).kind == 0 && Record(c).darkPartner == -1) {
            const ChannelRecord& r = Record(c);
            candidates.emplace_back(c, Hue(r.lab[static_cast<std::size_t>(r.pointCount - 1)]));
        }
    }
    const double pi = std::numbers::pi;
    // Gives the angle between two hues the short way round, from 0 to pi. Hues of 120 and -120
    // degrees differ by 240, which folds to 120.
    auto fold = [pi](double d) {
        if (d > pi) {
            d = 2 * pi - d;
        } else if (d < -pi) {
            d += 2 * pi;
        }
        return d < 0 ? -d : d;
    };
    // Each of the three terms is at most 2 pi / 3, so any first triple beats this start value.
    double best = 3 * pi;
    int bi = -1, bk = -1, bl = -1;
    const std::size_t n = candidates.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = i + 1; k < n; ++k) {
            for (std::size_t l = k + 1; l < n; ++l) {
                const double hi = candidates[i].second, hk = candidates[k].second,
                             hl = candidates[l].second;
                const double dev = std::fabs(fold(hi - hk) - 2 * pi / 3) +
                                   std::fabs(fold(hk - hl) - 2 * pi / 3) +
                                   std::fabs(fold(hi - hl) - 2 * pi / 3);
                if (dev < best) {
                    best = dev;
                    bi = candidates[i].first;
                    bk = candidates[k].first;
                    bl = candidates[l].first;
                }
            }
        }
    }
    // Accepts a total deviation of up to 120 degrees over the three pairs. Fewer than three
    // candidates leave bi at -1 and end here as well.
    if (bi < 0 || best > 2 * pi / 3) {
        ShowMessage("Light Gray Can't Be Mix.");
        return -1;
    }
    out[0] = bi;
    out[1] = bk;
    out[2] = bl;
    return 0;
}

// Puts the coloured main inks in list[1] to list[count] by rising hue angle and the neutral main
// ink in list[0]. The list needs room for 11 entries, since at most 10 coloured inks are taken.
void CInkCalibration::SortInksByHue(int* list, int& count) const {
    count = 0;
    std::vector<std::pair<double, int>> chromatic;
    for (int c = 0; c < ChannelCount(); ++c) {
        if (!Used(c) || Record(c).darkPartner != -1) {
            continue;
        }
        if (Record(c).kind == 1) {
            // Not part of count. With several neutral main inks the last one stays, and with none
            // the caller's value in list[0] is unchanged.
            list[0] = c;
        } else if (count < 10) {
            ++count;
            const ChannelRecord& r = Record(c);
            chromatic.emplace_back(Hue(r.lab[static_cast<std::size_t>(r.pointCount - 1)]), c);
        }
    }
    std::stable_sort(chromatic.begin(), chromatic.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < chromatic.size(); ++i) {
        list[i + 1] = chromatic[i].second;
    }
}

// Tells how far an ink amount darkens the paper, as 0 for bare paper and 1 for the last step. With
// paper L 90 and a last step of L 50, an amount that reads L 70 gives (70 - 90) / (50 - 90) = 0.5.
double CInkCalibration::RelativeLightness(int channel, double x) const {
    const ChannelRecord& r = Record(channel);
    const int n = r.pointCount;
    if (n <= 0) {
        return 0.0;
    }
    const double paper = m_paperWhite[0];
    const double lastL = r.lab[static_cast<std::size_t>(n - 1)][0];
    // An ink that ends as light as the paper has no range to divide by.
    if (std::fabs(lastL - paper) < 1e-12) {
        return 0.0;
    }
    x = std::min(x, r.inkFraction[static_cast<std::size_t>(n - 1)]);
    int i = 0;
    while (i < n && !(x <= r.inkFraction[static_cast<std::size_t>(i)])) {
        ++i;
    }
    i = std::min(i, n - 1);
    const double x0 = i == 0 ? 0.0 : r.inkFraction[static_cast<std::size_t>(i - 1)];
    // Ahead of the first step the curve starts at the paper, with no ink.
    const double l0 = i == 0 ? paper : r.lab[static_cast<std::size_t>(i - 1)][0];
    const double x1 = r.inkFraction[static_cast<std::size_t>(i)];
    const double l1 = r.lab[static_cast<std::size_t>(i)][0];
    const double l = std::fabs(x1 - x0) < 1e-12 ? l0 : l0 + (l1 - l0) * (x - x0) / (x1 - x0);
    return (l - paper) / (lastL - paper);
}

// The inverse of RelativeLightness: with paper L 90 and a last step of L 50, rel = 0.5 looks for L
// 70. It expects lightness to fall as ink rises, since it stops at the first step that is no
// lighter than the target.
double CInkCalibration::FractionForLightness(int channel, double rel) const {
    const ChannelRecord& r = Record(channel);
    const int n = r.pointCount;
    if (n <= 0) {
        return 0.0;
    }
    const double paper = m_paperWhite[0];
    const double lastL = r.lab[static_cast<std::size_t>(n - 1)][0];
    const double target = paper + (lastL - paper) * std::clamp(rel, 0.0, 1.0);
    int i = 0;
    while (i < n && r.lab[static_cast<std::size_t>(i)][0] > target) {
        ++i;
    }
    i = std::min(i, n - 1);
    const double x0 = i == 0 ? 0.0 : r.inkFraction[static_cast<std::size_t>(i - 1)];
    const double l0 = i == 0 ? paper : r.lab[static_cast<std::size_t>(i - 1)][0];
    const double x1 = r.inkFraction[static_cast<std::size_t>(i)];
    const double l1 = r.lab[static_cast<std::size_t>(i)][0];
    const double x = std::fabs(l1 - l0) < 1e-12 ? x0 : x0 + (x1 - x0) * (target - l0) / (l1 - l0);
    return std::clamp(x, 0.0, r.inkFraction[static_cast<std::size_t>(n - 1)]);
}

// The Murray-Davies dot area, with both densities divided by 10 before use: a tint of 3 and a
// solid of 10 give (1 - 0.501) / (1 - 0.1), about 0.55. The solid density must not be 0, as the
// divisor would be 0 too.
double CInkCalibration::MurrayDaviesArea(double tintDensity, double solidDensity) {
    return (1.0 - std::pow(10.0, -tintDensity / 10.0)) /
           (1.0 - std::pow(10.0, -solidDensity / 10.0));
}

// ---- tables for printing ----------------------------------------------------------------

std::vector<std::uint16_t> CInkCalibration::GammaTable(double gamma) {
    std::vector<std::uint16_t> g(CDensityCurves::kTableSize);
    for (int i = 0; i < CDensityCurves::kTableSize; ++i) {
        // Spreads the curve over 16 bits. At i = 1275, half of 2550, a gamma of 1.5 gives 0.3536 *
        // 65535, stored as 23170.
        g[static_cast<std::size_t>(i)] =
            static_cast<std::uint16_t>(std::lround(65535.0 * std::pow(i / 2550.0, gamma)));
    }
    return g;
}

// Returns 1 only when all tables are filled. The printer's name is the profile section for every
// setting read here, so the printer has to be made first.
int CInkCalibration::LoadSettings() {
    if (!CreateChannels()) {
        return 0;
    }
    // A printer whose library could not be used has no channels for the
    // colour data to match; the data is not at fault, and what is asked of
    // the printer says why it is not there.
    if (m_printer->IsActive() == 0) {
        return 0;
    }
    const std::string section = m_printer->Name();
    const std::string colorFile = m_profile->GetProfileString(section, "ColorFileDir", "");
    m_densitySelector = m_profile->GetProfileInt(section, "DensitySelector", 0);
    m_lightUsageRow = std::clamp(m_profile->GetProfileInt(section, "LightInkUsage", 2), 0, 4);
    const int* row = kLightUsage[m_lightUsageRow];
    // The last two numbers of the usage row span the number of split steps; a span below 1 falls
    // back to 100.
    m_lightUsageSteps = row[3] - row[2] < 1 ? 100 : row[3] - row[2];
    // Codes other than -1 and -2 don't stop the load. The records then still hold the default
    // curve from CreateChannels, and the tables are built from that.
    const int rc = LoadColorFile(colorFile);
    if (rc == -1) {
        return 0;
    }
    if (rc == -2) {
        ShowMessage(LoadString(kStrErrorDensityFile));
        return 0;
    }
    // Needs the measured steps just loaded, and the split tables below need the partners it finds.
    DetectLightInks();
    const int adjust[4] = {m_profile->GetProfileInt(section, "CAdjust", 100),
                           m_profile->GetProfileInt(section, "MAdjust", 100),
                           m_profile->GetProfileInt(section, "YAdjust", 100),
                           m_profile->GetProfileInt(section, "KAdjust", 100)};
    const std::string curveFile = m_profile->GetProfileString(section, "ChannelCurveFile", "");

    CDensityCurves curves;
    curves.LoadCurveFile(curveFile, section);
    // The extra gamma applies only when working on the density scale of a form 3 file.
    const double gamma = Selector() == 0 && m_colorFileForm == 3 ? 1.5 : 1.0;
    const std::vector<std::uint16_t> g = GammaTable(gamma);
    std::vector<int> q(CDensityCurves::kTableSize);
    for (int i = 0; i < CDensityCurves::kTableSize; ++i) {
        // Brings the gamma table back to the 0 to 2550 range so that it can index the next table.
        // The 23170 from above becomes 901.
        q[static_cast<std::size_t>(i)] =
            static_cast<int>(std::floor(g[static_cast<std::size_t>(i)] * 2550.0 / 65535.0));
    }
    std::vector<double> all(CDensityCurves::kTableSize);
    curves.ShowCurve(0);
    const bool built = curves.BuildDensityTable() == 0;
    for (int i = 0; i < CDensityCurves::kTableSize; ++i) {
        // Copied out because the same curves object builds curves 1 to 4 next. Entry 0 is forced
        // to 0 so that blank areas get no ink, and a curve that can't be built is replaced by a
        // straight line.
        all[static_cast<std::size_t>(i)] =
            i == 0 ? 0.0 : (built ? curves.DensityTable()[static_cast<std::size_t>(i)] : i);
    }
    std::array<std::array<double, 256>, 5> tone{};
    for (int c = 1; c <= 4; ++c) {
        curves.ShowCurve(c);
        curves.BuildDensityTable();
        const std::vector<int>& r = curves.DensityTable();
        for (int j = 0; j < 256; ++j) {
            // The tables have ten entries per level, so level j reads entry 10 * j, up to 2550.
            // Without a table the level passes through unchanged.
            const int v = r.empty() ? 10 * j : r[static_cast<std::size_t>(10 * j)];
            // The order is channel curve, then gamma, then the common curve, and the result is a
            // fraction of 0 to 1. The clamp keeps a curve value usable as an index.
            tone[static_cast<std::size_t>(c - 1)][static_cast<std::size_t>(j)] =
                all[static_cast<std::size_t>(q[static_cast<std::size_t>(std::clamp(v, 0, 2550))])] /
                2550.0;
        }
    }
    for (int j = 0; j < 256; ++j) {
        // Row 4 is for inks other than C, M, Y and K: gamma and the common curve only.
        tone[4][static_cast<std::size_t>(j)] =
            all[static_cast<std::size_t>(q[static_cast<std::size_t>(10 * j)])] / 2550.0;
    }
    static constexpr const char* kNames[4] = {"C", "M", "Y", "K"};
    for (int c = 0; c < ChannelCount(); ++c) {
        const std::string name = GetChannelName(c);
        int which = 4;
        for (int k = 0; k < 4; ++k) {
            if (EqualsNoCase(name, kNames[k])) {
                which = k;
            }
        }
        for (int j = 0; j < 256; ++j) {
            const double t = tone[static_cast<std::size_t>(which)][static_cast<std::size_t>(j)];
            // The adjustment is a percentage, so 90 lowers a tone of 0.5 to 0.45. Values above 100
            // can push a tone past 1, which MapChannelValue limits again.
            Record(c).toneCurve[static_cast<std::size_t>(j)] =
                which < 4 ? t * (adjust[which] / 100.0) : t;
        }
    }
    const int n = m_lightUsageSteps;
    const double l0 = row[0] / 100.0;
    const double l1 = row[1] / 100.0;
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < ChannelCount(); ++j) {
            ChannelRecord& rj = Record(j);
            const int u = rj.lightPartner;
            if (u >= 0) {
                ChannelRecord& ru = Record(u);
                const double w = rj.toneCurve[static_cast<std::size_t>(i)];
                // The relative tone at which the dark ink is as dense as the light ink at full
                // strength. Above it the light ink alone can't reach the tone.
                const double lmax = DensityToRelative(j, RelativeToDensity(u, 1.0));
                for (int k = 0; k <= n; ++k) {
                    const double v = MapChannelValue(j, w);
                    // Row 0 uses the most light ink and row n none: with n = 100, row 25 keeps a
                    // share of 0.75.
                    const double share = static_cast<double>(n - k) / n;
                    double s = 0.0;
                    // Here s is the part of the dark ink to be replaced. Below l0 that is
                    // everything the light ink can reach, from l0 to l1 it fades out, and from l1
                    // on it is 0. If l0 equals l1 the middle branch never runs, so its division
                    // can't meet a zero.
                    if (w < l0) {
                        s = w < lmax ? v * share : MapChannelValue(j, lmax) * share;
                    } else if (w < l1) {
                        // Falls in a straight line from min(l0, lmax) at l0 to 0 at l1, which
                        // avoids a jump at either end. With l0 = 0.4, l1 = 0.8, lmax = 0.5 and w =
                        // 0.6, z is 0.2 * 0.4 / 0.4 = 0.2.
                        const double z = (l1 - w) * std::min(l0, lmax) / (l1 - l0);
                        s = MapChannelValue(j, z) * share;
                    }
                    const double dark = v - s;
                    // Converts s to the light ink fraction of equal density: the dark curve gives
                    // its relative strength, this becomes an absolute density, then a strength of
                    // the light ink, and last the light ink's fraction.
                    const double light =
                        s == 0.0
                            ? 0.0
                            : MapChannelValue(
                                  u, DensityToRelative(u, RelativeToDensity(j, EvalCurve(j, s))));
                    rj.splitTable[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
                        Amount(dark);
                    // The dark channel writes its light partner's table too, so a light channel is
                    // skipped when its own turn comes and gets only its linear table below.
                    ru.splitTable[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
                        Amount(light);
                }
            } else if (rj.darkPartner < 0) {
                // An ink without partners has nothing to share out, so every row holds the same
                // amount.
                const std::uint16_t v =
                    Amount(MapChannelValue(j, rj.toneCurve[static_cast<std::size_t>(i)]));
                for (int k = 0; k <= n; ++k) {
                    rj.splitTable[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = v;
                }
            }
            // Leaves out the tone curve and the adjustment: equal level steps give equal steps on
            // the selected scale.
            rj.linearTable[static_cast<std::size_t>(i)] = Amount(MapChannelValue(j, i / 255.0));
        }
    }
    // Rows beyond N repeat row N, so any row the engine may pick is defined.
    for (auto& r : m_records) {
        for (int k = n + 1; k < kSplitRows; ++k) {
            r->splitTable[static_cast<std::size_t>(k)] = r->splitTable[static_cast<std::size_t>(n)];
        }
    }
    // Has to follow the split tables, since it copies parts of them between twins.
    LinkTwinChannels();
    return 1;
}

// Links channels that carry the same ink name. DetectLightInks may give a partner to only one of
// two such channels, so the other takes over that partner index and row 0 of the split table. The
// totals then go to the printer as two flags.
void CInkCalibration::LinkTwinChannels() {
    const int count = ChannelCount();
    for (auto& r : m_records) {
        r->twin = -1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string name = GetChannelName(i);
        // Unnamed channels would otherwise all match one another.
        if (name.empty()) {
            continue;
        }
        for (int k = i + 1; k < count; ++k) {
            if (!EqualsNoCase(name, GetChannelName(k))) {
                continue;
            }
            ChannelRecord& ri = Record(i);
            ChannelRecord& rk = Record(k);
            auto copyPartner = [](ChannelRecord& from, ChannelRecord& to,
                                  int ChannelRecord::*field) {
                to.*field = from.*field;
                to.splitTable[0] = from.splitTable[0];
            };
            // The channel that has a partner is the source, so a found partner is never replaced
            // by -1. Dark partners are compared only if the light ones agree.
            if (ri.lightPartner != rk.lightPartner) {
                if (ri.lightPartner >= 0) {
                    copyPartner(ri, rk, &ChannelRecord::lightPartner);
                } else {
                    copyPartner(rk, ri, &ChannelRecord::lightPartner);
                }
            } else if (ri.darkPartner != rk.darkPartner) {
                if (ri.darkPartner >= 0) {
                    copyPartner(ri, rk, &ChannelRecord::darkPartner);
                } else {
                    copyPartner(rk, ri, &ChannelRecord::darkPartner);
                }
            }
            rk.twin = i;
            ri.twin = k;
        }
    }
    // The first flag holds only if every channel has a twin, and a printer without channels does
    // not count. The second needs just one twinned channel that carries a real ink, not "n" or
    // "none".
    int allTwinned = count > 0 ? 1 : 0;
    int twinnedInk = 0;
    for (int c = 0; c < count; ++c) {
        if (Record(c).twin < 0) {
            allTwinned = 0;
        } else {
            const std::string name = GetChannelName(c);
            if (!EqualsNoCase(name, "n") && !EqualsNoCase(name, "none")) {
                twinnedInk = 1;
            }
        }
    }
    if (m_printer) {
        m_printer->SetTwinFlags(allTwinned, twinnedInk);
    }
}

// ---- job logging --------------------------------------------------------------------------

void CInkCalibration::SetPrinterInkParams() {
    if (!m_printer) {
        return;
    }
    CAdoRecordset rs(&m_db->m_connection);
    // Stays 0 if the table can't be opened or has no row, and all three volumes are then 0.
    double modulus = 0.0;
    if (rs.Open("SELECT * FROM OtherParam") && rs.MoveFirst()) {
        rs.GetCollectDouble("Modulus", modulus);
    }
    double volumes[3] = {0.0, 0.0, modulus};
    const std::vector<int>& levels = m_printer->DotLevels();
    if (m_printer->VariableDot() && levels.size() >= 3 && levels[2] != 0) {
        // The stored volume belongs to the third dot level and the smaller dots scale with it.
        // Levels 1, 2 and 3 with a modulus of 6 give volumes of 2, 4 and 6; the test above keeps
        // the divisor from being 0.
        volumes[0] = levels[0] * modulus / levels[2];
        volumes[1] = levels[1] * modulus / levels[2];
    }
    const auto inks = ProcessInkDefine();
    std::vector<int> ids;
    for (int c = 0; c < m_printer->ChannelCount(); ++c) {
        // Every channel gets an entry, with -1 when no ink definitions are set, so that position
        // in the list equals channel number.
        ids.push_back(inks ? inks->GetInkId(GetChannelName(c)) : -1);
    }
    m_printer->SetInkParams(ids.data(), static_cast<int>(ids.size()), volumes);
}

bool CInkCalibration::IsLoggingOn() const {
    return g_produceManageOn.load() != 0;
}

CAdoConnection* CInkCalibration::Database() {
    // A file that could not be opened has no lists to offer: the job is
    // recorded in the journal without them.
    return IsLoggingOn() && m_db->m_connection.IsOpen() ? &m_db->m_connection : nullptr;
}

void CInkCalibration::BeginPrintRecord(int materialId, std::string_view printNo, int operatorId) {
    // Checked at each call, so a job started while logging was off has no opening record even if
    // logging is on when it ends.
    if (IsLoggingOn()) {
        m_db->BeginPrintRecord(materialId, printNo, operatorId);
    }
}

int CInkCalibration::EndPrintRecord(double printArea, std::string_view printFiles,
                                    std::string_view printParam, int stopReasonId) {
    if (!IsLoggingOn()) {
        return 0;
    }
    if (!m_printer) {
        // Without a printer there are no ink counters to read, so the record is closed with no ink
        // source.
        return m_db->EndPrintRecord(printArea, printFiles, printParam, nullptr, stopReasonId, 0);
    }
    // The source lives on this stack and refers to the printer's counter, so the database may use
    // it only during the call.
    CounterSource source(m_printer->InkCounter());
    return m_db->EndPrintRecord(printArea, printFiles, printParam, &source, stopReasonId, 0);
}
