/*
 * Turns the print job's blocks into bands of ink values, one plane of 16-bit rows per job channel.
 * FetchBand works out which source pixels a band needs and reads them; RenderFetched later
 * mirrors, turns, colour-converts and scales them into the band's rows, then draws the picture
 * frames over them. BeginJob has to come first, as it sizes the buffers and clears what is kept
 * per block. The fetching half changes only the blocks' done marks and m_blockFetched, while the
 * rendering half owns the colour tables, column maps and worker buffers, so the two halves share
 * settings but no changing state. Rows of a block are split among executor tasks, each with its
 * own buffers.
 */
#include "printengine/BandRender.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "color/ColorManager.h"
#include "halftone/Calibration.h"
#include "imageio/RasterImage.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "printengine/JobColorTable.h"

namespace {

constexpr int kIccLoadError = 61447;  // "ICC profile load error!"

// Runs of source rows per rendering task, on average, when a block's rows
// are shared out.
constexpr int kRunsPerTask = 8;

// Coverage (percent of summed ink) where the light/dark shift starts, by the
// calibration's light-usage row.
constexpr int kCoverageStart[5] = {90, 110, 120, 140, 150};

// Compares byte by byte from the tail's start within s. A string shorter than the tail does not
// match, and an empty tail matches anything.
bool EndsWithNoCase(const std::string& s, std::string_view tail) {
    if (s.size() < tail.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char a = s[s.size() - tail.size() + i];
        const char b = tail[i];
        // The casts matter: tolower is undefined for a negative char, which a path byte above 127
        // is where char is signed.
        if (std::tolower(static_cast<unsigned char>(a)) !=
            std::tolower(static_cast<unsigned char>(b))) {
            return false;
        }
    }
    return true;
}

// A combined block's raster of ink bytes (not a picture it printed as one).
bool InkBytes(const CRasterImage& raster, const orv::JobBlock& block) {
    return block.combine != nullptr && raster.m_header.colourFlag == 0;
}

// Rounds up for a from 0 and b above 0: CeilDiv(7, 3) is 9 / 3 = 3, CeilDiv(6, 3) is 8 / 3 = 2.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    return (a + b - 1) / b;
}

// The turned crop rows a block's rows rel0 .. rel1 (relative to its top) take.
std::pair<int, int> TurnedRows(const orv::JobBlock& block, int rel0, int rel1) {
    // The products are taken in 64 bits, as dots times source rows can pass the int range. Both
    // ends round down, and heightDots must not be 0.
    const std::int64_t m = TurnedCropHeight(block);
    const std::int64_t h = block.heightDots;
    return {static_cast<int>(rel0 * m / h), static_cast<int>(rel1 * m / h)};
}

}  // namespace

// Crop edges are inclusive, hence the + 1: left 10 and right 19 are ten columns. A quarter turn
// swaps the sides, so the printed width then comes from the crop's height.
int TurnedCropWidth(const orv::JobBlock& block) {
    const int w0 = block.crop.right - block.crop.left + 1;
    const int h0 = block.crop.bottom - block.crop.top + 1;
    return block.rotation == 90 || block.rotation == 270 ? h0 : w0;
}

// The counterpart of TurnedCropWidth: the number of rows the crop has after its turn, which is
// what the block's heightDots are mapped onto.
int TurnedCropHeight(const orv::JobBlock& block) {
    const int w0 = block.crop.right - block.crop.left + 1;
    const int h0 = block.crop.bottom - block.crop.top + 1;
    return block.rotation == 90 || block.rotation == 270 ? w0 : h0;
}

// Maps the job's rows first .. last back to the part of the unturned source they are made of. Only
// one axis is narrowed: the source rows, or for a quarter turn the source columns; the other keeps
// the full crop. The result is inclusive on all sides.
PixelRect SourceRectForRows(const orv::JobBlock& block, int first, int last) {
    const int y = block.yDots;
    const int h = block.heightDots;
    // Rows outside the block are pulled to its nearest edge, and rel1 never falls below rel0, so
    // the rectangle holds at least one row. This needs heightDots of at least 1, which FetchBand
    // checks before it calls.
    const int rel0 = std::clamp(first - y, 0, h - 1);
    const int rel1 = std::clamp(last - y, rel0, h - 1);
    const auto [r0, r1] = TurnedRows(block, rel0, rel1);
    const int cl = block.crop.left;
    const int ct = block.crop.top;
    const int w0 = block.crop.right - cl + 1;
    const int h0 = block.crop.bottom - ct + 1;
    PixelRect rect{block.crop.left, block.crop.top, block.crop.right, block.crop.bottom};
    // Mirroring flips the source left to right before the turn; the turns are
    // those of CRasterImage::Rotate (90: turned row i is source column i).
    switch (block.rotation) {
        // Upside down, the first turned rows are the last source rows. With a crop of 100 rows
        // from 0, turned rows 10 .. 19 are source rows 80 .. 89.
        case 180:
            rect.top = ct + h0 - 1 - r1;
            rect.bottom = ct + h0 - 1 - r0;
            break;
        case 90:
        case 270: {
            // Turned rows count from the crop's left edge for 90 unmirrored or 270 mirrored, and
            // from its right edge for the other two cases, because mirroring swaps the sides
            // before the turn.
            const bool fromLeft = (block.rotation == 90) != (block.mirror != 0);
            rect.left = fromLeft ? cl + r0 : cl + w0 - 1 - r1;
            rect.right = fromLeft ? cl + r1 : cl + w0 - 1 - r0;
            break;
        }
        default:
            rect.top = ct + r0;
            rect.bottom = ct + r1;
            break;
    }
    return rect;
}

