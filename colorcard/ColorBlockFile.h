#pragma once
// Colour block information files: a text file of colour cards, each page a
// grid of ink recipes with labels. CColorBlockFile reads one and writes every
// page as indexed card page images (xjs) into a folder named after the file;
// the palette entries of a page carry the recipes of its patches.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/TokenFile.h"

namespace orv {
class Context;
}

// One patch: its grid place, label and ink values (percent, one per ink column).
struct ColorBlockCell {
    int column = 0;
    int row = 0;
    std::string name;
    std::vector<std::int16_t> values;  // empty: the cell was never given
};

struct ColorBlockPage {
    int number = 0;
    int rows = -1;
    int columns = -1;
    bool hasTitle = false;
    std::string title;
    std::vector<ColorBlockCell> cells;  // rows x columns, row-major; empty until both are known
    int inkCount = 4;

    void Reset(int inks);
    ColorBlockCell* Cell(int row, int column);
};

// The [OPTION] section's values; they stay from one file to the next.
struct ColorBlockOptions {
    int version = 2;
    int inkCount = 4;
    std::vector<int> inkSort{0, 1, 2, 3, 4, 5, 6, 7, 8};
    int totalPages = 0;
    int dpi = 300;
    int blockWidth = 25;
    int blockHeight = 15;
    int gapX = 2;
    int gapY = 2;
    int gapDefault = 2;
    int titleFontHeight = 24;
    double blockFontHeight = 7.0;
    int autoNewLine = 1;
    int fontInk = 70;
    std::string fontName = "Arial Narrow";
};

// The geometry of one page, in pixels, as the options give it.
struct ColorBlockGeometry {
    int blockWidth = 0;
    int blockHeight = 0;
    int gapX = 0;
    int gapY = 0;
    int gapDefault = 0;
    int marginLeft = 0;
    int marginTop = 0;
    int marginRight = 0;
    int marginBottom = 0;
    // Font sizes as character heights (em) in pixels.
    int titleEm = 0;
    int labelEm = 0;
};
ColorBlockGeometry ComputeColorBlockGeometry(const ColorBlockOptions& options);

// Row counts of the bands a page of rows x columns is cut into (one page
// image holds at most 254 patches); empty when the page cannot be cut
// (no positive size, over 254 columns or over 100 bands).
std::vector<int> ColorBlockBands(int rows, int columns);

// The output folder of a file: its folder plus its base name, with a
// closing "/". Creates it; 1 when it was created, 0 otherwise.
int CreateFolderFromFileName(const std::filesystem::path& path, std::string& folder);

class CColorBlockFile {
public:
    static constexpr int kLineSize = 1024;
    static constexpr int kMaxTokens = 100;
    static constexpr int kMaxInks = 20;
    static constexpr int kMaxPatches = 254;
    static constexpr int kMaxBands = 100;
    static constexpr int kMaxPathChars = 259;

    CColorBlockFile();
    virtual ~CColorBlockFile();
    CColorBlockFile(const CColorBlockFile&) = delete;
    CColorBlockFile& operator=(const CColorBlockFile&) = delete;

    // Reads the file and writes its pages; m_generatedPages lists what was written.
    void Load(const std::filesystem::path& path);

    int ReadOptions(std::FILE* file, char* line, int size);
    void ReadPages(std::FILE* file, const std::string& folder);
    int ReadPage(std::FILE* file, CTokenFile& tokens);
    void GeneratePage(const std::string& folder);

    ColorBlockOptions m_options;
    ColorBlockPage m_page;
    std::vector<std::string> m_generatedPages;
    // The sorted ink list of the page last saved.
    std::vector<std::int16_t> m_sortedInks;
    // When set, complete pages go here instead of being drawn (reading alone).
    std::function<void(const ColorBlockPage&)> m_pageReader;

private:
    // Next line that holds something after cutting; 0 at the end of the file.
    int NextLine(std::FILE* file, char* line, int size);
    bool CheckOptions();

    CTokenFile m_tokens;
    std::filesystem::path m_source;
    int m_nBandFailures = 0;
};
