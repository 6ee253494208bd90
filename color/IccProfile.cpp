/*
 * Wraps one open ICC profile and the two transforms built from it. Open takes the handle from the
 * helpers in color/LcmsHandle.h, and the header and tag calls read or change that profile in
 * memory. CreateLabTransforms pairs it with a Lab profile made in the constructor and kept for the
 * object's life, and it has to run before DeviceToLab or LabToDevice write anything. Changes reach
 * the disk only through SaveAs, which serialises the whole profile first and then replaces the
 * file.
 */
#include "color/IccProfile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "color/LcmsHandle.h"
#include "color/ProfileDialogs.h"
#include "platform/SafeWrite.h"

// The header spells the format as a plain number so that its users need not include lcms2.h; this
// ties the number to the library's own macro.
static_assert(kLab16Format == TYPE_LabV2_16);

namespace {

// Sizes are compared first because this form of std::equal reads as many characters from b as a
// has. The casts matter too: tolower is undefined for negative values, which a plain char above
// 127 can be.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One text tag as ASCII; "" when the tag is absent or unreadable.
std::string ReadInfo(cmsHPROFILE profile, cmsInfoType info) {
    // With a null buffer the call only answers the size needed, terminating zero included.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, info, "en", "US", nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile, info, "en", "US", text.data(), size);
    // Drops the terminator, and whatever follows the first zero byte, so that empty() and size()
    // work on the visible text.
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The manufacturer-and-model name that stands in for a description that is
// missing or is really a copyright line.
std::string ProductName(cmsHPROFILE profile) {
    // The maker is left out when the model already begins with it, judged on the first 8
    // characters: "Acme Inks" and "Acme Inkjet 5" share "Acme Ink", so only the model is returned.
    // A model longer than 30 characters also stands alone.
    const std::string manufacturer = ReadInfo(profile, cmsInfoManufacturer);
    const std::string model = ReadInfo(profile, cmsInfoModel);
    if (manufacturer.empty() && model.empty()) {
        if (cmsIsTag(profile, cmsSigProfileDescriptionTag)) {
            return ReadInfo(profile, cmsInfoDescription);
        }
        return "{no name}";
    }
    if (manufacturer.empty() || model.compare(0, 8, manufacturer, 0, 8) == 0 || model.size() > 30) {
        return model;
    }
    return model + " - " + manufacturer;
}

}  // namespace

// The error handler goes in before the first library call made here. A null white point gives the
// Lab profile the D50 white, and its version 2 form goes with the kLab16Format words.
CIccProfile::CIccProfile() {
    orv::InstallLcmsErrorHandler();
    m_hLabProfile.reset(cmsCreateLab2Profile(nullptr));
}

CIccProfile::~CIccProfile() {
    Close();
}

// A result of 0 covers both "no profile wanted" and "could not be opened"; the previous profile is
// closed in either case.
int CIccProfile::Open(const std::string& name) {
    Close();
    if (name.empty() || EqualsNoCase(name, "none")) {
        return 0;
    }
    m_hProfile = orv::OpenProfileFile(name);
    return m_hProfile ? 1 : 0;
}

// release() empties the owner before the library is called, so the deleter cannot close the same
// handle a second time. The Lab transforms stay usable, since a LittleCMS transform no longer
// needs its profiles once it is built.
int CIccProfile::Close() {
    if (!m_hProfile) {
        return 0;
    }
    // The library frees the handle whatever it answers, so it is always dropped.
    return cmsCloseProfile(m_hProfile.release()) ? 1 : 0;
}

std::uint32_t CIccProfile::GetDeviceClass() const {
    return m_hProfile ? static_cast<std::uint32_t>(cmsGetDeviceClass(m_hProfile.get()))
                      : kNoIccSignature;
}

std::uint32_t CIccProfile::GetColorSpace() const {
    return m_hProfile ? static_cast<std::uint32_t>(cmsGetColorSpace(m_hProfile.get()))
                      : kNoIccSignature;
}

std::string orv::ProfileDescription(void* handle) {
    if (handle == nullptr) {
        return {};
    }
    cmsHPROFILE profile = handle;
    if (!cmsIsTag(profile, cmsSigProfileDescriptionTag)) {
        return ProductName(profile);
    }
    std::string description = ReadInfo(profile, cmsInfoDescription);
    if (description.starts_with("Copyrig")) {
        return ProductName(profile);
    }
    return description;
}

std::string CIccProfile::GetDescription() const {
    return orv::ProfileDescription(m_hProfile.get());
}

// Stores a single en-US text, the same locale ReadInfo asks for, so GetDescription finds it again.
// If the text cannot be set, the old tag stays.
void CIccProfile::SetDescription(const std::string& text) {
    if (!m_hProfile) {
        return;
    }
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu == nullptr) {
        return;
    }
    if (cmsMLUsetASCII(mlu, "en", "US", text.c_str())) {
        cmsWriteTag(m_hProfile.get(), cmsSigProfileDescriptionTag, mlu);
    }
    // cmsWriteTag keeps its own copy of the text, so this one is still ours to free.
    cmsMLUfree(mlu);
}

