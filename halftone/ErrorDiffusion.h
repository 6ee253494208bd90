#pragma once
// Halftones the rows of one ink channel: ink amounts on the scale 0..2550
// become dot codes in place, by serpentine error diffusion into one dot size
// (threshold-modulated variable coefficients) or three dot sizes (variable
// coefficients with randomised size thresholds).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/ZeroedMemory.h"

// Guards the reference count and the building and freeing of the threshold
// tables that all engines of the process share.
extern std::mutex g_errorDiffusionLock;

// The caller's tone curve, kept with the engine.
using ToneTable = std::array<std::uint16_t, 256>;

namespace orv {
class Context;
class MsvcRandom;
}  // namespace orv

class CErrorDiffusion {
public:
    static constexpr int kMaxValue = 2550;
    static constexpr int kWarmUpPasses = 20;
    static constexpr int kSwitchTableSize = 2 * 65535;
    static constexpr int kRandomCount = 65536;
    static constexpr const char* kParamFileName = "EDPar.txt";

    // The engine reads its data files through the context (the default one
    // unless a worker's own is given).
    CErrorDiffusion();
    explicit CErrorDiffusion(const orv::Context& context);
    virtual ~CErrorDiffusion();
    CErrorDiffusion(const CErrorDiffusion&) = delete;
    CErrorDiffusion& operator=(const CErrorDiffusion&) = delete;

    // Prepares a run of rows of the given width. dotCodes and dotLevels hold
    // small, medium and large (3 entries) or are empty. Re-reads "EDPar.txt"
    // from the program folder. Throws std::invalid_argument for a negative
    // width, short code or level lists, or levels outside 0..65535, and
    // std::runtime_error (the error value, a message for the user) when "EDPar.txt" cannot be
    // read whole; the engine then diffuses nothing until an Init succeeds.
    void Init(int width, int mode, int threeSize, int dotSelector,
              std::span<const std::uint16_t> dotCodes = {}, std::span<const int> dotLevels = {},
              const ToneTable* toneTable = nullptr);

    // The same, drawing the random tables from random instead of the
    // thread's generator; it is left where the drawing stopped.
    void Init(orv::MsvcRandom& random, int width, int mode, int threeSize, int dotSelector,
              std::span<const std::uint16_t> dotCodes = {}, std::span<const int> dotLevels = {},
              const ToneTable* toneTable = nullptr);
    // How many numbers an Init with these dot levels draws, so the engines of
    // a job can draw their parts of one sequence side by side.
    static std::uint64_t DrawsOfInit(std::span<const int> dotLevels);

    // Reads the switch table from "EDPar.txt" in the program folder; throws
    // std::runtime_error when the file is missing or shorter than the table.
    void ReadParamFile();

