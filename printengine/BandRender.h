#pragma once
// Band rendering: the placed images of a job that overlap a band of rows are
// fetched as source rectangles, turned and mirrored, converted to ink bytes
// (colour conversion, replace colours, total-ink limit), looked up in their
// channels' split tables and scaled into the band's 16-bit channel rows; then
// the picture-box frames are drawn. Source rows are converted as tasks of the
// shared executor, each task writing its own output rows. RGB blocks go
// through a colour table per job; the others through CSourceRowConverter.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "layout/PrintBlock.h"
#include "platform/Errors.h"
#include "platform/WinTypes.h"
#include "platform/ZeroedMemory.h"
#include "printengine/ColumnExpansion.h"
#include "printengine/JobGeometry.h"

class CCalibration;
class CColorManager;
class CJobColorTable;
class CRasterImage;
namespace orv {
class Executor;
}

// A rectangle asked of a picture that lies outside it: the job's crop does
// not fit the picture prepared, whose data may be sound. Its text is the
// readers' own; a failure of the picture's data is told naming the picture.
class RectOutsidePicture : public ErrorId {
public:
    RectOutsidePicture() : ErrorId(kErrFileBadData) {}
};

// Where rendering gets the pixels of a block's file (the file-preparation queue).
class IBandImageSource {
public:
    virtual ~IBandImageSource() = default;
    // Asks for the file to be prepared ahead of its first band.
    virtual void Request(const std::string& path) = 0;
    // The inclusive rectangle of the file's pixels, with its embedded-profile
    // slot; RectOutsidePicture where the picture's size is known to refuse it.
    virtual std::unique_ptr<CRasterImage> GetImage(const std::string& path,
                                                   const PixelRect& rect) = 0;
    // The block of this file rendered its last band.
    virtual void Release(const std::string& path) = 0;
};

// One band's destination: per job channel the rows of the band, rowLength
// values each, and the content record of the slot.
struct BandTarget {
    std::span<std::uint16_t* const> channelRows;
    int rowLength = 0;
    int rows = 0;  // rows the buffers hold
    int firstContentColumn = 8000000;
    int lastContentColumn = 0;
    bool hasContent = false;
};

// Turns a source row into ink bytes per pixel. The one place colours are
// converted, so a faster per-job table can stand in for it.
class CSourceRowConverter {
public:
    // channels: bytes per source pixel; colourFlag: the raster's header word;
    // xjs: a colour-card page (its bytes are inks); slot: embedded profile or -1.
    CSourceRowConverter(const CColorManager* colors, const orv::ReplaceColorTable* table,
                        int channels, int colourFlag, bool xjs, int slot);
    // Bytes per converted pixel.
    int OutputChannels() const { return m_nOut; }
    // Writes count pixels of OutputChannels() bytes into out.
    void Convert(const BYTE* source, int count, BYTE* out) const;

private:
    enum class Mode { Copy, RgbToCmyk, CmykToCmyk };
    const CColorManager* m_colors;
    const orv::ReplaceColorTable* m_table;
    int m_nIn;
    int m_nOut;
    Mode m_mode;
    int m_nSlot;
};

// The source pixels of a block (inclusive, in the block's source pixels) that
// feed its output rows first .. last (job rows). Output row o of a block h
// rows high over m turned crop rows takes turned row floor(o m / h); the
// rectangle holds exactly the rows so taken, in the turned and mirrored frame
// mapped back to the source.
PixelRect SourceRectForRows(const orv::JobBlock& block, int first, int last);
// Turned crop width and height of a block (the crop as printed).
int TurnedCropWidth(const orv::JobBlock& block);
int TurnedCropHeight(const orv::JobBlock& block);

// The source rectangles of one band's blocks, read ahead of the band's
// rendering, as the file gave them.
struct FetchedBand {
    struct Block {
        std::size_t index = 0;  // in the job's blocks
        int from = 0;           // the block's job rows in the band
        int to = 0;
        std::unique_ptr<CRasterImage> raster;
    };
    int first = 0;
    int last = 0;
    std::vector<Block> blocks;
};

struct BandRenderSettings {
    int jobLeft = 0;    // dots from the media's left edge to the job's left
    int jobTop = 0;     // absolute row of the job's first row
    int jobHeight = 0;  // rows
    bool adjustInk = false;
    int inkLimit = 1020;  // summed bytes of one pixel
};

class CBandRenderer {
public:
    // The calibration, colour engine and executor outlive the renderer.
    CBandRenderer(const CCalibration& calibration, const CColorManager* colors,
                  orv::Executor& executor);
    ~CBandRenderer();
    CBandRenderer(const CBandRenderer&) = delete;
    CBandRenderer& operator=(const CBandRenderer&) = delete;

