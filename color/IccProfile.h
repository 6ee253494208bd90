#pragma once
// CIccProfile: the program's handle on one ICC profile. Opens a profile file by
// name ("none" or "" mean no profile), answers its device class, colour space
// and description, and runs a pair of transforms between the device and
// 16-bit CIELAB. The subclasses accept input, display and output profiles;
// output profiles can also be given tags and saved.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "color/LcmsTypes.h"

// 16-bit CIELAB words in the ICC version 2 encoding (L 100 = 65280), the form
// every Lab transform here reads and writes.
constexpr std::uint32_t kLab16Format = 0x1e001a;  // TYPE_LabV2_16

// What GetDeviceClass and GetColorSpace answer when no profile is open.
constexpr std::uint32_t kNoIccSignature = 0x7FFFFFFF;

constexpr std::uint32_t kIccClassScanner = 0x73636E72;  // 'scnr'
constexpr std::uint32_t kIccClassMonitor = 0x6D6E7472;  // 'mntr'
constexpr std::uint32_t kIccClassPrinter = 0x70727472;  // 'prtr'
constexpr std::uint32_t kIccSpaceRgb = 0x52474220;      // 'RGB '
constexpr std::uint32_t kIccSpaceCmyk = 0x434D594B;     // 'CMYK'
constexpr std::uint32_t kIccSpace6Color = 0x36434C52;   // '6CLR'

namespace orv {
// The description a profile list shows for a profile handle (cmsHPROFILE):
// its 'desc' text, or the maker and model when that text is missing or a
// copyright line; "" for null.
std::string ProfileDescription(void* profile);
// Writes the profile to the chosen name as CIccProfile::SaveAs does.
int SaveProfileAs(void* profile, const std::filesystem::path& chosenName);
}  // namespace orv

class CIccProfile {
public:
    CIccProfile();
    virtual ~CIccProfile();
    CIccProfile(const CIccProfile&) = delete;
    CIccProfile& operator=(const CIccProfile&) = delete;

    // 1 when the open profile is of the device class this class accepts.
    virtual int IsDeviceClass() const { return 0; }
    // Stamps the accepted device class into the open profile's header.
    virtual void SetDeviceClass() {}

    // Closes any open profile, then opens the file read-only. 0 for "", "none"
    // (any case) and files that do not open as a profile. The Lab transforms
    // are kept until CreateLabTransforms runs again.
    int Open(const std::string& name);
    // 1 when a profile was open and the library closed it cleanly.
    int Close();

    std::uint32_t GetDeviceClass() const;
    std::uint32_t GetColorSpace() const;
    // The description that profile lists show; "" without a profile.
    std::string GetDescription() const;
    void SetDescription(const std::string& text);
    // Stores the Lab white (D50 reference) as the media white point; 0 without a profile.
    int SetWhitePoint(double L, double a, double b);

    // Selector bit 1 rebuilds the device-to-Lab transform, bit 2 the
    // Lab-to-device one. 0 without a profile or for a selector outside 1..3;
    // otherwise 1, even when the library refused a transform (it is then null).
    int CreateLabTransforms(std::uint32_t deviceFormat, int intent, int selector);
    // Do nothing while the transform is missing.
    void DeviceToLab(const void* device, std::uint16_t* lab, unsigned count) const;
    void LabToDevice(const std::uint16_t* lab, void* device, unsigned count) const;
    bool HasDeviceToLab() const { return m_hDeviceToLab != nullptr; }
    bool HasLabToDevice() const { return m_hLabToDevice != nullptr; }

    static void EncodeLab16(double L, double a, double b, std::uint16_t out[3]);
    static void DecodeLab16(double out[3], const std::uint16_t in[3]);

    // Asks a name with the profiles' Save As dialog and writes the open
    // profile there. 0 without a profile, on Cancel or when the write fails.
    int SaveAs();
    // Writes the open profile to the chosen name, adding ".icm" unless the name
    // ends in "icc" or "icm". The file is replaced only when fully written.
    // 1 on success; 0 without a profile or when the write fails.
    int SaveAs(const std::filesystem::path& chosenName);
    // The name SaveAs writes to.
    static std::filesystem::path SaveAsName(const std::filesystem::path& chosenName);

    // The library's profile handle (cmsHPROFILE).
    void* Handle() const { return m_hProfile.get(); }
    bool IsOpen() const { return m_hProfile != nullptr; }

protected:
    orv::LcmsProfile m_hProfile;
    orv::LcmsProfile m_hLabProfile;
    orv::LcmsTransform m_hDeviceToLab;
    orv::LcmsTransform m_hLabToDevice;
};

// Input (scanner) profiles.
class CIccScannerProfile : public CIccProfile {
public:
    int IsDeviceClass() const override { return GetDeviceClass() == kIccClassScanner ? 1 : 0; }
};

// Display profiles.
class CIccMonitorProfile : public CIccProfile {
public:
    int IsDeviceClass() const override { return GetDeviceClass() == kIccClassMonitor ? 1 : 0; }
};

// Output profiles, which can also be given a Lab-to-device table and saved.
class CIccPrinterProfile : public CIccProfile {
public:
    int IsDeviceClass() const override { return GetDeviceClass() == kIccClassPrinter ? 1 : 0; }
    void SetDeviceClass() override;

    // 4 channels make the colour space 'CMYK', 6 make it '6CLR'; others change nothing.
    void SetColorSpaceByChannels(int channels);
    // Stores the pipeline (a cmsPipeline) under the tag (a cmsTagSignature); 1 on success.
    int AddLutTag(std::uint32_t tag, const void* lut);
    // Builds a Lab-to-device table from outputChannels x gridPoints^3 samples
    // (the grid is taken as three-input), with identity input and output
    // curves of the given entry counts, and stores it as 'B2A0'. The colour
    // space follows the output channel count. 1 on success.
    int WriteB2A0Table(std::span<const std::uint16_t> samples, int inputChannels,
                       int outputChannels, int inputEntries, int outputEntries, int gridPoints);
};
