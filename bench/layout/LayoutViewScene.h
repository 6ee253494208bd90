#pragma once
// A print-layout window on the offscreen screen of a 1920 x 1080 desktop,
// filled with pictures, and the core's StretchToDC of the same destination
// pixels: what the layout benchmarks measure a repaint against.

#include <QApplication>
#include <QRect>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/DibHeaders.h"

namespace orv::bench {

constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;

inline std::shared_ptr<CTiledImage> Picture(int width, int height, int seed) {
    auto image = std::make_shared<CTiledImage>();
    image->CreateFilled(width, height, 24, RGB(255, 255, 255));
    std::vector<BYTE> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            row[3 * static_cast<std::size_t>(x)] = static_cast<BYTE>(x * 255 / width);
            row[3 * static_cast<std::size_t>(x) + 1] = static_cast<BYTE>(y * 255 / height);
            row[3 * static_cast<std::size_t>(x) + 2] = static_cast<BYTE>(seed * 37);
        }
        image->PutRowSegment(row.data(), y, 0, width);
    }
    return image;
}

// A block of fullWidth x fullHeight pixels at dpi, shown through the display image.
inline void AddBlock(CLayoutModel& m, std::shared_ptr<CTiledImage> display, int fullWidth,
                     int fullHeight, double dpi, double x, double y) {
    auto b = std::make_unique<PrintBlock>();
    b->m_pImage = std::move(display);
    b->m_dResolution = dpi;
    b->m_rcFull = b->m_rcCrop = {0, 0, fullWidth - 1, fullHeight - 1};
    b->m_dWidth = b->m_dFullWidth = fullWidth * 2.54 / dpi;
    b->m_dHeight = b->m_dFullHeight = fullHeight * 2.54 / dpi;
    b->m_dX = x;
    b->m_dY = y;
    b->m_nPage = -1;
    m.Placement().SetBlockPixels(*b);
    m.m_pBlocks.PushFront(std::move(b));
}

// 200 pictures of 15 x 10 cm, ten across, at 300 dpi with reduced display images.
inline void AddTwoHundredBlocks(CLayoutModel& m) {
    for (int i = 0; i < 200; ++i) {
        AddBlock(m, Picture(354, 236, i), 1772, 1181, 300, 2 + (i % 10) * 16, (i / 10) * 11.0);
    }
}

// The window, shown with a client of kClientWidth x kClientHeight.
struct ViewScene {
    std::unique_ptr<CPrintInterfaceDoc> doc;
    std::unique_ptr<CPrintInterfaceView> view;

    CLayoutModel& Start() {
        doc = std::make_unique<CPrintInterfaceDoc>();
        doc->OnNewDocument();
        return doc->Model();
    }
    void Show() {
        doc->Model().m_pSel = nullptr;
        view = std::make_unique<CPrintInterfaceView>();
        view->AttachDocument(doc.get());
        view->show();
        QApplication::processEvents();
        const QSize bars = view->size() - view->Client()->size();
        view->resize(QSize(kClientWidth, kClientHeight) + bars);
        QApplication::processEvents();
        view->OnInitialUpdate();
        view->RecomputeLayoutLength();
    }
};

// The core's stretch of every block visible in some of the areas into a
// client-sized 24-bit bitmap, prepared once and run by Run().
class StretchOfAreas {
public:
    StretchOfAreas(const CLayoutModel& m, const LayoutViewMath::ViewGeometry& g,
                   const std::vector<QRect>& areas) {
        for (const QRect& area : areas) {
            for (const auto& b : m.m_pBlocks) {
                const auto plan = LayoutViewMath::PlanBlockDraw(
                    g, m.Media().m_nLayoutDpi, m.Media().m_dMediaWidth, *b, b->m_pImage->m_nWidth,
                    b->m_pImage->m_nHeight, {area.x(), area.y(), area.width(), area.height()});
                if (plan && !plan->white) {
                    m_pieces.push_back({b->m_pImage.get(), *plan});
                }
            }
        }
        m_header.biWidth = kClientWidth;
        m_header.biHeight = kClientHeight;
        m_header.biBitCount = 24;
        m_bits.resize(static_cast<std::size_t>(DibRowBytes(kClientWidth, 24)) * kClientHeight);
    }
    void Run() {
        for (const Piece& p : m_pieces) {
            const LayoutViewMath::PixelBox& d = p.plan.image;
            const LayoutViewMath::PixelBox& src = p.plan.source;
            StretchToDC(*p.image, m_header, m_bits, d.x, d.y, d.width, d.height, src.x, src.y,
                        src.width, src.height, 0, 0);
        }
    }
    const BYTE* Bits() const { return m_bits.data(); }
    std::size_t Pieces() const { return m_pieces.size(); }

private:
    struct Piece {
        const CTiledImage* image;
        LayoutViewMath::BlockDrawPlan plan;
    };
    std::vector<Piece> m_pieces;
    BITMAPINFOHEADER m_header{};
    std::vector<BYTE> m_bits;
};

// The offscreen screen the layout resolution is computed from: 1920 wide.
inline void UseFullHdScreen() {
    const auto config = std::filesystem::temp_directory_path() / "orv-bench-layout-screen.json";
    std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920,)"
                          << R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96,)"
                          << R"( "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

}  // namespace orv::bench
