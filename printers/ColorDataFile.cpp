/*
 * Turns the text of a colour data file into a ColorData and back again. Reading runs from a
 * size-limited buffer through Tokens, which hands out one word or number at a time, to
 * ParseColorData, which fills a local record and passes it on once every field has been accepted.
 * Writing checks names and counts first, lets FormatColorData build the whole text in memory and
 * then hands it to WriteFileAtomic. The format has no field names, so the parser and the formatter
 * depend on the same order of fields: header, channel names, paper white, then the steps of each
 * channel.
 */
#include "printers/ColorDataFile.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/CLocale.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/SafeWrite.h"

namespace {

// The casts to unsigned char are needed because tolower is undefined for negative char values,
// which bytes above 127 would give where char is signed.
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

// White-space separated tokens, as the formatted reads see them.
class Tokens {
public:
    explicit Tokens(std::string_view text) : m_text(text) {}

    // The returned view points into the text given to the constructor, so that text must outlive
    // it. No value means the end of the text or a refused word. A refused word has already been
    // passed over, so callers give up rather than try again.
    std::optional<std::string_view> Word() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
        if (m_pos >= m_text.size()) {
            return std::nullopt;
        }
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
        const std::string_view word = m_text.substr(start, m_pos - start);
        // A NUL would cut the word short wherever it is written again.
        if (word.size() > ColorData::kMaxWord || word.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        return word;
    }
    std::optional<int> Int() {
        const auto w = Word();
        if (!w) {
            return std::nullopt;
        }
        const auto v = orv::ParseInt(*w);
        // The range is checked on the parsed value before the cast, so a number too large for an
        // int is refused instead of wrapping.
        if (!v || *v < INT32_MIN || *v > INT32_MAX) {
            return std::nullopt;
        }
        return static_cast<int>(*v);
    }
    std::optional<double> Real() {
        const auto w = Word();
        if (!w) {
            return std::nullopt;
        }
        const auto v = orv::ParseDouble(*w);
        // Infinities and NaN are refused here, so no real taken from a file can carry them into
        // the colour distances.
        if (!v || !std::isfinite(*v)) {
            return std::nullopt;
        }
        return *v;
    }
    void Rewind() { m_pos = 0; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

double DeltaE76(double L1, double a1, double b1, double L2, double a2, double b2) {
    return std::sqrt((L1 - L2) * (L1 - L2) + (a1 - a2) * (a1 - a2) + (b1 - b2) * (b1 - b2));
}

int ParseColorData(std::string_view text, ColorData& out) {
    Tokens t(text);
    ColorData d;
    const auto first = t.Word();
    if (!first) {
        return -2;
    }
    if (EqualsNoCase(*first, "Ver3")) {
        d.form = 3;
    } else if (EqualsNoCase(*first, "Ver2")) {
        d.form = 2;
    } else {
        d.form = 1;
        // Without a version word the first token is already the printer name, so reading starts
        // again at the beginning.
        t.Rewind();
    }
    const auto name = t.Word();
    const auto count = t.Int();
    const auto description = t.Word();
    // The channel count is held to 1 to 10 before the resize below, so a wild number in the file
    // cannot ask for a huge allocation.
    if (!name || !count || !description || *count < 1 || *count > ColorData::kMaxChannels) {
        return -2;
    }
    d.printerName.assign(*name);
    d.description.assign(*description);
    d.channels.resize(static_cast<std::size_t>(*count));
    // The names and flags of all channels come first and their steps follow after the paper white,
    // hence two passes over the same vector. The number of entries is fixed by the resize above.
    for (ColorDataChannel& c : d.channels) {
        const auto ink = t.Word();
        const auto used = t.Word();
        const auto textColor = t.Word();
        if (!ink || !used || !textColor) {
            return -2;
        }
        c.inkName.assign(*ink);
        c.usedFlag.assign(*used);
        c.textColorFlag.assign(*textColor);
    }
    // In form 3 the paper line has four numbers with the offset first; in the other forms it has
    // three and the offset keeps its default of 0.
    if (d.form == 3) {
        const auto p = t.Real();
        if (!p) {
            return -2;
        }
        d.paperOffset = *p;
    }
    const auto L = t.Real();
    const auto a = t.Real();
    const auto b = t.Real();
    if (!L || !a || !b) {
        return -2;
    }
    d.paperL = *L;
    d.paperA = *a;
    d.paperB = *b;
    for (ColorDataChannel& c : d.channels) {
        const auto steps = t.Int();
        // A channel with no steps is valid; its vector just stays empty.
        if (!steps || *steps < 0 || *steps > ColorData::kMaxSteps) {
            return -2;
        }
        // Forms 2 and 3 give the channel's maximum between the step count and the steps.
        if (d.form != 1) {
            const auto maximum = t.Real();
            if (!maximum) {
                return -2;
            }
            c.maximum = *maximum;
        }
        c.steps.resize(static_cast<std::size_t>(*steps));
        // The distance starts at paper white, so the first step's density is its own distance from
        // the paper. With paper at L 90 and steps at L 80 and 60, a and b being 0 throughout, the
        // distances are 10 and 20, the densities 10 and 30, and the maximum 30.
        double previousL = d.paperL, previousA = d.paperA, previousB = d.paperB;
        double running = 0.0;
        for (ColorDataStep& s : c.steps) {
            const auto x = t.Real();
            // Form 1 lacks this column, so nothing may be read for it or the later numbers would
            // shift by one. The 0.0 only lets the check below pass and is replaced by the running
            // distance.
            const auto density = d.form != 1 ? t.Real() : std::optional<double>(0.0);
            const auto sl = t.Real();
            const auto sa = t.Real();
            const auto sb = t.Real();
            if (!x || !density || !sl || !sa || !sb) {
                return -2;
            }
            s = {*x, *density, *sl, *sa, *sb};
            if (d.form == 1) {
                // The oldest form has no densities: the colour distance from
                // paper white through the steps stands in for them.
                running += DeltaE76(previousL, previousA, previousB, s.L, s.a, s.b);
                s.density = running;
                previousL = s.L;
                previousA = s.a;
                previousB = s.b;
            }
        }
        if (d.form == 1) {
            // The running distance never falls, so the last step holds the largest density. back()
            // needs at least one step, hence the test for an empty channel.
            c.maximum = c.steps.empty() ? 0.0 : c.steps.back().density;
        }
    }
    // Whatever follows the last channel's steps is not looked at and does not make the file
    // malformed.
    out = std::move(d);
    return 0;
}

std::filesystem::path ColorDataPath(const std::string& name,
                                    const std::filesystem::path& programFolder) {
    const std::filesystem::path file(name);
    if (name.empty() || file.is_absolute()) {
        return file;
    }
    // The running program's folder is looked up only when the caller gives none.
    return (programFolder.empty() ? orv::ProgramFolder() : programFolder) / file;
}

int ReadColorDataFile(const std::filesystem::path& path, ColorData& out) {
    if (path.empty()) {
        return -1;
    }
    orv::NamedFileStream in(path);
    if (!in) {
        return -1;
    }
    // A colour data file is a few kilobytes; anything far larger is not one.
    constexpr std::size_t kLimit = 1 << 20;
    std::string text;
    // One byte more than the limit is asked for, so that a file of exactly 1048576 bytes passes
    // and a longer one shows itself by filling the buffer.
    text.resize(kLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer puts the stream into a failed state at its end, which is
    // normal here, so the number of bytes received decides and not the stream state.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLimit) {
        return -2;
    }
    return ParseColorData(text, out);
}

std::string FormatColorData(const ColorData& d, ColorDataLayout layout) {
    std::string s;
    const bool crlf = layout == ColorDataLayout::ChannelSet;
    const char* nl = crlf ? "\r\n" : "\n";
    // Calibration and ChannelSet write form 3 whatever form the data came in. Data read from form
    // 1 then goes out with its derived densities and maxima, and with a paper offset of 0.
    const int form = layout == ColorDataLayout::Installer ? d.form : 3;
    if (form == 3) {
        s += std::string("Ver3") + nl;
    } else if (form == 2) {
        s += std::string("Ver2") + nl;
    }
    const int count = static_cast<int>(d.channels.size());
    s += crlf ? orv::FormatC("%s\t%d", d.printerName.c_str(), count)
              : orv::FormatC("%s %d", d.printerName.c_str(), count);
    s += nl;
    // ChannelSet does not write the description held in the data, so reading such a file back
    // gives "ErrorDiffusion".
    s += (layout == ColorDataLayout::ChannelSet ? std::string("ErrorDiffusion") : d.description) +
         nl;
    for (const ColorDataChannel& c : d.channels) {
        s += crlf ? orv::FormatC("%s\t%s\t%s ", c.inkName.c_str(), c.usedFlag.c_str(),
                                 c.textColorFlag.c_str())
                  : orv::FormatC("%s %s %s", c.inkName.c_str(), c.usedFlag.c_str(),
                                 c.textColorFlag.c_str());
        s += nl;
    }
    if (form == 3) {
        // Values are rounded to four decimals, so reading them back may differ in the fifth. The
        // blank in the format keeps two numbers apart even when one is wider than 12 characters.
        s += orv::FormatC("%12.4f %12.4f %12.4f %12.4f", d.paperOffset, d.paperL, d.paperA,
                          d.paperB);
    } else {
        s += orv::FormatC("%12.4f %12.4f %12.4f", d.paperL, d.paperA, d.paperB);
    }
    s += nl;
    // Blank lines mean nothing to the parser, which skips any run of white space.
    if (layout == ColorDataLayout::Calibration) {
        s += nl;
    }
    for (const ColorDataChannel& c : d.channels) {
        s += orv::FormatC(crlf ? "%d " : "%d", static_cast<int>(c.steps.size()));
        s += nl;
        if (form != 1) {
            s += orv::FormatC(crlf ? "%12.4f " : "%12.4f", c.maximum);
            s += nl;
        }
        for (const ColorDataStep& st : c.steps) {
            // Form 1 leaves out the densities, as it does the maximum above; the parser derives
            // both again from the colours.
            if (form != 1) {
                s += orv::FormatC("%12.4f %12.4f %12.4f %12.4f %12.4f", st.inkFraction, st.density,
                                  st.L, st.a, st.b);
            } else {
                s += orv::FormatC("%12.4f %12.4f %12.4f %12.4f", st.inkFraction, st.L, st.a, st.b);
            }
            s += nl;
        }
        if (layout == ColorDataLayout::Calibration) {
            s += nl;
        }
    }
    return s;
}

namespace {

// A name is one token of the file: it must be neither empty nor split.
bool IsWord(std::string_view w) {
    // The same length limit as in Tokens, so a longer name is refused before it is written and not
    // when the file is next read.
    if (w.empty() || w.size() > ColorData::kMaxWord) {
        return false;
    }
    for (char c : w) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int WriteColorDataFile(const std::filesystem::path& path, const ColorData& data,
                       ColorDataLayout layout) {
    // Names and counts are checked before the file is touched, so refused data leaves an existing
    // file as it was.
    if (path.empty() || !IsWord(data.printerName) || !IsWord(data.description) ||
        data.channels.empty() || data.channels.size() > ColorData::kMaxChannels) {
        return -1;
    }
    for (const ColorDataChannel& c : data.channels) {
        if (!IsWord(c.inkName) || !IsWord(c.usedFlag) || !IsWord(c.textColorFlag) ||
            c.steps.size() > ColorData::kMaxSteps) {
            return -1;
        }
    }
    // Formatting lies inside the try as well, so running out of memory there also ends in -1.
    try {
        orv::WriteFileAtomic(path, FormatColorData(data, layout));
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}
