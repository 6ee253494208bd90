#pragma once
// Reads the text the colour instrument tool prints: the port list of its
// usage text, and readings, each a group of lines (the XYZ/Lab result, the
// spectrum header and its values, the Status A densities). A reading is
// delivered only once its group is complete, so a cut or garbled group never
// becomes a measurement.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::spotread {

struct Reading {
    std::array<double, 3> xyz{};        // 0..100
    std::array<double, 3> lab{};        // D50, 2 degree
    std::array<double, 36> spectrum{};  // percent, 380..730 nm in 10 nm steps
    std::array<double, 4> density{};    // Status A: c m y v
};

struct Port {
    int number = 0;
    std::string name;  // what the parentheses hold, e.g. the instrument's model
};

// The ports listed in the usage text ("    1 = 'usb:/... (Model)'").
std::vector<Port> ParsePorts(std::string_view usage);

// The device type an instrument's name stands for: "EyeOne" for the
// reflective spectrophotometers, "EyeOneDisplay" for the colorimeter, else
// the name itself.
std::string DeviceTypeOf(const std::string& name);

class SpotreadParser {
public:
    enum class Event {
        None,
        Reading,
        Misread,
        CalibrationPrompt,
        CalibrationDone,
        CalibrationFailed,
        Ready
    };

    // One complete line (without its end). A Reading event leaves the reading
    // in TakeReading().
    Event Line(std::string_view line);
    // The text after the last line end: the tool prompts without ending
    // the line.
    Event Partial(std::string_view text) const;

    Reading TakeReading() { return m_done; }

private:
    enum Part { kResult = 1, kSpectrum = 2, kDensity = 4, kAll = 7 };
    Reading m_current;
    Reading m_done;
    int m_have = 0;
    bool m_spectrumNext = false;
};

}  // namespace orv::spotread
