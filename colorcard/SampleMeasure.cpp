/*
 * Runs the sample editor's actions against one CSampleList and keeps the edit values, options and
 * flags that go with them. The constructor reads part of the settings; Open reads the rest and
 * hands them to the list, so it has to run before samples are matched. Colours then arrive through
 * the edits, the picker or the instrument, and the list finds their recipes. m_bRematchPending
 * marks recipes that may lag behind a changed limit or formula until Recalculate or Save renews
 * them. A successful Save or Load clears m_bModified, and Return writes the options back.
 */
#include "colorcard/SampleMeasure.h"

#include <algorithm>

#include "color/EyeOneLink.h"
#include "color/IccProfile.h"
#include "colorcard/ColorCardStrings.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSpot = "SpotColor";
constexpr std::uint32_t kCmykSpace = 0x434D594B;     // 'CMYK'
constexpr std::uint32_t kPrinterClass = 0x70727472;  // 'prtr'

}  // namespace

// The settings are kept by reference and written again in Return, so they must outlive the model.
CSampleMeasureModel::CSampleMeasureModel(CProfile& settings, fs::path programFolder)
    : m_settings(settings), m_programFolder(std::move(programFolder)) {
    m_bSubPaper = m_settings.GetProfileInt(kSpot, "bSubSpectrum", 1);
    m_bUpdate = m_settings.GetProfileInt(kSpot, "bUpdateSampleColor", 1);
    m_bLimitInk = m_settings.GetProfileInt(kSpot, "bMaxInkLimit", 0);
    m_nInkLimit = m_settings.GetProfileInt(kSpot, "iMaxInkLimit", 400);
    m_strProfilePath = ResolveSampleProfilePath(
        m_settings.GetProfileString("ICCProfile", "OutputCMYKProfileName", ""), m_programFolder);
}

CSampleMeasureModel::~CSampleMeasureModel() = default;

void CSampleMeasureModel::Open() {
    m_nFormula = std::clamp(m_settings.GetProfileInt(kSpot, "iDeltaEStyle", 3), 0, 3);
    m_nIntent = std::clamp(m_settings.GetProfileInt(kSpot, "RenderingIntent", 3), 0, 3);
    m_list.SetDeltaEFormula(m_nFormula);
    // Passes the matcher all its parameters, so the formula gets there even when SetDeltaEFormula
    // returned early because it had not changed.
    m_list.SetInkLimit(m_nInkLimit, m_bLimitInk);
    // Comes after the formula and the limit because it rematches the samples with them.
    m_list.SetProfile(m_strProfilePath, m_nIntent);
    m_strDescription = m_list.GetProfileDescription();
    m_list.m_bReplaceMode = m_bUpdate;
}

// Works as a toggle: a call while an instrument is held releases it and returns false without
// asking the factory for another.
bool CSampleMeasureModel::Connect(orv::IMeasureOwner* owner, const MeterFactory& factory) {
    if (m_instrument) {
        m_instrument.reset();
        return false;
    }
    m_instrument = factory ? factory() : nullptr;
    if (m_instrument) {
        m_instrument->SetOwner(owner);
        // The mode's second argument is the paper switch inverted: 0 when the switch is on, 1 when
        // it is off. SetSubPaper passes it the same way.
        m_instrument->SetMeasureMode(0, m_bSubPaper != 0 ? 0 : 1);
    }
    return m_instrument != nullptr;
}

void CSampleMeasureModel::SetSubPaper(bool on) {
    m_bSubPaper = on ? 1 : 0;
    if (m_instrument) {
        m_instrument->SetMeasureMode(0, on ? 0 : 1);
    }
}

void CSampleMeasureModel::SetUpdate(bool on) {
    m_bUpdate = on ? 1 : 0;
    m_list.m_bReplaceMode = m_bUpdate;
}

// Pulls the edits themselves into range before the list sees them, so a b of -120 is both stored
// and kept in the edit as -100.
void CSampleMeasureModel::Clamp() {
    m_dL = std::clamp(m_dL, 0.0, 128.0);
    m_dA = std::clamp(m_dA, -100.0, 100.0);
    m_dB = std::clamp(m_dB, -100.0, 100.0);
}

