/*
 * Keeps the list of samples, finds their recipes through the colour matcher, and writes and reads
 * the sample files. Changes of a colour, the profile or the intent run Match again, while a change
 * of formula only recomputes differences from the Lab values already stored. The setters store a
 * value and pass the whole parameter set to the matcher, and edits end in Changed so that a
 * listener can refresh. A sample file is text followed by the profile's bytes and a four-byte
 * length, so reading starts from the end to find where the text stops. WriteSampleFile and
 * ReadSampleFile have to agree on the order of the fields.
 */
#include "colorcard/SpotSamples.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

#include "color/IccProfile.h"
#include "colorcard/ColorCardStrings.h"
#include "platform/ByteOrder.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/SafeWrite.h"
#include "platform/Strings.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kCmykSpace = 0x434D594B;  // 'CMYK'
constexpr std::size_t kMaxWord = 260;             // the longest name or path read back

std::string LimitText(int id) {
    return orv::FormatArgs(LoadString(id), std::vector<orv::ErrorArg>{
                                               static_cast<long long>(CSampleList::kMaxSamples)});
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
    orv::NamedFileStream in(path);
    if (!in) {
        // This error is passed on as it is; any other failure to open is reported as a file not
        // found.
        if (in.Error().Id() == kStrHeldByDatabase) {
            throw in.Error();
        }
        throw CFileException(CFileException::fileNotFound, -1, path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text part of a sample file read word by word, each word width-limited.
class WordReader {
public:
    // Keeps a reference to the bytes, so they must outlive the reader. The end keeps words from
    // running into the embedded profile.
    WordReader(const std::vector<std::uint8_t>& bytes, std::size_t end)
        : m_bytes(bytes), m_end(end) {}

    // Skips white space, then takes one word. Running out of text counts as bad data, so a
    // shortened file fails here and not with empty fields.
    std::string Word() {
        while (m_pos < m_end && std::isspace(m_bytes[m_pos]) != 0) {
            if (m_bytes[m_pos] == '\n') {
                ++m_line;
            }
            ++m_pos;
        }
        std::string word;
        while (m_pos < m_end && std::isspace(m_bytes[m_pos]) == 0) {
            // An overlong word is cut but still read to its end: of 300 characters 260 are kept,
            // and the next call starts at the next word.
            if (word.size() < kMaxWord) {
                word.push_back(static_cast<char>(m_bytes[m_pos]));
            }
            ++m_pos;
        }
        if (word.empty()) {
            Bad();
        }
        return word;
    }
    int Int() {
        const auto v = orv::ParseInt(Word());
        // The range is checked before the cast to int, so a number too large for 32 bits is
        // refused and not cut down.
        if (!v || *v < INT32_MIN || *v > INT32_MAX) {
            Bad();
        }
        return static_cast<int>(*v);
    }
    double Real() {
        const auto v = orv::ParseDouble(Word());
        if (!v) {
            Bad();
        }
        return *v;
    }
    // Marked noreturn because Int and Real read their optional right after the check that calls
    // it.
    [[noreturn]] void Bad() const { throw ErrorId(kErrFileBadData); }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_end;
    std::size_t m_pos = 0;
    int m_line = 1;
};

}  // namespace

// The file separates fields by white space, so "Deep Red" would read back as two fields and shift
// the rest; it becomes "Deep_Red".
std::string SampleNameWord(std::string_view name) {
    std::string word(name);
    for (char& c : word) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            c = '_';
        }
    }
    return word;
}

// ---- The list
// -------------------------------------------------------------------------------------

CSampleList::CSampleList() = default;
CSampleList::~CSampleList() = default;

void CSampleList::Changed() {
    if (m_onChanged) {
        m_onChanged();
    }
}

// Has to follow a change of these members, or the matcher goes on with the old values. SetProfile
// instead gives the intent to LoadProfile.
void CSampleList::PassParams() {
    m_matcher.SetParams(m_bLimitInk, m_nInkLimit, m_nFormula, m_nIntent);
}

