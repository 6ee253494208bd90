// Field expansion of print marks and the captions of ink recipes.
#include "layout/MarkText.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "layout/LayoutModel.h"

namespace {

// Longer names do not fit the expansion's name store: such a run is copied
// unchanged, like a name that is not a field.
constexpr std::size_t kMaxFieldName = 259;

// The result with its length rule: once a character would pass 4095 the
// whole text becomes the error text.
class Output {
public:
    // Adds a run whole or not at all: at 4095 characters the text is full, and one more sets the
    // failed flag. From then on each call returns false, which lets the expansion loop stop early.
    bool Append(std::string_view s) {
        if (m_failed) {
            return false;
        }
        if (m_text.size() + s.size() > kMaxMarkText) {
            m_failed = true;
            return false;
        }
        m_text.append(s);
        return true;
    }
    // Moves the text out, so it is meant to be called once, at the end. After a failure the
    // characters gathered so far are dropped for the error text.
    std::string Take() { return m_failed ? std::string(kMarkTextTooLong) : std::move(m_text); }

private:
    std::string m_text;
    bool m_failed = false;
};

std::string Format(const char* format, double a, double b) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

std::string FormatOne(const char* format, double a) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

// The range is tested first because casting an out-of-range double to int is undefined. The
// negated test also catches NaN, which gives 0; 1e10 gives 2147483647 and -1e10 gives 0.
int Trunc(double v) {
    if (!(v > -2147483648.0 && v < 2147483647.0)) {
        return v > 0 ? 2147483647 : 0;
    }
    return static_cast<int>(v);
}

}  // namespace

// Matches are exact, braces and case included, so "{date}" sets no bit, just as the expansion
// leaves it unchanged. "{Date} {Time}" gives 2 | 4 = 6, the mask IsMarkStale takes as its fields.
int MarkTemplateFields(std::string_view text) {
    int bits = 0;
    if (text.find("{Resolution}") != std::string_view::npos) {
        bits |= kMarkFieldResolution;
    }
    if (text.find("{Date}") != std::string_view::npos) {
        bits |= kMarkFieldDate;
    }
    if (text.find("{Time}") != std::string_view::npos) {
        bits |= kMarkFieldTime;
    }
    return bits;
}

// localtime_r fills the caller's struct rather than the static buffer localtime shares between
// calls.
std::tm LocalTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::string ExpandMarkFields(const CLayoutModel& model, PrintBlock& b, std::string_view text,
                             int kind, const MarkFieldSources& sources) {
    return ExpandMarkFields(model.m_pBlocks, b, text, kind, sources);
}

std::string ExpandMarkFields(const BlockList& among, PrintBlock& b, std::string_view text, int kind,
                             const MarkFieldSources& sources) {
    // Null for any other kind, or when the block has no such mark; the text still expands, but no
    // values are recorded.
    PrintBlock* stamp = kind == 1 ? b.m_pHeadMark : kind == 2 ? b.m_pFootMark : nullptr;
    Output out;
    // A grouped block reports the extent of its whole group, looked up in the list passed in, so
    // that list must be the one holding the block.
    auto size = [&](double& w, double& h) {
        w = b.m_dWidth;
        h = b.m_dHeight;
        if (b.m_nGroup > 0) {
            double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
            GetGroupExtentIn(among, b, x0, x1, y0, y1);
            w = x1 - x0;
            h = y1 - y0;
        }
    };
    auto now = [&] { return sources.now ? sources.now() : LocalTimeNow(); };
    // Read once per call, so "{Size}" and "{Area}" in one template use the same unit. The mask
    // drops higher bits: 0x13 counts as 3, inches.
    const int unit = (sources.unit ? sources.unit() : 2) & 0xF;

    std::size_t i = 0;
    // Every pass moves i forward, past a plain character, an unclosed run or a whole field, or
    // leaves the loop.
    while (i < text.size()) {
        const char ch = text[i];
        if (ch != '{') {
            if (!out.Append(std::string_view(&text[i], 1))) {
                break;
            }
            ++i;
            continue;
        }
        // Stopping at another "{" as well keeps a stray brace from swallowing the field after it:
        // "{a{Date}" copies "{a", then expands "{Date}".
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != '}' && text[end] != '{') {
            ++end;
        }
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (end >= text.size() || text[end] != '}') {
            // Not closed: copied as written; a "{" found here opens a new field.
            if (!out.Append(text.substr(i, end - i))) {
                break;
            }
            i = end;
            continue;
        }
        const std::string_view whole = text.substr(i, end - i + 1);
        // Moved past the field before it is expanded, so none of the branches below has to advance
        // i.
        i = end + 1;
        bool ok = true;
        if (name.size() > kMaxFieldName) {
            ok = out.Append(whole);
        } else if (name == "FileName" || name == "FilePath") {
            // With no file the field expands to nothing; its braces are not copied either.
            if (b.m_pszFile) {
                const std::string& path = *b.m_pszFile;
                const std::size_t sep = LastSeparator(path);
                // The cut falls just after the last separator, so the directory keeps it:
                // "a/b.jpg" has sep 1 and cut 2, giving "a/" and "b.jpg". Without a separator
                // FileName is the whole path and FilePath is empty.
                const std::size_t cut = sep == std::string::npos ? 0 : sep + 1;
                ok = out.Append(name == "FileName" ? std::string_view(path).substr(cut)
                                                   : std::string_view(path).substr(0, cut));
            }
        } else if (name == "Size") {
            double w = 0, h = 0;
            size(w, h);
            // Sizes are held in centimetres: a width of 25.4 reads 25.40 here, 10.00 in inches and
            // 254.00 in millimetres.
            if (unit == 2) {
                ok = out.Append(Format("%.2f x %.2fcm", w, h));
            } else if (unit == 3) {
                ok = out.Append(Format("%.2f x %.2finch", w / 2.54, h / 2.54));
            } else {
                ok = out.Append(Format("%.2f x %.2fmm", w * 10, h * 10));
            }
        } else if (name == "Area") {
            double w = 0, h = 0;
            size(w, h);
            // Only inches switch to square feet, where 30.48 cm / 2.54 / 12 is 1 foot; centimetres
            // and millimetres both give square metres.
            if (unit == 3) {
                ok = out.Append(FormatOne("%.2ffeet2", (w / 2.54 / 12) * (h / 2.54 / 12)));
            } else {
                ok = out.Append(FormatOne("%.2fm2", (w / 100) * (h / 100)));
            }
        } else if (name == "Resolution") {
            const std::optional<PrinterResolution> r =
                sources.resolution ? sources.resolution() : std::optional<PrinterResolution>{};
            if (!r) {
                break;  // no printer settings: the text expanded so far
            }
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%d x %d Dpi", Trunc(r->horizontal),
                          Trunc(r->vertical));
            ok = out.Append(buffer);
            // The stamp keeps the untruncated doubles, since IsMarkStale compares them exactly
            // with what the printer reports later.
            if (stamp != nullptr) {
                stamp->m_dStampResX = r->horizontal;
                stamp->m_dStampResY = r->vertical;
            }
        } else if (name == "Date" || name == "Time") {
            // The clock is read for each field, and the stamp is taken from the same reading as
            // the text, so the two agree even if the minute turns between two fields.
            const std::tm t = now();
            char buffer[64];
            if (name == "Date") {
                std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &t);
                if (stamp != nullptr) {
                    stamp->m_nStampYear = t.tm_year + 1900;
                    stamp->m_nStampMonth = t.tm_mon + 1;
                    stamp->m_nStampDay = t.tm_mday;
                }
            } else {
                // "%p" is fixed to AM/PM: the C locale is the program's.
                std::snprintf(buffer, sizeof buffer, "%02d:%02d %s",
                              t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, t.tm_min,
                              t.tm_hour < 12 ? "AM" : "PM");
                // The stamp holds the 24-hour value that IsMarkStale compares, not the one shown:
                // hour 0 prints as 12 AM and hour 13 as 01 PM.
                if (stamp != nullptr) {
                    stamp->m_nStampHour = t.tm_hour;
                    stamp->m_nStampMinute = t.tm_min;
                }
            }
            ok = out.Append(buffer);
        } else {
            ok = out.Append(whole);  // "{NL}" and names that are no field
        }
        if (!ok) {
            break;
        }
    }
    return out.Take();
}

