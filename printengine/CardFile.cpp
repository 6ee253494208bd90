/*
 * Parses card text into channels with ink amounts, spreads the cards over rows of patch places for
 * printing, and lists the same patches as plain amounts for measuring. CardParser makes one pass
 * over the tokens and gives up at the first that breaks the grammar, so the caller gets a whole
 * CardFile or nothing. LayoutCard and EnumeratePatches both start from MultiValuedFirst and fill
 * combined patches through Put and PutFurther, so a change in how a block picks its values reaches
 * both. Channel indices fit the fixed arrays as long as CardInks carries at most kMaxChannels
 * names.
 */
#include "printengine/CardFile.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "halftone/Calibration.h"
#include "platform/TokenReader.h"

namespace orv::cards {

namespace {

// A combined card multiplies the value counts of all its channels; a file
// of a few lines could otherwise ask for more places than memory holds. No
// card a page can carry comes near this.
constexpr std::size_t kMaxPatches = 100000;

// The token must be a number to its last character: "12x" stops at x and fails. from_chars ignores
// the locale, so the decimal sign is a point everywhere.
bool ParseNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// Good for one Read, which moves m_file out. The inks are held by reference and must outlive the
// parser.
class CardParser {
public:
    CardParser(const std::filesystem::path& path, const CardInks& inks)
        : m_reader(path), m_inks(inks) {}

    std::optional<CardFile> Read() {
        if (m_reader.Expect("INPUT") != 2) {
            return std::nullopt;
        }
        if (m_reader.Expect("INK") != 2) {
            // INK and COLOR are tried at the same place, which relies on a failed Expect leaving
            // the token unread. The same holds for the keyword tests below.
            if (m_reader.Expect("COLOR") != 2) {
                return std::nullopt;
            }
            m_file.colourInput = true;
        }
        while (m_reader.Expect("NewLine") == 2) {
            m_file.items.push_back({true, {}});
        }
        bool combine = false;
        if (!CardKeyword(combine)) {
            return std::nullopt;
        }
        for (;;) {
            // The card copies combine now, because CardKeyword overwrites it for the next card
            // before this one is finished.
            Card card{combine, {}};
            if (!ChannelLine(&card)) {
                return std::nullopt;
            }
            bool ended = false;
            bool next = false;
            while (!next) {
                if (m_reader.Expect("NewLine") == 2) {
                    // Only the first NewLine stores the card; ended keeps later ones from storing
                    // the moved-out card again. A card followed by two NewLines becomes three
                    // items: the card and two empty rows.
                    if (!ended && !Finish(card)) {
                        return std::nullopt;
                    }
                    ended = true;
                    m_file.items.push_back({true, {}});
                    continue;
                }
                if (CardKeyword(combine)) {
                    if (!ended && !Finish(card)) {
                        return std::nullopt;
                    }
                    next = true;
                    continue;
                }
                std::string text;
                if (m_reader.NextToken(text) == CTokenReader::kEnd) {
                    if (!ended && !Finish(card)) {
                        return std::nullopt;
                    }
                    return std::move(m_file);
                }
                m_reader.PushBack();
                // Lines after a NewLine and before the next card are read
                // and checked but print nothing.
                if (!ChannelLine(ended ? nullptr : &card)) {
                    return std::nullopt;
                }
            }
        }
    }

private:
    bool CardKeyword(bool& combine) {
        if (m_reader.Expect("SingleCard") == 2) {
            combine = false;
            return true;
        }
        if (m_reader.Expect("CombineCard") == 2) {
            combine = true;
            return true;
        }
        return false;
    }

    // Counts the card's patches and moves it into the items. Channels of 5, 4 and 3 values make 60
    // patches combined but 5 as a single card, where the longest channel decides. The limit is
    // tested after each factor, so the product cannot overflow, and again on the sum over the
    // file.
    bool Finish(Card& card) {
        std::size_t patches = 1;
        for (const CardChannel& c : card.channels) {
            patches =
                card.combine ? patches * c.amounts.size() : std::max(patches, c.amounts.size());
            if (patches > kMaxPatches) {
                return false;
            }
        }
        m_patches += patches;
        if (m_patches > kMaxPatches) {
            return false;
        }
        m_file.items.push_back({false, std::move(card)});
        return true;
    }

    // Numbers in the file count from 1 and the result from 0, so "3" gives 2. Names match without
    // regard to case, and whatever is neither gives -1.
    int Channel(int type, const std::string& text) const {
        const int count = static_cast<int>(m_inks.names.size());
        if (type == CTokenReader::kInteger) {
            int number = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
            if (result.ec != std::errc() || number < 1 || number > count) {
                return -1;
            }
            return number - 1;
        }
        if (type == CTokenReader::kWord) {
            for (int c = 0; c < count; ++c) {
                if (::strcasecmp(m_inks.names[static_cast<std::size_t>(c)].c_str(), text.c_str()) ==
                    0) {
                    return c;
                }
            }
        }
        return -1;
    }