void CSampleMeasureModel::Add() {
    Clamp();
    m_list.AddSample(m_dL, m_dA, m_dB, m_strName);
    m_bModified = true;
}

void CSampleMeasureModel::Apply() {
    Clamp();
    m_list.ModifySelected(m_dL, m_dA, m_dB, m_strName);
    m_bModified = true;
}

// Seeds the picker with the first selected sample, or a mid grey when none is selected, and puts
// its answer in the edits. The list stays as it is until Add or Apply.
void CSampleMeasureModel::SelectColor(IEyeOneLink& link, const Picker& picker) {
    std::array<BYTE, 3> in{127, 128, 128};
    if (const SpotSample* s = m_list.GetSelected()) {
        in = {static_cast<BYTE>(std::clamp(static_cast<int>(s->L * 255 / 100), 0, 255)),
              static_cast<BYTE>(std::clamp(static_cast<int>(s->a + 128), 0, 255)),
              static_cast<BYTE>(std::clamp(static_cast<int>(s->b + 128), 0, 255))};
    }
    std::array<BYTE, 3> out = in;
    // The picker may use the instrument only when this dialog holds none;
    // the link's state is the picker's for its run only.
    const int saved = link.m_nState.load();
    link.m_nState.store(m_instrument ? 0 : 2);
    if (picker) {
        picker(in, out);
    }
    link.m_nState.store(saved);
    // Both divisions drop their fractions, so L comes back as a whole number: byte 127 gives 4980,
    // then 49. The a and b bytes only lose their offset of 128.
    m_dL = static_cast<int>(static_cast<int>(out[0] * 10000 / 255) / 100);
    m_dA = out[1] - 128;
    m_dB = out[2] - 128;
}

void CSampleMeasureModel::OnMeasured(const orv::MeasurementBatch& batch) {
    std::vector<MeasuredColour> labs;
    for (const orv::MeasuredSample& s : batch.samples) {
        labs.push_back({s.L, s.a, s.b});
    }
    const std::string last = m_list.AddMeasured(labs, m_strName, batch.paperResult);
    // With a name given, the edit takes the last label used, for example Red7 after a batch of
    // three. An empty name stays empty, so the next batch is numbered again.
    if (!m_strName.empty()) {
        m_strName = last;
    }
    m_bModified = true;
}

void CSampleMeasureModel::OnSelectionChanged() {
    if (const SpotSample* s = m_list.GetSelected()) {
        m_strName = s->name;
        m_dL = s->L;
        m_dA = s->a;
        m_dB = s->b;
    }
}

void CSampleMeasureModel::DeleteSelected() {
    m_list.DeleteSelected();
    m_bModified = true;
}

bool CSampleMeasureModel::Browse(const std::string& path) {
    CIccProfile icc;
    if (icc.Open(path) == 0 || icc.GetColorSpace() != kCmykSpace ||
        icc.GetDeviceClass() != kPrinterClass) {
        ShowMessageBox(LoadString(kIdsNotPrinterProfile), MB_ICONWARNING);
        return false;
    }
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    // Paths differing only in letter case count as the same profile, which spares a reload and a
    // rematch of every sample.
    if (lower(path) != lower(m_strProfilePath)) {
        m_bModified = true;
        m_strProfilePath = path;
        m_list.SetProfile(path, m_nIntent);
        m_strDescription = m_list.GetProfileDescription();
    }
    return true;
}

// Rematching is put off: the new limit reaches the list at once, but existing recipes keep their
// old values until Recalculate or Save.
void CSampleMeasureModel::SetLimitInk(bool on, int limit) {
    m_bLimitInk = on ? 1 : 0;
    m_nInkLimit = std::clamp(limit, 0, 400);
    m_list.SetInkLimit(m_nInkLimit, m_bLimitInk);
    m_bRematchPending = true;
}

void CSampleMeasureModel::SetFormula(int formula) {
    m_nFormula = formula;
    m_list.SetDeltaEFormula(formula);
    // The list has already renewed the differences; the recipes were still found under the old
    // formula.
    m_bRematchPending = true;
}

void CSampleMeasureModel::SetIntent(int intent) {
    m_nIntent = intent;
    // Needs no pending mark, because the list rematches at once when the intent changes.
    m_list.SetIntent(intent);
    m_bModified = true;
}

