/*
 * Reads a colour data file, offers its ink names as choices for up to eight slots and writes a new
 * file from the texts chosen. The data read stays unchanged while slots are edited: Compose works
 * on a copy, so the same texts give the same result each time.
 */
#include "printers/ChannelSetModel.h"

#include <algorithm>

#include "platform/SafeWrite.h"
#include "printers/SetupLists.h"

bool CChannelSetModel::SetPathAndRead(const std::filesystem::path& path) {
    // Saved where it was read, whatever the working folder is then.
    m_path = ColorDataPath(path.string());
    return ReadColorDataFile();
}

bool CChannelSetModel::ReadColorDataFile() {
    ColorData data;
    // The file is read into a local first, so a failed read leaves the earlier m_data in place,
    // although m_path has already changed.
    if (m_path.empty() || ::ReadColorDataFile(m_path, data) != 0 ||
        data.channels.size() > ColorData::kMaxChannels) {
        return false;
    }
    // Values stay as the file holds them; forms 1 and 2 have no paper offset.
    if (data.form != 3) {
        data.paperOffset = 0.0;
    }
    m_data = std::move(data);
    return true;
}

std::array<CChannelSetModel::Slot, CChannelSetModel::kSlots> CChannelSetModel::Slots() const {
    std::vector<std::string> names;
    for (const ColorDataChannel& c : m_data.channels) {
        if (std::find(names.begin(), names.end(), c.inkName) == names.end()) {
            names.push_back(c.inkName);
        }
    }
    std::array<Slot, kSlots> slots;
    for (int k = 0; k < kSlots; ++k) {
        Slot& s = slots[static_cast<std::size_t>(k)];
        s.visible = k < ChannelCount();
        if (!s.visible) {
            continue;
        }
        s.items = names;
        s.items.push_back(kNone);
        const std::string& own = m_data.channels[static_cast<std::size_t>(k)].inkName;
        // The search finds a name each time, since every channel's name was collected above.
        // Channels C, M, C give the items C, M, None, and the third slot selects item 0.
        s.selected = static_cast<int>(std::find(names.begin(), names.end(), own) - names.begin());
    }
    return slots;
}

int CChannelSetModel::EntryFor(const std::string& text, int own) const {
    if (text.empty()) {
        return own;
    }
    if (orv::EqualsNoCase(text, kNone)) {
        // One past the last channel index stands for the empty entry, so it cannot clash with a
        // real channel.
        return ChannelCount();
    }
    for (int i = 0; i < ChannelCount(); ++i) {
        if (orv::EqualsNoCase(m_data.channels[static_cast<std::size_t>(i)].inkName, text)) {
            return i;
        }
    }
    return own;
}

ColorData CChannelSetModel::Compose(const std::array<std::string, kSlots>& texts) const {
    ColorData out = m_data;
    out.form = 3;
    out.description = "ErrorDiffusion";
    ColorDataChannel none;
    none.inkName = "N";
    none.usedFlag = "n";
    none.textColorFlag = "n";
    none.maximum = 0.0;
    const int slots = std::min(ChannelCount(), kSlots);
    for (int a = 0; a < slots; ++a) {
        const int entry = EntryFor(texts[static_cast<std::size_t>(a)], a);
        // Entries come from m_data and not from the copy being filled, so two slots can swap inks
        // without one reading the other's new value.
        out.channels[static_cast<std::size_t>(a)] =
            entry == ChannelCount() ? none : m_data.channels[static_cast<std::size_t>(entry)];
    }
    return out;
}

void CChannelSetModel::WriteColorDataFile(const std::filesystem::path& path,
                                          const std::array<std::string, kSlots>& texts) const {
    orv::WriteFileAtomic(path, FormatColorData(Compose(texts), ColorDataLayout::ChannelSet));
}
