/*
 * Turns rows of tone values into dot codes in place by error diffusion: a pixel adds the errors
 * sent to it, is compared with a threshold, and passes what remains on to its neighbours. The
 * constructor and Init fill the random tables, and Init sets the ready flag that both Diffuse
 * calls check first. Those calls go through Run and Row to Scan, which is compiled separately for
 * each variant, write flag and direction. Error rows, scan direction and table counters live in
 * the object, so a result depends on the calls made before it.
 */
#include "ReferenceDiffusion.h"

#include <algorithm>

#include "halftone/DiffusionTables.h"
#include "platform/Random.h"

namespace {

using namespace orv::halftone;

// One table for each modulation strength from 0 to 100 percent.
constexpr int kThresholdTables = 101;
constexpr int kMiddle = 1280;
constexpr std::int32_t kErrorLimit = 32767;

// Clamps to -32767..32767 with a single unsigned comparison: -32768 + 32767 wraps to a huge value
// and is caught, while 32767 gives exactly 65534 and passes. The limit keeps the later products
// with weights up to 65536 inside 32 bits.
inline std::int32_t LimitError(std::int32_t d) {
    if (__builtin_expect(static_cast<std::uint32_t>(d + kErrorLimit) > 2u * kErrorLimit, 0)) {
        return d < 0 ? -kErrorLimit : kErrorLimit;
    }
    return d;
}

// Returns base plus a random part below divisor, divided by share. With base 25, divisor 100 and
// share 2 the result lies in 25..74. A zero divisor returns base and takes no number from the
// generator.
inline std::int64_t Draw(std::int64_t base, std::int64_t divisor, std::int64_t share) {
    if (divisor == 0) {
        return base;
    }
    return base + (orv::Rand() % divisor) / share;
}

}  // namespace

// The switch table must hold at least kRandomCount bytes, as the span is indexed without a check.
// The threshold draws here come before those of Init in the generator's sequence.
CReferenceDiffusion::CReferenceDiffusion(std::span<const std::uint8_t> switchTable)
    : m_random(std::make_unique<RandomEntry[]>(kRandomCount + kRandomPad)),
      m_switchBit(std::make_unique<std::uint8_t[]>(kRandomCount)),
      m_thresholds(
          std::make_unique<std::uint16_t[]>(std::size_t{kThresholdTables} * kRandomCount)) {
    std::uint16_t* out = m_thresholds.get();
    // Filled table by table, because Scan finds an entry at strength * kRandomCount + counter.
    // Strength 0 always gives 1280; strength 50 with a draw of 1279 gives 1280 + 639 = 1919.
    for (int t = 0; t < kThresholdTables; ++t) {
        for (int i = 0; i < kRandomCount; ++i) {
            *out++ = static_cast<std::uint16_t>(kMiddle + t * (orv::Rand() % kMiddle) / 100);
        }
    }
    for (int i = 0; i < kRandomCount; ++i) {
        const std::uint8_t b = switchTable[static_cast<std::size_t>(i)];
        // Keeps bit numbers 8 to 31 and turns lower ones into 32, a position above any 32-bit
        // mask, which means no switch. For example 0x2A gives 10 and 0x05 gives 32.
        m_switchBit[static_cast<std::size_t>(i)] = (b & 0x18) != 0 ? (b & 31) : 32;
    }
}

