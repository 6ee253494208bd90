/*
 * Holds the editing state behind a list of ink planes. Open builds the rows from named items or
 * from the palette, and one row at a time is current, with its inks mirrored as percentages in
 * m_edits. Row changes and Ok write the edits back before moving on, while the colour and text
 * methods derive what a row shows from its stored inks, its image name and the palette. Inks are
 * stored as bytes and shown as percent, so each passage between the two goes through the same
 * rounding helpers.
 */
#include "colorcard/ColorCombine.h"

#include <algorithm>
#include <filesystem>

#include "core/ops/ImageToolkit.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

namespace {

bool IsWhite(const RGBQUAD& q) {
    return q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255;
}

bool IsWhite(const BgrBytes& c) {
    return c.red == 255 && c.green == 255 && c.blue == 255;
}

std::string FileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The plane a row shows: ink edits run C, M, Y, K, B over the first five values.
constexpr std::array<int, 5> kEditInk{0, 1, 2, 3, 4};

}  // namespace

// Adding 0.5 before the cast rounds to the nearest tenth, for values that are not negative. 128
// gives 501.96, then 502, so 50.2.
double CColorCombineModel::ByteToPercent(int value) {
    return static_cast<int>(value * 100.0 / 255.0 * 10 + 0.5) / 10.0;
}

double CColorCombineModel::OneDecimal(double percent) {
    return static_cast<int>(percent * 10 + 0.5) / 10.0;
}

// Undoes ByteToPercent without loss for 0 to 255: a tenth of a percent is about a quarter of a
// byte step, so rounding lands on the same byte. 50.2 gives 128.01 and returns to 128.
int CColorCombineModel::PercentToByte(double percent) {
    return static_cast<int>(percent * 255 / 100 + 0.5);
}

// Named items replace the rows as they are. Otherwise rows are built from the palette and numbered
// from 0, taking their inks from the block's own items or, if it has none, from the caller's. A
// null palette leaves the earlier m_palette in force.
int CColorCombineModel::Open(const PrintBlock& block, const RGBQUAD* palette,
                             const CProfile& profile, std::vector<ColorCombineItem> items) {
    m_sample = ColorSampleFromBlock(&block, profile);
    m_blockFile = block.m_pszFile ? *block.m_pszFile : std::string();
    if (palette != nullptr) {
        std::copy_n(palette, 256, m_palette.begin());
    }
    m_nCurrent = 0;
    m_items.clear();
    if (!items.empty() && items.front().m_pszName) {
        m_items = std::move(items);
    } else {
        const std::vector<ColorCombineItem>& own =
            !block.m_pCombineItems.empty() ? block.m_pCombineItems : items;
        for (int i = 0; i < kMaxPlanes; ++i) {
            // The first white entry ends the planes, but entry 0 always gets a row, even when
            // white. Colours in entries 0 to 2 and white in entry 3 make three rows.
            if (i > 0 && IsWhite(m_palette[static_cast<std::size_t>(i)])) {
                break;
            }
            ColorCombineItem item;
            // Planes beyond the end of the item list keep a default item.
            if (static_cast<std::size_t>(i) < own.size()) {
                item = own[static_cast<std::size_t>(i)];
            }
            m_items.push_back(item);
        }
        for (std::size_t k = 0; k < m_items.size(); ++k) {
            m_items[k].m_nIndex = static_cast<std::int32_t>(k);
        }
    }
    LoadEdits();
    return static_cast<int>(m_items.size());
}

// Copies the current row's inks into the edits. With ink set 0 only four are loaded, and the fifth
// edit keeps its earlier value. Without a valid current row nothing changes.
void CColorCombineModel::LoadEdits() {
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_items.size())) {
        return;
    }
    const auto& inks = m_items[static_cast<std::size_t>(m_nCurrent)].m_nInks;
    const int n = m_nInkSet == 1 ? 5 : 4;
    for (int i = 0; i < n; ++i) {
        m_edits[static_cast<std::size_t>(i)] =
            ByteToPercent(inks[static_cast<std::size_t>(kEditInk[static_cast<std::size_t>(i)])]);
    }
}

// The reverse of LoadEdits. Each edit is clamped to 0 to 100 and rounded first, and the cleaned
// value also goes back into m_edits, so what is shown agrees with what is stored.
void CColorCombineModel::StoreEdits() {
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_items.size())) {
        return;
    }
    auto& inks = m_items[static_cast<std::size_t>(m_nCurrent)].m_nInks;
    const int n = m_nInkSet == 1 ? 5 : 4;
    for (int i = 0; i < n; ++i) {
        const double v = OneDecimal(std::clamp(m_edits[static_cast<std::size_t>(i)], 0.0, 100.0));
        m_edits[static_cast<std::size_t>(i)] = v;
        inks[static_cast<std::size_t>(kEditInk[static_cast<std::size_t>(i)])] = PercentToByte(v);
    }
}