int CIccProfile::SetWhitePoint(double L, double a, double b) {
    if (!m_hProfile) {
        return 0;
    }
    const cmsCIELab lab{L, a, b};
    cmsCIEXYZ xyz;
    // The null white point means D50, so Lab 100, 0, 0 becomes about X 0.9642, Y 1.0, Z 0.8249.
    cmsLab2XYZ(nullptr, &xyz, &lab);
    cmsWriteTag(m_hProfile.get(), cmsSigMediaWhitePointTag, &xyz);
    return 1;
}

// The selector is a pair of bits: 1 rebuilds device-to-Lab, 2 rebuilds Lab-to-device and 3 both; a
// transform whose bit is clear is left as it was.
int CIccProfile::CreateLabTransforms(std::uint32_t deviceFormat, int intent, int selector) {
    if (!m_hProfile || selector < 1 || selector > 3) {
        return 0;
    }
    if (selector & 1) {
        // Freeing the old transform first avoids holding two sets of precalculated tables at once.
        m_hDeviceToLab.reset();
        m_hDeviceToLab = orv::CreateTransform(m_hProfile.get(), deviceFormat, m_hLabProfile.get(),
                                              kLab16Format, intent);
    }
    if (selector & 2) {
        m_hLabToDevice.reset();
        m_hLabToDevice = orv::CreateTransform(m_hLabProfile.get(), kLab16Format, m_hProfile.get(),
                                              deviceFormat, intent);
    }
    return 1;
}

// The count is in pixels. The device buffer must be laid out as the deviceFormat given to
// CreateLabTransforms, and lab needs three words per pixel; without a transform lab is left
// untouched.
void CIccProfile::DeviceToLab(const void* device, std::uint16_t* lab, unsigned count) const {
    if (m_hDeviceToLab) {
        cmsDoTransform(m_hDeviceToLab.get(), device, lab, count);
    }
}

void CIccProfile::LabToDevice(const std::uint16_t* lab, void* device, unsigned count) const {
    if (m_hLabToDevice) {
        cmsDoTransform(m_hLabToDevice.get(), lab, device, count);
    }
}

// L is scaled by 652.8, so 100 gives 65280; a and b are shifted by 128 and scaled by 256, so 0
// gives 32768. The upper limit 127.9961 lands on 65535, whereas 128 would give 65536 and no longer
// fit the word. Adding 0.5 rounds to nearest, as all the values are non-negative by then.
void CIccProfile::EncodeLab16(double L, double a, double b, std::uint16_t out[3]) {
    L = std::clamp(L, 0.0, 100.0);
    a = std::clamp(a, -128.0, 127.9961);
    b = std::clamp(b, -128.0, 127.9961);
    out[0] = static_cast<std::uint16_t>(L * 652.8 + 0.5);
    out[1] = static_cast<std::uint16_t>((a + 128.0) * 256.0 + 0.5);
    out[2] = static_cast<std::uint16_t>((b + 128.0) * 256.0 + 0.5);
}

