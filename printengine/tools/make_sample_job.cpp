// orv_make_sample_job: writes the sample print job of scripts/run. It draws a
// 24-bit TIFF, an 8-bit PCX and a 24-bit BMP into a folder, lays them out on
// the media through the layout model and saves "sample.pjf" beside them.
// With --layout it lays out given pictures into a job instead (every page
// of a PostScript, EPS or PDF document, or those --pages lists; with
// --layout-stacked one below the other, a job as long as they are together),
// and with --count it prints the dot counts of a RIP file.
//
//   orv_make_sample_job <folder>
//   orv_make_sample_job --layout <job.pjf> [--pages LIST] <picture>...
//   orv_make_sample_job --layout-stacked <job.pjf> [--pages LIST] <picture>...
//   orv_make_sample_job --count <file.rip>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "color/ColorManager.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "printengine/DotCounter.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

// A hue sweep across, darkening downwards.
void DrawColour(CTiledImage& image) {
    std::vector<BYTE> row(static_cast<std::size_t>(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
        const double shade = 1.0 - 0.7 * y / kHeight;
        for (int x = 0; x < kWidth; ++x) {
            const double h = 6.0 * x / kWidth;
            const double f = h - std::floor(h);
            double r = 0, g = 0, b = 0;
            switch (static_cast<int>(h) % 6) {
                case 0:
                    r = 1, g = f;
                    break;
                case 1:
                    r = 1 - f, g = 1;
                    break;
                case 2:
                    g = 1, b = f;
                    break;
                case 3:
                    g = 1 - f, b = 1;
                    break;
                case 4:
                    r = f, b = 1;
                    break;
                default:
                    r = 1, b = 1 - f;
                    break;
            }
            BYTE* p = row.data() + static_cast<std::size_t>(x) * 3;
            p[0] = static_cast<BYTE>(255 * b * shade);  // blue, green, red
            p[1] = static_cast<BYTE>(255 * g * shade);
            p[2] = static_cast<BYTE>(255 * r * shade);
        }
        image.PutRow(row.data(), y);
    }
}

// Rings of a 256-entry palette of warm tones.
void DrawIndexed(CTiledImage& image) {
    for (int i = 0; i < 256; ++i) {
        image.m_pPalette[i] = RGBQUAD{static_cast<BYTE>(i / 3), static_cast<BYTE>(i / 2 + 40),
                                      static_cast<BYTE>(255 - i / 4), 0};
    }
    std::vector<BYTE> row(static_cast<std::size_t>(kWidth));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0);
            row[static_cast<std::size_t>(x)] = static_cast<BYTE>(static_cast<int>(d * 2) % 256);
        }
        image.PutRow(row.data(), y);
    }
}

// A grey ramp with a black frame.
void DrawGrey(CTiledImage& image) {
    std::vector<BYTE> row(static_cast<std::size_t>(kWidth) * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool edge = x < 8 || y < 8 || x >= kWidth - 8 || y >= kHeight - 8;
            const auto v = static_cast<BYTE>(edge ? 0 : 255 * x / kWidth);
            row[static_cast<std::size_t>(x) * 3] = row[static_cast<std::size_t>(x) * 3 + 1] =
                row[static_cast<std::size_t>(x) * 3 + 2] = v;
        }
        image.PutRow(row.data(), y);
    }
}

int Count(const std::string& path) {
    CDotCounter counter;
    if (counter.CountFile(path) == 0 || counter.Count() == 0) {
        std::cerr << "cannot count the dots of " << path << '\n';
        return 1;
    }
    std::int64_t total = 0;
    for (int ink = 0; ink < counter.InkCount(); ++ink) {
        std::cout << counter.InkName(ink) << ": "
                  << CDotCounter::FormatDotTotal(counter.TotalDots(ink)) << '\n';
        total += counter.TotalDots(ink);
    }
    std::cout << "All inks: " << CDotCounter::FormatDotTotal(total) << "\n\n"
              << counter.ReportText();
    return 0;
}

// Lays the pictures out on the media, one after another (a document's
// pages as the list says, as "3,1" in the Pages dialog; empty: every page;
// stacked: each below the one before, from the top left corner of them all),
// and saves the job.
bool LayOut(const std::vector<std::string>& pictures, const std::string& job,
            const std::string& pages, bool stacked) {
    CProfile profile;
    CWindowlessLayoutHost host(pages);
    CLayoutModel layout(&host, nullptr, &profile);
    const CLayoutReadView::BlockRange blocks = layout.ReadView().Blocks();
    bool added = true;
    for (const std::string& p : pictures) {
        const std::size_t before = blocks.size();
        layout.Files().AddImageFile(p);
        added = added && blocks.size() > before;
    }
    if (stacked && !blocks.empty()) {
        double x = blocks.begin()->m_dX;
        double y = blocks.begin()->m_dY;
        for (const PrintBlock& block : blocks) {
            x = std::min(x, block.m_dX);
            y = std::min(y, block.m_dY);
        }
        for (const PrintBlock& block : blocks) {
            PlaceLaidOutBlock(layout, block, x, y);
            y += block.m_dHeight;
        }
    }
    if (!added || !layout.Files().WriteJobFile(job)) {
        std::cerr << "cannot lay out " << job << '\n';
        return false;
    }
    std::cout << job << '\n';
    return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: orv_make_sample_job <folder> | --layout <job.pjf> [--pages LIST] <picture>...\n"
    "       | --layout-stacked <job.pjf> [--pages LIST] <picture>... | --count <file.rip>\n";

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 3 && first == "--count") {
        return Count(argv[2]);
    }
    const bool stacked = first == "--layout-stacked";
    const bool layoutOnly = argc >= 4 && (first == "--layout" || stacked);
    // An option we do not know is a mistake, not a folder to write into.
    if (!layoutOnly && first.size() > 1 && first[0] == '-' && first != "--count") {
        std::cerr << "orv_make_sample_job: unknown option " << first << '\n' << kUsage;
        return 2;
    }
    if (argc != 2 && !layoutOnly) {
        std::cerr << kUsage;
        return 2;
    }
    CMemoryManager memory;
    orv::ScopedMemoryManager installMemory{memory};
    memory.Init();
    CImageToolkit toolkit;
    orv::ScopedImageToolkit installToolkit{toolkit};
    if (!CurrentColorManager().IsReady()) {
        CurrentColorManager().LoadSettings();
    }
    if (layoutOnly) {
        std::vector<std::string> pictures;
        std::string pages;
        for (int i = 3; i < argc; ++i) {
            if (std::string(argv[i]) == "--pages" && i + 1 < argc) {
                pages = argv[++i];
            } else {
                pictures.emplace_back(argv[i]);
            }
        }
        if (pictures.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        return LayOut(pictures, argv[2], pages, stacked) ? 0 : 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct Picture {
        const char* name;
        int bits;
        void (*draw)(CTiledImage&);
    };
    const Picture pictures[] = {
        {"colour.tif", 24, DrawColour}, {"rings.pcx", 8, DrawIndexed}, {"ramp.bmp", 24, DrawGrey}};
    std::vector<std::string> files;
    for (const Picture& p : pictures) {
        CTiledImage image;
        image.Create(kWidth, kHeight, p.bits, 4);
        image.m_nDpi = 150;
        p.draw(image);
        const std::filesystem::path file = folder / p.name;
        CImageFile codec;
        if (codec.SaveImage(file, image, 0) == 0) {
            std::cerr << "cannot write " << file << '\n';
            return 1;
        }
        files.push_back(file.string());
    }
    return LayOut(files, (folder / "sample.pjf").string(), {}, false) ? 0 : 1;
}
