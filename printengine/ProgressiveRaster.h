#pragma once
// An XJT raster written as a conversion decodes it, whose rows can be read
// while later rows are still being decoded: rows are written in bands and
// each band is announced once it is in the file, so the renderer starts on
// the first band instead of waiting for the whole picture.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "imageio/formats/XjtFormat.h"
#include "platform/File.h"

class CProgressiveRaster : public IRasterRowSink {
public:
    // Called on the decoding thread after each band is in the file, with the
    // number of rows written so far and the picture's height.
    using BandReady = std::function<void(int rows, int height)>;

    // The file (mode 0600) is made when the conversion begins.
    CProgressiveRaster(std::filesystem::path path, BandReady ready);

    void Begin(const XjtHeader& header, std::span<const BYTE> profile) override;
    void Row(const BYTE* row) override;
    // Writes the last band and announces it.
    void End() override;

    int Rows() const { return m_rows; }
    int Height() const { return m_height; }
    bool Begun() const { return m_file.IsOpen(); }

private:
    void Flush();

    std::filesystem::path m_path;
    BandReady m_ready;
    CFile m_file;
    std::size_t m_rowBytes = 0;
    int m_bandRows = 1;
    int m_height = 0;
    int m_rows = 0;            // rows written and announced
    std::vector<BYTE> m_band;  // rows of the band being gathered
};
