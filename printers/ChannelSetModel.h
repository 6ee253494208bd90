#pragma once
// The rules of the Printer Channel Set dialog without its window: the
// printer's colour data file, the eight slots that each take one of the
// file's measured channels (or none), and the file written from the slots
// in the "Ver3" layout.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "printers/ColorDataFile.h"

class CChannelSetModel {
public:
    static constexpr int kSlots = 8;
    static constexpr const char* kNone = "None";

    struct Slot {
        bool visible = false;
        std::vector<std::string> items;  // the file's ink names, each once, then "None"
        int selected = -1;
    };

    // Stores the path and reads the file; false when it cannot be read or
    // has more than 10 channels.
    bool SetPathAndRead(const std::filesystem::path& path);
    bool ReadColorDataFile();

    const std::filesystem::path& Path() const { return m_path; }
    const ColorData& Data() const { return m_data; }
    int ChannelCount() const { return static_cast<int>(m_data.channels.size()); }
    // The eight slots as the dialog shows them on opening.
    std::array<Slot, kSlots> Slots() const;

    // The file the slots make: slot k takes the entry its text names ("None"
    // the empty entry, an ink name the first channel of that name); a slot
    // without a text keeps its own channel, channels 9 and 10 stay as read.
    ColorData Compose(const std::array<std::string, kSlots>& texts) const;
    // Writes Compose's file; throws CFileException when it cannot be written.
    void WriteColorDataFile(const std::filesystem::path& path,
                            const std::array<std::string, kSlots>& texts) const;

private:
    // The entry for a text: a channel index, or ChannelCount() for "None".
    int EntryFor(const std::string& text, int own) const;

    std::filesystem::path m_path;
    ColorData m_data;
};
