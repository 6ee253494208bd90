/*
 * Records what the toolkit asks of its surroundings and turns images into data a test can compare.
 * The fakes keep logs and settable answers in public fields: a test sets the state, calls the
 * toolkit and reads the fields back, with ToolkitFixture joining them through one CAppState. Pixel
 * helpers fill images with repeatable values and flatten them to bytes, which the hash and the
 * file writers build on. For an outside check, WriteImagePnm saves images, Run makes a reference
 * file and AbsoluteErrorCount compares two files.
 */
#pragma once
// Fakes of the GUI interfaces the image toolkit reaches through, and helpers
// that move images through PPM/PGM files so ImageMagick can judge them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "core/ops/ViewAccess.h"
#include "support/TempDir.h"

namespace orv::test {

// Owns its layers through pointers, so a reference from AddLayer stays valid while more layers are
// added. Adding a layer does not activate it: active stays -1 until SetActiveLayer or the test
// sets it.
class FakeDocument : public ILayerDocument {
public:
    CTiledImage& AddLayer(int width, int height, int bits) {
        layers.push_back(std::make_unique<CTiledImage>());
        layers.back()->Create(width, height, bits, 4);
        return *layers.back();
    }
    int GetLayerCount() const override { return static_cast<int>(layers.size()); }
    CTiledImage* GetLayer(int index) const override {
        return index >= 0 && index < GetLayerCount() ? layers[static_cast<std::size_t>(index)].get()
                                                     : nullptr;
    }
    int GetActiveLayerIndex() const override { return active; }
    // Returns the index that was active before, whether or not the request is taken. With two
    // layers and layer 0 active, asking for 2 returns 0 and changes neither active nor lastNotify.
    int SetActiveLayer(int index, bool notify) override {
        const int previous = active;
        if (index >= 0 && index < GetLayerCount()) {
            active = index;
            lastNotify = notify;
        }
        return previous;
    }
    CTiledImage* GetRegionImage() const override { return region.get(); }
    RECT GetRegionRect() const override { return regionRect; }

    std::vector<std::unique_ptr<CTiledImage>> layers;
    int active = -1;
    bool lastNotify = true;
    std::unique_ptr<CTiledImage> region;
    RECT regionRect{};
};

// Client points map to image points by a plain offset.
class FakeView : public ILayerView {
public:
    explicit FakeView(FakeDocument* doc) : document(doc) {}
    bool WindowExists() const override { return exists; }
    ILayerDocument* GetDocument() const override { return document; }
    std::list<int>& VisibleLayers() override { return shown; }
    // Gives -1 without a target and leaves out unwritten; otherwise out is set even when the point
    // misses the image. With originX = 5, client x = 3 becomes -2 and the result is 0.
    int ClientToImage(int x, int y, POINT& out, const CTiledImage* target) const override {
        if (target == nullptr) {
            return -1;
        }
        out = POINT{x - originX, y - originY};
        return out.x >= 0 && out.y >= 0 && out.x < target->m_nWidth && out.y < target->m_nHeight
                   ? 1
                   : 0;
    }
    int ClientToRepeatImage(int x, int y, POINT& out, const CTiledImage* target) const override {
        return ClientToImage(x, y, out, target);
    }
    void Invalidate(bool erase) override {
        ++invalidated;
        lastErase = erase;
    }
    void InvalidateRect(const RECT&, bool) override { ++rectInvalidated; }
    void RecalcScrollRange() override { ++recalculated; }
    void SetFocus() override { ++focused; }
    int GetViewMode() const override { return viewMode; }
    void SetViewMode(int mode) override { viewMode = mode; }

