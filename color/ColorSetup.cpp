/*
 * Converts colours between RGB, CMYK, Lab and XYZ through Little CMS, with the profiles and
 * rendering intent from the picker's settings. EnsureLoaded reads the settings and opens the
 * profiles on first use; each transform is built when first needed and then cached. A change of
 * profile or intent must drop the cached transforms, which still embody the old ones. One mutex
 * covers loading and conversion, and methods holding it call others that lock it again, so it has
 * to be recursive. CColorSetup adds one-colour calls and registers a shared instance.
 */
#include "color/ColorSetup.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "color/ColorManager.h"
#include "color/IccProfile.h"
#include "color/LcmsHandle.h"
#include "color/ProfileDialogs.h"
#include "core/ops/ImageToolkit.h"
#include "platform/Messages.h"
#include "platform/OwnedCommands.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/WinIni.h"

CColorSetup* g_pColorSetup = nullptr;
// Built deferred, so static initialisation reads no settings and opens no profiles. The
// constructor stores this object's address in g_pColorSetup, which is constant-initialised and
// therefore already null by then.
CColorSetup g_colorSetup(nullptr, true);

namespace {

// Single colours are worth exact evaluation: a precalculated grid departs
// from the profiles by several units near their tables' edges.
constexpr cmsUInt32Number kPickerTransformFlags = cmsFLAGS_NOOPTIMIZE;

// The built-in CMYK profile is the one staged beside the program; the
// built-in RGB profile is the library's own sRGB.
orv::LcmsProfile BuiltinCmyk() {
    return orv::OpenProfileFile((orv::ProgramFolder() / kBuiltinCmykProfile).string());
}

orv::LcmsProfile BuiltinRgb() {
    orv::InstallLcmsErrorHandler();
    return orv::LcmsProfile(cmsCreate_sRGBProfile());
}

// kSelLoad ends up as the built-in selection here too, so RunSetupDialog turns it into kSelFile
// before calling this.
int ClampSelection(int value) {
    return value == kSelFile ? kSelFile : kSelBuiltin;
}

// Callers' CMYK bytes run opposite to those of the transforms: 0 becomes 255 and 64 becomes 191.
// Inverting twice restores the bytes.
void Invert(BYTE* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<BYTE>(255 - bytes[i]);
    }
}

}  // namespace

std::filesystem::path SystemColorFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path user;
    // A relative XDG_DATA_HOME is ignored in favour of HOME. If an absolute one has no icc folder,
    // the system folder is returned and HOME is not tried.
    if (data != nullptr && data[0] == '/') {
        user = std::filesystem::path(data) / "icc";
    } else if (const char* home = std::getenv("HOME"); home != nullptr) {
        user = std::filesystem::path(home) / ".local/share/icc";
    }
    std::error_code ec;
    if (!user.empty() && std::filesystem::is_directory(user, ec)) {
        return user;
    }
    return "/usr/share/color/icc";
}

CColorSetupBase::CColorSetupBase(std::shared_ptr<CProfile> winIni, bool deferred)
    : m_winIni(std::move(winIni)) {
    if (!deferred) {
        EnsureLoaded();
    }
}

CColorSetupBase::~CColorSetupBase() = default;

std::shared_ptr<CProfile> CColorSetupBase::Ini() const {
    return m_winIni ? m_winIni : WinIniPtr();
}

void CColorSetupBase::EnsureLoaded() {
    std::lock_guard lock(m_mutex);
    if (m_bLoaded) {
        return;
    }
    // Set before the work and not undone, so loading runs once per object even if a profile fails
    // to open; its handle then stays null until the profiles are opened again.
    m_bLoaded = true;
    LoadSettings();
    OpenProfilesLocked();
    orv::InstallLcmsErrorHandler();
    m_hLab.reset(cmsCreateLab2Profile(nullptr));
}

void CColorSetupBase::Reload() {
    std::lock_guard lock(m_mutex);
    if (!m_bLoaded) {
        EnsureLoaded();
        return;
    }
    LoadSettings();
    // Without this, TransformLocked would go on returning transforms made with the previous
    // profiles and intent.
    FreeTransforms();
    OpenProfilesLocked();
}

