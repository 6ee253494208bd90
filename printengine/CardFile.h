#pragma once
// Card files (extension crd): the small text language that lists which inks
// are printed at which amounts on a patch card, read into cards, laid out in
// rows of patch places for printing, and enumerated as the list of patches a
// measuring instrument reads.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CCalibration;

namespace orv::cards {

constexpr int kMaxChannels = 10;
constexpr int kMaxValuesPerChannel = 1000;
// Flags of a channel in a patch place.
constexpr int kPrinted = 0x10;
constexpr int kLabelled = 0x04;

// What reading a card needs of the printer's inks: the channel names (index
// = channel) and the linearisation of nominal colour fractions to ink amounts.
struct CardInks {
    std::vector<std::string> names;
    std::function<double(int channel, double fraction)> mapColour;
};
CardInks InksOf(const CCalibration& calibration);

struct CardChannel {
    int channel = 0;
    std::vector<double> amounts;  // ink amounts, 1.0 = 100 %
};

struct Card {
    bool combine = false;
    std::vector<CardChannel> channels;  // in file order
};

// One entry of a card file: an empty row or a card.
struct CardItem {
    bool emptyRow = false;
    Card card;
};

struct CardFile {
    bool colourInput = false;  // "INPUT COLOR": values went through the curves
    std::vector<CardItem> items;
};

// The whole file, or nothing when any of it is off the grammar.
std::optional<CardFile> ReadCardFile(const std::filesystem::path& path, const CardInks& inks);

struct PatchCell {
    std::array<int, kMaxChannels> flags{};
    std::array<double, kMaxChannels> amounts{};
    bool Empty() const;
};

struct PatchRow {
    std::vector<PatchCell> places;  // an empty row has none
    int channelFilter = -1;         // the only channel sent, or -1 for all
};

// The card's channels with more than one value first (file order kept among
// themselves and among the rest).
std::vector<CardChannel> MultiValuedFirst(const Card& card);

// Appends the card's rows. patches: the places a row holds; groups: the
// blocks of a combined card that stand side by side (at least one is used).
void LayoutCard(const Card& card, int patches, int groups, std::vector<PatchRow>& rows);

// Every patch of the file in the order it prints, as amounts per channel.
std::vector<std::array<double, kMaxChannels>> EnumeratePatches(const CardFile& file);

// "%s %6.2f" (name, amount in percent) over the channels with ink, in channel order.
std::string PatchLabel(const std::array<double, kMaxChannels>& amounts,
                       const std::vector<std::string>& names);

}  // namespace orv::cards
