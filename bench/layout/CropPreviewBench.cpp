// The crop preview while a rectangle is dragged, and the tile preview while
// a column boundary is dragged, over a 20000 x 10000 pixel picture
// (offscreen): one mouse move and the repaint it asks for, against scaling
// the preview's cached display copy to the same client size, in the same
// run. Aim: within 1.5x (the picture itself is never read per move).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/support/RunTimes.h"
#include "core/tiles/TiledImage.h"
#include "layout/LayoutModel.h"
#include "layout/ui/CropDlg.h"
#include "layout/ui/TileDlg.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"

namespace {

// Members are destroyed in reverse order, so the dialogs go before the model they were opened on,
// and the model before the host, loader and profile it was given pointers to.
struct Scene {
    orv::test::RecordingLayoutHost host;
    orv::test::FakeImageLoader loader;
    CProfile profile;
    std::unique_ptr<CLayoutModel> model;
    std::unique_ptr<CCropDlg> dialog;
    std::unique_ptr<CTileDlg> tile;
};

// Built on the first call and shared by all four benchmarks, so a drag and its baseline see the
// same preview. It creates widgets, so a QApplication must exist by then.
Scene& TheScene() {
    static Scene scene;
    if (scene.model == nullptr) {
        scene.model = std::make_unique<CLayoutModel>(&scene.host, &scene.loader, &scene.profile);
        auto b = std::make_unique<PrintBlock>();
        b->m_dWidth = b->m_dFullWidth = 100;
        b->m_dHeight = b->m_dFullHeight = 50;
        // Right and bottom are the last pixel, not one past it: 0 to 19999 is 20000 columns.
        b->m_rcFull = b->m_rcCrop = {0, 0, 19999, 9999};
        // 20000 pixels over 100 cm are 200 per cm, and 200 * 2.54 = 508 dpi, so the resolution
        // agrees with the block's size.
        b->m_pImage = orv::test::MakeTestImage(20000, 10000, 8, 508);
        b->m_pszFile = std::make_shared<const std::string>("big.tif");
        scene.model->Placement().SetBlockPixels(*b);
        scene.model->Editing().SelectBlock(scene.model->m_pBlocks.PushFront(std::move(b)));
        scene.dialog = std::make_unique<CCropDlg>();
        scene.dialog->Open(*scene.model, 2, 1920, 1080);
        // Delivers the events that opening the dialog queued, so they do not end up in the first
        // timed move.
        QApplication::processEvents();
        scene.dialog->hide();
        scene.tile = std::make_unique<CTileDlg>();
        scene.tile->Open(*scene.model, 2, 1920, 1080);
        // Two columns and two rows with a 2 cm overlap.
        TileRules::TileGrid& g = scene.tile->Grid();
        g.overlapX = g.overlapY = 2;
        // The columns add up to the block's 100 cm width and the rows to its 50 cm height.
        g.columns = {60, 40};
        g.rows = {25, 25};
        scene.tile->FillColumnList();
        scene.tile->FillRowList();
        QApplication::processEvents();
    }
    return scene;
}

// The press and the release stay outside the loop, so an iteration holds exactly one move and its
// repaint. sendEvent runs the handler before it returns, while a requested repaint waits for
// processEvents.
void BM_DragRepaint(benchmark::State& state) {
    CCropPreviewDlg* preview = TheScene().dialog->Preview();
    const QPoint start(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, start, preview->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(preview, &press);
    int step = 0;
    for (auto _ : state) {
        // x runs from 100 to 499 and y from 60 to 259, then both wrap. Two moves in a row never
        // share a position, so the dragged corner changes each time.
        const QPoint p(100 + step % 400, 60 + step % 200);
        ++step;
        // No button changes state during a move, hence NoButton; the held left button in the next
        // argument is what marks it as a drag.
        QMouseEvent move(QEvent::MouseMove, p, preview->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(preview, &move);
        // The repaint the move asked for, as the event loop runs it.
        QApplication::processEvents();
    }
    // Ends the drag, so the shared preview is not left in the middle of one for whatever runs
    // next.
    QMouseEvent release(QEvent::MouseButtonRelease, start, preview->mapToGlobal(start),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(preview, &release);
}
BENCHMARK(BM_DragRepaint)->Unit(benchmark::kMicrosecond);

// One scaled draw of a preview's display copy at its client size: the baseline.
void ScaleDisplayCopy(benchmark::State& state, QSize size, const QImage& copy) {
    // Allocated once outside the loop, so the baseline times the painter and the scaled draw
    // alone.
    QImage target(size, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(QRect(QPoint(0, 0), size), copy);
        benchmark::DoNotOptimize(target.bits());
    }
}

void BM_ScaleDisplayCopy(benchmark::State& state) {
    CCropPreviewDlg* preview = TheScene().dialog->Preview();
    ScaleDisplayCopy(state, preview->size(), preview->DisplayCopy());
}
BENCHMARK(BM_ScaleDisplayCopy)->Unit(benchmark::kMicrosecond);

void BM_TileDragRepaint(benchmark::State& state) {
    CTilePreviewDlg* preview = TheScene().tile->Preview();
    const TileRules::TileGrid& g = TheScene().tile->Grid();
    const int w = preview->width();
    // The boundary's x in preview pixels, where the press has to land to take hold of it. The
    // first column is 60 cm and half the overlap 1 cm, so it lies at 59 of 100 cm; in a preview
    // 500 pixels wide that is 295.
    const int hot = static_cast<int>(std::lround((g.columns[0] - g.overlapX / 2) * w / 100.0));
    // A third of the way down keeps the press clear of the row boundary, which is near half
    // height.
    const QPoint start(hot, preview->height() / 3);
    QMouseEvent press(QEvent::MouseButtonPress, start, preview->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(preview, &press);
    int step = 0;
    for (auto _ : state) {
        // Sweeps from 100 pixels left of the boundary to 99 right of it, one pixel a move, then
        // jumps back. y stays fixed because a column boundary only moves sideways.
        const QPoint p(hot - 100 + step % 200, start.y());
        ++step;
        QMouseEvent move(QEvent::MouseMove, p, preview->mapToGlobal(p), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(preview, &move);
        QApplication::processEvents();
    }
    // Released where it started: the columns stay as they were.
    QMouseEvent release(QEvent::MouseButtonRelease, start, preview->mapToGlobal(start),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(preview, &release);
}
BENCHMARK(BM_TileDragRepaint)->Unit(benchmark::kMicrosecond);

void BM_TileScaleDisplayCopy(benchmark::State& state) {
    CTilePreviewDlg* preview = TheScene().tile->Preview();
    ScaleDisplayCopy(state, preview->size(), preview->DisplayCopy());
}
BENCHMARK(BM_TileScaleDisplayCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it has to be set first. A
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    orv::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up a benchmark that was filtered out gives 0, and the checks below then skip its
    // ratio.
    const double drag = reporter.cpuSeconds["BM_DragRepaint"];
    const double scale = reporter.cpuSeconds["BM_ScaleDisplayCopy"];
    if (drag > 0 && scale > 0) {
        std::printf(
            "\nCrop preview: a drag move and repaint %.2fx scaling the display copy "
            "(aim: within 1.5x)\n",
            drag / scale);
    }
    const double tileDrag = reporter.cpuSeconds["BM_TileDragRepaint"];
    const double tileScale = reporter.cpuSeconds["BM_TileScaleDisplayCopy"];
    if (tileDrag > 0 && tileScale > 0) {
        std::printf(
            "Tile preview: a boundary drag move and repaint %.2fx scaling the display copy "
            "(aim: within 1.5x)\n",
            tileDrag / tileScale);
    }
    // The scene is static and outlives app, but widgets must be destroyed while the QApplication
    // still exists, so both dialogs are released here.
    TheScene().tile.reset();
    TheScene().dialog.reset();
    benchmark::Shutdown();
    return 0;
}