    // Reads a channel and its comma-separated values. At least one value is required, so amounts
    // is never empty, which AmountAt and the modulo in PutFurther depend on. With a null card the
    // line is checked and dropped.
    bool ChannelLine(Card* card) {
        std::string text;
        const int channel = Channel(m_reader.NextToken(text), text);
        if (channel < 0) {
            return false;
        }
        // A channel may appear once per card, because a place has one amount per channel and a
        // second line would overwrite the first.
        if (card != nullptr &&
            std::any_of(card->channels.begin(), card->channels.end(),
                        [channel](const CardChannel& c) { return c.channel == channel; })) {
            return false;
        }
        CardChannel line{channel, {}};
        do {
            const int type = m_reader.NextToken(text);
            double value = 0;
            if ((type != CTokenReader::kInteger && type != CTokenReader::kReal) ||
                !ParseNumber(text, value)) {
                return false;
            }
            // Values past the limit are still parsed, so a bad one rejects the file, but they are
            // not kept.
            if (line.amounts.size() < static_cast<std::size_t>(kMaxValuesPerChannel)) {
                line.amounts.push_back(m_file.colourInput && m_inks.mapColour
                                           ? m_inks.mapColour(channel, value / 100.0)
                                           : value / 100.0);
            }
        } while (m_reader.Expect(",") == 2);
        if (card != nullptr) {
            card->channels.push_back(std::move(line));
        }
        return true;
    }

