/*
 * Keeps one colour as HSB, RGB, Lab and inverted CMYK together and recomputes the rest from
 * whichever form was just changed. Edits, field and slider clicks and a restore first write their
 * own form, then call UpdateColor with that form's model; skipping that call leaves the other
 * forms stale. UpdateColor converts in dependency order, refreshes the edit values, then passes
 * the colour to the linked books models and the window callback. m_nModelSel decides which
 * component the slider moves and which two the field spans, so rendering, clicking and marker
 * placement must agree on the same axes for each selection.
 */
#include "color/PickColorModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "color/ColorBooksModel.h"
#include "core/ops/ImageToolkit.h"
#include "platform/CLocale.h"
#include "platform/Strings.h"

namespace {

// The texts behind both ids are formats: they are filled with ten numbers in the order R, G, B, L,
// a*, b*, C, M, Y, K.
constexpr int kStrNewColorTip = 64618;
constexpr int kStrOldColorTip = 64619;

// Clamps before narrowing, so 300 becomes 255 and -72 becomes 0 instead of wrapping round.
BYTE ClampByte(long value) {
    return static_cast<BYTE>(std::clamp<long>(value, 0, 255));
}

// Maps 0..255 to 0..100, rounded: 128 gives 50.196, shown as 50.
int Percent(int byte) {
    return NearestInt(byte * 100.0 / 255.0);
}

// Ink bytes are inverted, so 255 is no ink (0 %) and 0 is full ink (100 %); 171 gives 84 * 100 /
// 255 = 32.9, shown as 33.
int InkPercent(int byte) {
    return NearestInt((255 - byte) * 100.0 / 255.0);
}

// Strips spaces and tabs at both ends only; a text of nothing else becomes empty, which ParseWhole
// then refuses.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole-text integer as the dialog exchange reads it; nullopt otherwise.
std::optional<long long> ParseWhole(const std::string& text, bool allowSign) {
    const std::string t = Trimmed(text);
    std::size_t i = 0;
    if (allowSign && i < t.size() && (t[i] == '-' || t[i] == '+')) {
        ++i;
    }
    // Refuses a text without digits, such as "" or "-", and one with more than ten. Ten digits
    // always fit a long long, so the conversion below cannot overflow and callers can compare the
    // result with their own 32-bit limits.
    if (i >= t.size() || t.size() - i > 10) {
        return std::nullopt;
    }
    for (std::size_t k = i; k < t.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) {
            return std::nullopt;
        }
    }
    return std::strtoll(t.c_str(), nullptr, 10);
}

