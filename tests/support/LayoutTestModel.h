#pragma once
// A layout model over the recording host and the fake loader, with a helper
// that lists an uncropped block of a picture at a given resolution.

#include <cmath>
#include <memory>
#include <string>

#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "support/LayoutFakes.h"

namespace orv::test {

struct LayoutTestModel {
    LayoutTestModel() { model = std::make_unique<CLayoutModel>(&host, &loader, &profile); }

    // A w x h cm block at (x, y) showing a whole picture of dpi dots per inch.
    PrintBlock* Add(double x, double y, double w, double h, double dpi = 300) {
        auto b = std::make_unique<PrintBlock>();
        b->m_dX = x;
        b->m_dY = y;
        b->m_dWidth = b->m_dFullWidth = w;
        b->m_dHeight = b->m_dFullHeight = h;
        b->m_dResolution = dpi;
        const int pw = static_cast<int>(std::lround(w * dpi / 2.54));
        const int ph = static_cast<int>(std::lround(h * dpi / 2.54));
        b->m_rcFull = b->m_rcCrop = {0, 0, pw - 1, ph - 1};
        b->m_pszFile = std::make_shared<const std::string>("/pictures/p.tif");
        model->Placement().SetBlockPixels(*b);
        return model->m_pBlocks.PushFront(std::move(b));
    }

    CProfile profile;
    RecordingLayoutHost host;
    FakeImageLoader loader;
    std::unique_ptr<CLayoutModel> model;
};

}  // namespace orv::test