// The InkEdit value serves as index into both the edits and the inks, so the enum order must match
// the ink order. Without a valid current row the edit still changes and only the store is skipped.
double CColorCombineModel::SetInk(InkEdit which, double percent) {
    const double v = OneDecimal(std::clamp(percent, 0.0, 100.0));
    m_edits[static_cast<std::size_t>(which)] = v;
    if (m_nCurrent >= 0 && m_nCurrent < static_cast<int>(m_items.size())) {
        m_items[static_cast<std::size_t>(m_nCurrent)].m_nInks[static_cast<std::size_t>(which)] =
            PercentToByte(v);
    }
    return v;
}

void CColorCombineModel::ClickRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_items.size())) {
        return;
    }
    // Must come before m_nCurrent changes, or the old row's edits would overwrite the inks of the
    // new one.
    StoreEdits();
    m_nCurrent = row;
    LoadEdits();
}

// Every value other than 1 selects set 0. The reload overwrites m_edits from the stored inks
// without storing them first.
void CColorCombineModel::SetInkSet(int set) {
    m_nInkSet = set == 1 ? 1 : 0;
    LoadEdits();
}

bool CColorCombineModel::RowHasImage(int row) const {
    return row >= 0 && row < static_cast<int>(m_items.size()) &&
           m_items[static_cast<std::size_t>(row)].m_pszName.has_value();
}

std::array<RGBQUAD, 256> CColorCombineModel::PreviewPalette(int row) const {
    std::array<RGBQUAD, 256> out{};
    const RGBQUAD own = m_palette[static_cast<std::size_t>(std::clamp(row, 0, 255))];
    // A white plane would vanish on a white ground, hence the grey.
    const BYTE fill = IsWhite(own) ? 0xBC : 0xFF;
    out.fill(RGBQUAD{fill, fill, fill, fill});
    out[static_cast<std::size_t>(std::clamp(row, 0, 255))] = own;
    return out;
}

// Clamps the inks to bytes before the conversion; a row outside the list gives white.
BgrBytes CColorCombineModel::ItemColour(int row) const {
    BgrBytes out{255, 255, 255};
    if (row < 0 || row >= static_cast<int>(m_items.size())) {
        return out;
    }
    const auto& inks = m_items[static_cast<std::size_t>(row)].m_nInks;
    const auto byte = [](std::int32_t v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); };
    ImageToolkit().CmykToRgb(
        PackedCmyk::FromInks(byte(inks[0]), byte(inks[1]), byte(inks[2]), byte(inks[3])), out);
    if (m_nInkSet == 1) {
        // In set 1 the fifth ink raises the blue channel, capped at 255: blue 200 with ink 80
        // gives 255, not a wrapped 24.
        out.blue = static_cast<BYTE>(std::min(255, out.blue + byte(inks[4])));
    }
    return out;
}

// White from ItemColour is replaced so the patch stays telling: black for a row with its own
// image, the palette entry for other rows. An unnamed plane with no ink therefore shows its colour
// in the block image.
BgrBytes CColorCombineModel::PatchColour(int row) const {
    const BgrBytes c = ItemColour(row);
    if (RowHasImage(row)) {
        return IsWhite(c) ? BgrBytes{0, 0, 0} : c;
    }
    if (IsWhite(c) && row >= 0 && row < 256) {
        const RGBQUAD& q = m_palette[static_cast<std::size_t>(row)];
        return BgrBytes{q.rgbBlue, q.rgbGreen, q.rgbRed};
    }
    return c;
}

// A row with an image gives its bare file name and an apostrophe, as in "a.tif'". Other rows join
// the block's file name to the palette colour in red, green, blue order, as in "a.tif^255.0.0'".
std::string CColorCombineModel::RowText(int row) const {
    if (row < 0 || row >= static_cast<int>(m_items.size())) {
        return {};
    }
    if (RowHasImage(row)) {
        return FileNameOf(*m_items[static_cast<std::size_t>(row)].m_pszName) + "'";
    }
    const RGBQUAD& q = m_palette[static_cast<std::size_t>(row)];
    return orv::FormatC("%s^%d.%d.%d'", FileNameOf(m_blockFile).c_str(), q.rgbRed, q.rgbGreen,
                        q.rgbBlue);
}

// Stores the last edits, which no row click may have stored yet. The items stay in m_items for the
// caller; an unticked sample leaves the profile untouched.
void CColorCombineModel::Ok(CProfile& profile) {
    StoreEdits();
    if (m_sample.print) {
        WriteColorSampleProfile(profile, m_sample);
    }
}
