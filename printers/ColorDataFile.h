#pragma once
// The colour data file (".clr"): a printer's inks as measured, per channel its
// name, two flags and up to 20 steps (ink amount, density, L*, a*, b*), with
// the paper's white. One reader for the three forms ("Ver3", "Ver2" and the
// oldest form without a version word) and the writers of its three layouts.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ColorDataStep {
    double inkFraction = 0.0;
    double density = 0.0;  // absolute, as in the file
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
};

struct ColorDataChannel {
    std::string inkName;
    std::string usedFlag = "y";
    std::string textColorFlag = "n";
    double maximum = 0.0;  // absolute
    std::vector<ColorDataStep> steps;
};

struct ColorData {
    static constexpr int kMaxChannels = 10;
    static constexpr int kMaxSteps = 20;
    static constexpr std::size_t kMaxWord = 259;

    int form = 3;  // 1 oldest, 2 "Ver2", 3 "Ver3"
    std::string printerName;
    std::string description = "ErrorDiffusion";
    double paperOffset = 0.0;  // P, form 3 only
    double paperL = 90.0;
    double paperA = 0.0;
    double paperB = 0.0;
    std::vector<ColorDataChannel> channels;
};

enum class ColorDataLayout {
    Calibration,  // form 3, lines ending in LF, blank lines after the paper and each channel
    ChannelSet,   // form 3, lines ending in CR LF, tabs in the header
    Installer,    // the file's own form, every real "%12.4f"
};

// 0, or -2 for a malformed file (unknown counts, a number that is not one or
// not finite, a word over 259 characters, a file that ends early); `out` is
// changed only on success. Form-1 densities and maxima are derived from the
// colour differences through the steps.
int ParseColorData(std::string_view text, ColorData& out);
// -1 when the path is empty or the file cannot be read, else as ParseColorData.
int ReadColorDataFile(const std::filesystem::path& path, ColorData& out);

// The file a colour data name from the settings stands for. A relative name
// ("clr/printer.clr") lies in the program folder (the given one, else the
// running program's), so the setting holds wherever the working folder has
// moved; an absolute path stays as it is, an empty name stays empty.
std::filesystem::path ColorDataPath(const std::string& name,
                                    const std::filesystem::path& programFolder = {});

std::string FormatColorData(const ColorData& data, ColorDataLayout layout);
// Written through a temporary file; -1 when the path is empty, a name is
// empty or holds white space, or the file cannot be written; else 0.
int WriteColorDataFile(const std::filesystem::path& path, const ColorData& data,
                       ColorDataLayout layout);

// CIE 1976 colour difference.
double DeltaE76(double L1, double a1, double b1, double L2, double a2, double b2);