// The inverse of EncodeLab16. Words above 65280 would decode to an L over 100, for example 65535
// to about 100.39, and are clamped to 100.
void CIccProfile::DecodeLab16(double out[3], const std::uint16_t in[3]) {
    out[0] = std::clamp(in[0] / 652.8, 0.0, 100.0);
    out[1] = std::clamp(in[1] / 256.0 - 128.0, -128.0, 127.9961);
    out[2] = std::clamp(in[2] / 256.0 - 128.0, -128.0, 127.9961);
}

// Only the last three characters are compared, without the dot and in any case. "press.ICC" stays
// as it is, "press" becomes "press.icm" and "press.txt" becomes "press.txt.icm".
std::filesystem::path CIccProfile::SaveAsName(const std::filesystem::path& chosenName) {
    const std::string name = chosenName.string();
    const std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    if (EqualsNoCase(tail, "icc") || EqualsNoCase(tail, "icm")) {
        return chosenName;
    }
    return std::filesystem::path(name + ".icm");
}

int CIccProfile::SaveAs() {
    if (!m_hProfile) {
        return 0;
    }
    const auto chosen = AskProfileSaveAs();
    return chosen ? SaveAs(*chosen) : 0;
}

int CIccProfile::SaveAs(const std::filesystem::path& chosenName) {
    return orv::SaveProfileAs(m_hProfile.get(), chosenName);
}

int orv::SaveProfileAs(void* profile, const std::filesystem::path& chosenName) {
    if (profile == nullptr || chosenName.empty()) {
        return 0;
    }
    // The bytes are made complete in memory before the file is touched, so a profile that cannot
    // be serialised leaves an existing file alone.
    const std::string bytes = orv::SaveProfileToString(profile);
    if (bytes.empty()) {
        return 0;
    }
    try {
        orv::WriteFileAtomic(CIccProfile::SaveAsName(chosenName), bytes);
    } catch (const CFileException&) {
        return 0;
    }
    return 1;
}

void CIccPrinterProfile::SetDeviceClass() {
    if (m_hProfile) {
        cmsSetDeviceClass(m_hProfile.get(), cmsSigOutputClass);
    }
}

void CIccPrinterProfile::SetColorSpaceByChannels(int channels) {
    if (!m_hProfile) {
        return;
    }
    if (channels == 4) {
        cmsSetColorSpace(m_hProfile.get(), cmsSigCmykData);
    } else if (channels == 6) {
        cmsSetColorSpace(m_hProfile.get(), cmsSig6colorData);
    }
}

// The pipeline is only borrowed: the library stores a copy, and the caller still frees its own.
int CIccPrinterProfile::AddLutTag(std::uint32_t tagValue, const void* lutData) {
    const auto tag = static_cast<cmsTagSignature>(tagValue);
    const auto* lut = static_cast<const cmsPipeline*>(lutData);
    if (!m_hProfile || lut == nullptr) {
        return 0;
    }
    return cmsWriteTag(m_hProfile.get(), tag, lut) ? 1 : 0;
}

namespace {

struct PipelineDeleter {
    void operator()(cmsPipeline* p) const noexcept { cmsPipelineFree(p); }
};
struct CurveDeleter {
    void operator()(cmsToneCurve* c) const noexcept { cmsFreeToneCurve(c); }
};

// Identity curves of the given entry count, one per channel.
cmsStage* IdentityCurves(int channels, int entries) {
    // The values run evenly from 0 to 65535: 256 entries give steps of 257, and 2 entries give
    // just 0 and 65535. At least two entries are required, as the step divides by entries - 1;
    // WriteB2A0Table checks this.
    std::vector<cmsUInt16Number> table(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        table[static_cast<std::size_t>(i)] =
            static_cast<cmsUInt16Number>((i * 65535.0) / (entries - 1) + 0.5);
    }
    std::unique_ptr<cmsToneCurve, CurveDeleter> curve(
        cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(entries), table.data()));
    if (!curve) {
        return nullptr;
    }
    // The same curve pointer is repeated for each channel. The stage duplicates the curves it is
    // given, so freeing the single original on return is fine.
    std::vector<cmsToneCurve*> curves(static_cast<std::size_t>(channels), curve.get());
    return cmsStageAllocToneCurves(nullptr, static_cast<cmsUInt32Number>(channels), curves.data());
}

}  // namespace