// The leading integer of a text, 0 when it has none (the a* and b* texts).
long LeadingInt(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

int NearestInt(double value) {
    return static_cast<int>(std::round(value));
}

// The set-up is borrowed, not owned. The conversions use it without a null test, so it must be
// valid and outlive the model.
CPickColorModel::CPickColorModel(CColorSetup* setup) : m_pSetup(setup) {}

// Fills only the form that belongs to the layout and leaves the other members of out as they were.
// The caller must supply as many bytes as the layout needs: three ints for HSB, four bytes for
// CMYK and a colour reference, three otherwise.
bool ReadColourLayout(const void* colour, int layout, PickerColour& out, int& model) {
    const auto* bytes = static_cast<const BYTE*>(colour);
    switch (layout) {
        case kLayoutHsb:
            std::memcpy(out.hsb, colour, sizeof out.hsb);
            model = kModelHsb;
            return true;
        case kLayoutRgb:
            std::copy_n(bytes, 3, out.rgb.begin());
            model = kModelRgb;
            return true;
        case kLayoutLab:
            std::copy_n(bytes, 3, out.lab.begin());
            model = kModelLab;
            return true;
        case kLayoutCmyk:
            std::copy_n(bytes, 4, out.cmyk.begin());
            model = kModelCmyk;
            return true;
        case kLayoutRgbBytes:
            // This layout arrives red first while the stored form is blue first, so the ends are
            // swapped.
            out.rgb = {bytes[2], bytes[1], bytes[0]};
            model = kModelRgb;
            return true;
        // Red sits in the lowest byte: 0x00FF8000 reads as blue 255, green 128, red 0. Copying
        // through memcpy asks no alignment of the caller's buffer.
        case kLayoutColorRef: {
            std::uint32_t ref = 0;
            std::memcpy(&ref, colour, sizeof ref);
            out.rgb = {static_cast<BYTE>(ref >> 16), static_cast<BYTE>(ref >> 8),
                       static_cast<BYTE>(ref)};
            model = kModelRgb;
            return true;
        }
        default:
            return false;
    }
}

void WriteColourLayout(void* colour, int layout, const PickerColour& in) {
    auto* bytes = static_cast<BYTE*>(colour);
    switch (layout) {
        case kLayoutHsb:
            std::memcpy(colour, in.hsb, sizeof in.hsb);
            break;
        // Both layouts are written blue first, so a colour read as layout 4 does not come back in
        // the byte order it arrived in.
        case kLayoutRgb:
        case kLayoutRgbBytes:
            std::copy(in.rgb.begin(), in.rgb.end(), bytes);
            break;
        case kLayoutLab:
            std::copy(in.lab.begin(), in.lab.end(), bytes);
            break;
        case kLayoutCmyk:
            std::copy(in.cmyk.begin(), in.cmyk.end(), bytes);
            break;
        case kLayoutColorRef: {
            const std::uint32_t ref = std::uint32_t{in.rgb[2]} | (std::uint32_t{in.rgb[1]} << 8) |
                                      (std::uint32_t{in.rgb[0]} << 16);
            std::memcpy(colour, &ref, sizeof ref);
            break;
        }
        default:
            break;
    }
}

// Stores the one form the layout carries and reports its model. The other forms and the edit
// values still describe the previous colour until UpdateColor runs with that model.
bool CPickColorModel::SetFromLayout(const void* colour, int layout, int& model) {
    // Starting from the current colour lets every form be copied back below, with those the layout
    // does not carry keeping their values.
    PickerColour c{{m_nHue, m_nSaturation, m_nBrightness}, m_newRgb, m_newLab, m_newCmyk};
    if (!ReadColourLayout(colour, layout, c, model)) {
        return false;
    }
    m_nHue = c.hsb[0];
    m_nSaturation = c.hsb[1];
    m_nBrightness = c.hsb[2];
    m_newRgb = c.rgb;
    m_newLab = c.lab;
    m_newCmyk = c.cmyk;
    return true;
}

void CPickColorModel::WriteLayout(void* colour, int layout) const {
    WriteColourLayout(
        colour, layout,
        PickerColour{{m_nHue, m_nSaturation, m_nBrightness}, m_newRgb, m_newLab, m_newCmyk});
}

// Expects hue in 0..359 and the other two in 0..255, and reorders the result to the blue, green,
// red order used throughout.
void CPickColorModel::FromHsbToRgb(int hue, int saturation, int brightness, PickerBgr& out) const {
    BgrBytes bgr;
    CImageToolkit::HsvToRgb(hue, saturation, brightness, bgr);
    out = {bgr.blue, bgr.green, bgr.red};
}

// The form named by model must already hold the new colour; it is the source and is not rewritten.
// CMYK is reached through Lab, never directly from RGB.
int CPickColorModel::UpdateColor(int model, int quiet) {
    // Reads m_newRgb, so it may run only once RGB is current; that is why the Lab and CMYK cases
    // call it last.
    auto toHsb = [this] {
        HsvColor hsv;
        CImageToolkit::RgbToHsv(PixelRgb::FromBytes(m_newRgb.data()), hsv);
        m_nHue = hsv.hue;
        m_nSaturation = hsv.saturation;
        m_nBrightness = hsv.value;
    };
    switch (model) {
        case kModelHsb:
            FromHsbToRgb(m_nHue, m_nSaturation, m_nBrightness, m_newRgb);
            m_pSetup->RgbToLab(m_newRgb, m_newLab.data());
            m_pSetup->LabToCmyk(m_newLab, m_newCmyk.data());
            break;
        case kModelRgb:
            toHsb();
            m_pSetup->RgbToLab(m_newRgb, m_newLab.data());
            m_pSetup->LabToCmyk(m_newLab, m_newCmyk.data());
            break;
        case kModelLab:
            m_pSetup->LabToRgb(m_newLab, m_newRgb.data());
            m_pSetup->LabToCmyk(m_newLab, m_newCmyk.data());
            toHsb();
            break;
        case kModelCmyk:
            m_pSetup->CmykToLab(m_newCmyk, m_newLab.data());
            m_pSetup->LabToRgb(m_newLab, m_newRgb.data());
            toHsb();
            break;
        default:
            break;
    }
    // Must follow the conversions, because it derives the shown values from all four forms.
    RefreshEditValues();
    // The child is told even before the window exists, whereas the callback and the parent below
    // wait for the window.
    if (quiet == 0 && m_pChildBooks != nullptr) {
        m_pChildBooks->m_rgb = m_newRgb;
        m_pChildBooks->SetColor(kModelRgb, 1);
    }
    if (!m_bWindowExists) {
        return 1;
    }
    if (m_onChanged) {
        m_onChanged();
    }
    // The parent gets the colour as Lab and the child as RGB, each with the model constant that
    // matches the member just set.
    if (quiet == 0 && m_pParentBooks != nullptr) {
        m_pParentBooks->m_lab = m_newLab;
        m_pParentBooks->SetColor(kModelLab, 1);
    }
    return 1;
}

// Overwrites what the user typed with values derived from the stored colour, so a clamped entry
// shows its clamped value once the window redraws its edits.
void CPickColorModel::RefreshEditValues() {
    m_nLPercent = static_cast<unsigned>(Percent(m_newLab[0]));
    // The a* and b* bytes are offset by 128: byte 128 is "0", 0 is "-128" and 255 is "127".
    m_strA = std::to_string(m_newLab[1] - 128);
    m_strB = std::to_string(m_newLab[2] - 128);
    m_nHueEdit = m_nHue;
    m_nSatPercent = static_cast<unsigned>(Percent(m_nSaturation));
    m_nBriPercent = static_cast<unsigned>(Percent(m_nBrightness));
    m_nR = m_newRgb[2];
    m_nG = m_newRgb[1];
    m_nB = m_newRgb[0];
    m_nCPercent = static_cast<unsigned>(InkPercent(m_newCmyk[0]));
    m_nMPercent = static_cast<unsigned>(InkPercent(m_newCmyk[1]));
    m_nYPercent = static_cast<unsigned>(InkPercent(m_newCmyk[2]));
    m_nKPercent = static_cast<unsigned>(InkPercent(m_newCmyk[3]));
}

void CPickColorModel::OnHsbEdit() {
    // The remainder keeps the sign of the typed hue, so a negative one needs a full turn added:
    // -30 becomes 330, while 360 becomes 0.
    m_nHue = m_nHueEdit % 360;
    if (m_nHue < 0) {
        m_nHue += 360;
    }
    m_nSatPercent %= 101;
    m_nBriPercent %= 101;
    // Rounds to the nearest byte: 50 % is 127.5, stored as 128, which shows as 50 % again.
    m_nSaturation = NearestInt(m_nSatPercent * 255.0 / 100.0);
    m_nBrightness = NearestInt(m_nBriPercent * 255.0 / 100.0);
    UpdateColor(kModelHsb, 0);
}

// Values are capped before the cast, so 300 becomes 255 and not 44.
void CPickColorModel::OnRgbEdit() {
    m_newRgb = {static_cast<BYTE>(std::min(m_nB, 255u)), static_cast<BYTE>(std::min(m_nG, 255u)),
                static_cast<BYTE>(std::min(m_nR, 255u))};
    UpdateColor(kModelRgb, 0);
}

void CPickColorModel::OnCmykEdit() {
    // Above 100 % an ink is full: a byte that wrapped would show a lighter
    // colour than the one typed.
    auto ink = [](unsigned percent) {
        // Integer division drops less than one byte step, under 0.4 %, so the percentage survives
        // the trip back: 33 % gives 255 - 84 = 171, which InkPercent shows as 33.
        return static_cast<BYTE>(255 - std::min(percent, 100u) * 255 / 100);
    };
    m_newCmyk = {ink(m_nCPercent), ink(m_nMPercent), ink(m_nYPercent), ink(m_nKPercent)};
    UpdateColor(kModelCmyk, 0);
}

void CPickColorModel::OnLabEdit() {
    // A sign alone would read as 0, and the refresh would then replace the text with "0" before
    // the user could finish typing a negative number.
    auto typingSign = [](const std::string& t) { return t == "-" || t == "-0"; };
    if (typingSign(m_strA) || typingSign(m_strB)) {
        return;
    }
    // Lightness is capped at 100 %, and a* and b* are shifted by 128 and clamped to a byte: "-200"
    // becomes -72, stored as 0 and shown afterwards as "-128".
    m_newLab = {static_cast<BYTE>(std::min(m_nLPercent, 100u) * 255 / 100),
                ClampByte(LeadingInt(m_strA) + 128), ClampByte(LeadingInt(m_strB) + 128)};
    UpdateColor(kModelLab, 0);
}

// Fields are assigned as they are read, so a refusal leaves the earlier ones changed. The colour
// itself is untouched until one of the edit handlers runs.
int CPickColorModel::ExchangeEdits(const std::array<std::string, kEditCount>& texts, int* failed) {
    // Indexed by EditField, so the order must match the enum, with K ahead of M and Y. The hue
    // slot is null because hue is signed; the loop handles it separately and never dereferences
    // that entry.
    unsigned* unsignedFields[] = {&m_nLPercent, nullptr,      &m_nSatPercent, &m_nBriPercent,
                                  &m_nR,        &m_nG,        &m_nB,          &m_nCPercent,
                                  &m_nKPercent, &m_nMPercent, &m_nYPercent};
    for (int i = 0; i <= kEditY; ++i) {
        const auto& text = texts[static_cast<std::size_t>(i)];
        if (i == kEditHue) {
            const auto value = ParseWhole(text, true);
            // Ten digits can exceed an int, so 3000000000 parses but is refused here.
            if (!value || *value < INT32_MIN || *value > INT32_MAX) {
                if (failed != nullptr) {
                    *failed = i;
                }
                return kStrEnterInteger;
            }
            m_nHueEdit = static_cast<int>(*value);
            continue;
        }
        const auto value = ParseWhole(text, false);
        // No sign is accepted here, so "-5" and "+5" are both refused, as is a value above
        // 4294967295.
        if (!value || *value > UINT32_MAX) {
            if (failed != nullptr) {
                *failed = i;
            }
            return kStrEnterPositiveInteger;
        }
        *unsignedFields[i] = static_cast<unsigned>(*value);
    }
    // These stay raw text and are never refused, which lets a half-typed "-" through to OnLabEdit.
    // They are copied only when all the numbers were read.
    m_strA = texts[kEditA];
    m_strB = texts[kEditBStar];
    return 0;
}

// The order must follow EditField, as ExchangeEdits reads the texts back by the same indexes.
std::array<std::string, CPickColorModel::kEditCount> CPickColorModel::EditTexts() const {
    auto s = [](auto v) { return std::to_string(v); };
    return {s(m_nLPercent), s(m_nHueEdit),  s(m_nSatPercent), s(m_nBriPercent),
            s(m_nR),        s(m_nG),        s(m_nB),          s(m_nCPercent),
            s(m_nKPercent), s(m_nMPercent), s(m_nYPercent),   m_strA,
            m_strB};
}

// Names the form a field or slider click writes, so that UpdateColor starts from it.
int CPickColorModel::SelectionModel() const {
    if (m_nModelSel <= 2) {
        return kModelHsb;
    }
    return m_nModelSel <= 5 ? kModelRgb : kModelLab;
}

// Computes one field pixel for the HSB and RGB selections: the selected component stays at its
// current value while the other two follow the position. Xhue is the horizontal position scaled to
// 0..359, used where hue runs across. Lab selections are handled in RenderField.
PickerBgr CPickColorModel::FieldPixel(int X, int Xhue, int Y) {
    PickerBgr out{};
    switch (m_nModelSel) {
        case 0:
            FromHsbToRgb(m_nHue, X, Y, out);
            break;
        case 1:
            FromHsbToRgb(Xhue, m_nSaturation, Y, out);
            break;
        case 2:
            FromHsbToRgb(Xhue, Y, m_nBrightness, out);
            break;
        case 3:
            out = {static_cast<BYTE>(X), static_cast<BYTE>(Y), m_newRgb[2]};
            break;
        case 4:
            out = {static_cast<BYTE>(X), m_newRgb[1], static_cast<BYTE>(Y)};
            break;
        case 5:
            out = {m_newRgb[0], static_cast<BYTE>(Y), static_cast<BYTE>(X)};
            break;
        default:
            break;
    }
    return out;
}

// Rows are packed without padding, width * 3 bytes each. A size that is not positive gives an
// empty result, which also keeps the divisions below from dividing by zero.
std::vector<BYTE> CPickColorModel::RenderField(int width, int height) {
    std::vector<BYTE> pixels;
    if (width <= 0 || height <= 0) {
        return pixels;
    }
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    const bool lab = m_nModelSel >= 6;
    std::vector<BYTE> labRow(lab ? static_cast<std::size_t>(width) * 3 : 0);
    for (int top = 0; top < height; ++top) {
        const int j = height - 1 - top;  // pixel rows count from the bottom
        // The top row reaches exactly 255; with a height of 256 the bottom row is 0.
        const int y = (j + 1) * 255 / height;
        BYTE* row = pixels.data() + static_cast<std::size_t>(top) * width * 3;
        for (int i = 0; i < width; ++i) {
            const int x = i * 255 / width;
            const int xHue = i * 359 / width;
            if (lab) {
                BYTE* p = labRow.data() + static_cast<std::size_t>(i) * 3;
                const auto bx = static_cast<BYTE>(x);
                const auto by = static_cast<BYTE>(y);
                // The Lab axes must match FieldClick: a* across and b* up for L, b* across and L
                // up for a*, a* across and L up for b*.
                if (m_nModelSel == 6) {
                    p[0] = m_newLab[0], p[1] = bx, p[2] = by;
                } else if (m_nModelSel == 7) {
                    p[0] = by, p[1] = m_newLab[1], p[2] = bx;
                } else {
                    p[0] = by, p[1] = bx, p[2] = m_newLab[2];
                }
            } else {
                const PickerBgr c = FieldPixel(x, xHue, y);
                std::copy(c.begin(), c.end(), row + static_cast<std::size_t>(i) * 3);
            }
        }
        // A Lab row is collected first and converted in one call for all its pixels, instead of
        // one call per pixel.
        if (lab) {
            m_pSetup->CColorSetupBase::LabToRgb(labRow.data(), row, static_cast<unsigned>(width));
        }
    }
    return pixels;
}

// Each row shows the current colour with the selected component replaced by that row's value, so
// the bar changes with the other components. A negative height gives no rows.
std::vector<PickerBgr> CPickColorModel::RenderSlider(int height) {
    std::vector<PickerBgr> rows(static_cast<std::size_t>(std::max(height, 0)));
    for (int top = 0; top < height; ++top) {
        const int row = height - 1 - top;
        // Values grow upwards and the top row is exactly 255: with a height of 200 the bottom row
        // is 1.
        const auto v = static_cast<BYTE>((row + 1) * 255 / height);
        PickerBgr c{};
        switch (m_nModelSel) {
            case 0:
                // The hue bar uses full saturation and brightness, so it stays readable when the
                // current colour is grey or black.
                FromHsbToRgb((row + 1) * 359 / height, 255, 255, c);
                break;
            case 1:
                FromHsbToRgb(m_nHue, v, m_nBrightness, c);
                break;
            case 2:
                FromHsbToRgb(m_nHue, m_nSaturation, v, c);
                break;
            case 3:
                c = {m_newRgb[0], m_newRgb[1], v};
                break;
            case 4:
                c = {m_newRgb[0], v, m_newRgb[2]};
                break;
            case 5:
                c = {v, m_newRgb[1], m_newRgb[2]};
                break;
            default: {
                PickerLab lab = m_newLab;
                // Selections 6, 7 and 8 map to the Lab bytes 0, 1 and 2.
                lab[static_cast<std::size_t>(m_nModelSel - 6)] = v;
                m_pSetup->LabToRgb(lab, c.data());
                break;
            }
        }
        rows[static_cast<std::size_t>(top)] = c;
    }
    return rows;
}

// Turns the point into two component values, stores them in the form the selection belongs to and
// recomputes. An empty field or an unknown selection changes nothing.
void CPickColorModel::FieldClick(const PickerRect& field, int x, int y) {
    // One less than the width, so the last pixel column gives the full value: in a field from 0 to
    // 256, x = 255 yields 255.
    const int w = field.right - field.left - 1;
    const int h = field.bottom - field.top;
    if (w <= 0 || h <= 0) {
        return;
    }
    // Clamping keeps a drag that leaves the field at its nearest edge.
    const int X = std::clamp(NearestInt((x - field.left) * 255.0 / w), 0, 255);
    const int Xhue = std::clamp(NearestInt((x - field.left) * 359.0 / w), 0, 359);
    const int Y = std::clamp(NearestInt((field.bottom - y) * 255.0 / h), 0, 255);
    const auto bx = static_cast<BYTE>(X);
    const auto by = static_cast<BYTE>(Y);
    switch (m_nModelSel) {
        case 0:
            m_nSaturation = X, m_nBrightness = Y;
            break;
        case 1:
            m_nHue = Xhue, m_nBrightness = Y;
            break;
        case 2:
            m_nHue = Xhue, m_nSaturation = Y;
            break;
        case 3:
            m_newRgb[0] = bx, m_newRgb[1] = by;
            break;
        case 4:
            m_newRgb[0] = bx, m_newRgb[2] = by;
            break;
        case 5:
            m_newRgb[2] = bx, m_newRgb[1] = by;
            break;
        case 6:
            m_newLab[1] = bx, m_newLab[2] = by;
            break;
        case 7:
            m_newLab[2] = bx, m_newLab[0] = by;
            break;
        case 8:
            m_newLab[1] = bx, m_newLab[0] = by;
            break;
        default:
            return;
    }
    UpdateColor(SelectionModel(), 0);
}

// The bottom edge gives 0 and the top edge the maximum, 359 for hue and 255 otherwise; points
// beyond either end are clamped.
void CPickColorModel::SliderClick(const PickerRect& slider, int y) {
    const int span = slider.bottom - slider.top;
    if (span <= 0) {
        return;
    }
    const int hue = std::clamp(NearestInt((slider.bottom - y) * 359.0 / span), 0, 359);
    const auto v =
        static_cast<BYTE>(std::clamp(NearestInt((slider.bottom - y) * 255.0 / span), 0, 255));
    switch (m_nModelSel) {
        case 0:
            m_nHue = hue;
            break;
        case 1:
            m_nSaturation = v;
            break;
        case 2:
            m_nBrightness = v;
            break;
        case 3:
            m_newRgb[2] = v;
            break;
        case 4:
            m_newRgb[1] = v;
            break;
        case 5:
            m_newRgb[0] = v;
            break;
        case 6:
        case 7:
        case 8:
            m_newLab[static_cast<std::size_t>(m_nModelSel - 6)] = v;
            break;
        default:
            return;
    }
    UpdateColor(SelectionModel(), 0);
}

// The old colour is held as RGB only, so the other forms are derived from it again.
void CPickColorModel::RestoreOld() {
    m_newRgb = m_oldRgb;
    UpdateColor(kModelRgb, 0);
}

// The inverse of FieldClick: the same components on the same axes, turned back into a point.
// Changing an axis in one requires the same change in the other and in the renderers.
void CPickColorModel::FieldMarker(const PickerRect& field, int& x, int& y) const {
    const int w = field.right - field.left - 1;
    const int h = field.bottom - field.top;
    double X = 0, Y = 0;
    bool hueAxis = false;
    switch (m_nModelSel) {
        case 0:
            X = m_nSaturation, Y = m_nBrightness;
            break;
        case 1:
            X = m_nHue, Y = m_nBrightness, hueAxis = true;
            break;
        case 2:
            X = m_nHue, Y = m_nSaturation, hueAxis = true;
            break;
        case 3:
            X = m_newRgb[0], Y = m_newRgb[1];
            break;
        case 4:
            X = m_newRgb[0], Y = m_newRgb[2];
            break;
        case 5:
            X = m_newRgb[2], Y = m_newRgb[1];
            break;
        case 6:
            X = m_newLab[1], Y = m_newLab[2];
            break;
        case 7:
            X = m_newLab[2], Y = m_newLab[0];
            break;
        default:
            X = m_newLab[1], Y = m_newLab[0];
            break;
    }
    // With left 10 and right 266, w is 255, so a saturation of 128 puts the marker at x = 138.
    const int dx = NearestInt(hueAxis ? w * X / 359.0 : w * X / 255.0);
    // The upper bound is kept from going negative because std::clamp requires it not to be below
    // the lower one; an empty field puts the marker at its left edge.
    x = field.left + std::clamp(dx, 0, std::max(w, 0));
    y = field.top + std::clamp(NearestInt(h - h * Y / 255.0), 0, std::max(h, 0));
}

int CPickColorModel::SliderMarker(const PickerRect& slider) const {
    // The last row is height - 1, so a value of 0 stands on the bottom pixel row and not one past
    // it.
    const int s = slider.bottom - slider.top - 1;
    double value = 0;
    switch (m_nModelSel) {
        case 0:
            // Hue is scaled by 359 where the other components use 255: with s = 200, hue 90 lies
            // 150 rows below the top and hue 359 at the top.
            return slider.top + std::clamp(NearestInt(s - s * m_nHue / 359.0), 0, std::max(s, 0));
        case 1:
            value = m_nSaturation;
            break;
        case 2:
            value = m_nBrightness;
            break;
        case 3:
            value = m_newRgb[2];
            break;
        case 4:
            value = m_newRgb[1];
            break;
        case 5:
            value = m_newRgb[0];
            break;
        default:
            value = m_newLab[static_cast<std::size_t>(std::clamp(m_nModelSel - 6, 0, 2))];
            break;
    }
    return slider.top + std::clamp(NearestInt(s - s * value / 255.0), 0, std::max(s, 0));
}

// Uses the stored forms as they are, so it is right only after UpdateColor has brought them into
// line.
std::string CPickColorModel::NewColorTip() {
    return orv::FormatC(LoadString(kStrNewColorTip).c_str(), m_newRgb[2], m_newRgb[1], m_newRgb[0],
                        Percent(m_newLab[0]), m_newLab[1] - 128, m_newLab[2] - 128,
                        InkPercent(m_newCmyk[0]), InkPercent(m_newCmyk[1]),
                        InkPercent(m_newCmyk[2]), InkPercent(m_newCmyk[3]));
}

std::string CPickColorModel::OldColorTip() {
    // Lab and CMYK of the old colour are computed into locals, which leaves the current colour
    // alone.
    PickerLab lab{};
    PickerCmyk cmyk{};
    m_pSetup->RgbToLab(m_oldRgb, lab.data());
    m_pSetup->LabToCmyk(lab, cmyk.data());
    return orv::FormatC(LoadString(kStrOldColorTip).c_str(), m_oldRgb[2], m_oldRgb[1], m_oldRgb[0],
                        Percent(lab[0]), lab[1] - 128, lab[2] - 128, InkPercent(cmyk[0]),
                        InkPercent(cmyk[1]), InkPercent(cmyk[2]), InkPercent(cmyk[3]));
}
