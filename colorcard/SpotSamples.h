#pragma once
// Spot-colour samples: target CIELAB colours with the CMYK recipes that
// reproduce them through the printer's output profile (the profile's own
// answer and the matcher's optimised one), the list that keeps up to 255 of
// them, and the sample files (.sam) that store them with the profile.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "color/ColorMatcher.h"

struct SpotSample {
    std::string name;
    double L = 0;
    double a = 0;
    double b = 0;
    std::array<std::uint8_t, 4> recipe1{};  // the profile's device colour
    std::array<double, 3> lab1{};
    double difference1 = 0;
    std::array<std::uint8_t, 4> recipe2{};  // the optimised recipe
    std::array<double, 3> lab2{};
    double difference2 = 0;
};

// A name as a sample file keeps it: one word (white space becomes "_").
std::string SampleNameWord(std::string_view name);

// One measured colour an instrument reports.
struct MeasuredColour {
    double L = 0;
    double a = 0;
    double b = 0;
};

// The sample list's rules, apart from its window: records, selection,
// matching and the messages of its limits.
class CSampleList {
public:
    static constexpr int kMaxSamples = 255;

    CSampleList();
    virtual ~CSampleList();

    bool AddSample(double L, double a, double b, const std::string& name);
    bool AppendSample(const SpotSample& sample, bool last);
    void ReplaceSample(int index, double L, double a, double b, const std::string& name);
    bool ModifySelected(double L, double a, double b, const std::string& name);
    // Adds (or, in replace mode with a selection, replaces) the measured
    // colours; returns the last label used. A paper-white result adds nothing.
    std::string AddMeasured(const std::vector<MeasuredColour>& measured, const std::string& name,
                            bool paper);
    void DeleteSelected();
    const SpotSample* GetSelected() const;
    const std::vector<SpotSample>& GetSamples() const { return m_samples; }
    void Clear();

    void SetProfile(const std::string& path, int intent);
    std::string GetProfileDescription() const;
    bool ProfileLoaded() const { return m_matcher.IsLoaded(); }
    void Recalculate(bool differencesOnly);
    void SetDeltaEFormula(int formula);
    void SetInkLimit(int limit, int limitInk);
    void SetIntent(int intent);

    int Formula() const { return m_nFormula; }
    int Intent() const { return m_nIntent; }
    int InkLimit() const { return m_nInkLimit; }
    int LimitInk() const { return m_bLimitInk; }

    // Selected rows in ascending order.
    const std::vector<int>& Selection() const { return m_selection; }
    void Select(int row);
    void SelectNone() { m_selection.clear(); }

    int m_bReplaceMode = 0;
    // Called after every change of the records or the selection.
    std::function<void()> m_onChanged;

private:
    void Match(SpotSample& sample);
    void PassParams();
    void Changed();

    CColorMatcher m_matcher;
    int m_bLimitInk = 0;
    int m_nInkLimit = 400;
    int m_nIntent = 3;
    int m_nFormula = 3;
    std::vector<SpotSample> m_samples;
    std::vector<int> m_selection;
};

// The header of a sample file.
struct SampleFileHeader {
    std::string profilePath;
    int inkLimit = 400;
    int limitInk = 0;
    int formula = 3;
    int intent = 3;
};

// Writes the file safely: the text part, the profile's bytes and their
// count. The profile is embedded only when it is a CMYK profile; otherwise
// (and when it cannot be read) its length is 0 and embedded is false.
void WriteSampleFile(const std::filesystem::path& path, const SampleFileHeader& header,
                     const std::vector<SpotSample>& samples, bool& embedded);

struct SampleFileContents {
    SampleFileHeader header;
    std::vector<SpotSample> samples;    // every record the file holds
    std::vector<std::uint8_t> profile;  // the embedded profile; empty when none or invalid
};
// Reads a sample file. Throws ErrorId 57368 for a malformed header or sample
// line, a CFileException when it cannot be read.
SampleFileContents ReadSampleFile(const std::filesystem::path& path);

// The output profile the sample editor starts with: the configured file, or
// the program's default CMYK profile when it is "default" or missing.
std::string ResolveSampleProfilePath(const std::string& configured,
                                     const std::filesystem::path& programFolder);
