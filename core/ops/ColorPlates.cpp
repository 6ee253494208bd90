/*
 * Manages an image whose pixel values number colour plates, and builds a reduced palette for one
 * or two 8-bit images. Records, palette and colour entries are parallel tables: low indices hold
 * single colours, indices from kFirstGroup hold groups whose colour is mixed from their members. A
 * change of colour, visibility or list order has to be followed by RecolorGroups, and Compact
 * rewrites the tables and pixels together. The palette builder counts colours at a reduced bit
 * depth in CollectColors, lets SelectColors choose representatives, and BuildPalette then sorts
 * them and links the source palettes to them.
 */
#include "core/ops/ColorPlates.h"

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "core/ops/ImageToolkit.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Progress.h"
#include "platform/Strings.h"

namespace {

constexpr int kMaxSingle = kFirstGroup - 1;  // 63
// Index 255 is left out of the groups because Compact uses it as the value of pixels without a
// plate.
constexpr int kLastGroup = 254;

bool IsGroupIndex(int i) {
    return i >= kFirstGroup && i <= kLastGroup;
}

}  // namespace

void UpdateMaxPlateCount(ColorCardInfo* info) {
    if (info == nullptr) {
        return;
    }
    // Entries without channels leave the result at 0.
    BYTE most = 0;
    for (const PlateColorEntry& e : info->colorTable) {
        most = std::max(most, e.channels);
    }
    info->channelCount = most;
}

// ---- Colour plates -------------------------------------------------------------------------

CColorPlates::CColorPlates() {
    for (int i = 0; i < 256; ++i) {
        // Set here because ResetRecord leaves the opacity as it is.
        m_aRecords[i].opacity = 90.0;
        ResetRecord(i);
    }
}

void CColorPlates::SetPaletteEntry(int index, BYTE blue, BYTE green, BYTE red) {
    m_pPalette[index] = RGBQUAD{blue, green, red, 0};
}

// Gives the record an empty member list, no place in the list and a white palette entry. Opacity,
// values, hiddenColor and the number in m_aColorValues are kept, so a caller that wants those
// cleared must do it itself. An index outside 0 to 255 is ignored.
void CColorPlates::ResetRecord(int index) {
    if (index < 0 || index > 255) {
        return;
    }
    PlateRecord& r = m_aRecords[index];
    r.members.fill(-1);
    r.memberCount = 0;
    r.visible = 1;
    r.paletteIndex = -1;
    r.listPosition = -1;
    r.name.clear();
    r.note.clear();
    SetPaletteEntry(index, 255, 255, 255);
    m_aColorEntries[index] = PlateColorEntry{};
}

// Makes one single-colour record for each palette entry that is neither white nor black. k numbers
// the records, i the palette: if entries 1 and 3 are the first colours, record 1 gets palette
// index 1 and position 0, record 2 gets palette index 3 and position 1.
void CColorPlates::BuildFromPalette() {
    int k = 1;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD q = m_pPalette[i];
        PlateColorEntry& e = m_aColorEntries[i];
        e.blue = q.rgbBlue;
        e.green = q.rgbGreen;
        e.red = q.rgbRed;
        e.reserved = 0;
        const bool white = q.rgbBlue == 255 && q.rgbGreen == 255 && q.rgbRed == 255;
        const bool black = q.rgbBlue == 0 && q.rgbGreen == 0 && q.rgbRed == 0;
        // Only 63 single colours exist; further palette colours stay unnamed.
        if (white || black || k > kMaxSingle) {
            continue;
        }
        PlateRecord& r = m_aRecords[k];
        r.opacity = 90.0;
        r.memberCount = 1;
        r.visible = 1;
        r.paletteIndex = static_cast<std::int16_t>(i);
        r.listPosition = static_cast<std::int16_t>(k - 1);
        r.name = m_pszName + "_" + std::to_string(k);
        r.values = {0, 0};
        r.members.fill(-1);
        r.members[0] = static_cast<std::int16_t>(i);
        ++k;
    }
    // The count is one past the last single record, since records start at 1: two colours give 3.
    // Loops over singles therefore run from 1 while below m_nColorCount.
    m_nColorCount = k;
    m_nCurrentSel = 0;
    m_nAnchorSel = 0;
}