// Prepares a run over rows of the given width and clears the error rows. A span that is not empty
// must hold three values; an empty one leaves the stored codes, or levels and random entries, as
// they were. Scan direction and table counters carry on from earlier use.
void CReferenceDiffusion::Init(int width, int mode, int threeSize, int dotSelector,
                               std::span<const std::uint16_t> dotCodes,
                               std::span<const int> dotLevels) {
    m_nWidth = width;
    m_nMode = mode;
    m_nThreeSize = threeSize;

    if (!dotCodes.empty()) {
        std::copy_n(dotCodes.begin(), 3, m_dotCodes.begin());
        // Selectors 1 to 3 pick the matching code, and other values fall back to the third.
        m_onCode = dotSelector >= 1 && dotSelector <= 3
                       ? m_dotCodes[static_cast<std::size_t>(dotSelector - 1)]
                       : m_dotCodes[2];
    } else {
        m_onCode = dotSelector == 1 ? 0x0100 : dotSelector == 2 ? 0x0001 : 0x0101;
    }

    if (!dotLevels.empty()) {
        std::copy_n(dotLevels.begin(), 3, m_dotLevels.begin());
        const std::int64_t t0 = m_dotLevels[0];
        const std::int64_t t1 = m_dotLevels[1];
        const std::int64_t t2 = m_dotLevels[2];
        // A quarter of the gap between two levels is the width of the random range. When it comes
        // to 0 or less, the threshold is the upper level itself and no number is drawn.
        const std::int64_t smallSpread = (t1 - t0) / 4;
        const std::int64_t mediumSpread = (t2 - t1) / 4;
        // One fresh number per draw, in this order: the sequence of the
        // thread's generator decides every table.
        for (int i = 0; i < kRandomCount; ++i) {
            RandomEntry& e = m_random[static_cast<std::size_t>(i)];
            e.modSmall = static_cast<std::uint16_t>(Draw(t0 / 4, t0, 2));
            e.modMedium = static_cast<std::uint16_t>(Draw(t1 / 4, t1, 2));
            // With levels 100, 200 and 400, thrNone lies in 37..61, thrSmall in 87..111 and
            // thrMedium in 175..224.
            e.thrNone = static_cast<int>(Draw(3 * t0 / 8, t0, 4));
            e.thrSmall = smallSpread > 0
                             ? static_cast<int>(Draw(t0 / 2 + 3 * (t1 - t0) / 8, smallSpread, 1))
                             : static_cast<int>(t1);
            e.thrMedium = mediumSpread > 0
                              ? static_cast<int>(Draw(t1 / 2 + 3 * (t2 - t1) / 8, mediumSpread, 1))
                              : static_cast<int>(t2);
        }
        // Scan reads up to three entries past its masked index. Repeating the first entries behind
        // the last lets those reads wrap around without a mask on each.
        for (int k = 0; k < kRandomPad; ++k) {
            m_random[static_cast<std::size_t>(kRandomCount + k)] =
                m_random[static_cast<std::size_t>(k)];
        }
    }

    // Two spare cells on each side let Scan store one place outside the row without an edge test.
    m_current.assign(static_cast<std::size_t>(width) + 4, 0);
    m_next.assign(static_cast<std::size_t>(width) + 4, 0);
    m_bFirstRow = 1;
    m_bReady = true;
}

// An empty range with start equal to end is valid. The stride is not checked here, so the caller
// must make sure that each row lies within its buffer.
bool CReferenceDiffusion::RangeValid(const std::uint16_t* rows, int end, int start) const {
    return m_bReady && rows != nullptr && start >= 0 && start <= end && end <= m_nWidth;
}

// Mode 1 takes precedence over the three-size setting and writes 1 for a dot; the other two
// variants write the codes chosen in Init.
void CReferenceDiffusion::DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount,
                                      int start) {
    if (!RangeValid(rows, end, start)) {
        return;
    }
    if (m_nMode == 1) {
        Run<Variant::TwoLevelOne>(rows, end, stride, rowCount, start);
    } else if (m_nThreeSize != 0) {
        Run<Variant::ThreeSize>(rows, end, stride, rowCount, start);
    } else {
        Run<Variant::TwoLevelCode>(rows, end, stride, rowCount, start);
    }
}

// Skips the warm-up and leaves its flag set, so a later DiffuseLine still performs it. The error
// rows and the direction are shared with DiffuseLine.
void CReferenceDiffusion::DiffuseFixedThreshold(std::uint16_t* rows, int end, int stride,
                                                int rowCount, int start) {
    if (!RangeValid(rows, end, start)) {
        return;
    }
    Run<Variant::FixedThreshold>(rows, end, stride, rowCount, start);
}

// The warm-up scans the first row kWarmUpPasses times without writing dots, yet it changes the
// error rows, the direction and the counters just as written rows do.
template <CReferenceDiffusion::Variant V>
void CReferenceDiffusion::Run(std::uint16_t* rows, int end, std::ptrdiff_t stride, int rowCount,
                              int start) {
    if (V != Variant::FixedThreshold && m_bFirstRow != 0) {
        // Settles the error rows on the first row so the image does not start
        // from an empty error state.
        std::uint32_t p = 0;
        for (int pass = 0; pass < kWarmUpPasses; ++pass) {
            Row<V, false>(rows, start, end, p);
        }
        m_bFirstRow = 0;
    }
    // The random index starts again at 0 for each call, unlike the counters kept in the object.
    std::uint32_t p = 0;
    for (int r = 0; r < rowCount; ++r) {
        // The stride counts 16-bit values, not bytes.
        Row<V, true>(rows + r * stride, start, end, p);
    }
}

