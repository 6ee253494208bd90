// Pictures of the cut-piece dialog for scripts/screenshots: the standard grid
// calibrated with its four marks, and a picked piece with its outline under
// the RIP image in view mode 2.

#include <QApplication>
#include <QPushButton>
#include <cmath>
#include <functional>
#include <memory>

#include "cutpiece/CutPieceModel.h"
#include "cutpiece/PieceDetect.h"
#include "cutpiece/ui/CutPieceDlg.h"
#include "platform/Context.h"
#include "tests/cutpiece/CutPieceTestSupport.h"

namespace {

// A table picture: a light cloth with a little grain.
std::unique_ptr<PieceRaster> Table(int w, int h) {
    auto r = std::make_unique<PieceRaster>();
    r->Alloc(0, 0, w, h, 8, -1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            r->rows[y][x] = static_cast<BYTE>(205 + ((x * 7 + y * 13) % 11));
        }
    }
    return r;
}

// 50 mm squares at 2 px a millimetre, 14 x 10 of them from (300, 300).
void DrawBoard(PieceRaster& r) {
    for (int y = 300; y < 1300; ++y) {
        for (int x = 300; x < 1700; ++x) {
            r.rows[y][x] = ((x - 300) / 100 + (y - 300) / 100) % 2 == 0 ? 25 : 235;
        }
    }
}

// A garment piece: a body with two sleeves.
void DrawPiece(PieceRaster& r) {
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const bool body = x >= 700 && x < 1300 && y >= 450 && y < 1200 &&
                              std::hypot(x - 1000.0, y - 430.0) > 130;
            const bool sleeve = y >= 450 && y < 700 && std::abs(x - 1000) < 500 &&
                                (y - 450) > (std::abs(x - 1000) - 300) * 0.9;
            if (body || sleeve) {
                r.rows[y][x] = static_cast<BYTE>(60 + ((x + y) % 7));
            }
        }
    }
}

// The RIP file's preview: colour rings, 20 dpi (2000 hundredths).
std::unique_ptr<PieceRaster> RipPreview() {
    auto r = std::make_unique<PieceRaster>();
    r->Alloc(0, 0, 640, 480, 24, -1);
    r->dpi = 2000;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const double d = std::hypot(x - 330.0, y - 260.0);
            const int ring = static_cast<int>(d / 18) % 4;
            BYTE* p = r->rows[y] + x * 3;
            const BYTE colours[4][3] = {
                {40, 40, 220}, {40, 200, 240}, {200, 120, 30}, {250, 250, 250}};
            p[0] = colours[ring][0];
            p[1] = colours[ring][1];
            p[2] = colours[ring][2];
        }
    }
    return r;
}

}  // namespace

bool SaveCutPieceScreens(const std::function<bool(QWidget&, const char*)>& save) {
    orv::test::RecordingOwner owner;
    const POINT marks[4] = {{325, 325}, {1675, 325}, {1675, 1275}, {325, 1275}};
    StdGrid grid;
    bool ok = true;
    {
        CCutPieceDlg dlg(orv::Context::Default(), owner);
        dlg.OnInitDialog({});
        CCutPieceModel& m = dlg.Model();
        m.m_pCameraImage = Table(2000, 1600);
        DrawBoard(*m.m_pCameraImage);
        Smooth(*m.m_pCameraImage, 1);
        m.m_nCenterX = 1000;
        m.m_nCenterY = 800;
        m.m_dZoom = 0.37;
        m.m_nMarks = 4;
        for (int i = 0; i < 4; ++i) {
            m.m_marks[i] = marks[i];
        }
        m.m_nProcessMode = 0;
        m.m_nToolMode = 1;
        dlg.PutData();
        dlg.OnProcessingMode();
        m.BuildStdGrid();
        if (m.m_grid) {
            grid = *m.m_grid;
        }
        ok &= save(dlg, "cut_piece_grid");
    }
    {
        CCutPieceDlg dlg(orv::Context::Default(), owner);
        dlg.OnInitDialog({});
        CCutPieceModel& m = dlg.Model();
        m.SetRipImage(RipPreview());
        m.m_pCameraImage = Table(2000, 1600);
        DrawPiece(*m.m_pCameraImage);
        Smooth(*m.m_pCameraImage, 1);
        m.m_grid = grid;
        m.m_nCenterX = 1000;
        m.m_nCenterY = 800;
        m.m_dZoom = 0.37;
        m.m_nExpand = 3;
        m.m_bShowGrid = 0;
        m.m_fOffsetX = 20;
        m.m_fOffsetY = 10;
        dlg.PutData();
        m.WandClick(POINT{1000, 900});
        dlg.OnShowRipImage();
        dlg.OnShowRipImage();
        // The outline comes with the timer's tick after the frame was drawn.
        dlg.show();
        QApplication::processEvents();
        dlg.OnTimer();
        ok &= save(dlg, "cut_piece_overlay");
    }
    return ok;
}
