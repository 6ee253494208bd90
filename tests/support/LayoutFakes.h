#pragma once
// Test doubles of the print layout's seams: a host that records what the
// model asks of its window and fakes the PostScript import, and an image
// loader that makes images in memory (so no path from a test input is ever
// opened) and counts its loads.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "imageio/RasterImage.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "platform/Errors.h"
#include "platform/File.h"

namespace orv::test {

class RecordingLayoutHost : public CNullLayoutHost {
public:
    void UpdateScrollRanges() override { ++scrollUpdates; }
    std::optional<std::string> AskSavePath(const std::string&, bool) override {
        ++saveDialogs;
        return savePath;
    }
    void AddRecentFile(const std::string& path) override { recentFiles.push_back(path); }
    void ScrollToBlock(double x, double y) override {
        if (onScrollToBlock) {
            onScrollToBlock(x, y);
        }
    }
    LayoutImage ImportPostScript(CLayoutModel& model, const std::string& path) override {
        if (!importer) {
            return CNullLayoutHost::ImportPostScript(model, path);
        }
        return importer(model, path);
    }

    int scrollUpdates = 0;
    int saveDialogs = 0;
    std::optional<std::string> savePath;
    std::vector<std::string> recentFiles;
    std::function<LayoutImage(CLayoutModel&, const std::string&)> importer;
    std::function<void(double, double)> onScrollToBlock;
};

// An 8-bit (or other depth) white image of the given size at 300 dpi.
inline std::shared_ptr<CTiledImage> MakeTestImage(int width, int height, int bits = 8,
                                                  int dpi = 300) {
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(width, height, bits, 0xFFFFFF);
    image->m_nDpi = dpi;
    return image;
}

// What an import of an A4 page at 72 dpi hands the layout.
inline LayoutImage PageImage() {
    LayoutImage out;
    out.image = MakeTestImage(595, 842, 24, 72);
    out.fullWidth = 595;
    out.fullHeight = 842;
    out.dpi = 72;
    return out;
}

class FakeImageLoader : public ILayoutImageLoader {
public:
    struct Picture {
        int width = 60;
        int height = 30;
        int bits = 8;
        double dpi = 300;
    };

    LayoutImage Load(const std::string& path) override {
        ++loads;
        loadedPaths.push_back(path);
        if (missing.count(path) != 0) {
            throw CFileException(CFileException::fileNotFound, 2, path);
        }
        Picture p = defaultPicture;
        if (auto it = pictures.find(path); it != pictures.end()) {
            p = it->second;
        }
        LayoutImage out;
        out.image = MakeTestImage(p.width, p.height, p.bits, static_cast<int>(p.dpi));
        out.raster = std::make_shared<CRasterImage>();
        out.raster->Allocate(p.width, p.height, 3, 1, 0);
        out.fullWidth = p.width;
        out.fullHeight = p.height;
        out.dpi = p.dpi;
        return out;
    }
    FileRef Open(const std::string& path) override {
        if (missing.count(path) != 0) {
            throw CFileException(CFileException::fileNotFound, 2, path);
        }
        return nullptr;
    }
    std::string ReadFile(const std::string& path) override {
        if (auto it = files.find(path); it != files.end()) {
            return it->second;
        }
        if (readRealFiles) {
            return orv::ReadWholeFile(path);
        }
        throw CFileException(CFileException::fileNotFound, 2, path);
    }

    int loads = 0;
    std::vector<std::string> loadedPaths;
    Picture defaultPicture;
    std::map<std::string, Picture> pictures;
    std::set<std::string> missing;
    std::map<std::string, std::string> files;
    bool readRealFiles = true;
};

}  // namespace orv::test