    CTokenReader m_reader;
    const CardInks& m_inks;
    CardFile m_file;
    std::size_t m_patches = 0;
};

// A channel with fewer values repeats its last one: of 10 and 20 %, index 4 gives 20 %.
double AmountAt(const CardChannel& c, std::size_t index) {
    return c.amounts[std::min(index, c.amounts.size() - 1)];
}

void Put(PatchCell& cell, const CardChannel& c, std::size_t index, int flags) {
    const auto k = static_cast<std::size_t>(c.channel);
    cell.flags[k] = flags;
    cell.amounts[k] = AmountAt(c, index);
}

std::size_t LargestCount(const std::vector<CardChannel>& channels) {
    std::size_t n = 0;
    for (const CardChannel& c : channels) {
        n = std::max(n, c.amounts.size());
    }
    return n;
}

// Blocks of a combined card: every combination of the third and further
// channels' values, the third varying fastest.
std::size_t BlockCount(const std::vector<CardChannel>& channels) {
    // The first two channels span a block's columns and rows, so only the rest multiply; with two
    // channels or fewer there is one block.
    std::size_t blocks = 1;
    for (std::size_t i = 2; i < channels.size(); ++i) {
        blocks *= channels[i].amounts.size();
    }
    return blocks;
}

// Reads the block number as digits whose bases are the value counts. With further channels of 3
// and 2 values, block 4 gives 4 % 3 = 1 for the third channel, then 4 / 3 = 1 and 1 % 2 = 1 for
// the fourth.
void PutFurther(PatchCell& cell, const std::vector<CardChannel>& channels, std::size_t block) {
    for (std::size_t i = 2; i < channels.size(); ++i) {
        const std::size_t n = channels[i].amounts.size();
        Put(cell, channels[i], block % n, kPrinted);
        block /= n;
    }
}

// A row that inks only one channel sends only that channel's lines.
void SetFilter(PatchRow& row) {
    // Goes by amounts, not flags: a channel printed at 0 does not count as inked, and a row
    // without ink keeps -1.
    int only = -1;
    for (const PatchCell& cell : row.places) {
        for (int c = 0; c < kMaxChannels; ++c) {
            if (cell.amounts[static_cast<std::size_t>(c)] != 0.0) {
                if (only != -1 && only != c) {
                    row.channelFilter = -1;
                    return;
                }
                only = c;
            }
        }
    }
    row.channelFilter = only;
}

}  // namespace

CardInks InksOf(const CCalibration& calibration) {
    CardInks inks;
    const int count = std::min(calibration.ChannelCount(), kMaxChannels);
    for (int c = 0; c < count; ++c) {
        inks.names.push_back(calibration.GetChannelName(c));
    }
    // The function keeps a reference, so the calibration must outlive the returned inks.
    inks.mapColour = [&calibration](int channel, double fraction) {
        return calibration.MapChannelValue(channel, fraction);
    };
    return inks;
}

std::optional<CardFile> ReadCardFile(const std::filesystem::path& path, const CardInks& inks) {
    return CardParser(path, inks).Read();
}

bool PatchCell::Empty() const {
    return std::none_of(flags.begin(), flags.end(),
                        [](int f) { return (f & (kPrinted | kLabelled)) != 0; });
}

// Brings the varying channels to the front, where the layout takes its across and down directions:
// value counts 1, 5, 1, 3 become 5, 3, 1, 1.
std::vector<CardChannel> MultiValuedFirst(const Card& card) {
    std::vector<CardChannel> channels = card.channels;
    std::stable_partition(channels.begin(), channels.end(),
                          [](const CardChannel& c) { return c.amounts.size() > 1; });
    return channels;
}

void LayoutCard(const Card& card, int patches, int groups, std::vector<PatchRow>& rows) {
    const std::vector<CardChannel> channels = MultiValuedFirst(card);
    if (channels.empty()) {
        return;
    }
    const std::size_t first = rows.size();
    if (!card.combine) {
        // Every row opens with an empty place, so at least two places are needed to hold a patch.
        // With 10 places, 25 values fill rows of 9, 9 and 7 patches.
        const auto perRow = static_cast<std::size_t>(std::max(patches, 2));
        const std::size_t count = LargestCount(channels);
        PatchRow row;
        row.places.emplace_back();
        for (std::size_t k = 0; k < count; ++k) {
            if (row.places.size() == perRow) {
                rows.push_back(std::move(row));
                row = PatchRow{};
                row.places.emplace_back();
            }
            PatchCell cell;
            for (const CardChannel& c : channels) {
                // In a single card a channel of one value is the same in every patch, so it prints
                // without a label.
                Put(cell, c, k, c.amounts.size() > 1 ? kPrinted | kLabelled : kPrinted);
            }
            row.places.push_back(cell);
        }
        rows.push_back(std::move(row));
    } else {
        const std::size_t across = channels[0].amounts.size();
        const std::size_t down = channels.size() > 1 ? channels[1].amounts.size() : 1;
        const std::size_t blocks = BlockCount(channels);
        const auto side = static_cast<std::size_t>(std::max(groups, 1));
        // Each pass sets up to side blocks next to each other. With counts 5, 4, 3 and side 2, the
        // three blocks give four rows holding two blocks, then four rows holding one. A row of two
        // blocks has 13 places: 6 for each and one more empty place between them.
        for (std::size_t band = 0; band < blocks; band += side) {
            const std::size_t end = std::min(band + side, blocks);
            for (std::size_t r = 0; r < down; ++r) {
                PatchRow row;
                for (std::size_t block = band; block < end; ++block) {
                    row.places.emplace_back();
                    for (std::size_t v = 0; v < across; ++v) {
                        PatchCell cell;
                        Put(cell, channels[0], v, kPrinted | kLabelled);
                        if (channels.size() > 1) {
                            Put(cell, channels[1], r, kPrinted | kLabelled);
                        }
                        PutFurther(cell, channels, block);
                        row.places.push_back(cell);
                    }
                    if (block + 1 != end) {
                        row.places.emplace_back();
                    }
                }
                rows.push_back(std::move(row));
            }
        }
    }
    // Only the rows appended here get a filter; those of earlier cards stay as they were.
    for (std::size_t i = first; i < rows.size(); ++i) {
        SetFilter(rows[i]);
    }
}

// Empty rows and empty places add nothing to the list. In a combined card the first channel runs
// fastest, then the second, then the blocks.
std::vector<std::array<double, kMaxChannels>> EnumeratePatches(const CardFile& file) {
    std::vector<std::array<double, kMaxChannels>> patches;
    for (const CardItem& item : file.items) {
        if (item.emptyRow) {
            continue;
        }
        const std::vector<CardChannel> channels = MultiValuedFirst(item.card);
        if (channels.empty()) {
            continue;
        }
        if (!item.card.combine) {
            for (std::size_t k = 0; k < LargestCount(channels); ++k) {
                std::array<double, kMaxChannels> amounts{};
                for (const CardChannel& c : channels) {
                    amounts[static_cast<std::size_t>(c.channel)] = AmountAt(c, k);
                }
                patches.push_back(amounts);
            }
            continue;
        }
        const std::size_t down = channels.size() > 1 ? channels[1].amounts.size() : 1;
        for (std::size_t block = 0; block < BlockCount(channels); ++block) {
            for (std::size_t r = 0; r < down; ++r) {
                for (std::size_t v = 0; v < channels[0].amounts.size(); ++v) {
                    PatchCell cell;
                    Put(cell, channels[0], v, kPrinted);
                    if (channels.size() > 1) {
                        Put(cell, channels[1], r, kPrinted);
                    }
                    PutFurther(cell, channels, block);
                    patches.push_back(cell.amounts);
                }
            }
        }
    }
    return patches;
}

std::string PatchLabel(const std::array<double, kMaxChannels>& amounts,
                       const std::vector<std::string>& names) {
    std::string label;
    for (std::size_t c = 0; c < amounts.size(); ++c) {
        // Parts follow each other without a separator: C at 0.5 and K at 1.0 give "C  50.00K
        // 100.00".
        if (amounts[c] > 0.0) {
            char part[64];
            std::snprintf(part, sizeof part, "%s %6.2f", c < names.size() ? names[c].c_str() : "",
                          amounts[c] * 100.0);
            label += part;
        }
    }
    return label;
}

}  // namespace orv::cards