void CColorPlates::LoadFromCardInfo(const ColorCardInfo* info) {
    if (info == nullptr || info->status < 0) {
        return;
    }
    // Everything is checked before anything changes: the record comes from a file.
    // An opacity outside 0 to 100 percent (NaN included) would weigh a group
    // mix beyond its members and can run it to infinity.
    const bool countsOk = info->colorCount >= 1 && info->colorCount <= kFirstGroup &&
                          info->groupCount >= 0 && kFirstGroup + info->groupCount <= 255;
    // colorCount is one past the last single, so 64 is its largest value. 191 groups are the most
    // that fit: 64 + 191 = 255 keeps the last group at index 254.
    if (!countsOk) {
        ThrowError(kErrFileBadData);
    }
    // Members, palette index and list position serve as subscripts or search keys later, so each
    // is held to its range here. -1 means not set; positions run from 0 to 62, one for each of the
    // 63 singles.
    for (const CardBlockRecord& b : info->blocks) {
        const bool ok = b.memberCount <= b.members.size() &&
                        std::all_of(b.members.begin(), b.members.end(),
                                    [](std::int16_t m) { return m >= -1 && m <= kLastGroup; }) &&
                        b.paletteIndex >= -1 && b.paletteIndex <= 255 && b.listPosition >= -1 &&
                        b.listPosition < kMaxSingle && b.opacity >= 0.0 && b.opacity <= 100.0;
        if (!ok) {
            ThrowError(kErrFileBadData);
        }
    }
    // A recipe holds at most 20 channels; a larger count is a damaged record.
    if (std::any_of(info->colorTable.begin(), info->colorTable.end(),
                    [](const PlateColorEntry& e) { return e.channels > e.amounts.size(); })) {
        ThrowError(kErrFileBadData);
    }
    for (int i = 0; i < 256; ++i) {
        const CardBlockRecord& b = info->blocks[i];
        PlateRecord& r = m_aRecords[i];
        r.opacity = b.opacity;
        r.memberCount = b.memberCount;
        r.visible = b.visible;
        r.paletteIndex = b.paletteIndex;
        r.listPosition = b.listPosition;
        r.hiddenColor = b.hiddenColor;
        r.name = b.name;
        r.note = b.note;
        r.values = {b.values[0], b.values[1]};
        r.members.fill(-1);
        std::copy(b.members.begin(), b.members.end(), r.members.begin());
    }
    m_nColorCount = info->colorCount;
    // Stored as one past the last group, like the colour count.
    m_nGroupEnd = kFirstGroup + info->groupCount;
    m_nCurrentSel = 0;
    m_nAnchorSel = 0;
    m_aColorEntries = info->colorTable;
}

int CColorPlates::FindIndexByOrder(int position) const {
    // Records without a place carry -1, so searching for a negative position would find one of
    // them.
    if (position < 0) {
        return -1;
    }
    for (int i = 1; i < m_nColorCount; ++i) {
        if (m_aRecords[i].listPosition == position) {
            return i;
        }
    }
    return -1;
}

PlateRecord* CColorPlates::FindByOrder(int position) {
    const int i = FindIndexByOrder(position);
    return i < 0 ? nullptr : &m_aRecords[i];
}

int CColorPlates::CountUsedColors() const {
    int n = 0;
    for (int i = 1; i < m_nColorCount; ++i) {
        n += m_aRecords[i].memberCount > 0 ? 1 : 0;
    }
    return n;
}