void CColorSetupBase::LoadSettings() {
    std::lock_guard lock(m_mutex);
    const auto ini = Ini();
    // A hand-edited file may hold anything: values the dialog cannot show
    // fall back to their defaults.
    const int intent = ini->GetProfileInt(kPickerSection, "Intent", 0);
    m_nIntent = intent >= 0 && intent <= 3 ? intent : 0;
    m_dlg.nIntent = m_nIntent;
    m_dlg.nSelRGB = ClampSelection(ini->GetProfileInt(kPickerSection, "SelRGB", 0));
    m_dlg.nSelCMYK = ClampSelection(ini->GetProfileInt(kPickerSection, "SelCMYK", 0));
    // The gray and spot-colour boxes offer one entry each: 0 is the only
    // selection either can hold, whatever the file says.
    m_dlg.nGray = 0;
    m_dlg.nSelDotGain = 0;
    m_dlg.strRGBDescription = ini->GetProfileString(kPickerSection, "RGBDescription", "");
    m_dlg.strCMYKDescription = ini->GetProfileString(kPickerSection, "CMYKDescription", "");
    m_dlg.strRGBFilePath = ini->GetProfileString(kPickerSection, "RGBFilePath", "");
    m_dlg.strCMYKFilePath = ini->GetProfileString(kPickerSection, "CMYKFilePath", "");
}

void CColorSetupBase::SaveSettings() {
    std::lock_guard lock(m_mutex);
    const auto ini = Ini();
    ini->WriteProfileInt(kPickerSection, "Intent", m_nIntent);
    ini->WriteProfileInt(kPickerSection, "SelRGB", m_dlg.nSelRGB);
    ini->WriteProfileInt(kPickerSection, "SelCMYK", m_dlg.nSelCMYK);
    ini->WriteProfileInt(kPickerSection, "Gray", m_dlg.nGray);
    ini->WriteProfileInt(kPickerSection, "SelDotGain", m_dlg.nSelDotGain);
    ini->WriteProfileString(kPickerSection, "RGBDescription", m_dlg.strRGBDescription);
    ini->WriteProfileString(kPickerSection, "CMYKDescription", m_dlg.strCMYKDescription);
    ini->WriteProfileString(kPickerSection, "RGBFilePath", m_dlg.strRGBFilePath);
    ini->WriteProfileString(kPickerSection, "CMYKFilePath", m_dlg.strCMYKFilePath);
}

void CColorSetupBase::FreeTransforms() {
    std::lock_guard lock(m_mutex);
    for (auto& t : m_transforms) {
        t.reset();
    }
    // These two are kept outside the array but depend on the RGB profile and the intent just the
    // same.
    m_hXyzToRgb.reset();
    m_hRgbToXyz.reset();
}

int CColorSetupBase::OpenProfiles() {
    EnsureLoaded();
    std::lock_guard lock(m_mutex);
    return OpenProfilesLocked();
}

// The caller holds m_mutex. A chosen file that does not open falls back to the built-in profile:
// the selection in m_dlg changes, while the path and the settings file stay as they are. Returns 1
// only if both profiles are open.
int CColorSetupBase::OpenProfilesLocked() {
    m_hRgb.reset();
    if (m_dlg.nSelRGB == kSelFile) {
        m_hRgb = orv::OpenProfileFile(m_dlg.strRGBFilePath);
        if (m_hRgb) {
            m_dlg.strRGBDescription = orv::ProfileDescription(m_hRgb.get());
        } else {
            m_dlg.nSelRGB = kSelBuiltin;
            m_dlg.strRGBDescription.clear();
        }
    }
    // Not an else, because the block above may just have switched the selection to the built-in
    // profile.
    if (m_dlg.nSelRGB != kSelFile) {
        m_hRgb = BuiltinRgb();
    }
    m_hCmyk.reset();
    if (m_dlg.nSelCMYK == kSelFile) {
        if (!m_dlg.strCMYKFilePath.empty()) {
            m_hCmyk = orv::OpenProfileFile(m_dlg.strCMYKFilePath);
        }
        if (!m_hCmyk) {
            m_dlg.nSelCMYK = kSelBuiltin;
            m_dlg.strCMYKDescription.clear();
        }
    }
    if (m_dlg.nSelCMYK != kSelFile) {
        m_hCmyk = BuiltinCmyk();
    }
    return m_hRgb && m_hCmyk ? 1 : 0;
}

