#pragma once
// The diffusion loops as they were before they were made fast, kept verbatim
// so the engine's output can be compared with them over any input. The
// reference draws its threshold and random tables from the thread's generator
// in the engine's order, so an engine built first in the process and a
// reference built after the same seed hold equal tables.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CReferenceDiffusion {
public:
    // switchTable: the first 65536 bytes of "EDPar.txt".
    explicit CReferenceDiffusion(std::span<const std::uint8_t> switchTable);

    void Init(int width, int mode, int threeSize, int dotSelector,
              std::span<const std::uint16_t> dotCodes = {}, std::span<const int> dotLevels = {});
    void DiffuseLine(std::uint16_t* rows, int end, int stride, int rowCount, int start);
    void DiffuseFixedThreshold(std::uint16_t* rows, int end, int stride, int rowCount, int start);
    std::span<const std::int32_t> CurrentErrors() const { return m_current; }

private:
    enum class Variant { TwoLevelOne, TwoLevelCode, ThreeSize, FixedThreshold };
    struct RandomEntry {
        int thrNone;
        int thrSmall;
        int thrMedium;
        std::uint16_t modSmall;
        std::uint16_t modMedium;
    };
    static constexpr int kRandomCount = 65536;
    static constexpr int kRandomPad = 3;
    static constexpr int kWarmUpPasses = 20;
    static constexpr int kMaxValue = 2550;

    template <Variant V>
    void Run(std::uint16_t* rows, int end, std::ptrdiff_t stride, int rowCount, int start);
    template <Variant V, bool Write>
    void Row(std::uint16_t* row, int start, int end, std::uint32_t& p);
    template <Variant V, bool Write, int Dir>
    void Scan(std::uint16_t* row, int start, int end, std::uint32_t& index);
    bool RangeValid(const std::uint16_t* rows, int end, int start) const;

    int m_nWidth = 0;
    int m_nMode = 1;
    int m_nThreeSize = 0;
    std::uint16_t m_onCode = 1;
    std::array<std::uint16_t, 3> m_dotCodes = {0x0100, 0x0001, 0x0101};
    std::array<int, 3> m_dotLevels = {1280, 1280, 1280};
    int m_nDirection = 1;
    int m_bFirstRow = 0;
    bool m_bReady = false;
    std::uint16_t m_switchCounter = 0;
    std::uint16_t m_modCounter = 0;
    std::unique_ptr<RandomEntry[]> m_random;
    std::unique_ptr<std::uint8_t[]> m_switchBit;
    std::vector<std::int32_t> m_current;
    std::vector<std::int32_t> m_next;
    std::unique_ptr<std::uint16_t[]> m_thresholds;
};
