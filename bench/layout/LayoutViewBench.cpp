// Painting the print-layout window (offscreen, a 1920 x 1080 client): a full
// repaint of a 200-block layout and of one 20000 x 20000 pixel picture at 400
// dpi, at fit zoom and at 100 %, and the repaint after Page Down, each against
// the core's StretchToDC of the same destination pixels into a 24-bit bitmap,
// measured in the same run. Aim: under 2x StretchToDC. The strip a Page Down
// uncovers is reported as its share of the client.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/RunTimes.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutViewMath.h"
#include "layout/ui/PrintInterfaceDoc.h"
#include "layout/ui/PrintInterfaceView.h"
#include "platform/Dib.h"
#include "platform/Profile.h"

namespace {

namespace lv = LayoutViewMath;

constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;

enum SceneKind { kBlocks = 0, kBigPicture = 1 };
enum ZoomKind { kFit = 0, kActual = 1 };

struct Scene {
    std::unique_ptr<CPrintInterfaceDoc> doc;
    std::unique_ptr<CPrintInterfaceView> view;
};

std::shared_ptr<CTiledImage> Picture(int width, int height, int seed) {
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

void AddBlock(CLayoutModel& m, std::shared_ptr<CTiledImage> display, int fullWidth, int fullHeight,
              double dpi, double x, double y) {
    auto b = std::make_unique<PrintBlock>();
    b->m_pImage = std::move(display);
    b->m_dResolution = dpi;
    b->m_rcFull = b->m_rcCrop = {0, 0, fullWidth - 1, fullHeight - 1};
    b->m_dWidth = b->m_dFullWidth = fullWidth * 2.54 / dpi;
    b->m_dHeight = b->m_dFullHeight = fullHeight * 2.54 / dpi;
    b->m_dX = x;
    b->m_dY = y;
    b->m_nPage = -1;
    m.SetBlockPixels(*b);
    m.m_pBlocks.PushFront(std::move(b));
}

std::map<int, Scene>* g_scenes = nullptr;

Scene& SceneFor(int kind) {
    Scene& s = (*g_scenes)[kind];
    if (s.doc) {
        return s;
    }
    s.doc = std::make_unique<CPrintInterfaceDoc>();
    s.doc->OnNewDocument();
    CLayoutModel& m = s.doc->Model();
    if (kind == kBlocks) {
        // 200 pictures of 15 x 10 cm, ten across, at 300 dpi with reduced display images.
        for (int i = 0; i < 200; ++i) {
            AddBlock(m, Picture(354, 236, i), 1772, 1181, 300, 2 + (i % 10) * 16, (i / 10) * 11.0);
        }
    } else {
        // 20000 x 20000 at 400 dpi (127 cm), its display image reduced to the
        // 2 MiB budget the loader keeps.
        const int side = static_cast<int>(20000 * std::sqrt(2.0 * 1048576 / (20000.0 * 20000 * 3)));
        AddBlock(m, Picture(side, side, 7), 20000, 20000, 400, 2, 0);
    }
    m.m_pSel = nullptr;
    s.view = std::make_unique<CPrintInterfaceView>();
    s.view->AttachDocument(s.doc.get());
    s.view->show();
    QApplication::processEvents();
    const QSize bars = s.view->size() - s.view->Client()->size();
    s.view->resize(QSize(kClientWidth, kClientHeight) + bars);
    QApplication::processEvents();
    s.view->OnInitialUpdate();
    s.view->RecomputeLayoutLength();
    return s;
}

void Zoom(Scene& s, int zoom) {
    if (zoom == kFit) {
        s.view->OnAdaptToWidth();
    } else {
        s.view->OnActualSize();
    }
    s.view->OnVScroll(lv::ScrollCode::Start);
}

// The area a Page Down uncovers at the top scroll position.
QRect PageDownStrip(Scene& s) {
    const lv::ViewGeometry g = s.view->Geometry();
    const lv::ScrollOutcome out = lv::Scroll(g.zoom, g.layoutLength, 0, g.clientHeight, 0,
                                             lv::ScrollCode::PageForward, 0, true);
    const int shift = -out.shift;
    return QRect(0, kClientHeight - shift, kClientWidth, shift);
}

void BM_Repaint(benchmark::State& state) {
    Scene& s = SceneFor(static_cast<int>(state.range(0)));
    Zoom(s, static_cast<int>(state.range(1)));
    const bool strip = state.range(2) != 0;
    const QRect area = strip ? PageDownStrip(s) : QRect(0, 0, kClientWidth, kClientHeight);
    for (auto _ : state) {
        s.view->Client()->repaint(area);
        benchmark::DoNotOptimize(s.view->PaintedAreas().data());
        s.view->ClearPaintedAreas();
    }
    state.counters["share"] = static_cast<double>(area.height()) / kClientHeight;
}

// The core's stretch of every visible block into the same destination pixels.
void BM_StretchToDC(benchmark::State& state) {
    Scene& s = SceneFor(static_cast<int>(state.range(0)));
    Zoom(s, static_cast<int>(state.range(1)));
    const bool strip = state.range(2) != 0;
    const QRect area = strip ? PageDownStrip(s) : QRect(0, 0, kClientWidth, kClientHeight);
    const CLayoutModel& m = s.doc->Model();
    const lv::ViewGeometry g = s.view->Geometry();
    struct Piece {
        const CTiledImage* image;
        lv::BlockDrawPlan plan;
    };
    std::vector<Piece> pieces;
    for (const auto& b : m.m_pBlocks) {
        const auto plan = lv::PlanBlockDraw(g, m.m_nLayoutDpi, m.m_dMediaWidth, *b,
                                            b->m_pImage->m_nWidth, b->m_pImage->m_nHeight,
                                            {area.x(), area.y(), area.width(), area.height()});
        if (plan && !plan->white) {
            pieces.push_back({b->m_pImage.get(), *plan});
        }
    }
    BITMAPINFOHEADER header{};
    header.biWidth = kClientWidth;
    header.biHeight = kClientHeight;
    header.biBitCount = 24;
    std::vector<BYTE> bits(static_cast<std::size_t>(DibRowBytes(kClientWidth, 24)) * kClientHeight);
    for (auto _ : state) {
        for (const Piece& p : pieces) {
            const lv::PixelBox& d = p.plan.image;
            const lv::PixelBox& src = p.plan.source;
            StretchToDC(*p.image, header, bits, d.x, d.y, d.width, d.height, src.x, src.y,
                        src.width, src.height, 0, 0);
        }
        benchmark::DoNotOptimize(bits.data());
    }
    state.counters["blocks"] = static_cast<double>(pieces.size());
}

const std::vector<std::vector<std::int64_t>> kCases = {
    {kBlocks, kFit, 0},     {kBlocks, kActual, 0},     {kBlocks, kActual, 1},
    {kBigPicture, kFit, 0}, {kBigPicture, kActual, 0}, {kBigPicture, kActual, 1}};

void Cases(benchmark::internal::Benchmark* b) {
    for (const auto& c : kCases) {
        b->Args(c);
    }
}

BENCHMARK(BM_Repaint)->Apply(Cases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchToDC)->Apply(Cases)->Unit(benchmark::kMillisecond);

// The offscreen screen the layout resolution is computed from: 1920 wide.
void UseFullHdScreen() {
    const auto config = std::filesystem::temp_directory_path() / "orv-bench-layout-screen.json";
    std::ofstream(config) << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920,)"
                          << R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96,)"
                          << R"( "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    UseFullHdScreen();
    QApplication app(argc, argv);
    SetAppProfile(std::make_shared<CProfile>());
    std::printf("Screen width %d: layout resolution %d dpi\n", LayoutScreenWidth(),
                CLayoutModel::ComputeLayoutDpi(LayoutScreenWidth(), 164));
    std::map<int, Scene> scenes;
    g_scenes = &scenes;
    benchmark::Initialize(&argc, argv);
    orv::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of CPU time in this run (aim: repaint under 2x StretchToDC):\n");
    const char* names[] = {"200 blocks, fit",          "200 blocks, 100 %", "200 blocks, Page Down",
                           "20000 px at 400 dpi, fit", "20000 px, 100 %",   "20000 px, Page Down"};
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const std::string args = std::to_string(kCases[i][0]) + "/" + std::to_string(kCases[i][1]) +
                                 "/" + std::to_string(kCases[i][2]);
        // CPU time (both sides run on this thread), the medians with repetitions.
        const auto time = [&](const std::string& name) {
            const auto median = reporter.cpuSeconds.find(name + "_median");
            return median != reporter.cpuSeconds.end() ? median->second : reporter.cpuSeconds[name];
        };
        const double paint = time("BM_Repaint/" + args);
        const double stretch = time("BM_StretchToDC/" + args);
        if (paint > 0 && stretch > 0) {
            std::printf("%-26s repaint %.2fx StretchToDC (%.0f%% of the client)\n", names[i],
                        paint / stretch,
                        100 * reporter.counters["BM_Repaint/" + args +
                                                (reporter.counters.count("BM_Repaint/" + args)
                                                     ? ""
                                                     : "_median")]["share"]);
        }
    }
    scenes.clear();
    benchmark::Shutdown();
    return 0;
}