// Scans one row in the direction opposite to the last, which m_nDirection remembers between calls.
// The step of p moves the random index on even when the row sets no dots.
template <CReferenceDiffusion::Variant V, bool Write>
void CReferenceDiffusion::Row(std::uint16_t* row, int start, int end, std::uint32_t& p) {
    ++p;
    if (m_nDirection == -1) {
        m_nDirection = 1;
        Scan<V, Write, 1>(row, start, end, p);
    } else {
        m_nDirection = -1;
        Scan<V, Write, -1>(row, start, end, p);
    }
    m_current.swap(m_next);
    // Scan assigns only the cells around its range, so old errors elsewhere would come back two
    // rows later without this clearing.
    std::fill(m_next.begin(), m_next.end(), 0);
}

// Handles the pixels of one row in the order given by Dir. It reads errors from the current row
// and leaves shares for the next one; Row swaps the two afterwards.
template <CReferenceDiffusion::Variant V, bool Write, int Dir>
void CReferenceDiffusion::Scan(std::uint16_t* row, int start, int end, std::uint32_t& index) {
    std::int32_t* const cur = m_current.data() + 2;
    std::int32_t* const next = m_next.data() + 2;
    const std::uint8_t* const switchBits = m_switchBit.get();
    const RandomEntry* const random = m_random.get();
    const std::uint16_t* const thresholds = m_thresholds.get();
    const std::uint16_t dotValue = V == Variant::TwoLevelOne ? 1 : m_onCode;
    const std::int32_t smallCode = m_dotCodes[0];
    const std::int32_t mediumCode = m_dotCodes[1];
    const std::int32_t largeCode = m_dotCodes[2];
    const std::int32_t t0 = m_dotLevels[0];
    const std::int32_t t1 = m_dotLevels[1];
    const std::int32_t t2 = m_dotLevels[2];
    // Local copies: stores into the rows could otherwise alias them.
    std::uint32_t p = index;
    // Both counters wrap from 65535 to 0 by their type, so the tables they index need 65536
    // entries.
    std::uint16_t modCounter = m_modCounter;
    std::uint16_t switchCounter = m_switchCounter;

    // The error sent ahead on the row and the first shares of the next row
    // stay in registers; what would land beyond the scanned range of the
    // current row is dropped with that row anyway.
    std::int32_t ahead1 = 0;
    std::int32_t ahead2 = 0;
    std::int32_t below = 0;
    // Backwards the scan runs from end - 1 down to start. For an empty range first equals stop in
    // both directions and the loop does not run.
    const int first = Dir > 0 ? start : end - 1;
    const int stop = Dir > 0 ? end : start - 1;
    for (int x = first; x != stop; x += Dir) {
        // Values above full ink would index past the tables.
        const int v = std::min<int>(row[x], kMaxValue);
        std::int32_t d = cur[x] + ahead1 + v;
        std::uint16_t out;

        if constexpr (V == Variant::TwoLevelOne || V == Variant::TwoLevelCode) {
            // The tone picks the strength table and the counter the entry in it, so the threshold
            // varies from pixel to pixel within the range that tone allows.
            const int threshold =
                thresholds[std::size_t{kModulationStrength[static_cast<std::size_t>(v)]} *
                               kRandomCount +
                           modCounter];
            ++modCounter;
            out = d >= threshold ? dotValue : std::uint16_t{0};
            // Compared with the dot value, so a dot value of 0 counts as a dot.
            d -= out == dotValue ? kMaxValue : 0;
        } else if constexpr (V == Variant::FixedThreshold) {
            const bool dot = d >= kMiddle;
            out = dot ? 1 : 0;
            d -= dot ? kMaxValue : 0;
        } else {
            // Every candidate is looked up and the outcome selected with
            // masks, so the random thresholds cost no mispredicted branches
            // and no lookup waits for the decision before it. The index
            // advances by one per threshold tested and one per size choice.
            const RandomEntry* const e = random + (p & 0xFFFF);
            // The entries follow the order of the tests. A pixel that fails the small test on its
            // tone has used one entry more, so its medium threshold comes from e[2] instead of
            // e[1] and its size limit from e[3] instead of e[2].
            const std::int32_t none = e[0].thrNone;
            const std::int32_t smallThr = e[0].thrSmall;
            const std::int32_t smallMod = e[1].modSmall;
            const std::int32_t medThr1 = e[1].thrMedium;
            const std::int32_t medThr2 = e[2].thrMedium;
            const std::int32_t medMod2 = e[2].modMedium;
            const std::int32_t medMod3 = e[3].modMedium;

            // The size choices do not depend on the error: settle them first.
            const std::int32_t smallFits = -static_cast<std::int32_t>(v < smallMod);
            const std::int32_t mediumFits1 = -static_cast<std::int32_t>(v < medMod2);
            const std::int32_t mediumFits2 = -static_cast<std::int32_t>(v < medMod3);

            // Each mask is all ones for true and zero for false, so it can select values with bit
            // operations.
            const std::int32_t dotMask = -static_cast<std::int32_t>(d >= none);
            const std::int32_t belowSmall = -static_cast<std::int32_t>(d < smallThr);
            const std::int32_t smallMask = belowSmall & smallFits;
            // After the small test the medium test sits one place further on.
            const std::int32_t belowMedium1 = -static_cast<std::int32_t>(d < medThr1);
            const std::int32_t belowMedium2 = -static_cast<std::int32_t>(d < medThr2);
            const std::int32_t mediumIf1 = belowMedium1 & mediumFits1;
            const std::int32_t mediumIf2 = belowMedium2 & mediumFits2;
            const std::int32_t mediumMask =
                ~smallMask & (mediumIf1 ^ ((mediumIf1 ^ mediumIf2) & belowSmall));
            // Large is what remains when neither smaller size applies. With d = 95, smallThr = 90,
            // medThr1 = 200, v = 70 and medMod2 = 60, the pixel is below the medium threshold but
            // its tone does not fit, so it becomes large.
            const std::int32_t largeMask = ~smallMask & ~mediumMask;
            const std::int32_t belowMedium =
                belowMedium1 ^ ((belowMedium1 ^ belowMedium2) & belowSmall);

            // Starts from the medium level; x ^ ((x ^ y) & mask) replaces x by y where the mask is
            // set. Without a dot, dotMask later cancels level, code and index step.
            std::int32_t level = t1 ^ ((t1 ^ t0) & smallMask);
            level ^= (level ^ t2) & largeMask;
            d -= level & dotMask;
            std::int32_t code = mediumCode ^ ((mediumCode ^ smallCode) & smallMask);
            code ^= (code ^ largeCode) & largeMask;
            out = static_cast<std::uint16_t>(code & dotMask);
            // Subtracting a mask adds 1 when it is set. A small dot advances by 2, other dots by 2
            // to 4, and the large dot in the example above by 3.
            p += static_cast<std::uint32_t>((2 + ((-belowSmall - belowMedium) & ~smallMask)) &
                                            dotMask);
        }

        // Must come before the weights are applied, since the products below rely on the limit.
        d = LimitError(d);
        if constexpr (Write) {
            row[x] = out;
        }

        std::int32_t a;
        std::int32_t c;
        std::int32_t skip = 0;
        if constexpr (V == Variant::TwoLevelOne || V == Variant::TwoLevelCode) {
            const Weights w = kZhouFangWeights[static_cast<std::size_t>(v)];
            // The weights are fractions of 65536. With d = 101, forward 32768 and downBack 16384,
            // a is 50 and c is 25, which leaves 26 for the pixel below.
            a = (d * w.forward) >> 16;
            c = (d * w.downBack) >> 16;
        } else {
            const Weights w = kOstromoukhovWeights[static_cast<std::size_t>(v)];
            a = (d * w.forward) >> 16;
            c = (d * w.downBack) >> 16;
            // The bit can be 32, which is why the mask is widened to 64 bits before the shift.
            const unsigned bit = switchBits[switchCounter];
            ++switchCounter;
            // Chosen pixels send their whole error along the row, which breaks
            // up the chains the weights alone form in light tones.
            const std::int32_t along = -static_cast<std::int32_t>(
                (std::uint64_t{kSwitchMasks[static_cast<std::size_t>(v)]} >> bit) & 1u);
            // For d = 7 the next pixel gets 3 and the one after it 4, so nothing goes down. Taking
            // skip as d - half keeps the sum exact for odd and negative errors.
            const std::int32_t half = d >> 1;
            a = (a & ~along) | (half & along);
            c &= ~along;
            skip = (d - half) & along;
        }
        // Taken as the remainder, so the rounding of the two shifts loses no error.
        const std::int32_t down = d - a - c - skip;
        // The cell behind x is now complete: it holds the share sent straight down by the previous
        // pixel plus this pixel's share down and back. Each cell is therefore stored once.
        next[x - Dir] = below + c;
        below = down;
        ahead1 = ahead2 + a;
        ahead2 = skip;
    }
    // The share below the last pixel has no following pixel to store it. An empty range has no
    // such share and leaves the next row untouched.
    if (first != stop) {
        next[stop - Dir] = below;
    }
    // The local copies go back so that the next row continues in the tables where this one
    // stopped.
    index = p;
    m_modCounter = modCounter;
    m_switchCounter = switchCounter;
}
