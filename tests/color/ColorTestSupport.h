#pragma once
// Helpers shared by the colour tests: the staged built-in profiles, profiles
// made in memory, an application profile scoped to one test, and batches run
// through the command-line colour calculator.

#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "color/LcmsHandle.h"
#include "platform/Profile.h"
#include "support/TempDir.h"

namespace orv::test {

inline std::filesystem::path ProgramDir() {
    return ORV_PROGRAM_DIR;
}
inline std::string BuiltinSrgbPath() {
    return (ProgramDir() / "profile/monitor/sRGB Color Space Profile.ICM").string();
}
inline std::string BuiltinInputSrgbPath() {
    return (ProgramDir() / "profile/input/sRGB Color Space Profile.ICM").string();
}
inline std::string BuiltinCmykPath() {
    return (ProgramDir() / "profile/output/DefaultCMYK.icm").string();
}
// A second CMYK output profile from the same package as the built-in one.
inline std::string OtherCmykPath() {
    return "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
}

inline std::vector<std::uint8_t> ProfileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Profiles of the kinds the engine must accept or refuse, as file bytes.
inline std::vector<std::uint8_t> SrgbBytes() {
    return ProfileBytes(cmsCreate_sRGBProfile());
}
inline std::vector<std::uint8_t> LabBytes() {
    return ProfileBytes(cmsCreateLab2Profile(nullptr));
}
inline std::vector<std::uint8_t> GreyBytes() {
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return ProfileBytes(grey);
}
// Wide-gamut primaries with gamma 2.2: an RGB profile that converts differently.
inline std::vector<std::uint8_t> WideRgbBytes() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE rgb = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return ProfileBytes(rgb);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Installs an empty in-memory application profile for one test.
class ScopedAppProfile {
public:
    ScopedAppProfile() : m_previous(AppProfilePtr()) {
        SetAppProfile(std::make_shared<CProfile>());
    }
    ~ScopedAppProfile() { SetAppProfile(m_previous); }
    ScopedAppProfile(const ScopedAppProfile&) = delete;
    ScopedAppProfile& operator=(const ScopedAppProfile&) = delete;

private:
    std::shared_ptr<CProfile> m_previous;
};

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Runs the command-line calculator over one value per line with the
// high-resolution precalculation and terse output. It reads RGB as 0..255 and
// CMYK in percent and, converting through 16-bit words, writes each channel
// as a word 0..65535; the numbers come back line by line.
inline std::vector<std::vector<double>> RunTransicc(
    const std::string& input, const std::string& output, int intent,
    const std::vector<std::vector<double>>& values) {
    TempDir dir;
    {
        std::ofstream in(dir / "in.txt");
        in.imbue(std::locale::classic());
        in.precision(10);
        for (const auto& row : values) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                in << (i ? " " : "") << row[i];
            }
            in << "\n";
        }
    }
    const std::string command = "transicc -e -w -n -c2 -t" + std::to_string(intent) + " -i" +
                                Quote(input) + " -o" + Quote(output) + " < " +
                                Quote((dir / "in.txt").string()) + " > " +
                                Quote((dir / "out.txt").string()) + " 2>/dev/null";
    std::vector<std::vector<double>> result;
    if (std::system(command.c_str()) != 0) {
        return result;
    }
    std::ifstream out(dir / "out.txt");
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::vector<double> numbers;
        double v;
        while (fields >> v) {
            numbers.push_back(v);
        }
        if (!numbers.empty()) {
            result.push_back(numbers);
        }
    }
    return result;
}

}  // namespace orv::test