    FakeDocument* document;
    bool exists = true;
    std::list<int> shown;
    int originX = 0;
    int originY = 0;
    int invalidated = 0;
    bool lastErase = false;
    int rectInvalidated = 0;
    int recalculated = 0;
    int focused = 0;
    int viewMode = 0;
};

// Calls are logged whatever windowExists says; the vectors keep order and repeats, so a test can
// compare whole sequences.
class FakeLayersPanel : public ILayersPanel {
public:
    void SelectLayer(int index) override { selected.push_back(index); }
    void SelectViewLayer(ILayerView* view) override { viewSelections.push_back(view); }
    void RedrawList() override { ++redrawn; }
    bool LayerWindowExists() const override { return windowExists; }
    void SendLayerWindowMessage(int message) override { messages.push_back(message); }
    void InvalidateLayerWindow(bool erase) override {
        ++windowInvalidated;
        lastErase = erase;
    }

    std::vector<int> selected;
    std::vector<ILayerView*> viewSelections;
    int redrawn = 0;
    bool windowExists = true;
    std::vector<int> messages;
    int windowInvalidated = 0;
    bool lastErase = true;
};

class FakeStatusBar : public IStatusBar {
public:
    bool WindowExists() const override { return exists; }
    // One string holds the whole call: pane 2 with text Ready is stored as 2:Ready, and as
    // 2:Ready! when update is set.
    void SetPaneText(int pane, std::string_view text, bool update) override {
        texts.push_back(std::to_string(pane) + ":" + std::string(text) + (update ? "!" : ""));
    }
    bool exists = true;
    std::vector<std::string> texts;
};

// Counts its own destruction and the hooks it hears.
class FakeTool : public CToolWnd {
public:
    // The counter belongs to the test and must outlive the tool, since the destructor writes to
    // it; null turns the counting off.
    explicit FakeTool(int* deaths = nullptr) : m_deaths(deaths) {}
    ~FakeTool() override {
        if (m_deaths != nullptr) {
            ++*m_deaths;
        }
    }
    void OnSpan(int, int, int) override { ++spans; }
    void OnPoint(int, int) override { ++points; }
    void OnCurrentAgain(int value) override { currentAgain.push_back(value); }

    int spans = 0;
    int points = 0;
    std::vector<int> currentAgain;

private:
    int* m_deaths;
};

// A toolkit on its own application state with a document of layers shown in
// an active view.
struct ToolkitFixture {
    ToolkitFixture() : toolkit(app), view(&doc) {
        app.m_pLayersPanel = &panel;
        app.m_pStatusBar = &statusBar;
        app.g_pActiveView = &view;
    }

    // Declared before toolkit because members are built in this order and the toolkit's
    // constructor takes app.
    CAppState app;
    CImageToolkit toolkit;
    FakeDocument doc;
    FakeView view;
    FakeLayersPanel panel;
    FakeStatusBar statusBar;
};

// ---- Pixels ----------------------------------------------------------------------------------

inline BYTE Pattern(int x, int y, int c, int seed = 0) {
    // Unsigned arithmetic wraps, so the values are the same on every run. The factor 7 keeps the
    // channels of different seeds apart: seed 0 uses 0 to 2, seed 1 uses 7 to 9.
    std::uint32_t v = static_cast<std::uint32_t>(x) * 2654435761u ^
                      static_cast<std::uint32_t>(y) * 40503u ^
                      static_cast<std::uint32_t>(c + 7 * seed) * 2246822519u;
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    return static_cast<BYTE>(v >> 24);
}

// Fills every pixel with the pattern (1-bit images: its low bit).
inline void FillPattern(CTiledImage& image, int seed = 0) {
    // Rows travel unpacked, so a 1-bit pixel takes a whole byte here, like an 8-bit one.
    const int bpp = image.m_nBits == 24 ? 3 : 1;
    std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * bpp);
    for (int y = 0; y < image.m_nHeight; ++y) {
        for (int x = 0; x < image.m_nWidth; ++x) {
            for (int c = 0; c < bpp; ++c) {
                const BYTE b = Pattern(x, y, c, seed);
                row[static_cast<std::size_t>(x) * bpp + c] = image.m_nBits == 1 ? (b & 1) : b;
            }
        }
        image.PutRow(row.data(), y);
    }
}