    // Halftones rowCount rows in place: row r's pixels start .. end - 1 are
    // rows[r * stride + x]. Does nothing unless 0 <= start <= end <= width.
    void DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount, int start);
    // The same, calling rowDone(r) as soon as row r holds its dots, rows in
    // order, while the row is still in the cache (every row, even when the
    // range leaves the rows as they are).
    void DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount, int start,
                     const std::function<void(int row)>& rowDone);

    // One dot size at the fixed threshold, spread as in the three-size
    // variant, with no warm-up.
    void DiffuseFixedThreshold(std::uint16_t* rows, int end, int stride, int rowCount, int start);

    int Width() const { return m_nWidth; }
    int ScanDirection() const { return m_nDirection; }
    bool FirstRowPending() const { return m_bFirstRow != 0; }
    std::uint16_t OnCode() const { return m_onCode; }
    std::span<const std::int32_t> CurrentErrors() const { return m_current; }
    // The random arrays drawn by Init, by index 0..65535.
    int NoDotThreshold(int i) const { return m_random[static_cast<std::size_t>(i)].thrNone; }
    int SmallThreshold(int i) const { return m_random[static_cast<std::size_t>(i)].thrSmall; }
    int MediumThreshold(int i) const { return m_random[static_cast<std::size_t>(i)].thrMedium; }

    // Pixels whose thresholds are worked out together, before their errors.
    static constexpr int kThresholdRun = 256;

    // Where the threshold tables of the two-level variants come from, shared
    // by the engines of the process: the generator states of the first
    // table's draws and, per table, the step from a draw of the first table to
    // the same draw of that table (factor and addend) and the factor of its
    // share of 1280. The factors and addends are padded to 128 entries, so
    // vector code can hold each list whole in registers.
    struct ThresholdSource {
        static constexpr int kTables = 101;
        static constexpr int kStepSlots = 128;
        // The last entries repeat the first ones, so a run of entries
        // starting anywhere in the table reads on without wrapping.
        std::array<std::uint32_t, kRandomCount + kThresholdRun> firstTable{};
        std::array<std::uint32_t, kStepSlots> stepMul{};
        std::array<std::uint32_t, kStepSlots> stepAdd{};
        std::array<std::uint64_t, kTables> share{};
        // What each of the 128 strength levels (kModulationStrength's v / 10
        // with its upper half mirrored) needs, side by side so that one
        // 16-byte load gives a pixel all of it: its table's step (factor and
        // addend) and the strength itself.
        struct alignas(16) Level {
            std::uint32_t stepMul;
            std::uint32_t stepAdd;
            std::uint32_t strength;
            std::uint32_t unused;
        };
        std::array<Level, 128> levels{};
    };
    // The shared tables this engine reads.
    const ThresholdSource& Thresholds() const { return *m_thresholds; }
    // Counts no engine as a user of the shared tables any more: the next
    // engine made draws them afresh from the generator as it then stands.
    // Engines alive keep the tables they hold until they end.
    static void ResetSharedTables();

    // The routines that work out a run of thresholds; they give the same
    // numbers, the vector ones only where the processor has the extension.
    enum class ThresholdKernel { Plain, Avx2, Avx512 };
    static bool Supports(ThresholdKernel kernel);
    // The fastest kernel the processor runs; the scans use it.
    static ThresholdKernel FastestThresholdKernel();
    // The thresholds of out.size() pixels row[first], row[first + dir], ...
    // (dir +1 or -1), the first at entry counter of the tables, each or-ed
    // with alwaysDot, into out. A kernel the processor lacks leaves the work
    // to the plain one. Throws std::out_of_range when out holds more than
    // kThresholdRun entries or the pixels leave the row.
    static void ModulatedThresholds(ThresholdKernel kernel, const ThresholdSource& source,
                                    std::span<const std::uint16_t> row, int first, int dir,
                                    std::uint16_t counter, std::int32_t alwaysDot,
                                    std::span<std::int32_t> out);

private:
    const orv::Context& m_context;
    enum class Variant { TwoLevelOne, TwoLevelCode, ThreeSize, FixedThreshold };

    template <Variant V>
    void Run(std::uint16_t* rows, int end, std::ptrdiff_t stride, int rowCount, int start,
             const std::function<void(int row)>* rowDone = nullptr);
    template <Variant V, bool Write>
    void Row(std::uint16_t* row, int start, int end, std::uint32_t& p);
    template <Variant V, bool Write, int Dir>
    void Scan(std::uint16_t* row, int start, int end);
    template <bool Write, int Dir>
    void ScanThreeSize(std::uint16_t* row, int start, int end, std::uint32_t& index);
    bool RangeValid(const std::uint16_t* rows, int end, int start) const;
    void PrepareNextRow(int start, int end, int dir);

    int m_nWidth = 0;
    int m_nMode = 1;
    int m_nThreeSize = 0;
    std::uint16_t m_onCode = 1;
    std::array<std::uint16_t, 3> m_dotCodes = {0x0100, 0x0001, 0x0101};
    std::array<int, 3> m_dotLevels = {1280, 1280, 1280};
    int m_nDirection = 1;
    int m_bFirstRow = 0;
    bool m_bReady = false;
    ToneTable m_toneTable{};
    std::uint16_t m_switchCounter = 0;
    std::uint16_t m_modCounter = 0;

    orv::ZeroedArray<std::uint8_t> m_switchTable;
    // The five random arrays side by side, so one pixel's lookups share a
    // cache line; the last entries repeat the first ones, so a lookup a few
    // places past the end needs no wrapping.
    struct RandomEntry {
        int thrNone;
        int thrSmall;
        int thrMedium;
        std::uint16_t modSmall;
        std::uint16_t modMedium;
    };
    // A scan reads a pixel's entries from the last pixel's entry, which is
    // always inside the table, moved on by that pixel's step (up to 4), and
    // three entries beyond: up to 7 past the last entry.
    static constexpr int kRandomPad = 7;
    orv::ZeroedArray<RandomEntry> m_random;
    // Per switch byte: the mask bit it selects, or 32 (never set) when the
    // byte does not switch at all; the last entries repeat the first ones.
    orv::ZeroedArray<std::uint8_t> m_switchBit;
    std::size_t m_switchBitSize = 0;
    std::vector<std::int32_t> m_current;
    std::vector<std::int32_t> m_next;
    // The entries of each error row a scan has written; all others are 0.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    Span m_currentWritten;
    Span m_nextWritten;

    std::shared_ptr<const ThresholdSource> m_thresholds;
};