int CColorSetupBase::RunSetupDialog() {
    // GetIntent does not load by itself; without this the dialog could start from an intent that
    // was not read from the settings.
    EnsureLoaded();
    m_dlg.nIntent = GetIntent();
    const auto* dialog = orv::FindOwnedCommand<ColorSetupCommand>(ID_OWNED_COLOR_SETUP);
    const int result = dialog != nullptr ? (*dialog)(*this) : IDCANCEL;
    if (result == IDOK) {
        // Held across saving, freeing and reopening, so a conversion on another thread cannot
        // build a transform from a mix of old and new state. The dialog itself runs unlocked.
        std::lock_guard lock(m_mutex);
        // A profile loaded in the dialog is the file selection from now on.
        if (m_dlg.nSelRGB == kSelLoad) {
            m_dlg.nSelRGB = kSelFile;
        }
        if (m_dlg.nSelCMYK == kSelLoad) {
            m_dlg.nSelCMYK = kSelFile;
        }
        m_dlg.nSelRGB = ClampSelection(m_dlg.nSelRGB);
        m_dlg.nSelCMYK = ClampSelection(m_dlg.nSelCMYK);
        m_nIntent = m_dlg.nIntent >= 0 && m_dlg.nIntent <= 3 ? m_dlg.nIntent : 0;
        SaveSettings();
        FreeTransforms();
        OpenProfilesLocked();
    }
    m_dlg.nSelRGB = ClampSelection(m_dlg.nSelRGB);
    m_dlg.nSelCMYK = ClampSelection(m_dlg.nSelCMYK);
    return result;
}

// After a cancel or a failed open, profile is empty; path changes once a file is chosen, even one
// that does not open. The dialog starts in the folder of path: "/a/b/c.icc" gives "/a/b/", and a
// name without a slash gives no start folder.
int CColorSetupBase::OpenProfileDialog(orv::LcmsProfile& profile, std::string& path) {
    profile.reset();
    std::filesystem::path start;
    if (path.empty()) {
        start = SystemColorFolder();
    } else if (const auto slash = path.find_last_of('/'); slash != std::string::npos) {
        start = path.substr(0, slash + 1);
    }
    const auto chosen = AskPickerProfile(start);
    if (!chosen) {
        return 0;
    }
    path = chosen->string();
    profile = orv::OpenProfileFile(path);
    return profile ? 1 : 0;
}

int CColorSetupBase::SaveProfileDialog(void* profile) {
    if (profile == nullptr) {
        return 0;
    }
    // Asked before locking, so conversions are not held up while the user picks a name.
    const auto chosen = AskProfileSaveAs();
    if (!chosen) {
        return 0;
    }
    std::lock_guard lock(m_mutex);
    return orv::SaveProfileAs(profile, *chosen);
}

// The caller holds m_mutex and has loaded the profiles. The handle belongs to m_transforms and
// lasts until FreeTransforms. Null means it could not be made; that is not cached, so the next
// call tries again.
void* CColorSetupBase::TransformLocked(Transform which) {
    orv::LcmsTransform& t = m_transforms[static_cast<std::size_t>(which)];
    if (t) {
        return t.get();
    }
    cmsHPROFILE rgb = m_hRgb.get();
    cmsHPROFILE cmyk = m_hCmyk.get();
    cmsHPROFILE lab = m_hLab.get();
    switch (which) {
        case kRgbToCmyk:
            t = orv::CreateTransform(rgb, kFormatBgr8, cmyk, kFormatCmyk8, m_nIntent,
                                     kPickerTransformFlags);
            break;
        case kCmykToRgb:
            t = orv::CreateTransform(cmyk, kFormatCmyk8, rgb, kFormatBgr8, m_nIntent,
                                     kPickerTransformFlags);
            break;
        case kLabToRgb:
            t = orv::CreateTransform(lab, kFormatLab8, rgb, kFormatBgr8, m_nIntent,
                                     kPickerTransformFlags);
            break;
        case kRgbToLab:
            t = orv::CreateTransform(rgb, kFormatBgr8, lab, kFormatLab8, m_nIntent,
                                     kPickerTransformFlags);
            break;
        case kLabToCmyk:
            t = orv::CreateTransform(lab, kFormatLab8, cmyk, kFormatCmyk8, m_nIntent,
                                     kPickerTransformFlags);
            break;
        case kCmykToLab:
            t = orv::CreateTransform(cmyk, kFormatCmyk8, lab, kFormatLab8, m_nIntent,
                                     kPickerTransformFlags);
            break;
        case kCount:
            break;
    }
    return t.get();
}