// Returns 0x00BBGGRR, which is not negative, so -1 can stand for a position nobody holds. A hidden
// plate's palette entry is white; its real colour is taken from hiddenColor, stored in the order
// blue, green, red.
int CColorPlates::GetColor(int position) const {
    const int i = FindIndexByOrder(position);
    if (i < 0) {
        return -1;
    }
    const PlateRecord& r = m_aRecords[i];
    if (r.visible != 0) {
        const RGBQUAD q = m_pPalette[i];
        return static_cast<int>(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    }
    return static_cast<int>(RGB(r.hiddenColor[2], r.hiddenColor[1], r.hiddenColor[0]));
}

// target is a list position when byPosition is set, otherwise a record index. A visible colour
// goes into the palette and the groups are mixed again; for a hidden one just the kept colour
// changes, because groups leave hidden members out.
void CColorPlates::SetColor(COLORREF colour, int target, int byPosition) {
    const int i = byPosition != 0 ? FindIndexByOrder(target) : target;
    if (i < 0 || i > 255) {
        return;
    }
    PlateRecord& r = m_aRecords[i];
    if (r.visible != 0) {
        SetPaletteEntry(i, GetBValue(colour), GetGValue(colour), GetRValue(colour));
        RecolorGroups(-1, false);
    } else {
        r.hiddenColor = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
    }
    m_bModified = 1;
}

// Mode 1 shows, 0 hides and other values toggle; the result is 1 when something changed. The
// colour moves between the palette and hiddenColor. Groups are not mixed again here, so callers do
// that once after their last change.
int CColorPlates::SetVisible(int position, int mode) {
    const int i = FindIndexByOrder(position);
    if (i < 0) {
        return 0;
    }
    PlateRecord& r = m_aRecords[i];
    const bool show = mode == 1 || (mode != 0 && r.visible == 0);
    // Needed for more than speed: hiding a hidden plate again would save the white palette entry
    // over its real colour.
    if (show == (r.visible != 0)) {
        return 0;
    }
    if (show) {
        SetPaletteEntry(i, r.hiddenColor[0], r.hiddenColor[1], r.hiddenColor[2]);
        r.visible = 1;
    } else {
        const RGBQUAD q = m_pPalette[i];
        r.hiddenColor = {q.rgbBlue, q.rgbGreen, q.rgbRed, 0};
        SetPaletteEntry(i, 255, 255, 255);
        r.visible = 0;
    }
    m_bModified = 1;
    return 1;
}

// Shows the chosen plate and makes it both selection and anchor. When two plates are then visible,
// the previously selected one is hidden, so a view of a single plate moves along: with just
// position 0 visible, Select(3) shows 3 and hides 0.
void CColorPlates::Select(int position) {
    const int previous = m_nCurrentSel;
    m_nCurrentSel = static_cast<std::int16_t>(position);
    m_nAnchorSel = static_cast<std::int16_t>(position);
    SetVisible(position, 1);
    int visible = 0;
    for (int i = 1; i < m_nColorCount; ++i) {
        visible += m_aRecords[i].memberCount > 0 && m_aRecords[i].visible != 0 ? 1 : 0;
    }
    if (visible == 2 && previous != position) {
        SetVisible(previous, 0);
    }
    RecolorGroups(-1, false);
    m_bModified = 1;
}

// Mode 1 saves the visibility of the singles and leaves one plate visible; mode 0 brings the saved
// state back, so it needs an earlier mode 1. A second mode 1 in between replaces the saved state
// with the single view. Other modes just mix the groups again.
void CColorPlates::SoloOrRestore(int position, int mode) {
    if (mode == 1) {
        for (int i = 1; i < m_nColorCount; ++i) {
            m_aSavedVisible[i] = m_aRecords[i].visible;
        }
        for (int i = 1; i < m_nColorCount; ++i) {
            // Going through SetVisible keeps each plate's colour in hiddenColor; clearing the flag
            // alone would leave the palette entry coloured.
            SetVisible(m_aRecords[i].listPosition, 0);
        }
        SetVisible(position, 1);
    } else if (mode == 0) {
        for (int i = 1; i < m_nColorCount; ++i) {
            SetVisible(m_aRecords[i].listPosition, m_aSavedVisible[i] != 0 ? 1 : 0);
        }
    }
    RecolorGroups(-1, false);
}

// Finds the records before moving them. Moving during the search would catch one twice: with a
// delta of 1, the record going from position 2 to 3 would be found again at 3.
void CColorPlates::ShiftOrder(int first, int last, int delta) {
    std::vector<int> found;
    for (int p = first; p <= last; ++p) {
        const int i = FindIndexByOrder(p);
        if (i >= 0) {
            found.push_back(i);
        }
    }
    for (const int i : found) {
        m_aRecords[i].listPosition = static_cast<std::int16_t>(m_aRecords[i].listPosition + delta);
    }
}

void CColorPlates::MoveOrder(int from, int to) {
    if (from == to) {
        return;
    }
    // Looked up before the shift, because afterwards a neighbour holds the same position until the
    // moved record gets its new one.
    const int moved = FindIndexByOrder(from);
    if (moved < 0 || to < 0) {
        return;
    }
    // The records between the two places close the gap: moving 1 to 3 takes 2 to 1 and 3 to 2.
    if (from < to) {
        ShiftOrder(from + 1, to, -1);
    } else {
        ShiftOrder(to, from - 1, 1);
    }
    m_aRecords[moved].listPosition = static_cast<std::int16_t>(to);
    // Members are ordered by list position and the order decides the mix, so the groups are sorted
    // again before mixing.
    RecolorGroups(-1, true);
    int c = m_nCurrentSel;
    // The selection stays on the same plate: after a move from 1 to 3, a selection of 1 becomes 3
    // and one of 2 becomes 1.
    if (c >= std::min(from, to) && c <= std::max(from, to)) {
        c = c == from ? to : from < to ? c - 1 : c + 1;
    }
    m_nCurrentSel = static_cast<std::int16_t>(c);
    m_nAnchorSel = static_cast<std::int16_t>(c);
    m_bModified = 1;
}

// Writes the members of base followed by colour into m_aMemberScratch and returns their number. A
// single base 3 with colour 7 gives 3, 7; a group of 3 and 5 gives 3, 5, 7. The result is -1 when
// base is neither a single nor a group, or is a group that already has 20 members. The next call
// overwrites the list.
int CColorPlates::BuildMemberList(int colour, int base) {
    int n = 0;
    if (base >= 1 && base <= kMaxSingle) {
        m_aMemberScratch[n++] = static_cast<std::int16_t>(base);
    } else if (IsGroupIndex(base)) {
        const PlateRecord& b = m_aRecords[base];
        const int count = std::min<int>(b.memberCount, 20);
        if (count >= 20) {
            return -1;
        }
        for (int k = 0; k < count; ++k) {
            m_aMemberScratch[n++] = b.members[k];
        }
    } else {
        return -1;
    }
    m_aMemberScratch[n++] = static_cast<std::int16_t>(colour);
    return n;
}

// Looks for a group with the same members in the same order; 3, 5 does not match 5, 3. -1 means
// that no list could be built or that no group has it.
int CColorPlates::FindGroup(int colour, int base) {
    const int n = BuildMemberList(colour, base);
    if (n < 0) {
        return -1;
    }
    for (int g = kFirstGroup; g < m_nGroupEnd; ++g) {
        const PlateRecord& r = m_aRecords[g];
        if (r.memberCount == n &&
            std::equal(m_aMemberScratch.begin(), m_aMemberScratch.begin() + n, r.members.begin())) {
            return g;
        }
    }
    return -1;
}

int CColorPlates::SetGroupMembers(int colour, int base, int group) {
    if (!IsGroupIndex(group)) {
        return 0;
    }
    // The list is complete in the scratch array before the record is cleared, so group may be the
    // same as base and is then extended by one colour.
    const int n = BuildMemberList(colour, base);
    if (n < 0) {
        return 0;
    }
    PlateRecord& r = m_aRecords[group];
    r.members.fill(-1);
    std::copy(m_aMemberScratch.begin(), m_aMemberScratch.begin() + n, r.members.begin());
    r.memberCount = static_cast<BYTE>(n);
    r.paletteIndex = -1;
    r.name.clear();
    // A group set beyond the current end extends the range; records skipped in between keep their
    // state and count as empty while their memberCount is 0.
    m_nGroupEnd = std::max(m_nGroupEnd, group + 1);
    return 1;
}

// Orders the members by their current list position, which MixGroupColor takes as the stacking
// order. Equal positions keep their order.
void CColorPlates::SortMembers(int group) {
    if (!IsGroupIndex(group)) {
        return;
    }
    PlateRecord& r = m_aRecords[group];
    const int n = std::min<int>(r.memberCount, 20);
    // The range check keeps an unset member of -1 from being used as a subscript; such members
    // sort as position -1.
    auto position = [&](std::int16_t m) {
        return m >= 0 && m <= 255 ? m_aRecords[m].listPosition : std::int16_t{-1};
    };
    std::stable_sort(r.members.begin(), r.members.begin() + n,
                     [&](std::int16_t a, std::int16_t b) { return position(a) < position(b); });
}

// Mixes the groups that contain colour, or every group for a negative colour. Sorting, when asked
// for, covers every group and comes first because the mix depends on member order.
int CColorPlates::RecolorGroups(int colour, bool resort) {
    for (int g = kFirstGroup; g < m_nGroupEnd; ++g) {
        if (resort) {
            SortMembers(g);
        }
    }
    for (int g = kFirstGroup; g < m_nGroupEnd; ++g) {
        const PlateRecord& r = m_aRecords[g];
        const int n = std::min<int>(r.memberCount, 20);
        if (colour < 0 ||
            std::find(r.members.begin(), r.members.begin() + n, colour) != r.members.begin() + n) {
            MixGroupColor(g);
        }
    }
    return 1;
}

// Lays the visible members over each other from last to first, carrying 23 channels: blue, green,
// red and the 20 recipe amounts. The result goes into both the palette and the colour entry, which
// have to agree. Hidden members are skipped, as their palette entries are white and would lighten
// the mix.
int CColorPlates::MixGroupColor(int group) {
    if (!IsGroupIndex(group)) {
        return 0;
    }
    const PlateRecord& r = m_aRecords[group];
    std::array<double, 23> mix{};
    bool any = false;
    // The first member (lowest list position) is laid last and ends on top.
    for (int k = std::min<int>(r.memberCount, 20) - 1; k >= 0; --k) {
        const int m = r.members[k];
        if (m < 0 || m > 255 || m_aRecords[m].visible == 0) {
            continue;
        }
        const RGBQUAD q = m_pPalette[m];
        std::array<double, 23> v{};
        v[0] = q.rgbBlue;
        v[1] = q.rgbGreen;
        v[2] = q.rgbRed;
        for (int c = 0; c < 20; ++c) {
            v[3 + c] = m_aColorEntries[m].amounts[c];
        }
        // The lowest visible member has nothing under it and is taken in full, whatever its
        // opacity.
        if (!any) {
            mix = v;
            any = true;
            continue;
        }
        // Opacity 0 to 100 gives a weight of 0.3 to 1. At 90 the weight is 0.93, so a channel of 0
        // over 255 becomes 255 x 0.07 = 17.85, stored as 18.
        const double w = m_aRecords[m].opacity / 100.0 * 0.7 + 0.3;
        for (int c = 0; c < 23; ++c) {
            mix[c] = v[c] * w + mix[c] * (1 - w);
        }
    }
    // A group with no visible member turns white with amounts of 0.
    if (!any) {
        mix.fill(0.0);
        mix[0] = mix[1] = mix[2] = 255.0;
    }
    // Adding 0.5 before the cut rounds to nearest; the clamp keeps 255.5 from leaving the byte's
    // range.
    auto toByte = [](double v) { return static_cast<BYTE>(std::clamp(v + 0.5, 0.0, 255.0)); };
    SetPaletteEntry(group, toByte(mix[0]), toByte(mix[1]), toByte(mix[2]));
    PlateColorEntry& e = m_aColorEntries[group];
    e.blue = toByte(mix[0]);
    e.green = toByte(mix[1]);
    e.red = toByte(mix[2]);
    e.reserved = 0;
    e.channels = m_aColorEntries[1].channels;
    for (int c = 0; c < 20; ++c) {
        e.amounts[c] = toByte(mix[3 + c]);
    }
    return 1;
}

// Removes unused plates and closes the gaps in the numbering. Groups first lose dead members, then
// equal groups are merged, then survivors get dense numbers and move in the tables, and finally
// each pixel is mapped from its old value to the new one. Until the numbers are given out, members
// and targets are old values.
int CColorPlates::Compact() {
    // target[v]: the surviving old value that pixels of v take (255: none).
    std::array<int, 256> target{};
    std::iota(target.begin(), target.end(), 0);
    // Values 0 and 255 keep their meaning and are not tested.
    for (int v = 1; v < 255; ++v) {
        const bool live = (v < m_nColorCount) || (IsGroupIndex(v) && v < m_nGroupEnd);
        if (!live || m_aRecords[v].memberCount == 0) {
            target[v] = 255;
        }
    }
    const int groupEnd = std::min(m_nGroupEnd, kLastGroup + 1);
    for (int g = kFirstGroup; g < groupEnd; ++g) {
        PlateRecord& r = m_aRecords[g];
        if (r.memberCount == 0) {
            continue;
        }
        int n = 0;
        // Packs the surviving members to the front in place; n does not overtake k, so no unread
        // member is overwritten.
        for (int k = 0; k < std::min<int>(r.memberCount, 20); ++k) {
            const int m = r.members[k];
            if (m >= 1 && m < m_nColorCount && m_aRecords[m].memberCount > 0) {
                r.members[n++] = static_cast<std::int16_t>(m);
            }
        }
        std::fill(r.members.begin() + n, r.members.end(), std::int16_t{-1});
        r.memberCount = static_cast<BYTE>(n);
        // A group with one member left is that single colour: if group 70 held 3 and 5 and 5 is
        // gone, pixels of 70 become 3. With none left they become 255.
        if (n == 1) {
            target[g] = r.members[0];
            ResetRecord(g);
        } else if (n == 0) {
            target[g] = 255;
            ResetRecord(g);
        }
    }
    // Has to follow the removal of dead members, which can make groups equal: 3, 5, 7 and 3, 7
    // match once 5 is gone. The lower group survives, and the other is reset so that it is not
    // compared again.
    for (int g = kFirstGroup; g < groupEnd; ++g) {
        const PlateRecord& r = m_aRecords[g];
        if (r.memberCount == 0) {
            continue;
        }
        for (int h = g + 1; h < groupEnd; ++h) {
            PlateRecord& d = m_aRecords[h];
            if (d.memberCount == r.memberCount &&
                std::equal(r.members.begin(), r.members.begin() + r.memberCount,
                           d.members.begin())) {
                target[h] = g;
                ResetRecord(h);
            }
        }
    }
    // Dense numbers: singles from 1, groups from 64, both in their old order.
    std::array<int, 256> renumber{};
    renumber.fill(255);
    renumber[0] = 0;
    // New numbers overlap old ones, so records are moved from copies; ResetRecord below also
    // whitens the live palette.
    const std::array<PlateRecord, 256> oldRecords = m_aRecords;
    const std::array<PlateColorEntry, 256> oldEntries = m_aColorEntries;
    const std::array<std::uint16_t, 256> oldValues = m_aColorValues;
    std::array<RGBQUAD, 256> oldPalette{};
    std::copy(m_pPalette, m_pPalette + 256, oldPalette.begin());
    std::array<BYTE, 64> oldSaved = m_aSavedVisible;
    int next = 1;
    // Singles 1, 3 and 4 become 1, 2 and 3, and the new colour count is 4, again one past the
    // last.
    for (int v = 1; v < m_nColorCount; ++v) {
        if (oldRecords[v].memberCount > 0 && target[v] == v) {
            renumber[v] = next++;
        }
    }
    const int colours = next;
    int nextGroup = kFirstGroup;
    for (int g = kFirstGroup; g < groupEnd; ++g) {
        if (oldRecords[g].memberCount > 0 && target[g] == g) {
            renumber[g] = nextGroup++;
        }
    }
    for (int i = 1; i < 255; ++i) {
        ResetRecord(i);
        m_aColorValues[i] = 0;
    }
    for (int v = 1; v < 255; ++v) {
        const int k = renumber[v];
        if (k == 255 || target[v] != v) {
            continue;
        }
        m_aRecords[k] = oldRecords[v];
        m_aColorEntries[k] = oldEntries[v];
        m_aColorValues[k] = oldValues[v];
        m_pPalette[k] = oldPalette[v];
        // A single refers to itself, so its palette index and its member must follow the new
        // number.
        if (k < kFirstGroup) {
            m_aRecords[k].paletteIndex = static_cast<std::int16_t>(k);
            m_aRecords[k].members[0] = static_cast<std::int16_t>(k);
            m_aSavedVisible[k] = oldSaved[v];
        } else {
            // Members are still old values. Each one survived the first pass as a live single, so
            // it has a new number.
            for (int j = 0; j < m_aRecords[k].memberCount; ++j) {
                m_aRecords[k].members[j] =
                    static_cast<std::int16_t>(renumber[m_aRecords[k].members[j]]);
            }
        }
    }
    m_nColorCount = colours;
    m_nGroupEnd = nextGroup;
    std::array<BYTE, 256> map{};
    // One step through target is enough: a dropped group points to a live single or to the
    // surviving group, and neither is redirected further.
    for (int v = 0; v < 256; ++v) {
        map[v] = static_cast<BYTE>(v == 0 || v == 255 ? v : renumber[target[v]]);
    }
    // Just 8-bit rows hold plate numbers; for other depths the tables alone change.
    if (m_pTiles && m_nBits == 8) {
        CProgressWnd progress(m_nHeight, LoadString(kIdsAdjustingImage));
        std::vector<BYTE> row(static_cast<std::size_t>(m_nWidth));
        for (int y = 0; y < m_nHeight; ++y) {
            GetRow(row.data(), y);
            for (BYTE& p : row) {
                p = map[p];
            }
            PutRow(row.data(), y);
            progress.StepIt(y);  // the renumbering cannot be abandoned half way
        }
    }
    RecolorGroups(-1, false);
    return 1;
}

// Copies one plate into an image of the same size, where it has the value 1. An image passed in is
// refilled; an empty pointer gets a new one. Returns 0 when the position is free or there are no
// pixels.
int CColorPlates::ExtractPlate(int position, std::unique_ptr<CTiledImage>& image) {
    const int i = FindIndexByOrder(position);
    if (i < 0 || !m_pTiles) {
        return 0;
    }
    if (!image) {
        image = std::make_unique<CTiledImage>();
    }
    const PlateRecord& r = m_aRecords[i];
    const int pal = r.paletteIndex >= 0 ? r.paletteIndex : i;
    std::array<BYTE, 256> map{};
    std::iota(map.begin(), map.end(), 0);
    // Value 1 is freed first and the plate's own value set second, so a plate that already has
    // value 1 keeps it. For plate 5 with a group 70 of 2 and 5, both 5 and 70 become 1 and the old
    // 1 becomes 255.
    map[1] = 255;
    map[pal] = 1;
    for (int g = kFirstGroup; g < std::min(m_nGroupEnd, kLastGroup + 1); ++g) {
        const PlateRecord& gr = m_aRecords[g];
        const int n = std::min<int>(gr.memberCount, 20);
        if (std::find(gr.members.begin(), gr.members.begin() + n, pal) != gr.members.begin() + n) {
            map[g] = 1;
        }
    }
    CTiledImage& target = *image;
    target.CreateFilled(m_nWidth, m_nHeight, m_nBits, 0x00FFFFFF);
    ImageToolkit().CopyImageAttributes(target, *this);
    // Other pixel values stay in the rows but show as white, since entry 1 is the one entry with a
    // colour.
    for (int k = 0; k < 256; ++k) {
        target.m_pPalette[k] = RGBQUAD{255, 255, 255, 0};
    }
    target.m_pPalette[1] = m_pPalette[pal];
    // Takes the last part of the name alone, so a record called "sub/red" names the image "red".
    target.m_pszName = std::filesystem::path(r.name).filename().string();
    target.m_pszFileName = m_pszFileName;
    target.m_nLoadStatus = 2;  // a plate is kept as a TIFF
    CProgressWnd progress(m_nHeight, LoadString(kIdsSeparating) + target.m_pszName);
    std::vector<BYTE> row(static_cast<std::size_t>(m_nWidth) * (m_nBits == 24 ? 3 : 1));
    for (int y = 0; y < m_nHeight; ++y) {
        GetRow(row.data(), y);
        // 24-bit rows hold colours, not plate numbers, and are copied unchanged.
        if (m_nBits != 24) {
            for (BYTE& p : row) {
                p = map[p];
            }
        }
        target.PutRow(row.data(), y);
        progress.StepIt(y);
    }
    return 1;
}

// Answers for single colours; a group, an empty record or an index out of range gives -1, which no
// stored 16-bit value can equal.
int CColorPlates::GetColorValue(int record) const {
    if (record < 0 || record > 255) {
        return -1;
    }
    const PlateRecord& r = m_aRecords[record];
    if (r.memberCount != 1 || r.members[0] < 1 || r.members[0] >= m_nColorCount) {
        return -1;
    }
    return m_aColorValues[record];
}

void CColorPlates::SetColorValue(int record, int value) {
    // The getter doubles as the check that the record is a single colour.
    if (GetColorValue(record) < 0) {
        return;
    }
    m_aColorValues[record] = static_cast<std::uint16_t>(std::clamp(value, 0, 65535));
}

// Joins the folder of the image's file, the image's name and an extension for its file type:
// "scans/card.tif" with the name "red" and type 2 gives "red.TIF" in "scans". Without a file name
// the result is empty; a type not listed raises kErrFileType.
std::string CColorPlates::GetPlateFileName() const {
    if (m_pszFileName.empty()) {
        return {};
    }
    const char* ext = nullptr;
    switch (m_nFileType) {
        case 1:
            ext = "PCX";
            break;
        case 2:
            ext = "TIF";
            break;
        case 3:
            ext = "BMP";
            break;
        case 5:
            ext = "XJF";
            break;
        case 6:
            ext = "C08";
            break;
        default:
            ThrowError(kErrFileType);
    }
    const std::filesystem::path folder = std::filesystem::path(m_pszFileName).parent_path();
    return (folder / (m_pszName + "." + ext)).string();
}

// ---- Palette builder --------------------------------------------------------------------------

namespace {

struct LevelBits {
    int red, green, blue;
};
// Bits kept per channel at each level, finer first. Levels 1 to 10 use at most 15 bits together,
// which keeps each key below the 32768 histogram cells. Level 0 keeps no bits, and Reset starts at
// 1.
constexpr LevelBits kLevels[11] = {{0, 0, 0}, {6, 5, 4}, {5, 6, 4}, {5, 5, 5}, {5, 5, 4}, {5, 4, 4},
                                   {4, 5, 4}, {4, 4, 4}, {4, 4, 3}, {4, 3, 3}, {3, 3, 3}};

// Squared distance in reduced channel steps, not in 0 to 255 units; callers compare it with a
// squared radius.
int Distance2(const PaletteCandidate& a, const PaletteCandidate& b) {
    const int dr = a.red - b.red;
    const int dg = a.green - b.green;
    const int db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

}  // namespace

void CPaletteBuilder::Reset() {
    // CollectColors raises the level and does not lower it, so without a Reset the next palette
    // starts at the level the last one reached.
    m_nLevel = 1;
    m_nTargetSize = 256;
    m_nLength = 0;
    m_histogram.clear();
    m_histogram.shrink_to_fit();
    m_colors.clear();
    m_colors.shrink_to_fit();
}

// Splits the index into 2 bits of blue, 3 of green and 3 of red and takes the middle of each step:
// entry 75 is 1, 1, 3 and becomes blue 96, green 48, red 112. Writes to the palette given to
// BuildPalette and does nothing before one was given.
void CPaletteBuilder::MakeGridPalette() {
    if (m_pPalette == nullptr) {
        return;
    }
    for (int i = 0; i < 256; ++i) {
        m_pPalette[i] = RGBQUAD{static_cast<BYTE>((i / 64) * 64 + 32),
                                static_cast<BYTE>(((i / 8) % 8) * 32 + 16),
                                static_cast<BYTE>((i % 8) * 32 + 16), 0};
    }
    m_nLength = 256;
}

void CPaletteBuilder::BuildPalette(CTiledImage* image, CTiledImage* second, int size,
                                   RGBQUAD* palette) {
    if (image == nullptr || image->m_nBits != 8 || (second != nullptr && second->m_nBits != 8) ||
        palette == nullptr || !image->m_pTiles || (second != nullptr && !second->m_pTiles)) {
        return;
    }
    m_nTargetSize = std::clamp(size, 1, 256);
    m_pPalette = palette;
    try {
        m_histogram.assign(32768, 0);
        // One more than the limit, because CollectColors adds the colour that exceeds it before it
        // stops.
        m_colors.reserve(kMaxColors + 1);
    } catch (const std::bad_alloc&) {
        ShowMemoryError();
        return;
    }
    CollectColors(image, second);
    // The entries are copied with their hue as key, sorted, and written back over the palette;
    // equal hues keep the order in which they were chosen.
    std::vector<std::pair<int, RGBQUAD>> keyed;
    for (int i = 0; i < m_nLength; ++i) {
        const RGBQUAD q = palette[i];
        HsvColor hsv;
        ImageToolkit().RgbToHsv(PixelRgb::FromChannels(q.rgbRed, q.rgbGreen, q.rgbBlue), hsv);
        keyed.emplace_back(hsv.hue, q);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < m_nLength; ++i) {
        palette[i] = keyed[static_cast<std::size_t>(i)].second;
    }
    for (CTiledImage* img : {image, second}) {
        if (img == nullptr) {
            continue;
        }
        for (int e = 0; e < 256; ++e) {
            RGBQUAD& src = img->m_pPalette[e];
            // 195075 is 3 x 255 x 255, the largest possible squared distance, so a source colour
            // that far from each entry keeps index 0.
            int best = 195075;
            int bestIndex = 0;
            for (int k = 0; k < m_nLength; ++k) {
                const int dr = src.rgbRed - palette[k].rgbRed;
                const int dg = src.rgbGreen - palette[k].rgbGreen;
                const int db = src.rgbBlue - palette[k].rgbBlue;
                const int d = dr * dr + dg * dg + db * db;
                if (d < best) {
                    best = d;
                    bestIndex = k;
                }
            }
            // The images' pixels are not touched; each source palette entry carries the index of
            // its nearest new colour in rgbReserved.
            src.rgbReserved = static_cast<BYTE>(bestIndex);
        }
    }
}

void CPaletteBuilder::CollectColors(CTiledImage* image, CTiledImage* second) {
    CProgressWnd progress(100, LoadString(kIdsMakingPalette));
    // Counts the colours of both images at the current level and starts over one level coarser
    // when there are more than kMaxColors. At level 10 the loop ends in either case.
    for (;;) {
        const LevelBits bits = kLevels[m_nLevel];
        std::fill(m_histogram.begin(), m_histogram.end(), std::uint16_t{0});
        m_colors.clear();
        bool overflow = false;
        const int rows = image->m_nHeight + (second != nullptr ? second->m_nHeight : 0);
        int row = 0;
        for (CTiledImage* img : {image, second}) {
            if (img == nullptr || overflow) {
                continue;
            }
            std::vector<BYTE> line(static_cast<std::size_t>(img->m_nWidth));
            m_nRowWidth = img->m_nWidth;
            m_nRowCount = img->m_nHeight;
            for (int y = 0; y < img->m_nHeight && !overflow; ++y, ++row) {
                // Collecting fills the first half of the progress bar, with rows counted across
                // both images; SelectColors reports the second half.
                if (progress.StepIt(rows > 0 ? row * 50 / rows : 0) == kEscapeKey) {
                    ThrowError(kErrUserBreak);
                }
                img->GetRow(line.data(), y);
                for (const BYTE v : line) {
                    const RGBQUAD q = img->m_pPalette[v];
                    // At level 1 red 200, green 100 and blue 50 reduce to 50, 12 and 3, and the
                    // key is 50 x 512 + 12 x 16 + 3 = 25795.
                    const int r = q.rgbRed >> (8 - bits.red);
                    const int g = q.rgbGreen >> (8 - bits.green);
                    const int b = q.rgbBlue >> (8 - bits.blue);
                    const int key = (r << (bits.green + bits.blue)) | (g << bits.blue) | b;
                    std::uint16_t& count = m_histogram[static_cast<std::size_t>(key)];
                    // A count of 0 means the colour is not listed yet. Counting therefore stops at
                    // 65535: wrapping to 0 would list the colour a second time.
                    if (count == 0) {
                        m_colors.push_back(PaletteCandidate{key, static_cast<BYTE>(b),
                                                            static_cast<BYTE>(g),
                                                            static_cast<BYTE>(r), 0});
                        count = 1;
                        if (static_cast<int>(m_colors.size()) > kMaxColors) {
                            overflow = true;
                            break;
                        }
                    } else if (count < 65535) {
                        ++count;
                    }
                }
            }
        }
        if (!overflow || m_nLevel >= 10) {
            break;
        }
        ++m_nLevel;
    }
    // Most frequent first, the order in which SelectColors walks the list; equal counts keep the
    // order of first appearance.
    std::stable_sort(m_colors.begin(), m_colors.end(),
                     [&](const PaletteCandidate& a, const PaletteCandidate& b) {
                         return m_histogram[static_cast<std::size_t>(a.key)] >
                                m_histogram[static_cast<std::size_t>(b.key)];
                     });
    std::fill(reinterpret_cast<BYTE*>(m_pPalette), reinterpret_cast<BYTE*>(m_pPalette + 256),
              BYTE{255});
    SelectColors(progress);
    const LevelBits bits = kLevels[m_nLevel];
    // Turns a reduced channel back into the middle of its step: 25 at 5 bits has a step of 8 and
    // becomes 204.
    auto centre = [](int q, int b) {
        const int step = 256 >> b;
        return static_cast<BYTE>(q * step + step / 2);
    };
    for (int i = 0; i < m_nLength; ++i) {
        RGBQUAD& e = m_pPalette[i];
        // SelectColors left the chosen candidates' indices in the entries.
        const PaletteCandidate& c =
            m_colors[static_cast<std::size_t>(e.rgbBlue | (e.rgbGreen << 8) | (e.rgbRed << 16))];
        e = RGBQUAD{centre(c.blue, bits.blue), centre(c.green, bits.green), centre(c.red, bits.red),
                    0};
    }
}

// Picks colours from the frequency-sorted list so that each one also stands for its neighbours
// within a radius. Three phases widen the radius until enough pixels are covered by few enough
// entries. Instead of colours, the palette receives the indices of the chosen candidates.
void CPaletteBuilder::SelectColors(CProgressWnd& progress) {
    const int n = static_cast<int>(m_colors.size());
    std::vector<long long> counts(static_cast<std::size_t>(n));
    long long total = 0;
    for (int i = 0; i < n; ++i) {
        counts[i] = m_histogram[static_cast<std::size_t>(m_colors[i].key)];
        total += counts[i];
    }
    struct State {
        std::vector<char> taken;
        std::vector<int> entries;
        long long covered = 0;
        int stop = 0;  // where the walk of the list stopped
    };
    State state;
    state.taken.assign(static_cast<std::size_t>(n), 0);
    auto report = [&](const State& s) {
        const int pos = total > 0 ? static_cast<int>(s.covered * 50 / total + 50) : 100;
        if (progress.StepIt(pos) == kEscapeKey) {
            ThrowError(kErrUserBreak);
        }
    };
    // Starts after from because the walk has already taken the entries before it.
    auto absorb = [&](State& s, int from, int radius2) {
        for (int j = from + 1; j < n; ++j) {
            if (!s.taken[j] && Distance2(m_colors[from], m_colors[j]) <= radius2) {
                s.taken[j] = 1;
                s.covered += counts[j];
            }
        }
    };
    // Walks the list from s.stop, taking entries with their neighbours until
    // the palette holds limit entries (or more than limit when strict).
    auto walk = [&](State& s, int limit, int radius2, bool beyond) {
        // With beyond set the walk reaches the end of the list whatever the limit, so each colour
        // ends up covered and the caller checks whether the entries are few enough.
        for (; s.stop < n; ++s.stop) {
            if (static_cast<int>(s.entries.size()) >= limit && !beyond) {
                break;
            }
            if (s.taken[s.stop]) {
                continue;
            }
            s.taken[s.stop] = 1;
            s.covered += counts[s.stop];
            s.entries.push_back(s.stop);
            absorb(s, s.stop, radius2);
        }
    };
    const int p = m_nTargetSize;
    // For 256 entries the first limit is 204 and the second 230; a small target still allows one
    // entry.
    const int limit1 = std::max(1, p * 80 / 100);
    const int limit2 = std::max(1, p * 90 / 100);
    int radius = 0;
    // Phase 1: the most frequent colours with a growing radius.
    for (;; ++radius) {
        // Each radius starts again from the untouched state. The search ends, since a radius wide
        // enough lets the first entry take in the whole list.
        State s = state;
        walk(s, limit1, radius * radius, false);
        report(s);
        if (static_cast<int>(s.entries.size()) <= limit1 && s.covered >= total * 85 / 100) {
            state = s;
            break;
        }
    }
    // Phases 2 and 3 keep what came before and fill up to 90 %, then 100 %.
    const auto phase = [&](int r, int limit, long long need, bool all) {
        const State base = state;
        const std::vector<int> kept = base.entries;
        for (;; ++r) {
            State s = base;
            // Entries kept from earlier phases first take in what the wider radius now reaches,
            // over the whole list; the walk then goes on from where the last phase stopped.
            for (const int e : kept) {
                for (int j = 0; j < n; ++j) {
                    if (!s.taken[j] && Distance2(m_colors[e], m_colors[j]) <= r * r) {
                        s.taken[j] = 1;
                        s.covered += counts[j];
                    }
                }
            }
            walk(s, limit, r * r, all);
            report(s);
            if (static_cast<int>(s.entries.size()) <= limit && s.covered >= need) {
                state = s;
                return r;
            }
        }
    };
    // When phase 1 already met the 95 % goal of phase 2, the search starts one step wider.
    radius += state.covered >= total * 95 / 100 ? 1 : 0;
    radius = phase(radius, limit2, total * 95 / 100, false);
    // The last phase must cover each colour with at most p entries, so it widens the radius until
    // the full walk fits.
    phase(radius, p, total, true);
    m_nLength = static_cast<int>(state.entries.size());
    for (int i = 0; i < m_nLength; ++i) {
        const int c = state.entries[static_cast<std::size_t>(i)];
        // Spreads the index over three bytes, low byte first: 300 becomes blue 44 and green 1.
        // CollectColors joins them again and replaces them with the real colour.
        m_pPalette[i] = RGBQUAD{static_cast<BYTE>(c & 0xFF), static_cast<BYTE>((c >> 8) & 0xFF),
                                static_cast<BYTE>((c >> 16) & 0xFF), 0};
    }
}
