// The Layers panel and an eye click with 20 shown 10000 x 10000 8-bit
// layers in a 1920 x 1080 view, against the core's StretchToDC of the same
// view in the same run. Aims: the panel's refresh and a paint of its 20
// rows under 0.1x one StretchToDC (the rows read no pixels); a warm repaint
// of the view after an eye click under 1.5x the 20 StretchToDC calls of
// that view. The peak resident size is printed at the end.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/LayerDlg.h"
#include "app/TumbexDoc.h"
#include "app/TumbexView.h"
#include "bench/support/RatioReporter.h"
#include "core/ops/Stretch.h"
#include "core/tiles/TiledImage.h"
#include "layerdoc/LayerPanelRules.h"
#include "platform/Profile.h"

namespace {

// The benchmarks share one Scene owned by main, which TheScene fills on the first call with 20
// patterned layers, a view showing them and a panel tied to that view. BM_EyeClickRepaint changes
// the shared view, so it ends with the last layer shown again and the zoom at 1 for whatever runs
// next. main sets g_theApp and g_scene before the run, then reads the times by name for the ratios
// and takes the scene apart before the application goes.
constexpr int kClientWidth = 1920;
constexpr int kClientHeight = 1080;
constexpr int kLayerSize = 10000;
constexpr int kLayers = 20;

// The view is given a raw pointer to the document and the panel one to the view. Declaring them in
// this order makes the default destruction run panel, view, document.
struct Scene {
    std::unique_ptr<CTumbexDoc> doc;
    std::unique_ptr<CTumbexView> view;
    std::unique_ptr<CLayerDlg> panel;
};

Scene* g_scene = nullptr;

std::unique_ptr<CTiledImage> BigLayer(int seed) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(kLayerSize, kLayerSize, 8, RGB(255, 255, 255));
    // A band of pattern round the middle, so the stretch reads real pixels.
    std::vector<BYTE> row(static_cast<std::size_t>(kLayerSize));
    for (std::size_t i = 0; i < row.size(); ++i) {
        // The seed shifts the ramp by 11 for each layer: layer 0 starts at 0, layer 1 at 11 and
        // layer 19 at 209. With 20 layers the shifts stay below 256, so no two layers carry the
        // same pattern.
        row[i] = static_cast<BYTE>((i + static_cast<std::size_t>(seed) * 11) & 0xFF);
    }
    // Covers rows 4400 to 5599. The stretch at zoom 1 reads rows 4460 to 5539, all patterned,
    // while at zoom -8 it reads rows 680 to 9319, mostly the white fill.
    for (int y = kLayerSize / 2 - 600; y < kLayerSize / 2 + 600; ++y) {
        image->PutRowSegment(row.data(), y, 0, kLayerSize);
    }
    return image;
}

Scene& TheScene() {
    // The document doubles as the built flag, so only the first benchmark to run pays for the
    // setup, and it does so before its timed loop.
    if (g_scene->doc) {
        return *g_scene;
    }
    Scene& s = *g_scene;
    s.doc = std::make_unique<CTumbexDoc>();
    for (int i = 0; i < kLayers; ++i) {
        s.doc->Model().AddLayer(BigLayer(i), i == 0);
    }
    s.doc->Model().SetActiveLayer(0, false);
    s.view = std::make_unique<CTumbexView>();
    s.view->AttachDocument(s.doc.get());
    for (int i = 0; i < kLayers; ++i) {
        s.view->m_visibleLayers.push_back(i);
    }
    s.view->show();
    QApplication::processEvents();
    // Holds what the view needs beyond its client area. Adding it to the resize gives a client of
    // exactly the size the stretches and the target image use.
    const QSize bars = s.view->size() - s.view->Client()->size();
    s.view->resize(QSize(kClientWidth, kClientHeight) + bars);
    QApplication::processEvents();
    s.view->OnInitialUpdate();
    s.view->ApplyPosition(orv::PositionCommand::Centre);
    s.panel = std::make_unique<CLayerDlg>();
    s.panel->resize(220, 480);
    s.panel->SetView(s.view.get());
    s.panel->show();
    QApplication::processEvents();
    return s;
}