int CIccPrinterProfile::WriteB2A0Table(std::span<const std::uint16_t> samples, int inputChannels,
                                       int outputChannels, int inputEntries, int outputEntries,
                                       int gridPoints) {
    if (!m_hProfile || inputChannels < 1 || inputChannels > 8 || outputChannels < 1 ||
        outputChannels > 15 || gridPoints < 2 || gridPoints > 255 || inputEntries < 2 ||
        inputEntries > 4096 || outputEntries < 2 || outputEntries > 4096) {
        return 0;
    }
    // Counts the words of the full grid, outputChannels x gridPoints^inputChannels, and gives up
    // as soon as it passes 2^26. Three inputs, 33 points and 4 outputs make 143748 words.
    std::size_t clutEntries = static_cast<std::size_t>(outputChannels);
    for (int i = 0; i < inputChannels; ++i) {
        clutEntries *= static_cast<std::size_t>(gridPoints);
        if (clutEntries > (std::size_t{1} << 26)) {
            return 0;
        }
    }
    SetColorSpaceByChannels(outputChannels);

    const std::size_t threeInput = static_cast<std::size_t>(outputChannels) * gridPoints *
                                   gridPoints * static_cast<std::size_t>(gridPoints);
    std::vector<cmsUInt16Number> table(clutEntries, 0);
    // Copies no more than the samples, the table and a three-input grid each hold. With three
    // inputs the grid and the table are equal in size; words beyond the samples stay 0.
    const std::size_t copied = std::min({threeInput, clutEntries, samples.size()});
    std::copy_n(samples.begin(), copied, table.begin());

    std::unique_ptr<cmsPipeline, PipelineDeleter> lut(
        cmsPipelineAlloc(nullptr, static_cast<cmsUInt32Number>(inputChannels),
                         static_cast<cmsUInt32Number>(outputChannels)));
    if (!lut) {
        return 0;
    }
    cmsStage* pre = IdentityCurves(inputChannels, inputEntries);
    cmsStage* clut =
        cmsStageAllocCLut16bit(nullptr, static_cast<cmsUInt32Number>(gridPoints),
                               static_cast<cmsUInt32Number>(inputChannels),
                               static_cast<cmsUInt32Number>(outputChannels), table.data());
    cmsStage* post = IdentityCurves(outputChannels, outputEntries);
    // The pipeline owns each stage once inserted; free the ones it never took.
    bool ok = pre != nullptr && clut != nullptr && post != nullptr;
    if (ok) {
        // Stages run in the order they are inserted: input curves, grid, output curves. Each
        // pointer is cleared after its insertion so that the loop below frees only what the
        // pipeline was not given.
        ok = cmsPipelineInsertStage(lut.get(), cmsAT_END, pre) != 0;
        pre = nullptr;
    }
    if (ok) {
        ok = cmsPipelineInsertStage(lut.get(), cmsAT_END, clut) != 0;
        clut = nullptr;
    }
    if (ok) {
        ok = cmsPipelineInsertStage(lut.get(), cmsAT_END, post) != 0;
        post = nullptr;
    }
    for (cmsStage* stage : {pre, clut, post}) {
        if (stage != nullptr) {
            cmsStageFree(stage);
        }
    }
    return ok ? AddLutTag(cmsSigBToA0Tag, lut.get()) : 0;
}
