/*
 * Turns the text printed by the colour instrument tool into a list of ports, a device type and a
 * stream of events. The port and device functions keep nothing between calls, but Line builds a
 * reading over several calls and so needs whole lines in the order they were printed. A result
 * line opens the reading, spectrum and density lines add to it, and m_have records which parts
 * have arrived. A malformed part, or one without a result before it, drops everything collected so
 * far.
 */
#include "measure/spotread/SpotreadParser.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace orv::spotread {

namespace {

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The numbers of `text` from `from` on, separated by blanks or commas; empty
// when anything else stands between them or a number is not finite.
std::vector<double> Numbers(std::string_view text, std::size_t from) {
    std::vector<double> values;
    // strtod needs a terminated string, which a view does not promise, hence the copy. Clamping
    // `from` keeps substr from throwing when the offset lies past the end.
    const std::string s(text.substr(std::min(from, text.size())));
    const char* p = s.c_str();
    while (*p != 0) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r') {
            ++p;
        }
        if (*p == 0) {
            break;
        }
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // One bad token discards the whole list: "1.5 2x" yields 1.5 and 2, then stops at the x
        // and returns nothing, so callers need only check the count.
        if (end == p || !std::isfinite(v)) {
            return {};
        }
        values.push_back(v);
        p = end;
    }
    return values;
}

}  // namespace

// Keeps lines shaped like "  1 = '/dev/x (Foo)'", which gives number 1 and name "Foo"; other lines
// of the usage text are skipped.
std::vector<Port> ParsePorts(std::string_view usage) {
    std::vector<Port> ports;
    std::size_t start = 0;
    while (start < usage.size()) {
        std::size_t end = usage.find('\n', start);
        if (end == std::string_view::npos) {
            end = usage.size();
        }
        const std::string_view line = usage.substr(start, end - start);
        start = end + 1;
        std::size_t i = 0;
        while (i < line.size() && line[i] == ' ') {
            ++i;
        }
        const std::size_t digits = i;
        // Four digits at most, so atoi cannot overflow. With "12345 = '" the scan stops before the
        // 5, the separator check fails and the line is skipped.
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0 &&
               i - digits < 4) {
            ++i;
        }
        if (i == digits || line.substr(i, 4) != " = '") {
            continue;
        }
        const std::size_t open = line.rfind('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            continue;
        }
        Port port;
        port.number = std::atoi(std::string(line.substr(digits, i - digits)).c_str());
        port.name = std::string(line.substr(open + 1, close - open - 1));
        if (port.number > 0) {
            ports.push_back(std::move(port));
        }
    }
    return ports;
}

std::string DeviceTypeOf(const std::string& name) {
    if (Contains(name, "i1 Pro") || Contains(name, "i1Pro")) {
        return "EyeOne";
    }
    if (Contains(name, "i1 Display") || Contains(name, "i1Display")) {
        return "EyeOneDisplay";
    }
    return name;
}

SpotreadParser::Event SpotreadParser::Line(std::string_view line) {
    // Tested before any keyword, because the line after a spectrum header holds bare numbers. The
    // flag is cleared first, so a bad line costs one reading and the next line is matched
    // normally.
    if (m_spectrumNext) {
        m_spectrumNext = false;
        const auto values = Numbers(line, 0);
        if (values.size() == m_current.spectrum.size() && (m_have & kResult) != 0) {
            std::copy(values.begin(), values.end(), m_current.spectrum.begin());
            m_have |= kSpectrum;
        } else {
            m_have = 0;
        }
    } else if (const auto at = line.find("Result is XYZ:"); at != std::string_view::npos) {
        m_have = 0;
        const auto lab = line.find("D50 Lab:");
        // Cutting the line at the Lab label keeps its text out of the XYZ numbers; 14 and 8 are
        // the lengths of the two labels.
        const auto xyz = lab == std::string_view::npos ? std::vector<double>{}
                                                       : Numbers(line.substr(0, lab), at + 14);
        const auto labValues =
            lab == std::string_view::npos ? std::vector<double>{} : Numbers(line, lab + 8);
        if (xyz.size() == 3 && labValues.size() == 3) {
            m_current = Reading{};
            std::copy(xyz.begin(), xyz.end(), m_current.xyz.begin());
            std::copy(labValues.begin(), labValues.end(), m_current.lab.begin());
            m_have = kResult;
        }
    } else if (Contains(line, "Spectrum from")) {
        // Only the instrument's own 36 bands are understood.
        const bool bands =
            Contains(line, "380.0") && Contains(line, "730.0") && Contains(line, "in 36 steps");
        if (bands && (m_have & kResult) != 0) {
            m_spectrumNext = true;
        } else {
            m_have = 0;
        }
    } else if (const auto d = line.find("Status A CMYV Density:"); d != std::string_view::npos) {
        const auto values = Numbers(line, d + 22);
        if (values.size() == 4 && (m_have & kResult) != 0) {
            std::copy(values.begin(), values.end(), m_current.density.begin());
            m_have |= kDensity;
        } else {
            m_have = 0;
        }
    } else if (Contains(line, "misread") || Contains(line, "Spot read failed")) {
        m_have = 0;
        return Event::Misread;
    } else if (Contains(line, "Calibration failed")) {
        return Event::CalibrationFailed;
    } else if (Contains(line, "Calibration complete")) {
        return Event::CalibrationDone;
    } else {
        return Partial(line);
    }
    if (m_have == kAll) {
        m_have = 0;
        // Copied out, so the next result line can reset m_current without touching the finished
        // reading.
        m_done = m_current;
        return Event::Reading;
    }
    return Event::None;
}

// Changes no state, so unfinished text can be tested repeatedly without disturbing a reading,
// though the same prompt is reported each time.
SpotreadParser::Event SpotreadParser::Partial(std::string_view text) const {
    if (Contains(text, "hit any key to continue")) {
        return Event::CalibrationPrompt;
    }
    if (Contains(text, "to take a reading")) {
        return Event::Ready;
    }
    return Event::None;
}

}  // namespace orv::spotread