// Fills both answers for the target colour in one matcher call: the fields ending in 2 take the
// optimised recipe, those ending in 1 the profile's own. The target L, a and b are left alone.
void CSampleList::Match(SpotSample& s) {
    double reached[3] = {};
    double profileLab[3] = {};
    double deltaE = 0;
    double profileDeltaE = 0;
    m_matcher.Match(s.L, s.a, s.b, reached, deltaE, s.recipe2.data(), profileLab, profileDeltaE,
                    s.recipe1.data());
    std::copy_n(reached, 3, s.lab2.begin());
    std::copy_n(profileLab, 3, s.lab1.begin());
    s.difference1 = profileDeltaE;
    s.difference2 = deltaE;
}

// Reduces the selection to one row; a row out of range, such as -1, leaves nothing selected. Its
// call of Changed also serves the methods that end by selecting a row.
void CSampleList::Select(int row) {
    m_selection.clear();
    if (row >= 0 && row < static_cast<int>(m_samples.size())) {
        m_selection.push_back(row);
    }
    Changed();
}

bool CSampleList::AddSample(double L, double a, double b, const std::string& name) {
    if (static_cast<int>(m_samples.size()) >= kMaxSamples) {
        ShowMessageBox(LimitText(kIdsMaxSampleAdd), MB_ICONWARNING);
        return false;
    }
    SpotSample s;
    // An unnamed sample is called by its position counted from 1: the fifth one becomes "5".
    s.name = name.empty() ? std::to_string(m_samples.size() + 1) : SampleNameWord(name);
    s.L = L;
    s.a = a;
    s.b = b;
    Match(s);
    m_samples.push_back(std::move(s));
    Select(static_cast<int>(m_samples.size()) - 1);
    return true;
}

// Keeps the recipes the sample brings and does not run the matcher. Only the last record selects
// itself, so loading 200 records calls the listener once and not 200 times.
bool CSampleList::AppendSample(const SpotSample& sample, bool last) {
    if (static_cast<int>(m_samples.size()) >= kMaxSamples) {
        ShowMessageBox(LimitText(kIdsMaxSampleLoad), MB_ICONWARNING);
        return false;
    }
    m_samples.push_back(sample);
    if (last) {
        Select(static_cast<int>(m_samples.size()) - 1);
    }
    return true;
}

// An index out of range is ignored without a message. The new colour is matched at once, and the
// selection shrinks to the replaced row.
void CSampleList::ReplaceSample(int index, double L, double a, double b, const std::string& name) {
    if (index < 0 || index >= static_cast<int>(m_samples.size())) {
        return;
    }
    SpotSample& s = m_samples[static_cast<std::size_t>(index)];
    s.name = SampleNameWord(name);
    s.L = L;
    s.a = a;
    s.b = b;
    Match(s);
    Select(index);
}

bool CSampleList::ModifySelected(double L, double a, double b, const std::string& name) {
    if (m_selection.empty()) {
        ShowMessageBox(LoadString(kIdsSelectOneToModify), MB_ICONWARNING);
        return false;
    }
    // Only the first of several selected rows is modified.
    ReplaceSample(m_selection.front(), L, a, b, name);
    return true;
}

// Labels each colour and adds it or puts it over an existing row. With 4 samples and the name Red,
// a batch of three is labelled Red5, Red6 and Red7, while a single colour stays plain Red.
std::string CSampleList::AddMeasured(const std::vector<MeasuredColour>& measured,
                                     const std::string& name, bool paper) {
    if (paper) {
        return name;
    }
    // Taken before the loop because the list can grow while the labels are still being counted
    // from its old size.
    const int before = static_cast<int>(m_samples.size());
    // A copy, since ReplaceSample and AddSample change the selection during the loop.
    int selected = m_selection.empty() ? -1 : m_selection.front();
    std::string label = name;
    for (std::size_t c = 0; c < measured.size(); ++c) {
        label = name;
        if (measured.size() > 1 || name.empty()) {
            label += std::to_string(before + static_cast<int>(c) + 1);
        }
        const MeasuredColour& m = measured[c];
        if (m_bReplaceMode != 0 && selected >= 0 && selected < static_cast<int>(m_samples.size())) {
            ReplaceSample(selected, m.L, m.a, m.b, label);
            ++selected;
        } else {
            AddSample(m.L, m.a, m.b, label);
        }
    }
    return name.empty() ? name : SampleNameWord(label);
}