// ---- Colour conversion -------------------------------------------------------

CSourceRowConverter::CSourceRowConverter(const CColorManager* colors,
                                         const orv::ReplaceColorTable* table, int channels,
                                         int colourFlag, bool xjs, int slot)
    : m_colors(colors), m_table(table), m_nIn(channels), m_nSlot(slot) {
    // The mode is chosen once for the whole raster. Only RGB, and four-channel data marked as
    // colour that is not xjs, go through the colour manager; any other layout is taken as ink
    // bytes and copied.
    if (channels == 3) {
        m_mode = Mode::RgbToCmyk;
    } else if (channels == 4 && colourFlag != 0 && !xjs) {
        m_mode = Mode::CmykToCmyk;
    } else {
        m_mode = Mode::Copy;
    }
    if (m_table != nullptr) {
        // The lower bound of 4 leaves room for the CMYK bytes Convert writes into a pixel, and
        // keeps its m_nOut - 4 extra inks from going negative.
        m_nOut = std::clamp<int>(m_table->channelCount, 4, 4 + orv::kMaxReplaceInks);
    } else {
        m_nOut = m_mode == Mode::Copy ? channels : 4;
    }
    // Checked here so that Convert can use m_colors without a test of its own. A converter that
    // only copies needs no colour manager.
    if (m_mode != Mode::Copy && (m_colors == nullptr || !m_colors->IsReady())) {
        throw ErrorId(kIccLoadError);
    }
}

// Converts count pixels into count * m_nOut bytes. Without a replace table the row goes through in
// one call; with one, each pixel is first looked up in the table and only those without a match
// are converted or copied.
void CSourceRowConverter::Convert(const BYTE* source, int count, BYTE* out) const {
    const std::uint32_t from = m_mode == Mode::RgbToCmyk ? kFormatRgb8 : kFormatCmyk8;
    if (m_table == nullptr) {
        if (m_mode == Mode::Copy) {
            std::memcpy(out, source, static_cast<std::size_t>(count) * m_nIn);
        } else if (count > 0 &&
                   m_colors->TransformRow(source, from, out, kFormatCmyk8,
                                          static_cast<unsigned>(count), m_nSlot) == 0) {
            throw ErrorId(kIccLoadError);
        }
        return;
    }
    // Grey and two-channel pixels are still compared on four values, the ones they lack read as 0,
    // so an entry matches them only if its ranges for those values include 0.
    const int compared = m_nIn == 3 ? 3 : 4;
    for (int q = 0; q < count; ++q) {
        const BYTE* p = source + static_cast<std::size_t>(q) * m_nIn;
        BYTE* o = out + static_cast<std::size_t>(q) * m_nOut;
        std::memset(o, 0, static_cast<std::size_t>(m_nOut));
        const orv::ReplaceColorEntry* hit = nullptr;
        // The first matching entry wins, so the order of the table's rows decides where ranges
        // overlap.
        for (int e = 0; e < std::min(m_table->count, orv::kMaxReplaceColors) && !hit; ++e) {
            const orv::ReplaceColorEntry& entry = m_table->rows[static_cast<std::size_t>(e)];
            bool inside = true;
            for (int b = 0; b < compared && inside; ++b) {
                const BYTE v = b < m_nIn ? p[b] : 0;
                // The ranges are stored as low and high pairs, both ends included: bytes 2 and 3
                // bound the pixel's second channel.
                inside = entry.range[2 * b] <= v && v <= entry.range[2 * b + 1];
            }
            if (inside) {
                hit = &entry;
            }
        }
        // A match is final: its CMYK and extra inks are written as the table gives them, without
        // passing the colour manager.
        if (hit != nullptr) {
            std::memcpy(o, hit->cmyk.data(), 4);
            std::memcpy(o + 4, hit->inks.data(), static_cast<std::size_t>(m_nOut - 4));
        } else if (m_mode != Mode::Copy) {
            if (m_colors->TransformRow(p, from, o, kFormatCmyk8, 1, m_nSlot) == 0) {
                throw ErrorId(kIccLoadError);
            }
        } else {
            // Copies only as many bytes as both pixels have; the output bytes beyond them keep the
            // 0 set above.
            std::memcpy(o, p, static_cast<std::size_t>(std::min(m_nIn, m_nOut)));
        }
    }
}