    // Makes the per-worker buffers and the coverage table once per job.
    void BeginJob(const orv::CJobGeometry& job, const BandRenderSettings& settings);
    // Renders job rows first .. last into the target (rows from the buffer's start).
    // Blocks' done flags and the file releases follow the bands.
    void RenderBand(orv::CJobGeometry& job, IBandImageSource& images, int first, int last,
                    BandTarget& target);
    // The first half of RenderBand: reads the band's source rectangles, so
    // that one band is read while an earlier one is rendered. Bands are
    // fetched in order. Before it releases a file or reads a block's first
    // rows (which may claim or free a colour-profile slot) it calls settle,
    // which returns once every band fetched before has been rendered.
    FetchedBand FetchBand(orv::CJobGeometry& job, IBandImageSource& images, int first, int last,
                          const std::function<void()>& settle);
    // The second half: renders a fetched band, in the order fetched.
    void RenderFetched(const orv::CJobGeometry& job, FetchedBand& band, BandTarget& target);
    // Converts and scales the raster (the block's turned rows r0 .. r0 + height - 1,
    // every turned column) into output rows from .. to of the block.
    void RenderBlockRows(const CRasterImage& raster, const orv::JobBlock& block,
                         std::size_t blockIndex, int turnedRow0, int from, int to, int firstColumn,
                         int firstSlotRow, BandTarget& target);
    // Writes the frames' rows of absolute rows first .. last.
    void DrawFrames(const orv::CJobGeometry& job, int first, int last, BandTarget& target) const;
    // The coverage row of a pixel's summed ink (after the limit) and K, Y bytes.
    int CoverageRow(int total, int k, int y) const;

private:
    // One rendering task's buffers.
    struct WorkerBuffers {
        orv::ZeroedBuffer<BYTE> converted;
        // One source row of channel values per route, for blocks scaled across.
        orv::ZeroedBuffer<std::uint16_t> planes;
    };
    // A colour table of the job, for the blocks of one profile slot and routing.
    struct ColourTable {
        int slot = -1;
        std::size_t block = 0;  // the block it serves, for embedded profiles
        std::vector<orv::ChannelRoute> routes;
        std::unique_ptr<CJobColorTable> table;
    };
    // Output columns dst .. dst + length - 1 take pixels src .. src + length - 1.
    struct ColumnRun {
        std::int32_t dst = 0;
        std::int32_t src = 0;
        std::int32_t length = 0;
    };
    // How a block's rows are converted: a colour table, or else the converter.
    // With few runs (one dot per pixel, or nearly) the table writes the
    // band's rows itself.
    struct RowPath {
        const CJobColorTable* table = nullptr;
        const CSourceRowConverter* converter = nullptr;
        std::span<const ColumnRun> runs;
        // The block's columns from a row of a route's values.
        const CColumnExpansion* expansion = nullptr;
    };
    // The block's column map (output column to source pixel), made with its
    // runs and its expansion on the block's first band.
    std::span<const std::int32_t> ColumnMap(const orv::JobBlock& block, std::size_t index);
    // The colour table for the block's rows, or null when the block needs the converter.
    const CJobColorTable* TableFor(const CRasterImage& raster, const orv::JobBlock& block,
                                   std::size_t blockIndex);
    void RenderRows(const CRasterImage& raster, const orv::JobBlock& block, const RowPath& path,
                    std::span<const std::int32_t> columns, int turnedRow0, int rowFirst,
                    int rowLast, int from, int to, int firstColumn, int firstSlotRow,
                    BandTarget& target, WorkerBuffers& buffers) const;

    const CCalibration& m_calibration;
    const CColorManager* m_colors;
    orv::Executor& m_executor;
    BandRenderSettings m_settings;
    int m_nStart = 0;
    int m_nRange = 0;
    std::vector<std::uint8_t> m_coverage;  // index: coverage above start, 0 .. range
    // Each made by the rendering task that first uses it.
    std::vector<WorkerBuffers> m_workers;
    std::size_t m_convertedSize = 0;
    std::size_t m_planesSize = 0;
    // Per block of the job: its column map's runs, and the map itself with
    // its expansion.
    std::vector<std::vector<ColumnRun>> m_columnRuns;
    std::vector<CColumnExpansion> m_columnExpansions;
    std::vector<ColourTable> m_tables;
    // Per block, whether a band of it was fetched (by the fetching thread).
    std::vector<bool> m_blockFetched;
};
