// The MappingColor preview of a 4000 x 3000 24-bit picture repainted with the
// selected colour marked (the blink's marking phase), against one plain
// scaled draw of the same picture into the same client size, in the same
// run (offscreen). Aim: within 2x.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <memory>

#include "bench/support/RunTimes.h"
#include "color/ui/MappedColorWindows.h"

namespace {

QImage Picture() {
    QImage image(4000, 3000, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Bands of eight colours, so the marked colour covers an eighth.
            line[3 * x] = static_cast<uchar>((x / 500) * 32);
            line[3 * x + 1] = static_cast<uchar>((y / 1000) * 60);
            line[3 * x + 2] = 90;
        }
    }
    return image;
}

struct Scene {
    QImage picture = Picture();
    std::unique_ptr<CMappingColorPreview> preview;
};

Scene& TheScene() {
    static Scene scene;
    if (scene.preview == nullptr) {
        scene.preview = std::make_unique<CMappingColorPreview>();
        scene.preview->resize(800, 600);
        scene.preview->SetImage(scene.picture);
        scene.preview->show();
        QApplication::processEvents();
    }
    return scene;
}

void BM_HighlightRepaint(benchmark::State& state) {
    CMappingColorPreview& preview = *TheScene().preview;
    preview.SetHighlight(true, 64, 60, 90);
    for (auto _ : state) {
        preview.repaint();
    }
    preview.SetHighlight(false, 0, 0, 0);
}
BENCHMARK(BM_HighlightRepaint)->Unit(benchmark::kMillisecond);

void BM_PlainScaledDraw(benchmark::State& state) {
    const QImage& picture = TheScene().picture;
    QImage target(TheScene().preview->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(QRect(QPoint(0, 0), target.size()), picture);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_PlainScaledDraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    orv::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double marked = reporter.cpuSeconds["BM_HighlightRepaint"];
    const double plain = reporter.cpuSeconds["BM_PlainScaledDraw"];
    if (marked > 0 && plain > 0) {
        std::printf(
            "\nMappingColor preview: a marked repaint %.2fx one plain scaled draw (aim: within "
            "2x)\n",
            marked / plain);
    }
    TheScene().preview.reset();
    benchmark::Shutdown();
    return 0;
}