// Returns 0, with out untouched, if there is no transform. inBytes and outBytes are per colour:
// ten CMYK colours are 40 bytes in and, as BGR, 30 bytes out. A count of 0 succeeds without
// loading anything.
int CColorSetupBase::Convert(Transform which, const BYTE* in, BYTE* out, unsigned count,
                             int inBytes, bool invertIn, int outBytes, bool invertOut) {
    if (count == 0) {
        return 1;
    }
    EnsureLoaded();
    std::lock_guard lock(m_mutex);
    void* t = TransformLocked(which);
    if (t == nullptr) {
        return 0;
    }
    const std::size_t inSize = static_cast<std::size_t>(count) * static_cast<std::size_t>(inBytes);
    const std::size_t outSize =
        static_cast<std::size_t>(count) * static_cast<std::size_t>(outBytes);
    std::vector<BYTE> copy;
    // The caller's input is const, so it is inverted in a copy, which must outlive the transform
    // call because in then points into it. The output is inverted in place.
    if (invertIn) {
        copy.assign(in, in + inSize);
        Invert(copy.data(), copy.size());
        in = copy.data();
    }
    cmsDoTransform(t, in, out, count);
    if (invertOut) {
        Invert(out, outSize);
    }
    return 1;
}

// CMYK is inverted on the way out here and on the way in by CmykToRgb, so results can be passed
// straight back: a transform's 0 is handed out as 255 and returns as 0.
int CColorSetupBase::RgbToCmyk(const BYTE* bgr, BYTE* cmyk, unsigned count) {
    return Convert(kRgbToCmyk, bgr, cmyk, count, 3, false, 4, true);
}

int CColorSetupBase::CmykToRgb(const BYTE* cmyk, BYTE* bgr, unsigned count) {
    return Convert(kCmykToRgb, cmyk, bgr, count, 4, true, 3, false);
}

int CColorSetupBase::RgbToLab(const BYTE* bgr, BYTE* lab, unsigned count) {
    return Convert(kRgbToLab, bgr, lab, count, 3, false, 3, false);
}

int CColorSetupBase::LabToRgb(const BYTE* lab, BYTE* bgr, unsigned count) {
    return Convert(kLabToRgb, lab, bgr, count, 3, false, 3, false);
}

int CColorSetupBase::LabToCmyk(const BYTE* lab, BYTE* cmyk, unsigned count) {
    return Convert(kLabToCmyk, lab, cmyk, count, 3, false, 4, true);
}

int CColorSetupBase::CmykToLab(const BYTE* cmyk, BYTE* lab, unsigned count) {
    return Convert(kCmykToLab, cmyk, lab, count, 4, true, 3, false);
}

int CColorSetupBase::XyzToRgb16(const std::uint16_t* xyz, std::uint16_t* rgba, unsigned count) {
    EnsureLoaded();
    std::lock_guard lock(m_mutex);
    // Made on first use and kept when settings change, as it depends on none; the transform below
    // does, and FreeTransforms drops it.
    if (!m_hXyz) {
        m_hXyz.reset(cmsCreateXYZProfile());
    }
    if (!m_hXyzToRgb) {
        m_hXyzToRgb = orv::CreateTransform(m_hXyz.get(), kFormatXyzA16, m_hRgb.get(), kFormatRgbA16,
                                           m_nIntent, kPickerTransformFlags);
    }
    if (!m_hXyzToRgb) {
        return 0;
    }
    cmsDoTransform(m_hXyzToRgb.get(), xyz, rgba, count);
    return 1;
}

