#pragma once
// The colour picker's own colour set-up, apart from the colour engine's
// working profiles: an RGB working-space profile, a CMYK profile, the
// built-in Lab profile and a rendering intent, kept in the user's win.ini
// (section ICCProfile). The picker, the colour books and the display colours
// of ink recipes convert through it. Colours come in the picker's forms:
// RGB as the bytes B, G, R; CMYK as C, M, Y, K inverted (255 = no ink);
// Lab as 8-bit Lab (L x 255 / 100, a + 128, b + 128).
//
// One instance serves the program (GetColorSetup). Conversions may run on
// any thread: the library's transforms keep a one-colour cache, so every
// conversion and every change of the profiles holds the set-up's lock.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "color/LcmsTypes.h"
#include "platform/WinTypes.h"

class CProfile;

using PickerBgr = std::array<BYTE, 3>;   // B, G, R
using PickerCmyk = std::array<BYTE, 4>;  // C, M, Y, K, 255 = no ink
using PickerLab = std::array<BYTE, 3>;   // L x 255 / 100, a + 128, b + 128

// The library's pixel formats of the picker's forms.
constexpr std::uint32_t kFormatBgr8 = 0x40419;    // TYPE_BGR_8
constexpr std::uint32_t kFormatLab8 = 0xA0019;    // TYPE_Lab_8
constexpr std::uint32_t kFormatXyzA16 = 0x9009A;  // 16-bit XYZ and one extra channel
constexpr std::uint32_t kFormatRgbA16 = 0x4009A;  // TYPE_RGBA_16

// What a profile selection of the set-up dialog means.
constexpr int kSelBuiltin = 0;
constexpr int kSelLoad = 1;
constexpr int kSelSave = 2;
constexpr int kSelFile = 3;

// The section both set-ups use, in their own files.
inline constexpr const char* kPickerSection = "ICCProfile";

// The set-up dialog's fields, which also hold the persisted selections.
struct ColorSetupSelections {
    int nSelRGB = 0;
    int nSelCMYK = 0;
    int nIntent = 0;
    int nGray = 0;
    int nSelDotGain = 0;
    std::string strRGBDescription;
    std::string strRGBFilePath;
    std::string strCMYKDescription;
    std::string strCMYKFilePath;
};

class CColorSetupBase;

// The owned command (platform/OwnedCommands.h) that runs the set-up dialog
// on the set-up's selections: IDOK or IDCANCEL. The colour dialogs register
// it; without it the dialog answers Cancel.
constexpr unsigned ID_OWNED_COLOR_SETUP = 19132;
using ColorSetupCommand = int(CColorSetupBase& setup);

// The folder the picker's open dialog starts in when no profile was loaded:
// $XDG_DATA_HOME/icc when it exists, else /usr/share/color/icc.
std::filesystem::path SystemColorFolder();

class CColorSetupBase {
public:
    // winIni: the file the settings live in; null is the user's win.ini.
    // A deferred set-up reads its settings and opens its profiles at its
    // first use instead of now (the program's one instance is made before
    // the program folder is known).
    explicit CColorSetupBase(std::shared_ptr<CProfile> winIni = nullptr, bool deferred = false);
    virtual ~CColorSetupBase();
    CColorSetupBase(const CColorSetupBase&) = delete;
    CColorSetupBase& operator=(const CColorSetupBase&) = delete;

    // Reads the settings again, drops the transforms and reopens the profiles.
    void Reload();
    // 1 when both profiles are open.
    int OpenProfiles();
    void LoadSettings();
    void SaveSettings();
    void FreeTransforms();
    // Runs the set-up dialog and applies OK; the dialog's result.
    int RunSetupDialog();
    // The set-up dialog's file dialogs. Open: closes the handle passed in,
    // asks a file (starting in the path's folder) and opens it; 1 when a
    // profile came back. Save: writes the profile under a chosen name.
    int OpenProfileDialog(orv::LcmsProfile& profile, std::string& path);
    int SaveProfileDialog(void* profile);

