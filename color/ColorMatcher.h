#pragma once
// CColorMatcher: finds the C, M, Y, K amounts whose colour, as an output
// profile predicts it, lies closest to a target CIELAB colour. It starts from
// the profile's own Lab-to-device answer and refines it by exhaustive searches
// over three grids of ink combinations, coarse to fine, optionally keeping the
// total ink within a limit.

#include <cstdint>
#include <string>
#include <vector>

#include "color/IccProfile.h"

class CColorMatcher {
public:
    // One predicted ink combination: the Lab it prints, then its inks in percent.
    struct GridEntry {
        double L, a, b;
        double C, M, Y, K;
    };

    CColorMatcher();
    virtual ~CColorMatcher();
    CColorMatcher(const CColorMatcher&) = delete;
    CColorMatcher& operator=(const CColorMatcher&) = delete;

    // Opens an output ('prtr') profile with the intent and precomputes the
    // coarse grid. A profile that does not open or is of another class keeps
    // the previous name, grids and transforms.
    void LoadProfile(const std::string& fileName, int intent);
    std::string GetProfileDescription() const;
    // A different intent reloads the current profile with it.
    void SetParams(int limitInk, int inkLimit, int formula, int intent);

    // Matches the target; every output is written. 0 (outputs zeroed) until a
    // profile has been loaded successfully.
    int Match(double L, double a, double b, double reachedLab[3], double& deltaE,
              std::uint8_t inks[4], double profileLab[3], double& profileDeltaE,
              std::uint8_t profileInks[4]);

    int GetLimitInk() const { return m_bLimitInk; }
    int GetInkLimit() const { return m_nInkLimit; }
    int GetFormula() const { return m_nFormula; }
    int GetIntent() const { return m_nIntent; }
    const std::string& GetProfileName() const { return m_strProfileName; }
    bool IsLoaded() const { return m_bLoaded; }

    // The colour difference by formula number: 0 CIE76, 1 CMC 1:1, 2 CIE94,
    // any other CIEDE2000 (1, 1, 1). The first colour is the reference.
    static double Difference(const double first[3], const double second[3], int formula);
    static std::uint8_t PercentToByte(double percent) {
        return static_cast<std::uint8_t>(percent * 2.55);
    }
    static double ByteToPercent(std::uint8_t value) { return value / 2.55; }

    // The best entry's index: the first with the smallest difference, skipping
    // entries above the ink limit when limitTest is set; 0 when all are skipped.
    std::size_t SearchGrid(const std::vector<GridEntry>& grid, const double target[3],
                           bool limitTest) const;
    // The fine (11 values per ink) and finest (7 values) grids around a centre.
    void BuildFineGrid(const std::uint8_t centre[4]);
    void BuildFinestGrid(const std::uint8_t centre[4]);
    const std::vector<GridEntry>& CoarseGrid() const { return m_coarseGrid; }
    const std::vector<GridEntry>& FineGrid() const { return m_fineGrid; }
    const std::vector<GridEntry>& FinestGrid() const { return m_finestGrid; }

private:
    void BuildCoarseGrid();
    // Predicts every combination of the per-ink byte values (K fastest).
    void Predict(const std::vector<std::uint8_t>& values0, const std::vector<std::uint8_t>& values1,
                 const std::vector<std::uint8_t>& values2, const std::vector<std::uint8_t>& values3,
                 std::vector<GridEntry>& grid) const;
    void PredictLab(const std::uint8_t inks[4], double lab[3]) const;
    // The search stages for one target; the answer in percent.
    void Search(const double target[3], const std::uint8_t profileInks[4], double percent[4]);

    bool m_bLoaded = false;  // transforms and coarse grid of a successful load
    int m_bLimitInk = 0;
    int m_nInkLimit = 400;
    int m_nFormula = 3;
    int m_nIntent = 3;
    CIccPrinterProfile m_profile;
    std::string m_strProfileName;
    std::vector<GridEntry> m_fineGrid;
    std::vector<GridEntry> m_finestGrid;
    std::vector<GridEntry> m_coarseGrid;
};