void CSampleMeasureModel::Recalculate() {
    m_list.Recalculate(false);
    m_bModified = true;
    m_bRematchPending = false;
}

bool CSampleMeasureModel::Save(const fs::path& path) {
    // The header below records the current limit and formula, so the recipes must be brought in
    // line with them before they are written.
    if (m_bRematchPending) {
        m_list.Recalculate(false);
        m_bRematchPending = false;
    }
    SampleFileHeader header{m_strProfilePath, m_nInkLimit, m_bLimitInk, m_nFormula, m_nIntent};
    bool embedded = false;
    try {
        WriteSampleFile(path, header, m_list.GetSamples(), embedded);
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
    // The file is complete at this point; the message only tells that it carries no profile.
    if (!embedded) {
        ShowMessageBox(orv::FormatArgs(LoadString(kIdsSamProfileNotEmbedded),
                                       std::vector<orv::ErrorArg>{m_strProfilePath}),
                       MB_ICONWARNING);
    }
    m_bModified = false;
    return true;
}

bool CSampleMeasureModel::Load(const fs::path& path) {
    // The file is read into a local first, so a failed read leaves the list and the options
    // untouched.
    SampleFileContents contents;
    try {
        contents = ReadSampleFile(path);
    } catch (const ErrorId& e) {
        if (e.id() != kErrFileBadData) {
            // This leaves the function: a throw from one handler is not caught by the catch (...)
            // beside it.
            throw;
        }
        ShowMessageBox(orv::FormatArgs(LoadString(kIdsSamBadFile),
                                       std::vector<orv::ErrorArg>{path.string(), 0LL}),
                       MB_ICONERROR);
        return false;
    } catch (...) {
        ReportException(std::current_exception());
        return false;
    }
    std::string profilePath = contents.header.profilePath;
    std::error_code ec;
    // A profile found at the stored path wins over the embedded copy.
    if (!fs::is_regular_file(profilePath, ec) && !contents.profile.empty()) {
        // The profile travelled inside the file: it is put beside the program.
        const fs::path sample = m_programFolder / "Sample.icm";
        try {
            orv::SafeFileWriter out(sample);
            out.Write(contents.profile.data(), contents.profile.size());
            out.Commit();
            profilePath = sample.string();
        } catch (...) {
            // The load goes on with the path from the header when the copy cannot be written.
            ReportException(std::current_exception());
        }
    }
    m_list.Clear();
    m_nInkLimit = contents.header.inkLimit;
    m_bLimitInk = contents.header.limitInk != 0 ? 1 : 0;
    m_nFormula = std::clamp(contents.header.formula, 0, 3);
    // Wraps any integer into 0 to 3: 5 gives 1 and -1 gives 3.
    m_nIntent = ((contents.header.intent % 4) + 4) % 4;
    m_strProfilePath = profilePath;
    // The list is empty here, so nothing is rematched, and the samples appended below keep the
    // recipes stored in the file.
    m_list.SetProfile(profilePath, m_nIntent);
    m_strDescription = m_list.GetProfileDescription();
    for (std::size_t i = 0; i < contents.samples.size(); ++i) {
        if (!m_list.AppendSample(contents.samples[i], i + 1 == contents.samples.size())) {
            break;  // one message for the rest
        }
    }
    // The last record selects itself, but it is never reached when the limit stops the loop. Of
    // 300 records 255 are kept, and row 254 is selected here.
    if (!m_list.GetSamples().empty() && m_list.Selection().empty()) {
        m_list.Select(static_cast<int>(m_list.GetSamples().size()) - 1);
    }
    m_bModified = false;
    return true;
}

void CSampleMeasureModel::Return() {
    m_instrument.reset();
    m_settings.WriteProfileInt(kSpot, "bSubSpectrum", m_bSubPaper);
    m_settings.WriteProfileInt(kSpot, "bUpdateSampleColor", m_bUpdate);
    m_settings.WriteProfileInt(kSpot, "bMaxInkLimit", m_bLimitInk);
    m_settings.WriteProfileInt(kSpot, "iMaxInkLimit", m_nInkLimit);
    m_settings.WriteProfileInt(kSpot, "iDeltaEStyle", m_nFormula);
    m_settings.WriteProfileInt(kSpot, "RenderingIntent", m_nIntent);
}
