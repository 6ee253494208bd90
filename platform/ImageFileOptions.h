#pragma once
// How an image load or save behaves. The codec lives higher up; the options
// sit here so that the services context can keep the program's defaults.

struct ImageFileOptions {
    bool keepRaster = false;       // return a raster copy and reduce to the raster load limit
    bool reducedLoad = false;      // previews: reduce to 0.03 x 2^20 samples
    bool packBitsTiff = false;     // 1-bit TIFF saves use PackBits
    bool packBitsPreview = false;  // 1-bit PackBits colour-card pages keep their thumbnail
};