void CSampleList::DeleteSelected() {
    if (m_selection.empty()) {
        return;
    }
    const int first = m_selection.front();
    // Erases from the highest row down, so the rows still to go keep their indexes. This relies on
    // the selection being in ascending order.
    for (auto it = m_selection.rbegin(); it != m_selection.rend(); ++it) {
        m_samples.erase(m_samples.begin() + *it);
    }
    m_selection.clear();
    if (!m_samples.empty()) {
        // The row that moved up into the first gap is selected. After deleting the last of 5 rows,
        // min(4, 3) selects row 3.
        m_selection.push_back(std::min(first, static_cast<int>(m_samples.size()) - 1));
    }
    Changed();
}

// The pointer leads into the vector, so it must not be kept across a call that adds or deletes
// samples.
const SpotSample* CSampleList::GetSelected() const {
    return m_selection.empty() ? nullptr
                               : &m_samples[static_cast<std::size_t>(m_selection.front())];
}

// Only the records and the selection go; the loaded profile and the matching parameters stay.
void CSampleList::Clear() {
    m_samples.clear();
    m_selection.clear();
    Changed();
}

// Takes the intent as given, without the wrap SetIntent applies, and rematches all samples because
// both answers depend on the profile.
void CSampleList::SetProfile(const std::string& path, int intent) {
    m_matcher.LoadProfile(path, intent);
    m_nIntent = intent;
    Recalculate(false);
}

std::string CSampleList::GetProfileDescription() const {
    return m_matcher.GetProfileDescription();
}

// With differencesOnly the stored Lab values are measured against the target again and the recipes
// stay. Otherwise every sample goes through the matcher.
void CSampleList::Recalculate(bool differencesOnly) {
    for (SpotSample& s : m_samples) {
        if (differencesOnly) {
            const double target[3] = {s.L, s.a, s.b};
            s.difference1 = CColorMatcher::Difference(target, s.lab1.data(), m_nFormula);
            s.difference2 = CColorMatcher::Difference(target, s.lab2.data(), m_nFormula);
        } else {
            Match(s);
        }
    }
    Changed();
}

void CSampleList::SetDeltaEFormula(int formula) {
    if (formula == m_nFormula) {
        return;
    }
    m_nFormula = formula;
    PassParams();
    // A new formula changes how the distance is measured, not the Lab values, so the quick pass is
    // enough for the differences. The optimised recipes wait for a full Recalculate.
    Recalculate(true);
}

// Only hands the limit to the matcher. Samples already in the list keep their recipes until
// Recalculate(false) runs.
void CSampleList::SetInkLimit(int limit, int limitInk) {
    m_nInkLimit = limit;
    m_bLimitInk = limitInk;
    PassParams();
}

void CSampleList::SetIntent(int intent) {
    // The wrap works for negative numbers too: -1 gives 3 and 6 gives 2.
    intent = ((intent % 4) + 4) % 4;
    if (intent == m_nIntent) {
        return;
    }
    m_nIntent = intent;
    PassParams();
    Recalculate(false);
}

// ---- Sample files
// ---------------------------------------------------------------------------------

