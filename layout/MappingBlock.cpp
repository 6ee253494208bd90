/*
 * Gathers what the mapped-colour code reads from one layout block: access to the source pixels,
 * the block's mapped colours, and its full, shown and printed sizes.
 */
#include "layout/MappingBlock.h"

#include <memory>

#include "imageio/RasterImage.h"
#include "layout/LayoutModel.h"

std::optional<MappingBlock> MappingBlockOf(const CLayoutModel& model, const PrintBlock* block) {
    if (block == nullptr) {
        return std::nullopt;
    }
    MappingBlock m;
    const std::shared_ptr<const CRasterImage> raster = block->m_pRaster;
    // A raster that fails any of these tests leaves the raster fields at their defaults; the sizes
    // below are filled in either way.
    if (raster && raster->Pixels() != nullptr && raster->Width() > 0 && raster->Height() > 0 &&
        raster->Channels() > 0 && raster->Channels() <= kMappingPixelBytes) {
        m.rasterChannels = raster->Channels();
        m.rasterWidth = raster->Width();
        m.rasterHeight = raster->Height();
        // The lambda holds its own shared reference, so the raster outlives the block if need be.
        // Outside the image it leaves `out` untouched.
        m.getRasterPixel = [raster](int x, int y, BYTE* out) {
            if (x >= 0 && y >= 0 && x < raster->Width() && y < raster->Height()) {
                raster->GetPixel(x, y, out);
            }
        };
    }
    m.mappedColors = block->m_pMappedColors;
    // A cropped block measures against its uncropped extent, as its crop does.
    const bool cropped = block->m_dUncroppedWidth != 0;
    m.fullWidth = cropped ? block->m_dUncroppedWidth : block->m_dFullWidth;
    m.fullHeight = cropped ? block->m_dUncroppedHeight : block->m_dFullHeight;
    m.shownWidth = block->m_dWidth;
    m.shownHeight = block->m_dHeight;
    model.RepeatCrop().GetBlockSize(*block, m.printX, m.printY);
    return m;
}
