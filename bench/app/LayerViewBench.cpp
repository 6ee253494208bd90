// Painting the layer view: composing the clip box and drawing it into an
// image of the backing store's format, against the core's StretchToDC of
// the same view (what a paint cannot avoid) and a memcpy of the view's bytes,
// all measured in the same run. Aim: under 2x StretchToDC.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "bench/support/RatioReporter.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "layerdoc/LayerComposer.h"
#include "platform/Profile.h"

namespace {

// SceneFor builds a document and a view for each layer count on first use and keeps them in the
// map behind g_scenes, so BM_PaintView and BM_StretchToDC work on the same layers. main sets
// g_theApp and g_scenes before the benchmarks run, since the scenes are built from inside them.
// Afterwards it looks the times up by benchmark name, zoom and layer count, prints the ratios and
// empties the map while the application still exists.
constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;
constexpr int kLayerSize = 20000;

// Members are destroyed in reverse order, so the view goes before the document whose raw pointer
// it was given. Keep doc declared first.
struct Scene {
    std::unique_ptr<CTumbexDoc> doc;
    std::unique_ptr<CTumbexView> view;
};

std::unique_ptr<CTiledImage> BigLayer(COLORREF colour) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(kLayerSize, kLayerSize, 24, colour);
    // A few rows of pattern so the stretch reads real pixel data.
    std::vector<BYTE> row(static_cast<std::size_t>(kLayerSize) * 3);
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = static_cast<BYTE>(i * 7);
    }
    // Covers rows 9400 to 10599. At zoom 1 the stretch reads rows 9460 to 10539, all inside this
    // band; at zoom -8 it reads 8640 rows, most of them the plain fill colour.
    for (int y = kLayerSize / 2 - 600; y < kLayerSize / 2 + 600; ++y) {
        image->PutRowSegment(row.data(), y, 0, kLayerSize);
    }
    return image;
}

std::map<int, Scene>* g_scenes = nullptr;

Scene& SceneFor(int layers) {
    // The first request for a layer count inserts an empty Scene. References into a std::map stay
    // valid when other keys are added, so the returned reference survives later calls.
    Scene& s = (*g_scenes)[layers];
    // An empty doc marks a scene not built yet. The library may call a benchmark function several
    // times while it settles the iteration count, and this keeps the costly 20000 x 20000 layers
    // from being rebuilt each time.
    if (!s.doc) {
        s.doc = std::make_unique<CTumbexDoc>();
        s.doc->Model().AddLayer(BigLayer(RGB(200, 180, 160)), true);
        if (layers > 1) {
            s.doc->Model().AddLayer(BigLayer(RGB(90, 140, 220)), false);
        }
        s.doc->Model().SetActiveLayer(0, false);
        s.view = std::make_unique<CTumbexView>();
        s.view->AttachDocument(s.doc.get());
        s.view->m_visibleLayers = layers > 1 ? std::list<int>{0, 1} : std::list<int>{0};
        s.view->show();
        QApplication::processEvents();
        // The difference between the whole view and its client area is added to the wanted size,
        // so that the client area itself comes to 1920 x 1080. It is measured after show and
        // processEvents, once the layout has taken effect.
        const QSize bars = s.view->size() - s.view->Client()->size();
        s.view->resize(QSize(kClientWidth, kClientHeight) + bars);
        QApplication::processEvents();
        s.view->OnInitialUpdate();
        // The view looks at the middle of the layer.
        s.view->ApplyPosition(orv::PositionCommand::Centre);
    }
    return s;
}

void BM_PaintView(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const int layers = static_cast<int>(state.range(1));
    Scene& s = SceneFor(layers);
    s.view->SetZoom(zoom);
    s.view->ApplyPosition(orv::PositionCommand::Centre);
    QImage target(kClientWidth, kClientHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        s.view->OnDraw(painter);
        // This call sits inside the timed loop, so its cost counts towards the paint.
        s.view->ClearComposedAreas();
        benchmark::DoNotOptimize(target.constBits());
    }
}

// The core's stretch of the same view into a 24-bit bitmap, one call per layer.
void BM_StretchToDC(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const int layers = static_cast<int>(state.range(1));
    Scene& s = SceneFor(layers);
    BITMAPINFOHEADER header{};
    header.biWidth = kClientWidth;
    header.biHeight = kClientHeight;
    header.biBitCount = 24;
    std::vector<BYTE> bits(static_cast<std::size_t>(orv::DibRowBytes(kClientWidth, 24)) *
                           kClientHeight);
    // A zoom above 1 enlarges and a negative one reduces. Zoom 4 reads 480 x 270 source pixels
    // from (9760, 9865), zoom -8 reads 15360 x 8640 from (2320, 5680), and zoom 1 falls into the
    // second branch with n = 1. The destination is the full client size each time.
    const int n = zoom < 0 ? -zoom : 1;
    const int srcW = zoom > 1 ? kClientWidth / zoom : kClientWidth * n;
    const int srcH = zoom > 1 ? kClientHeight / zoom : kClientHeight * n;
    const int srcX = (kLayerSize - srcW) / 2;
    const int srcY = (kLayerSize - srcH) / 2;
    for (auto _ : state) {
        for (int i = 0; i < layers; ++i) {
            StretchToDC(*s.doc->GetLayer(i), header, bits, 0, 0, kClientWidth, kClientHeight, srcX,
                        srcY, srcW, srcH, 0, layers > 1 ? (i == 0 ? 1 : 2) : 0);
        }
        benchmark::DoNotOptimize(bits.data());
    }
}

void BM_MemcpyView(benchmark::State& state) {
    // Four bytes a pixel match the Format_RGB32 target of BM_PaintView: 1920 * 1080 * 4 = 8294400
    // bytes.
    const std::size_t bytes = static_cast<std::size_t>(kClientWidth) * kClientHeight * 4;
    // Both vectors are written when constructed, so first-touch page faults fall outside the timed
    // loop.
    std::vector<char> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
}

// The arguments are zoom, then layer count, and they become part of the run's name, as in
// BM_PaintView/-8/1. This list, the one for BM_StretchToDC and the strings in main must agree, or
// a ratio line is not printed.
BENCHMARK(BM_PaintView)->Args({1, 1})->Args({-8, 1})->Args({4, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchToDC)->Args({1, 1})->Args({-8, 1})->Args({4, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyView)->Unit(benchmark::kMillisecond);

using orv::bench::RatioReporter;

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SetAppProfile(std::make_shared<CProfile>());
    CTumbexApp theApp(false);
    g_theApp = &theApp;
    std::map<int, Scene> scenes;
    g_scenes = &scenes;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.seconds["BM_MemcpyView"];
    std::printf("\nRatios in this run (aim: paint under 2x StretchToDC):\n");
    for (const char* args : {"1/1", "-8/1", "4/2"}) {
        // Indexing with a name that did not run yields 0, and the test below then skips the line
        // instead of dividing by zero.
        const double paint = reporter.seconds[std::string("BM_PaintView/") + args];
        const double stretch = reporter.seconds[std::string("BM_StretchToDC/") + args];
        if (paint > 0 && stretch > 0 && copy > 0) {
            std::printf("zoom/layers %-5s paint %.2fx StretchToDC, %.1fx memcpy\n", args,
                        paint / stretch, paint / copy);
        }
    }
    // The views are widgets and must be gone before the QApplication is. Clearing here also
    // destroys them while g_theApp still points to a live object.
    scenes.clear();
    g_theApp = nullptr;
    benchmark::Shutdown();
    return 0;
}