void WriteSampleFile(const fs::path& path, const SampleFileHeader& header,
                     const std::vector<SpotSample>& samples, bool& embedded) {
    std::string text;
    std::string profilePath = header.profilePath;
    // The path has to read back as one word, so "C:\My Profiles\a.icm" is stored as
    // "C:\MyProfiles\a.icm".
    std::erase(profilePath, ' ');
    text += profilePath + "\n";
    text += orv::FormatC("%d\n%d\n%d\n%d\n%d\n", header.inkLimit, header.limitInk, header.formula,
                         header.intent, static_cast<int>(samples.size()));
    for (const SpotSample& s : samples) {
        // Each sample is one line of 20 fields: name, target, then recipe, Lab and difference for
        // the profile's answer and again for the optimised one. Decimals are rounded to one place,
        // so 53.27 reads back as 53.3.
        text += orv::FormatC(
            "%s\t %5.1f\t %5.1f\t %5.1f\t %3d\t %3d\t %3d\t %3d\t %5.1f\t %5.1f\t %5.1f\t %5.1f\t "
            "%3d\t %3d\t %3d\t %3d\t %5.1f\t %5.1f\t %5.1f\t %5.1f\t \n",
            SampleNameWord(s.name).c_str(), s.L, s.a, s.b, s.recipe1[0], s.recipe1[1], s.recipe1[2],
            s.recipe1[3], s.lab1[0], s.lab1[1], s.lab1[2], s.difference1, s.recipe2[0],
            s.recipe2[1], s.recipe2[2], s.recipe2[3], s.lab2[0], s.lab2[1], s.lab2[2],
            s.difference2);
    }
    // Only a real CMYK profile travels with the samples: the path could name
    // any readable file.
    std::vector<std::uint8_t> profile;
    embedded = false;
    {
        CIccProfile icc;
        if (!header.profilePath.empty() && icc.Open(header.profilePath) != 0 &&
            icc.GetColorSpace() == kCmykSpace) {
            try {
                profile = ReadWholeFile(header.profilePath);
                embedded = !profile.empty();
            } catch (const CFileException&) {
                // The samples are still worth saving without the profile, so the write goes on
                // with a length of 0.
                profile.clear();
            }
        }
    }
    const auto length = static_cast<std::uint32_t>(profile.size());
    std::uint8_t count[4];
    // The length is written even when it is 0, so the reader can look for it in the last four
    // bytes. 500 is stored as F4 01 00 00.
    orv::StoreU32(count, 0, length, orv::Endian::Little);
    orv::SafeFileWriter out(path);
    out.Write(text);
    if (!profile.empty()) {
        out.Write(profile.data(), profile.size());
    }
    out.Write(count, sizeof count);
    out.Commit();
}

SampleFileContents ReadSampleFile(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    SampleFileContents out;
    std::size_t textEnd = bytes.size();
    if (bytes.size() >= 4) {
        const std::uint32_t length = orv::LoadU32(bytes, bytes.size() - 4, orv::Endian::Little);
        textEnd = bytes.size() - 4;
        // Without the upper bound the subtraction below could wrap past zero. In a file of 10000
        // bytes with a length of 3000, the profile starts at 6996 and the text ends there.
        if (length > 0 && length <= bytes.size() - 4) {
            const std::size_t start = bytes.size() - 4 - length;
            const std::uint8_t* p = bytes.data() + start;
            // An ICC header: its size field and the 'acsp' signature.
            if (length >= 128 && orv::LoadU32(bytes, start, orv::Endian::Big) == length &&
                std::memcmp(p + 36, "acsp", 4) == 0) {
                out.profile.assign(p, p + length);
                textEnd = start;
            }
        }
    }
    WordReader words(bytes, textEnd);
    out.header.profilePath = words.Word();
    out.header.inkLimit = words.Int();
    out.header.limitInk = words.Int();
    out.header.formula = words.Int();
    out.header.intent = words.Int();
    const int count = words.Int();
    if (count < 0) {
        words.Bad();
    }
    // A count higher than the records present ends in bad data when the words run out; text after
    // the last counted record is not read.
    for (int i = 0; i < count; ++i) {
        SpotSample s;
        s.name = words.Word();
        s.L = words.Real();
        s.a = words.Real();
        s.b = words.Real();
        for (auto& v : s.recipe1) {
            v = static_cast<std::uint8_t>(words.Int());
        }
        for (auto& v : s.lab1) {
            v = words.Real();
        }
        s.difference1 = words.Real();
        for (auto& v : s.recipe2) {
            v = static_cast<std::uint8_t>(words.Int());
        }
        for (auto& v : s.lab2) {
            v = words.Real();
        }
        s.difference2 = words.Real();
        out.samples.push_back(std::move(s));
    }
    return out;
}

std::string ResolveSampleProfilePath(const std::string& configured, const fs::path& programFolder) {
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values.
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    std::error_code ec;
    if (!configured.empty() && lower(configured) != "default" &&
        fs::is_regular_file(configured, ec)) {
        return configured;
    }
    const fs::path folder = programFolder / "profile" / "output";
    // With an error code a missing folder gives an empty loop and not an exception. Comparing in
    // lower case finds the file however its name is written on disk.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (lower(entry.path().filename().string()) == "defaultcmyk.icm") {
            return entry.path().string();
        }
    }
    // The usual path is returned even when no such file was found, so the result is never empty
    // but may name a file that does not exist.
    return (folder / "defaultCMYK.icm").string();
}