    // Counted conversions of the picker's forms; 1 when converted, 0 (the
    // output untouched) while a transform cannot be built. CMYK input is
    // inverted in a copy: the caller's buffer never changes.
    int RgbToCmyk(const BYTE* bgr, BYTE* cmyk, unsigned count);
    int CmykToRgb(const BYTE* cmyk, BYTE* bgr, unsigned count);
    int RgbToLab(const BYTE* bgr, BYTE* lab, unsigned count);
    int LabToRgb(const BYTE* lab, BYTE* bgr, unsigned count);
    int LabToCmyk(const BYTE* lab, BYTE* cmyk, unsigned count);
    int CmykToLab(const BYTE* cmyk, BYTE* lab, unsigned count);
    // 16-bit XYZ (and an extra channel) to 16-bit RGBA through the RGB
    // profile, and back.
    int XyzToRgb16(const std::uint16_t* xyz, std::uint16_t* rgba, unsigned count);
    int RgbToXyz16(const std::uint16_t* rgba, std::uint16_t* xyz, unsigned count);
    // Builds the six transforms now; the number that failed.
    int BuildAllTransforms();

    // RGBFilePath while a loaded RGB profile is selected, else "".
    std::string GetRgbFilePath() const;
    int GetIntent() const;
    // The profiles in use (cmsHPROFILE; null when not open).
    void* RgbProfile();
    void* CmykProfile();

    // The set-up dialog's fields (the persisted selections among them).
    ColorSetupSelections m_dlg;

protected:
    enum Transform { kRgbToCmyk, kCmykToRgb, kLabToRgb, kRgbToLab, kLabToCmyk, kCmykToLab, kCount };
    void EnsureLoaded();
    std::shared_ptr<CProfile> Ini() const;
    int OpenProfilesLocked();
    void* TransformLocked(Transform which);
    int Convert(Transform which, const BYTE* in, BYTE* out, unsigned count, int inBytes,
                bool invertIn, int outBytes, bool invertOut);

    std::shared_ptr<CProfile> m_winIni;
    bool m_bLoaded = false;
    mutable std::recursive_mutex m_mutex;
    orv::LcmsProfile m_hLab;
    orv::LcmsProfile m_hCmyk;
    orv::LcmsProfile m_hRgb;
    orv::LcmsProfile m_hXyz;
    int m_nIntent = 0;
    std::array<orv::LcmsTransform, kCount> m_transforms;
    orv::LcmsTransform m_hXyzToRgb;
    orv::LcmsTransform m_hRgbToXyz;
};

class CColorSetup : public CColorSetupBase {
public:
    explicit CColorSetup(std::shared_ptr<CProfile> winIni = nullptr, bool deferred = false);
    ~CColorSetup() override;

    using CColorSetupBase::CmykToLab;
    using CColorSetupBase::CmykToRgb;
    using CColorSetupBase::LabToCmyk;
    using CColorSetupBase::LabToRgb;
    using CColorSetupBase::RgbToCmyk;
    using CColorSetupBase::RgbToLab;
    // One colour, given by value; out receives the result bytes (untouched
    // when nothing could be converted).
    void RgbToCmyk(PickerBgr rgb, BYTE* out);
    void CmykToRgb(PickerCmyk cmyk, BYTE* out);
    void RgbToLab(PickerBgr rgb, BYTE* out);
    void LabToRgb(PickerLab lab, BYTE* out);
    void LabToCmyk(PickerLab lab, BYTE* out);
    void CmykToLab(PickerCmyk cmyk, BYTE* out);

    std::array<BYTE, 256> m_blackGeneration{};
    std::array<BYTE, 256> m_blackOffset{};
};

// The set-up in use: the program's instance, made on first use when none is.
CColorSetup* GetColorSetup();
extern CColorSetup* g_pColorSetup;
// The program's instance (deferred: it loads at its first use).
extern CColorSetup g_colorSetup;