// Rows follow each other without padding: byte c of pixel (x, y) is at (y * width + x) * bpp + c,
// so row 2 of a 9 pixel wide 24-bit image starts at 54.
inline std::vector<BYTE> AllPixels(const CTiledImage& image) {
    const int bpp = image.m_nBits == 24 ? 3 : 1;
    const std::size_t stride = static_cast<std::size_t>(image.m_nWidth) * bpp;
    std::vector<BYTE> all(stride * static_cast<std::size_t>(image.m_nHeight));
    for (int y = 0; y < image.m_nHeight; ++y) {
        image.GetRow(all.data() + stride * static_cast<std::size_t>(y), y);
    }
    return all;
}

// Width, height and depth are not mixed in, only pixel bytes and palette. The palette is read for
// every depth and must therefore offer 1024 bytes.
inline std::uint64_t ImageHash(const CTiledImage& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (BYTE b : AllPixels(image)) {
        h = (h ^ b) * 1099511628211ull;
    }
    const auto* palette = reinterpret_cast<const BYTE*>(image.m_pPalette);
    for (int i = 0; i < 1024; ++i) {
        h = (h ^ palette[i]) * 1099511628211ull;
    }
    return h;
}

// ---- Files for ImageMagick ---------------------------------------------------------------------

// A binary PGM (one byte per pixel) or PPM (three, red first) of raw pixels.
inline void WritePnm(const std::filesystem::path& path, int width, int height, int channels,
                     const std::vector<BYTE>& pixels) {
    std::ofstream out(path, std::ios::binary);
    out << (channels == 1 ? "P5" : "P6") << "\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pixels.data()),
              static_cast<std::streamsize>(pixels.size()));
}

// An image as PGM (8-bit indices) or PPM (24-bit, blue-green-red turned around).
inline void WriteImagePnm(const std::filesystem::path& path, const CTiledImage& image) {
    std::vector<BYTE> pixels = AllPixels(image);
    if (image.m_nBits == 24) {
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
            std::swap(pixels[i], pixels[i + 2]);
        }
    }
    WritePnm(path, image.m_nWidth, image.m_nHeight, image.m_nBits == 24 ? 3 : 1, pixels);
}

struct PnmImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<BYTE> pixels;
};

// Pixels stay in file order, red first for P6, unlike AllPixels. A file that cannot be opened
// gives 0 x 0 and no pixels.
inline PnmImage ReadPnm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    PnmImage image;
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Exactly one whitespace byte ends the header; skipping more could swallow pixels whose value
    // is 10 or 32.
    in.get();
    image.channels = magic == "P6" ? 3 : 1;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * image.channels);
    in.read(reinterpret_cast<char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
    return image;
}

// Only 0 means plain success; other values are the raw status of std::system, not the command's
// exit code.
inline int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// ImageMagick's count of differing pixels, -1 when compare failed to run.
inline long AbsoluteErrorCount(const std::filesystem::path& a, const std::filesystem::path& b,
                               const TempDir& dir) {
    const std::filesystem::path out = dir / "ae.txt";
    // compare prints the metric on stderr, hence the redirection to a file; null: drops the
    // difference image.
    const std::string command = "compare -metric AE '" + a.string() + "' '" + b.string() +
                                "' null: 2>'" + out.string() + "'";
    const int status = std::system(command.c_str());
    // Exit code 1 only says that the images differ, so the count is still read; 2 reports an
    // error.
    if (status == -1 || WEXITSTATUS(status) > 1) {
        return -1;
    }
    std::ifstream in(out);
    // Read as a double because large counts can be printed as 1.2e+06, of which an integer read
    // would keep just the 1. An empty output file leaves -1.
    double count = -1;
    in >> count;
    return static_cast<long>(count);
}

}  // namespace orv::test
