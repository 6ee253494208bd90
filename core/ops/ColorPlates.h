#pragma once
// Indexed colour plates: an 8-bit image whose pixel values name the colours
// of a separated design. Values 1 to 63 are single colours (plates), 64 to
// 254 groups (overlaps of two or more single colours); each value has a
// display colour, an ink recipe of up to 20 channels and a plate record.
// CPaletteBuilder reduces the colours of one or two 8-bit images to a
// palette of a requested size.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "platform/WinTypes.h"

// Display colour and ink recipe of one index: the byte layout of the colour
// table of a colour-card information record.
struct PlateColorEntry {
    BYTE blue = 255;
    BYTE green = 255;
    BYTE red = 255;
    BYTE reserved = 0;
    BYTE channels = 0;               // ink channels the recipe uses
    std::array<BYTE, 20> amounts{};  // percent per channel
};
static_assert(sizeof(PlateColorEntry) == 25);

struct PlateRecord {
    // Single colour: its palette index first; group: its member colours,
    // sorted by list position. Slots not in use are -1.
    std::array<std::int16_t, 20> members{};
    double opacity = 90.0;  // percent; the colour's weight in a group mix
    BYTE memberCount = 0;   // 1 single colour, 0 not in use or deleted
    BYTE visible = 1;
    std::int16_t paletteIndex = -1;     // single colours only
    std::int16_t listPosition = -1;     // 0-based position among the single colours
    std::array<BYTE, 4> hiddenColor{};  // palette entry kept while hidden
    std::string name;
    std::string note;
    std::array<int, 2> values{};
};

// The colour-card information that a card page file carries (its codec
// reads and writes the file); the plates take their records from it.
struct CardBlockRecord {
    std::array<std::int16_t, 10> members{};
    double opacity = 90.0;
    BYTE memberCount = 0;
    BYTE visible = 1;
    std::int16_t paletteIndex = -1;
    std::int16_t listPosition = -1;
    std::array<BYTE, 4> hiddenColor{};
    std::string name;
    std::string note;
    std::array<std::int32_t, 2> values{};
};

struct ColorCardInfo {
    int status = -1;  // negative: no information
    int colorCount = 0;
    int groupCount = 0;
    std::array<CardBlockRecord, 256> blocks{};
    std::array<PlateColorEntry, 256> colorTable{};
    BYTE channelCount = 0;  // the largest channel count of the table
};

// Stores the largest channel count of the colour table; nothing for null.
void UpdateMaxPlateCount(ColorCardInfo* info);

constexpr int kFirstGroup = 64;
constexpr int kIdsMakingPalette = 6;
constexpr int kIdsAdjustingImage = 61501;
constexpr int kIdsSeparating = 61502;

class CColorPlates : public CTiledImage {
public:
    CColorPlates();
    ~CColorPlates() override = default;

    void ResetRecord(int index);
    // One single colour per palette entry that is neither white nor black.
    void BuildFromPalette();
    // Takes records, colour entries and counts from the card information;
    // nothing for null or a negative status. Throws ErrorId 57368 (and
    // changes nothing) when a count, index, opacity or channel count is out of range.
    void LoadFromCardInfo(const ColorCardInfo* info);

    bool IsColorIndex(int index) const { return index > 0 && index < m_nColorCount; }
    PlateRecord* FindByOrder(int position);
    int FindIndexByOrder(int position) const;
    int CountUsedColors() const;
    // 0x00BBGGRR; -1 when the position is out of range.
    int GetColor(int position) const;
    // byPosition 0: target is a record index, 1: a list position.
    void SetColor(COLORREF colour, int target, int byPosition);
    // mode 1 shows, 0 hides, any other toggles; 1 when the state changed.
    int SetVisible(int position, int mode);
    void Select(int position);
    // mode 1: only this colour shown (visibility saved); 0: saved visibility back.
    void SoloOrRestore(int position, int mode);
    void ShiftOrder(int first, int last, int delta);
    void MoveOrder(int from, int to);
    // The group whose members are base (or base's members) followed by colour; -1 if none.
    int FindGroup(int colour, int base);
    int SetGroupMembers(int colour, int base, int group);
    void SortMembers(int group);
    // colour < 0: every group; else the groups with that member.
    int RecolorGroups(int colour, bool resort);
    int MixGroupColor(int group);
    // Removes deleted colours and emptied or duplicate groups and numbers
    // the rest densely, rewriting every pixel.
    int Compact();
    // Writes one colour's plate into image (a new one when it holds none);
    // 0 when the position is out of range.
    int ExtractPlate(int position, std::unique_ptr<CTiledImage>& image);
    int GetColorValue(int record) const;
    void SetColorValue(int record, int value);
    // The file path with the display name and the extension of the file
    // type; throws ErrorId 57349 for a type without one.
    std::string GetPlateFileName() const;

    std::array<PlateColorEntry, 256> m_aColorEntries{};
    std::array<std::string, 20> m_aChannelNames{};
    std::array<std::uint16_t, 256> m_aColorValues{};
    std::int16_t m_nCurrentSel = -1;
    std::int16_t m_nAnchorSel = -1;
    std::array<BYTE, 64> m_aSavedVisible{};
    std::array<std::int16_t, 20> m_aMemberScratch{};
    std::array<PlateRecord, 256> m_aRecords{};
    int m_nColorCount = 1;
    int m_nGroupEnd = kFirstGroup;
    int m_nFileType = 0;  // file type number of the image's own file

private:
    // Builds base's list plus colour into the scratch list; its length, or
    // -1 when it would not fit.
    int BuildMemberList(int colour, int base);
    void SetPaletteEntry(int index, BYTE blue, BYTE green, BYTE red);
};

// A colour of the palette builder's list: key and quantised components.
struct PaletteCandidate {
    int key = 0;
    BYTE blue = 0;
    BYTE green = 0;
    BYTE red = 0;
    BYTE spare = 0;
};

class CPaletteBuilder {
public:
    static constexpr int kMaxColors = 4096;

    CPaletteBuilder() = default;

    void Reset();
    // Builds at most size colours (palette: 256 entries of blue, green, red,
    // reserved) from the pixels of the images, and writes into byte 3 of
    // every palette entry of the images the nearest new colour. Nothing when
    // the first image is missing or an image is not 8-bit. Esc throws 57370.
    void BuildPalette(CTiledImage* image, CTiledImage* second, int size, RGBQUAD* palette);
    void MakeGridPalette();

    int m_nLevel = 3;
    int m_nTargetSize = 256;
    int m_nLength = 0;
    int m_nRowWidth = 0;
    int m_nRowCount = 0;
    RGBQUAD* m_pPalette = nullptr;
    std::vector<PaletteCandidate> m_colors;
    std::vector<std::uint16_t> m_histogram;

private:
    void CollectColors(CTiledImage* image, CTiledImage* second);
    void SelectColors(class CProgressWnd& progress);
};