// The panel rebuilt and its 20 rows drawn.
void BM_PanelRefreshAndPaint(benchmark::State& state) {
    Scene& s = TheScene();
    // The size is read after TheScene has shown the panel and processed events, so it is the
    // laid-out size of the list. The image is allocated once, outside the timing.
    QImage target(s.panel->m_list->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        s.panel->RefreshLayerList();
        s.panel->m_list->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void StretchView(Scene& s, int zoom, int layers, std::vector<BYTE>& bits) {
    BITMAPINFOHEADER header{};
    header.biWidth = kClientWidth;
    header.biHeight = kClientHeight;
    header.biBitCount = 24;
    // What the view shows: its span of the layer, cut at the layer's edges.
    const int n = zoom < 0 ? -zoom : 1;
    // At zoom -8 the width would be 1920 * 8 = 15360, which is cut to the layer's 10000, while the
    // height of 8640 fits. The source then starts at (0, 680). Without the cut, srcX would turn
    // negative.
    const int srcW = std::min(zoom > 1 ? kClientWidth / zoom : kClientWidth * n, kLayerSize);
    const int srcH = std::min(zoom > 1 ? kClientHeight / zoom : kClientHeight * n, kLayerSize);
    // The destination is worked back from the cut source so that the scale stays exact: at zoom
    // -8, 10000 / 8 gives 1250 columns rather than the client's 1920, and 8640 / 8 gives 1080
    // rows.
    const int dstW = zoom > 1 ? srcW * zoom : srcW / n;
    const int dstH = zoom > 1 ? srcH * zoom : srcH / n;
    const int srcX = (kLayerSize - srcW) / 2;
    const int srcY = (kLayerSize - srcH) / 2;
    for (int i = 0; i < layers; ++i) {
        StretchToDC(*s.doc->GetLayer(i), header, bits, 0, 0, dstW, dstH, srcX, srcY, srcW, srcH, 0,
                    i == 0 ? 1 : 2);
    }
}

std::vector<BYTE>& Bits() {
    // One buffer is kept for the whole run and shared by both stretch benchmarks, so each stretch
    // writes over the last instead of allocating anew.
    static std::vector<BYTE> bits(static_cast<std::size_t>(orv::DibRowBytes(kClientWidth, 24)) *
                                  kClientHeight);
    return bits;
}

void BM_StretchOne(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        StretchView(s, 1, 1, Bits());
        benchmark::DoNotOptimize(Bits().data());
    }
}

void BM_StretchAll(benchmark::State& state) {
    Scene& s = TheScene();
    const int zoom = static_cast<int>(state.range(0));
    for (auto _ : state) {
        StretchView(s, zoom, kLayers, Bits());
        benchmark::DoNotOptimize(Bits().data());
    }
}

// An eye click on the last layer (hidden and shown in turn), then the
// view's repaint of its whole client.
void BM_EyeClickRepaint(benchmark::State& state) {
    Scene& s = TheScene();
    const int zoom = static_cast<int>(state.range(0));
    s.view->SetZoom(zoom);
    s.view->ApplyPosition(orv::PositionCommand::Centre);
    QImage target(kClientWidth, kClientHeight, QImage::Format_RGB32);
    {
        // This untimed draw makes the timed ones warm repaints at the new zoom. The block ends the
        // painter before the loop opens its own, because a QImage can have only one active painter
        // at a time.
        QPainter warm(&target);
        s.view->OnDraw(warm);
    }
    for (auto _ : state) {
        // The first iteration hides layer 19 and the next shows it again, so the draws alternate
        // between 19 and 20 layers and the reported time averages the two.
        orv::ToggleShown(s.view->m_visibleLayers, kLayers - 1);
        QPainter painter(&target);
        s.view->OnDraw(painter);
        s.view->ClearComposedAreas();
        benchmark::DoNotOptimize(target.constBits());
    }
    // An odd number of iterations leaves the last layer hidden, with 19 in the list. Toggling it
    // once more restores the shared scene, which the next call of this function also starts from.
    if (s.view->m_visibleLayers.size() < kLayers) {
        orv::ToggleShown(s.view->m_visibleLayers, kLayers - 1);
    }
    s.view->SetZoom(1);
}

BENCHMARK(BM_PanelRefreshAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchOne)->Unit(benchmark::kMillisecond);
// The argument is the zoom and is appended to the name, giving BM_EyeClickRepaint/-8. main pairs
// it with BM_StretchAll at the same zoom, so both need the same arguments.
BENCHMARK(BM_EyeClickRepaint)->Arg(1)->Arg(-8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchAll)->Arg(1)->Arg(-8)->Unit(benchmark::kMillisecond);

using orv::bench::RatioReporter;

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only at the start of the line. VmHWM is
        // the kernel's peak resident size in kB; strtol starts after the six-character label,
        // skips the blanks and stops at the unit. If the file or the entry is absent, the result
        // is 0.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    SetAppProfile(std::make_shared<CProfile>());
    CTumbexApp theApp(false);
    g_theApp = &theApp;
    Scene scene;
    g_scene = &scene;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.seconds;
    std::printf("\nRatios in this run:\n");
    // A benchmark left out by a filter reads as 0 here, so testing the divisor avoids dividing by
    // zero.
    if (t["BM_StretchOne"] > 0) {
        std::printf("panel refresh + 20 rows: %.3fx one StretchToDC (aim <= 0.1x)\n",
                    t["BM_PanelRefreshAndPaint"] / t["BM_StretchOne"]);
    }
    for (const char* zoom : {"1", "-8"}) {
        const double repaint = t[std::string("BM_EyeClickRepaint/") + zoom];
        const double stretch = t[std::string("BM_StretchAll/") + zoom];
        if (stretch > 0) {
            std::printf("zoom %-2s eye click repaint: %.2fx 20 StretchToDC (aim <= 1.5x)\n", zoom,
                        repaint / stretch);
        }
    }
    std::printf("peak resident size: %ld MB\n", PeakRssKb() / 1024);
    // Each object is destroyed before the one it points to, and all three go while g_theApp and
    // the QApplication are still there.
    scene.panel.reset();
    scene.view.reset();
    scene.doc.reset();
    g_theApp = nullptr;
    benchmark::Shutdown();
    return 0;
}
