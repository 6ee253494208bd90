#pragma once
// A job's colour path from RGB source pixels to its ink channels as one
// table per job and block profile: the colour engine's CMYK bytes of every
// RGB colour, converted 64 neighbouring colours at a time the first time one
// of them is met and kept, then the per-pixel total-ink limit, coverage row
// and calibration curves worked out on those bytes. The result equals the
// exact path pixel for pixel. (The engine's 8-bit output is not smooth enough
// to interpolate: grids of every third or fifth level miss it by up to 4 and
// 6 levels.) The table holds the blocks of colours met, one after another in
// the order met, so its memory follows the job's colours, not the colour
// cube. Rows may be converted from several threads at once.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/ZeroedMemory.h"

class CCalibration;
class CColorManager;

class CJobColorTable {
public:
    // Job channel values come from source byte `sourceByte` (0 C, 1 M, 2 Y,
    // 3 K) through the curves of calibration channel `calibrationChannel`.
    struct Route {
        int sourceByte = 0;
        int calibrationChannel = 0;
    };
    struct InkRules {
        // The total-ink limit on the sum of the four bytes, when on.
        bool limitOn = false;
        int limit = 1020;
        // Coverage start (percent) and span (steps) of the light-ink usage row.
        int coverageStart = 120;
        int coverageSteps = 100;
    };
    // Converts n RGB pixels (3 bytes each) to CMYK (4 bytes each).
    using RgbToCmyk = std::function<void(const std::uint8_t* rgb, std::uint8_t* cmyk, unsigned n)>;

    // Takes each route's curves from the calibration; both it and `convert`
    // must outlive the table. Throws
    // std::invalid_argument for a route outside the calibration's channels or
    // the four source bytes.
    CJobColorTable(const CCalibration& calibration, std::span<const Route> routes,
                   const InkRules& rules, const RgbToCmyk& convert);
    // The colour engine's conversion through the block's profile slot (-1 for
    // the working profiles); it throws std::runtime_error when the engine
    // converts nothing.
    static RgbToCmyk ColorEngine(const CColorManager& colors, int slot);

    int RouteCount() const { return static_cast<int>(m_routes.size()); }

    // planes[r][x] = route r's ink amount (0 .. 2550) of pixel x, for n pixels.
    void ConvertRow(const std::uint8_t* rgb, std::size_t n,
                    std::span<std::uint16_t* const> planes) const;

    // The exact steps after the colour conversion, for one pixel's CMYK bytes:
    // the limit, the coverage row (row 0 when coverageRowZero) and the
    // curves; values[r] for route r. The table applies the same steps to its
    // interpolated bytes.
    void InksOfCmyk(const std::uint8_t cmyk[4], std::uint16_t* values,
                    bool coverageRowZero = false) const;
    // The table's CMYK bytes of one RGB pixel.
    std::array<std::uint8_t, 4> CmykOf(const std::uint8_t rgb[3]) const;
    // The curve row the coverage measure selects for CMYK bytes already limited.
    int CoverageRow(const std::uint8_t cmyk[4]) const;

private:
    struct RouteTable {
        int sourceByte;
        const std::array<std::array<std::uint16_t, 256>, 300>* curves;
    };
    // Colours in blocks of 4 x 4 x 4 neighbours, 4 CMYK bytes each (C in the
    // lowest byte).
    static constexpr std::size_t kColours = std::size_t{1} << 24;
    static constexpr std::size_t kBlocks = kColours / 64;
    // A block's place: 0 not met, 1 being converted, else the offset of its
    // first entry in m_cmyk (readable once seen). The first block of m_cmyk
    // is left unused, so that a place is never 0 or 1.
    static constexpr std::uint32_t kConverting = 1;
    static constexpr std::uint32_t kFirstPlace = 64;
    // The entry of a colour whose block is not published yet: the first
    // thread to meet the block converts and publishes it, together with the
    // other new blocks of the row's pixels up to `end` that no thread has
    // taken yet, in one call; one that meets a block while it is being
    // converted converts its colour alone.
    std::uint32_t Miss(std::size_t index, const std::uint8_t* rgb, const std::uint8_t* end) const;
    // The entry of the colour at `index` (the pixel rgb); rgb .. end: the
    // pixels of the row from this one on.
    std::uint32_t LookUp(std::uint32_t index, const std::uint8_t* rgb,
                         const std::uint8_t* end) const;
    std::uint32_t Place(std::size_t block) const;
    const std::uint32_t* Entries(std::uint32_t place) const { return m_cmyk.get() + place; }

    RgbToCmyk m_convert;
    // The converted blocks, 64 entries each, in the order they were met.
    // Room for the whole cube is reserved, but only the pages of the blocks
    // converted are ever touched: a photograph's few million colours take a
    // third of it, and fresh pages are zeroed by the system only as they fill.
    orv::ZeroedArray<std::uint32_t> m_cmyk;
    // The next free block of m_cmyk.
    mutable std::atomic<std::uint32_t> m_nextBlock{1};
    // Per block of the cube, its place (read and written as atomics).
    orv::ZeroedArray<std::uint32_t> m_blockPlace;
    std::vector<RouteTable> m_routes;
    InkRules m_rules;
    // 2 K (K - 100) / 255 for K >= 100.
    std::array<int, 256> m_blackTerm{};
    // Curve row per coverage measure t + kCoverageOffset.
    static constexpr int kCoverageOffset = 255;
    std::vector<std::uint16_t> m_coverageRow;
    // floor(b limit / total) = b * m_limitFactor[total] >> 32 for totals above
    // the limit; 2^32 for the others.
    std::vector<std::uint64_t> m_limitFactor;
    int m_limitedTotal = 4 * 255;

    // The steps after the colour conversion on packed CMYK bytes (C lowest);
    // store(route, value) takes each route's value.
    template <std::size_t N>
    void ConvertRowOf(const std::uint8_t* rgb, std::size_t n, std::uint16_t* const* out) const;
    template <typename Store>
    void Inks(std::uint32_t cmyk, bool coverageRowZero, Store&& store) const;
};
