/*
 * Turns a mapped colour into editable rows of text and reads such rows back into it. Rows and
 * Apply recognise the tolerance row by the same loaded label and must be given the same percent
 * flag, or the numbers change scale. ApplyToWorkingList runs Apply on one entry and uses its
 * result to decide whether covered colours have to go. AddMissingInks adds blank rows to fill in;
 * those left blank vanish again in Apply.
 */
#include "layout/ModifyMappingRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/MappingColors.h"
#include "platform/CLocale.h"
#include "platform/Strings.h"

namespace ModifyMappingRules {

namespace {

constexpr int kStrDimension = 61496;

// Halves go away from zero: 127.5 gives 128 and -2.5 gives -3.
int RoundAway(double v) {
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Shown(int value, bool percent) {
    return percent ? orv::FormatC("%d%%", ShownInkValue(value, true)) : std::to_string(value);
}

}  // namespace

std::vector<Row> Rows(const MappedColor& e, bool percent) {
    std::vector<Row> rows;
    rows.push_back({LoadString(kStrDimension), std::to_string(e.m_nTolerance)});
    const char* names[4] = {"C", "M", "Y", "K"};
    for (int i = 0; i < 4; ++i) {
        rows.push_back({names[i], Shown(e.m_cmyk[static_cast<std::size_t>(i)], percent)});
    }
    for (const MappedInk& ink : e.m_inks) {
        rows.push_back({std::string(ink.m_szName.data()), Shown(ink.m_nValue, percent)});
    }
    return rows;
}

// CMYK and inks are rebuilt from nothing, so a channel without a row ends at 0 and an ink without
// one is gone; the tolerance stays when its row is missing.
bool Apply(MappedColor& e, const std::vector<Row>& rows, bool percent) {
    const std::string dimension = LoadString(kStrDimension);
    e.m_cmyk = {};
    e.m_inks.clear();
    bool grew = false;
    for (const Row& row : rows) {
        // A text that is no number counts 0; "50%" reads as 50.
        const long parsed = std::strtol(row.value.c_str(), nullptr, 10);
        // Clamping before the conversion keeps the result within a BYTE: "300" becomes 255, or 100
        // percent, which is also 255. "50%" gives 127.5, rounded to 128.
        const int clamped = static_cast<int>(std::clamp<long>(parsed, 0, percent ? 100 : 255));
        const int value = percent ? RoundAway(clamped * 255.0 / 100.0) : clamped;
        // Tested first, or the label would end up as an ink name. The old tolerance must be
        // compared before it is overwritten.
        if (row.name == dimension) {
            grew = clamped > e.m_nTolerance;
            e.m_nTolerance = clamped;
            continue;
        }
        static const char* const kChannels = "CMYK";
        if (row.name.size() == 1) {
            const char* at =
                std::strchr(kChannels, std::toupper(static_cast<unsigned char>(row.name[0])));
            // strchr also matches the terminating null, so a name made of a null character has to
            // be ruled out here.
            if (at != nullptr && *at != '\0') {
                e.m_cmyk[static_cast<std::size_t>(at - kChannels)] = static_cast<BYTE>(value);
                continue;
            }
        }
        // Comes after the channels, so a zero is stored for C, M, Y or K but drops an ink.
        if (row.name.empty() || value <= 0) {
            continue;
        }
        MappedInk ink;
        const std::size_t keep = row.name.size() >= 20 ? 18 : row.name.size();
        std::memcpy(ink.m_szName.data(), row.name.data(), keep);
        ink.m_nValue = value;
        e.m_inks.push_back(ink);
    }
    return grew;
}

void ApplyToWorkingList(CMappedColorWorkingList& list, int k, const std::vector<Row>& rows,
                        bool percent) {
    if (k < 0 || k >= list.Count()) {
        return;
    }
    if (Apply(list.m_colors[static_cast<std::size_t>(k)], rows, percent)) {
        list.RemoveCoveredColors(k);
    }
}

void AddMissingInks(std::vector<Row>& rows, const std::vector<std::string>& mainInks) {
    for (const std::string& name : mainInks) {
        const std::string lower = Lower(name);
        // Also sees rows added earlier in this loop, so a name listed twice gets one row.
        const bool named = std::any_of(rows.begin(), rows.end(),
                                       [&lower](const Row& r) { return Lower(r.name) == lower; });
        if (!named) {
            rows.push_back({name, ""});
        }
    }
}

}  // namespace ModifyMappingRules