// ---- Renderer ------------------------------------------------------------------

CBandRenderer::CBandRenderer(const CCalibration& calibration, const CColorManager* colors,
                             orv::Executor& executor)
    : m_calibration(calibration), m_colors(colors), m_executor(executor) {}

CBandRenderer::~CBandRenderer() = default;

// Prepares the renderer for a job and drops what an earlier one left. It must run before the first
// FetchBand or RenderFetched and not while either runs, since it replaces the settings, tables and
// buffers they use.
void CBandRenderer::BeginJob(const orv::CJobGeometry& job, const BandRenderSettings& settings) {
    m_settings = settings;
    const int row = std::clamp(m_calibration.GetLightUsageRow(), 0, 4);
    const int steps = std::max(m_calibration.GetLightUsageSteps(), 0);
    // Percent becomes a sum of ink bytes, where 255 is one full ink: a start of 90 gives 229.
    m_nStart = static_cast<int>(kCoverageStart[row] * 2.55);
    m_nRange = static_cast<int>(steps * 2.55);
    m_coverage.assign(static_cast<std::size_t>(m_nRange) + 1, 0);
    for (int x = 0; x <= m_nRange; ++x) {
        // Turns a distance above the start back into whole percent, used as a row of the split
        // table: 100 / 2.55 gives row 39. The cap keeps the row inside the table. With no steps
        // there is a single entry, 0, so the coverage row is then always 0.
        m_coverage[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(
            std::min(static_cast<int>(x / 2.55), CCalibration::kSplitRows - 1));
    }
    std::size_t longest = 0;
    bool scaled = false;
    for (const orv::JobBlock& b : job.blocks) {
        const int n = std::max(TurnedCropWidth(b), 0);
        longest = std::max<std::size_t>(longest, static_cast<std::size_t>(n));
        scaled = scaled || b.widthDots != n;
    }
    // One set of buffers per executor worker and one more; RenderBlockRows starts no more tasks
    // than there are sets.
    const std::size_t workers = static_cast<std::size_t>(m_executor.WorkerCount()) + 1;
    m_convertedSize = (longest + 10) * orv::kMaxJobChannels;
    // Blocks printed one dot per pixel are converted straight into the band.
    m_planesSize = scaled ? longest * orv::kMaxPrintChannels : 0;
    // Cleared before the resize so that no buffers survive from the last job. RenderRows checks
    // only the size of `converted`, so a changed m_planesSize alone would otherwise go unnoticed.
    m_workers.clear();
    m_workers.resize(workers);
    // Column maps are found by block index and checked only for their width, so one left from
    // another job could pass for this job's block.
    m_columnRuns.assign(job.blocks.size(), {});
    m_columnExpansions.assign(job.blocks.size(), {});
    m_tables.clear();
    m_blockFetched.assign(job.blocks.size(), false);
}

// Gives the colour table for the block, building it on first use, or null when the block has to go
// through CSourceRowConverter. It changes m_tables, so it is called before the row tasks start and
// not from them.
const CJobColorTable* CBandRenderer::TableFor(const CRasterImage& raster,
                                              const orv::JobBlock& block, std::size_t blockIndex) {
    // The table holds the colour engine's RGB conversion and the ink steps
    // after it. Replace-colour tables decide per pixel before any conversion,
    // CMYK and colour-card rasters are not converted from RGB, grey ones are
    // copied, and a route from an ink byte beyond C, M, Y and K reads 0: all
    // of those keep the converter.
    if (m_colors == nullptr || !m_colors->IsReady() || block.replace != nullptr ||
        raster.Channels() != 3 || InkBytes(raster, block) ||
        block.routes.size() > orv::kMaxPrintChannels) {
        return nullptr;
    }
    for (const orv::ChannelRoute& r : block.routes) {
        if (r.sourceChannel < 0 || r.sourceChannel > 3) {
            return nullptr;
        }
    }
    const int slot = block.useEmbeddedProfile != 0 ? raster.m_nProfileSlot : -1;
    // The job channel is left out of the comparison: a table yields its planes in route order, and
    // RenderRows picks the channel each one is written to. Blocks that differ only there can share
    // a table.
    const auto sameRoutes = [&](const ColourTable& t) {
        return t.routes.size() == block.routes.size() &&
               std::equal(t.routes.begin(), t.routes.end(), block.routes.begin(),
                          [](const orv::ChannelRoute& a, const orv::ChannelRoute& b) {
                              return a.sourceChannel == b.sourceChannel &&
                                     a.calibration == b.calibration;
                          });
    };
    // The working profiles serve the whole job. An embedded profile's slot
    // is the file's only while its block prints (slots are reused, and slot
    // 0 is shared once all are taken), so its table serves that block alone.
    for (const ColourTable& t : m_tables) {
        if (t.slot == slot && (slot < 0 || t.block == blockIndex) && sameRoutes(t)) {
            return t.table.get();
        }
    }
    std::vector<CJobColorTable::Route> routes;
    for (const orv::ChannelRoute& r : block.routes) {
        routes.push_back({r.sourceChannel, r.calibration});
    }
    const int row = std::clamp(m_calibration.GetLightUsageRow(), 0, 4);
    CJobColorTable::InkRules rules;
    rules.limitOn = m_settings.adjustInk;
    rules.limit = m_settings.inkLimit;
    rules.coverageStart = kCoverageStart[row];
    rules.coverageSteps = std::max(m_calibration.GetLightUsageSteps(), 0);
    const CColorManager* colors = m_colors;
    // Holds the manager and the slot by value, so it refers to no local of this call.
    auto convert = [colors, slot](const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n) {
        if (colors->TransformRow(rgb, kFormatRgb8, cmyk, kFormatCmyk8, n, slot) == 0) {
            throw ErrorId(kIccLoadError);
        }
    };
    ColourTable entry;
    entry.slot = slot;
    entry.block = blockIndex;
    entry.routes = block.routes;
    entry.table = std::make_unique<CJobColorTable>(m_calibration, routes, rules, convert);
    m_tables.push_back(std::move(entry));
    // The entry owns its table through a unique_ptr, so this pointer survives growth of m_tables.
    // It ends when the entry is erased after the block's rows, or with the next BeginJob.
    return m_tables.back().table.get();
}

// Picks the split row from a pixel's ink sum, its fourth byte k and third byte y. From 100 up, k
// adds weight, and y is taken off. For total 300, k 120, y 40: 300 + 18 - 40 = 278. With a start
// of 229 that is 49 above it, which m_coverage turns into row 19 if the range and the table reach
// that far. Below the start the row is 0, past the range it is the last one.
int CBandRenderer::CoverageRow(int total, int k, int y) const {
    const int t = total + (k >= 100 ? 2 * k * (k - 100) / 255 : 0) - y;
    int h = 0;
    if (t <= m_nStart) {
        h = 0;
    } else if (t <= m_nStart + m_nRange) {
        h = t - m_nStart;
    } else {
        h = m_nRange;
    }
    return m_coverage[static_cast<std::size_t>(h)];
}

// Gives, for each output column of the block, the source column it shows. The map and its runs are
// built on first use and again if the block's width no longer fits, and are kept until the block's
// last rows are rendered.
std::span<const std::int32_t> CBandRenderer::ColumnMap(const orv::JobBlock& block,
                                                       std::size_t index) {
    if (index >= m_columnExpansions.size()) {
        m_columnRuns.resize(index + 1);
        m_columnExpansions.resize(index + 1);
    }
    CColumnExpansion& expansion = m_columnExpansions[index];
    const std::int64_t w = block.widthDots;
    if (static_cast<std::int64_t>(expansion.Columns()) != w) {
        const std::int64_t n = TurnedCropWidth(block);
        std::vector<std::int32_t> map(static_cast<std::size_t>(w));
        for (std::int64_t c = 0; c < w; ++c) {
            // Nearest column, rounded down: 3 source columns on 5 dots give 0, 0, 1, 1, 2. The map
            // never decreases, which RenderRows relies on when it groups equal columns.
            map[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c * n / w);
        }
        std::vector<ColumnRun>& runs = m_columnRuns[index];
        runs.clear();
        for (std::size_t c = 0; c < map.size(); ++c) {
            // A run goes on while each dot takes the next source pixel; a repeated or skipped
            // pixel starts a new one. The map 0, 0, 1, 1, 2 gives runs of 1, 2 and 2 dots, and an
            // unscaled block is one run.
            if (runs.empty() || map[c] != runs.back().src + runs.back().length) {
                runs.push_back({static_cast<std::int32_t>(c), map[c], 0});
            }
            ++runs.back().length;
        }
        expansion = CColumnExpansion(std::move(map));
    }
    return expansion.Map();
}

// Fetches and renders in one go for a caller without a pipeline. With an empty settle function,
// FetchBand has nothing to call before it releases or opens a picture.
void CBandRenderer::RenderBand(orv::CJobGeometry& job, IBandImageSource& images, int first,
                               int last, BandTarget& target) {
    FetchedBand band = FetchBand(job, images, first, last, {});
    RenderFetched(job, band, target);
}

// Reads the source pixels of the blocks that touch rows first .. last, in the order of the job's
// blocks, which is also the order they are painted in. The band returned owns its rasters. Rows
// past the job's height are cut off.
FetchedBand CBandRenderer::FetchBand(orv::CJobGeometry& job, IBandImageSource& images, int first,
                                     int last, const std::function<void()>& settle) {
    FetchedBand band;
    band.first = first;
    band.last = std::min(last, m_settings.jobHeight - 1);
    m_blockFetched.resize(job.blocks.size(), false);
    bool settled = !settle;
    // The caller's settle runs at most once per band, and before the first release of a finished
    // picture or the first read of a block not fetched before. A band that only continues known
    // blocks does not call it.
    const auto settleOnce = [&] {
        if (!settled) {
            settle();
            settled = true;
        }
    };
    for (std::size_t bi = 0; bi < job.blocks.size(); ++bi) {
        orv::JobBlock& block = job.blocks[bi];
        // The mark was set when the block's last rows were fetched. The release waits for a later
        // call, because that band had still to be read.
        if (block.done) {
            settleOnce();
            images.Release(block.path);
            block.done = 0;
        }
        // A block under one dot prints nothing.
        if (block.widthDots <= 0 || block.heightDots <= 0) {
            continue;
        }
        const int y = block.yDots;
        const int end = y + block.heightDots - 1;
        if (first > end || band.last < y) {
            continue;
        }
        FetchedBand::Block& fetched = band.blocks.emplace_back();
        fetched.index = bi;
        fetched.from = std::max(first, y);
        fetched.to = std::min(band.last, end);
        block.done = band.last >= end ? 1 : 0;
        if (!m_blockFetched[bi]) {
            settleOnce();
            m_blockFetched[bi] = true;
        }
        const PixelRect rect = SourceRectForRows(block, fetched.from, fetched.to);
        fetched.raster = images.GetImage(block.path, rect);
        const CRasterImage* raster = fetched.raster.get();
        // The raster must match the asked rectangle exactly, as rendering computes row numbers
        // from the rectangle and not from the raster.
        if (!raster || raster->Width() != rect.right - rect.left + 1 ||
            raster->Height() != rect.bottom - rect.top + 1 || raster->Pixels() == nullptr) {
            throw ErrorId(kErrFileBadData);
        }
    }
    return band;
}

// Paints the fetched blocks into the target and then the frames. It uses up the band: the rasters
// are moved out and freed block by block, so a band can be rendered only once.
void CBandRenderer::RenderFetched(const orv::CJobGeometry& job, FetchedBand& band,
                                  BandTarget& target) {
    const int first = band.first;
    for (FetchedBand::Block& fetched : band.blocks) {
        const std::size_t bi = fetched.index;
        const orv::JobBlock& block = job.blocks[bi];
        const int y = block.yDots;
        const int from = fetched.from;
        const int to = fetched.to;
        std::unique_ptr<CRasterImage> raster = std::move(fetched.raster);
        if (block.combine && block.combine->mode == 1) {
            // Indices print their items' recipes (others their palette colour)
            // in place of the palette's colours.
            const int slot = block.useEmbeddedProfile != 0 ? raster->m_nProfileSlot : -1;
            // A null result leaves the raster as it was, and the indexed case below then expands
            // it through its palette.
            if (auto inks = orv::IndexedToInks(*raster, *block.combine, m_colors, slot)) {
                raster = std::move(inks);
            }
        }
        if (raster->IsIndexed()) {
            auto direct = raster->Crop(0, 0, raster->Width() - 1, raster->Height() - 1, 1);
            // The profile slot is carried over by hand, since the colour conversion later reads it
            // from the raster that replaces this one.
            direct->m_nProfileSlot = raster->m_nProfileSlot;
            raster = std::move(direct);
        }
        // Mirror first, then turn: SourceRectForRows chose the rectangle for this order, and the
        // other order would show different source rows for a quarter turn.
        if (block.mirror != 0) {
            raster->Mirror();
        }
        if (block.rotation != 0) {
            raster->Rotate(block.rotation);
        }
        // The same rounding as in SourceRectForRows, so row 0 of the turned raster is exactly this
        // row of the turned crop.
        const int turnedRow0 = TurnedRows(block, from - y, from - y).first;
        const int firstColumn = m_settings.jobLeft + block.xDots;
        RenderBlockRows(*raster, block, bi, turnedRow0, from, to, firstColumn, from - first,
                        target);
        target.lastContentColumn =
            std::max(target.lastContentColumn, firstColumn + block.widthDots - 1);
        target.firstContentColumn = std::min(target.firstContentColumn, firstColumn);
        target.hasContent = true;
    }
    // Frames come last so that they lie over the pictures in their channel.
    DrawFrames(job, first, band.last, target);
}

void CBandRenderer::RenderBlockRows(const CRasterImage& raster, const orv::JobBlock& block,
                                    std::size_t blockIndex, int turnedRow0, int from, int to,
                                    int firstColumn, int firstSlotRow, BandTarget& target) {
    const int n = TurnedCropWidth(block);
    // Guards the raw pointer writes in RenderRows: the block's columns must fit in a target row
    // and its last row in the target. A width of n is needed because the column map holds indices
    // below n.
    if (raster.Width() != n || raster.Height() < 1 || firstColumn < 0 ||
        firstColumn + block.widthDots > target.rowLength ||
        firstSlotRow + (to - from) >= target.rows) {
        throw ErrorId(kErrFileBadData);
    }
    for (const orv::ChannelRoute& t : block.routes) {
        if (t.jobChannel < 0 ||
            static_cast<std::size_t>(t.jobChannel) >= target.channelRows.size() ||
            t.calibration < 0 || t.calibration >= m_calibration.ChannelCount()) {
            throw std::logic_error("channel routing outside the job's channels");
        }
    }
    RowPath path;
    path.table = TableFor(raster, block, blockIndex);
    std::optional<CSourceRowConverter> converter;
    if (path.table == nullptr) {
        const bool xjs = EndsWithNoCase(block.path, "XJS") || InkBytes(raster, block);
        const int slot = block.useEmbeddedProfile != 0 ? raster.m_nProfileSlot : -1;
        converter.emplace(m_colors, block.replace.get(), raster.Channels(),
                          raster.m_header.colourFlag, xjs, slot);
        if (static_cast<std::size_t>(n) * static_cast<std::size_t>(converter->OutputChannels()) >
            m_convertedSize) {
            throw ErrorId(kErrFileBadData);
        }
        path.converter = &*converter;
    } else if (block.widthDots != n &&
               static_cast<std::size_t>(n) * block.routes.size() > m_planesSize) {
        throw ErrorId(kErrFileBadData);
    }
    const std::span<const std::int32_t> columns = ColumnMap(block, blockIndex);
    const std::vector<ColumnRun>& runs = m_columnRuns[blockIndex];
    // Writing run by run pays only when runs are long, here at least eight dots on average: 1000
    // columns may have up to 125 runs. With shorter ones the row is converted whole and then
    // expanded.
    if (path.table != nullptr && runs.size() * 8 <= columns.size()) {
        path.runs = runs;
    }
    path.expansion = &m_columnExpansions[blockIndex];
    const int rows = raster.Height();
    const int tasks = std::max(1, std::min<int>(rows, static_cast<int>(m_workers.size())));
    if (tasks == 1) {
        RenderRows(raster, block, path, columns, turnedRow0, 0, rows - 1, from, to, firstColumn,
                   firstSlotRow, target, m_workers.front());
    } else {
        // The tasks take the rows in short runs from a shared count: a task
        // that starts late, behind the diffusion chains, or is held by a
        // slow stretch of rows leaves the rest to the others instead of
        // holding the band up with its fixed share.
        const int run = std::max(1, rows / (tasks * kRunsPerTask));
        std::atomic<int> next{0};
        orv::TaskGroup group(m_executor);
        for (int t = 0; t < tasks; ++t) {
            WorkerBuffers& buffers = m_workers[static_cast<std::size_t>(t)];
            group.Run([&, run] {
                // fetch_add gives each run to one task. Tasks never write the same output row, as
                // an output row belongs to just one source row, so the target needs no lock.
                for (int a = next.fetch_add(run); a < rows; a = next.fetch_add(run)) {
                    const int b = std::min(a + run, rows) - 1;
                    RenderRows(raster, block, path, columns, turnedRow0, a, b, from, to,
                               firstColumn, firstSlotRow, target, buffers);
                }
            });
        }
        // The tasks refer to this call's locals, the converter and the raster, so they must be
        // finished before anything below runs or the function returns.
        group.Wait();
    }
    // An embedded profile's table goes with its block's last rows; one of the
    // shared slot 0 at once, as another file may take that slot next.
    const bool lastRows = to >= block.yDots + block.heightDots - 1;
    std::erase_if(m_tables, [&](const ColourTable& t) {
        return t.slot >= 0 && t.block == blockIndex && (lastRows || t.slot == 0);
    });
    // So does the block's column map: a job of many blocks holds the maps of
    // the blocks in its bands, not of every block it printed.
    if (lastRows) {
        m_columnRuns[blockIndex] = {};
        m_columnExpansions[blockIndex] = {};
    }
}

// Renders source rows rowFirst .. rowLast of the raster. It may run in several tasks at once: what
// it shares is only read, and what it writes is its own buffers and its own output rows.
void CBandRenderer::RenderRows(const CRasterImage& raster, const orv::JobBlock& block,
                               const RowPath& path, std::span<const std::int32_t> columns,
                               int turnedRow0, int rowFirst, int rowLast, int from, int to,
                               int firstColumn, int firstSlotRow, BandTarget& target,
                               WorkerBuffers& buffers) const {
    const std::int64_t m = TurnedCropHeight(block);
    const std::int64_t h = block.heightDots;
    const int y = block.yDots;
    const int w = block.widthDots;
    const int n = raster.Width();
    const std::size_t stride = static_cast<std::size_t>(target.rowLength);
    const std::size_t routes = block.routes.size();
    std::array<std::uint16_t*, orv::kMaxPrintChannels> planes{};
    // Made by the first task to use them: a heap block that is not fresh is
    // zeroed by hand, and that would hold up the job's start.
    if (buffers.converted.size() != m_convertedSize) {
        buffers.converted = orv::ZeroedBuffer<BYTE>(m_convertedSize);
        if (m_planesSize != 0) {
            buffers.planes =
                orv::ZeroedBuffer<std::uint16_t>(m_planesSize + CColumnExpansion::kReadPast);
        }
    }
    BYTE* converted = buffers.converted.data();
    for (int j = rowFirst; j <= rowLast; ++j) {
        const std::int64_t turned = turnedRow0 + j;
        // Output rows (relative to the block) that take this source row.
        const int relStart = std::max<int>(static_cast<int>(CeilDiv(turned * h, m)), from - y);
        const int relEnd =
            std::min<int>(static_cast<int>(CeilDiv((turned + 1) * h, m)) - 1, to - y);
        // When a picture is reduced, some source rows have no output row: with 4 rows on 2 dots,
        // row 1 would run from 1 to 0.
        if (relStart > relEnd) {
            continue;
        }
        const std::size_t firstRow = static_cast<std::size_t>(firstSlotRow + relStart + y - from);
        // The first output row is computed, the others copied from it.
        if (path.table != nullptr && !path.runs.empty()) {
            // Runs of pixels one dot each go straight into the band's rows.
            const std::uint8_t* source = raster.Row(j);
            for (const ColumnRun& run : path.runs) {
                for (std::size_t r = 0; r < routes; ++r) {
                    planes[r] =
                        target.channelRows[static_cast<std::size_t>(block.routes[r].jobChannel)] +
                        firstRow * stride + static_cast<std::size_t>(firstColumn + run.dst);
                }
                path.table->ConvertRow(source + 3 * static_cast<std::size_t>(run.src),
                                       static_cast<std::size_t>(run.length),
                                       std::span<std::uint16_t* const>(planes.data(), routes));
            }
        } else if (path.table != nullptr) {
            for (std::size_t r = 0; r < routes; ++r) {
                // The planes lie one after another in the worker's buffer, n values each, in route
                // order.
                planes[r] = buffers.planes.data() + r * static_cast<std::size_t>(n);
            }
            path.table->ConvertRow(raster.Row(j), static_cast<std::size_t>(n),
                                   std::span<std::uint16_t* const>(planes.data(), routes));
            for (std::size_t r = 0; r < routes; ++r) {
                std::uint16_t* row =
                    target.channelRows[static_cast<std::size_t>(block.routes[r].jobChannel)] +
                    firstRow * stride + static_cast<std::size_t>(firstColumn);
                path.expansion->Expand(planes[r], row);
            }
        } else {
            path.converter->Convert(raster.Row(j), n, converted);
            const int p = path.converter->OutputChannels();
            // Columns showing the same source pixel are handled as one group, so its inks are
            // limited and looked up once however far it is enlarged.
            for (int c = 0; c < w;) {
                const int q = columns[static_cast<std::size_t>(c)];
                int e = c + 1;
                while (e < w && columns[static_cast<std::size_t>(e)] == q) {
                    ++e;
                }
                BYTE* px = converted + static_cast<std::size_t>(q) * static_cast<std::size_t>(p);
                int total = 0;
                for (int i = 0; i < p; ++i) {
                    total += px[i];
                }
                if (m_settings.adjustInk && total > m_settings.inkLimit) {
                    for (int i = 0; i < p; ++i) {
                        // Scales the inks down in proportion: with a limit of 300 and a sum of
                        // 400, a byte of 200 becomes 150. Division rounds down, so the bytes may
                        // add up to slightly less than the total kept for the coverage.
                        px[i] = static_cast<BYTE>(px[i] * m_settings.inkLimit / total);
                    }
                    total = m_settings.inkLimit;
                }
                const int coverage = CoverageRow(total, p > 3 ? px[3] : 0, p > 2 ? px[2] : 0);
                for (const orv::ChannelRoute& t : block.routes) {
                    // A route to an ink the converter does not deliver prints the calibrated value
                    // of 0.
                    const BYTE v = t.sourceChannel < p ? px[t.sourceChannel] : 0;
                    const std::uint16_t value = m_calibration.GetSplitTable(
                        t.calibration)[static_cast<std::size_t>(coverage)][v];
                    std::uint16_t* row =
                        target.channelRows[static_cast<std::size_t>(t.jobChannel)] +
                        firstRow * stride + static_cast<std::size_t>(firstColumn);
                    std::fill(row + c, row + e, value);
                }
                c = e;
            }
        }
        for (int rel = relStart + 1; rel <= relEnd; ++rel) {
            const std::size_t outRow = static_cast<std::size_t>(firstSlotRow + rel + y - from);
            for (const orv::ChannelRoute& t : block.routes) {
                std::uint16_t* base = target.channelRows[static_cast<std::size_t>(t.jobChannel)];
                // Copies only the block's own columns, so blocks beside it in the same rows stay
                // untouched.
                std::memcpy(base + outRow * stride + static_cast<std::size_t>(firstColumn),
                            base + firstRow * stride + static_cast<std::size_t>(firstColumn),
                            static_cast<std::size_t>(w) * sizeof(std::uint16_t));
            }
        }
    }
}

// Draws the parts of the picture box frames that fall in this band, in the job's one frame
// channel. A frame channel outside the target's channels means no frames.
void CBandRenderer::DrawFrames(const orv::CJobGeometry& job, int first, int last,
                               BandTarget& target) const {
    if (job.frameChannel < 0 ||
        static_cast<std::size_t>(job.frameChannel) >= target.channelRows.size()) {
        return;
    }
    // Frames are placed with the job's top offset included, so the band's rows are shifted by it
    // for the comparison, and `fill` takes the shift off again.
    const int absFirst = first + m_settings.jobTop;
    const int absLast = last + m_settings.jobTop;
    std::uint16_t* base = target.channelRows[static_cast<std::size_t>(job.frameChannel)];
    const auto level = static_cast<std::uint16_t>(job.frameLevel);
    const std::size_t stride = static_cast<std::size_t>(target.rowLength);
    // Fills columns c0 up to but not including c1, cut to the target's width. The caller must keep
    // row within absFirst .. absLast, which is not checked here.
    auto fill = [&](int row, int c0, int c1) {
        c0 = std::max(c0, 0);
        c1 = std::min(c1, target.rowLength);
        if (c0 < c1) {
            std::uint16_t* r = base + static_cast<std::size_t>(row - absFirst) * stride;
            std::fill(r + c0, r + c1, level);
        }
    };
    for (const orv::PictureBoxFrame& f : job.frames) {
        bool wrote = false;
        for (int r = std::max(f.outerTop, absFirst); r <= std::min(f.innerTop, absLast); ++r) {
            fill(r, f.outerLeft, f.outerRight);
            wrote = true;
        }
        // Between the bars only the two sides are filled, leaving the picture visible. The row
        // limits are inclusive, so innerTop and innerBottom are also covered by a full bar;
        // filling them twice with one level does no harm.
        for (int r = std::max(f.innerTop, absFirst); r <= std::min(f.innerBottom, absLast); ++r) {
            fill(r, f.outerLeft, f.innerLeft);
            fill(r, f.innerRight, f.outerRight);
            wrote = true;
        }
        for (int r = std::max(f.innerBottom, absFirst); r <= std::min(f.outerBottom, absLast);
             ++r) {
            fill(r, f.outerLeft, f.outerRight);
            wrote = true;
        }
        // A frame alone makes the band count as content, so the columns it spans are recorded as
        // they are for a block.
        if (wrote) {
            target.lastContentColumn = std::max(target.lastContentColumn, f.outerRight);
            target.firstContentColumn = std::min(target.firstContentColumn, f.outerLeft);
            target.hasContent = true;
        }
    }
}