// Compares only what the template shows, as given by fields; with no bits set it returns false
// without calling any source.
bool IsMarkStale(const PrintBlock& mark, int fields, const MarkFieldSources& sources) {
    if ((fields & (kMarkFieldDate | kMarkFieldTime)) != 0) {
        const std::tm t = sources.now ? sources.now() : LocalTimeNow();
        // Seconds are not compared because the text shows none. A mark with "{Time}" alone that is
        // exactly one day old still counts as current, as its text would be the same.
        if ((fields & kMarkFieldTime) != 0 &&
            (t.tm_hour != mark.m_nStampHour || t.tm_min != mark.m_nStampMinute)) {
            return true;
        }
        if ((fields & kMarkFieldDate) != 0 &&
            (t.tm_year + 1900 != mark.m_nStampYear || t.tm_mon + 1 != mark.m_nStampMonth ||
             t.tm_mday != mark.m_nStampDay)) {
            return true;
        }
    }
    // When the resolution cannot be obtained there is nothing to compare with, so the mark is not
    // reported stale on that account.
    if ((fields & kMarkFieldResolution) != 0 && sources.resolution) {
        if (const auto r = sources.resolution()) {
            return r->horizontal != mark.m_dStampResX || r->vertical != mark.m_dStampResY;
        }
    }
    return false;
}

// Each swap is made in both arrays, which keeps a value with its ink: inks {3, 1} with values {50,
// 20} become {1, 3} and {20, 50}. Entries beyond the shorter array are left alone.
void SortInkCombination(std::span<short> values, std::span<short> inks) {
    const std::size_t n = std::min(values.size(), inks.size());
    // Written as i + 1 < n because n - 1 would wrap round for an empty, unsigned n.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (inks[j] < inks[i]) {
                std::swap(inks[i], inks[j]);
                std::swap(values[i], values[j]);
            }
        }
    }
}

// Sorts copies, so the caller's arrays keep their order. If 0 is named "C" and 1 "M", inks {1, 0}
// with values {50, 10} give "C10M50".
std::string FormatInkCombination(std::span<const short> values, std::span<const short> inks,
                                 const InkNameFn& names) {
    const std::size_t n = std::min(values.size(), inks.size());
    if (n < 1 || !names) {
        return {};
    }
    std::vector<short> v(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<short> k(inks.begin(), inks.begin() + static_cast<std::ptrdiff_t>(n));
    SortInkCombination(v, k);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const char* name = names(k[i]);
        // Appending a null pointer to a string is undefined, so an ink without a name adds only
        // its value.
        out += name != nullptr ? name : "";
        out += std::to_string(v[i]);
    }
    return out;
}