int CColorSetupBase::RgbToXyz16(const std::uint16_t* rgba, std::uint16_t* xyz, unsigned count) {
    EnsureLoaded();
    std::lock_guard lock(m_mutex);
    if (!m_hXyz) {
        m_hXyz.reset(cmsCreateXYZProfile());
    }
    if (!m_hRgbToXyz) {
        m_hRgbToXyz = orv::CreateTransform(m_hRgb.get(), kFormatRgbA16, m_hXyz.get(), kFormatXyzA16,
                                           m_nIntent, kPickerTransformFlags);
    }
    if (!m_hRgbToXyz) {
        return 0;
    }
    cmsDoTransform(m_hRgbToXyz.get(), rgba, xyz, count);
    return 1;
}

// Returns how many could not be made, 0 if all are ready. Those made stay cached, so later
// conversions skip the building. The two 16-bit XYZ transforms are not included.
int CColorSetupBase::BuildAllTransforms() {
    EnsureLoaded();
    std::lock_guard lock(m_mutex);
    int failed = 0;
    for (int i = 0; i < kCount; ++i) {
        failed += TransformLocked(static_cast<Transform>(i)) == nullptr ? 1 : 0;
    }
    return failed;
}

std::string CColorSetupBase::GetRgbFilePath() const {
    return m_dlg.nSelRGB == kSelFile ? m_dlg.strRGBFilePath : std::string();
}

int CColorSetupBase::GetIntent() const {
    std::lock_guard lock(m_mutex);
    return m_nIntent;
}

// The handle remains owned by this object and is closed when the profiles are reopened, so callers
// must neither close it nor keep it.
void* CColorSetupBase::RgbProfile() {
    EnsureLoaded();
    return m_hRgb.get();
}

void* CColorSetupBase::CmykProfile() {
    EnsureLoaded();
    return m_hCmyk.get();
}

CColorSetup::CColorSetup(std::shared_ptr<CProfile> winIni, bool deferred)
    : CColorSetupBase(std::move(winIni), deferred) {
    BuildBlackGeneration(0, 1, 100, m_blackGeneration, m_blackOffset);
    // The first instance registers itself and a later one does not displace it; the destructor
    // clears the pointer only if it is its own.
    if (g_pColorSetup == nullptr) {
        g_pColorSetup = this;
    }
}

CColorSetup::~CColorSetup() {
    if (g_pColorSetup == this) {
        g_pColorSetup = nullptr;
    }
}

// The base is named because this method hides the one of the same name there. The result is
// dropped: if the conversion fails, out keeps its former bytes.
void CColorSetup::RgbToCmyk(PickerBgr rgb, BYTE* out) {
    CColorSetupBase::RgbToCmyk(rgb.data(), out, 1);
}

void CColorSetup::CmykToRgb(PickerCmyk cmyk, BYTE* out) {
    CColorSetupBase::CmykToRgb(cmyk.data(), out, 1);
}

void CColorSetup::RgbToLab(PickerBgr rgb, BYTE* out) {
    CColorSetupBase::RgbToLab(rgb.data(), out, 1);
}

void CColorSetup::LabToRgb(PickerLab lab, BYTE* out) {
    CColorSetupBase::LabToRgb(lab.data(), out, 1);
}

void CColorSetup::LabToCmyk(PickerLab lab, BYTE* out) {
    CColorSetupBase::LabToCmyk(lab.data(), out, 1);
}

void CColorSetup::CmykToLab(PickerCmyk cmyk, BYTE* out) {
    CColorSetupBase::CmykToLab(cmyk.data(), out, 1);
}

CColorSetup* GetColorSetup() {
    // The constructor registers the new object in g_pColorSetup, so later calls skip this branch.
    // If memory runs out, the result is null.
    if (g_pColorSetup == nullptr) {
        // Only after the program's instance is gone (at exit); it lives on.
        static auto* late = new (std::nothrow) CColorSetup(nullptr, true);
        return late;
    }
    return g_pColorSetup;
}
