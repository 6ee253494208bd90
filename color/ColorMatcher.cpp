/*
 * Finds the CMYK inks whose colour, as predicted by a printer profile, comes closest to a Lab
 * target. Match takes the profile's own answer as the starting point, and Search refines it by
 * predicting ever closer grids of neighbouring inks and keeping the best entry of each.
 * LoadProfile must have succeeded first, since it supplies the transforms and the coarse grid. The
 * grids are members that Search overwrites, so one matcher can serve only one Match at a time.
 * FitInksLeastSquares stands apart and estimates inks from entries handed to it.
 */
#include "color/ColorMatcher.h"

#include "core/ops/ImageToolkit.h"

#include <lcms2.h>

#include <algorithm>

namespace {

constexpr cmsUInt32Number kInkFormat = TYPE_CMYK_8;

// Per-ink byte values of a neighbourhood grid: the centre is first clamped so
// the grid stays inside 0..255.
std::vector<std::uint8_t> Steps(int centre, int low, int high, int half, int step) {
    // Moving the centre keeps the number of values constant and stops the byte cast from wrapping.
    // With limits 20 and 235, half 20 and step 4, a centre of 10 becomes 20 and yields 0, 4, ...
    // 40: 11 values.
    centre = std::clamp(centre, low, high);
    std::vector<std::uint8_t> values;
    for (int v = centre - half; v <= centre + half; v += step) {
        values.push_back(static_cast<std::uint8_t>(v));
    }
    return values;
}

}  // namespace

CColorMatcher::CColorMatcher() = default;

CColorMatcher::~CColorMatcher() = default;

double CColorMatcher::Difference(const double first[3], const double second[3], int formula) {
    return ColorDifference(CieLab{first[0], first[1], first[2]},
                           CieLab{second[0], second[1], second[2]}, formula);
}

// Fits each ink separately as a linear function of six terms plus a constant, then evaluates it at
// the target and clamps it to 0..100. Seven unknowns need at least seven entries; with fewer,
// percent is left as the caller set it.
void FitInksLeastSquares(double percent[4], double L, double a, double b,
                         const CColorMatcher::GridEntry* entries, int count) {
    constexpr int kTerms = 6;  // L, a, b, L·a, L·b, a·b; the constant is the fit's own
    if (entries == nullptr || count <= kTerms) {
        return;
    }
    const auto n = static_cast<std::size_t>(count);
    std::vector<double> columns(kTerms * n);
    for (std::size_t j = 0; j < n; ++j) {
        const auto& e = entries[j];
        const double terms[kTerms] = {e.L, e.a, e.b, e.L * e.a, e.L * e.b, e.a * e.b};
        for (int t = 0; t < kTerms; ++t) {
            // Stored term by term, since the fit takes one pointer per term: term t of entry j is
            // at t * n + j.
            columns[t * n + j] = terms[t];
        }
    }
    const double* x[kTerms];
    for (int t = 0; t < kTerms; ++t) {
        x[t] = &columns[t * n];
    }
    const double target[kTerms] = {L, a, b, L * a, L * b, a * b};
    std::vector<double> y(n);
    for (int ink = 0; ink < 4; ++ink) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto& e = entries[j];
            y[j] = ink == 0 ? e.C : ink == 1 ? e.M : ink == 2 ? e.Y : e.K;
        }
        double coef[kTerms + 1] = {};
        double stats[4] = {};
        double partial[kTerms] = {};
        CImageToolkit::LeastSquaresFit(x, y.data(), kTerms, count, coef, stats, partial);
        // The constant comes last in coef, after the six term factors.
        double v = coef[kTerms];
        for (int t = 0; t < kTerms; ++t) {
            v += coef[t] * target[t];
        }
        percent[ink] = std::clamp(v, 0.0, 100.0);
    }
}

void CColorMatcher::LoadProfile(const std::string& fileName, int intent) {
    m_nIntent = intent;
    if (m_profile.Open(fileName) != 1 || m_profile.IsDeviceClass() != 1) {
        return;
    }
    if (m_profile.CreateLabTransforms(kInkFormat, intent, 3) != 1) {
        return;
    }
    // The old transforms are gone now; without both new ones nothing can be
    // predicted, so the matcher stays unusable until a load succeeds.
    if (!m_profile.HasDeviceToLab() || !m_profile.HasLabToDevice()) {
        m_bLoaded = false;
        return;
    }
    // The grid is predicted through the transforms just created, so it can only be built after the
    // check above. The name is kept for SetParams, which reopens the same file for another intent.
    BuildCoarseGrid();
    m_strProfileName = fileName;
    m_bLoaded = true;
}

std::string CColorMatcher::GetProfileDescription() const {
    return m_profile.GetDescription();
}

// Limit and formula are read during the search, so new values need no rebuild. Only the intent
// changes the predicted colours and calls for new transforms and a new coarse grid.
void CColorMatcher::SetParams(int limitInk, int inkLimit, int formula, int intent) {
    m_bLimitInk = limitInk;
    m_nInkLimit = inkLimit;
    m_nFormula = formula;
    if (intent != m_nIntent) {
        // A copy, because LoadProfile takes the name by reference and assigns m_strProfileName
        // itself.
        const std::string name = m_strProfileName;
        LoadProfile(name, intent);
    }
}

void CColorMatcher::PredictLab(const std::uint8_t inks[4], double lab[3]) const {
    std::uint16_t words[3] = {0, 0, 0};
    m_profile.DeviceToLab(inks, words, 1);
    CIccProfile::DecodeLab16(lab, words);
}

// Fills the grid with every combination of the four value lists, the last ink changing fastest.
// BuildCoarseGrid relies on this order.
void CColorMatcher::Predict(const std::vector<std::uint8_t>& values0,
                            const std::vector<std::uint8_t>& values1,
                            const std::vector<std::uint8_t>& values2,
                            const std::vector<std::uint8_t>& values3,
                            std::vector<GridEntry>& grid) const {
    const std::size_t count = values0.size() * values1.size() * values2.size() * values3.size();
    std::vector<std::uint8_t> inks;
    inks.reserve(count * 4);
    for (std::uint8_t c : values0) {
        for (std::uint8_t m : values1) {
            for (std::uint8_t y : values2) {
                for (std::uint8_t k : values3) {
                    inks.insert(inks.end(), {c, m, y, k});
                }
            }
        }
    }
    // One library call for the whole grid gives the same values as one per entry.
    std::vector<std::uint16_t> lab(count * 3, 0);
    m_profile.DeviceToLab(inks.data(), lab.data(), static_cast<unsigned>(count));
    grid.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        double decoded[3];
        CIccProfile::DecodeLab16(decoded, &lab[i * 3]);
        grid[i] = {decoded[0],
                   decoded[1],
                   decoded[2],
                   ByteToPercent(inks[i * 4]),
                   ByteToPercent(inks[i * 4 + 1]),
                   ByteToPercent(inks[i * 4 + 2]),
                   ByteToPercent(inks[i * 4 + 3])};
    }
}

// 21 steps per ink make 21^4 = 194481 entries, so this is done once per load and not per match.
// The loops below must nest as in Predict: y = 5 and k = 10 with c = m = 0 is entry 1 * 21 + 2 =
// 23.
void CColorMatcher::BuildCoarseGrid() {
    std::vector<std::uint8_t> values;
    for (int percent = 0; percent <= 100; percent += 5) {
        values.push_back(PercentToByte(percent));
    }
    Predict(values, values, values, values, m_coarseGrid);
    // The coarse grid keeps the nominal percents, not those of the truncated bytes.
    std::size_t i = 0;
    for (int c = 0; c <= 100; c += 5) {
        for (int m = 0; m <= 100; m += 5) {
            for (int y = 0; y <= 100; y += 5) {
                for (int k = 0; k <= 100; k += 5) {
                    GridEntry& e = m_coarseGrid[i++];
                    e.C = c;
                    e.M = m;
                    e.Y = y;
                    e.K = k;
                }
            }
        }
    }
}

// Eleven values per ink give 14641 entries. The fourth ink is searched in single steps within 5 of
// the centre, the others in steps of 4 within 20.
void CColorMatcher::BuildFineGrid(const std::uint8_t centre[4]) {
    const auto c = Steps(centre[0], 20, 235, 20, 4);
    const auto m = Steps(centre[1], 20, 235, 20, 4);
    const auto y = Steps(centre[2], 20, 235, 20, 4);
    const auto k = Steps(centre[3], 5, 250, 5, 1);
    Predict(c, m, y, k, m_fineGrid);
}

// Seven values per ink, 2401 entries. A reach of 3 in single steps covers the byte values that the
// fine grid's steps of 4 left out.
void CColorMatcher::BuildFinestGrid(const std::uint8_t centre[4]) {
    Predict(Steps(centre[0], 3, 252, 3, 1), Steps(centre[1], 3, 252, 3, 1),
            Steps(centre[2], 3, 252, 3, 1), Steps(centre[3], 3, 252, 3, 1), m_finestGrid);
}

// Returns the index of the smallest difference, the first of equals. When no entry qualifies the
// result is 0, so the grid must not be empty; in the coarse grid entry 0 is the one without ink.
// The ink sum is truncated before the test, so 300.9 still meets a limit of 300.
std::size_t CColorMatcher::SearchGrid(const std::vector<GridEntry>& grid, const double target[3],
                                      bool limitTest) const {
    double best = 10000.0;
    std::size_t bestIndex = 0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const GridEntry& e = grid[i];
        if (limitTest && static_cast<int>(e.C + e.M + e.K + e.Y) > m_nInkLimit) {
            continue;
        }
        const double lab[3] = {e.L, e.a, e.b};
        const double d = Difference(target, lab, m_nFormula);
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex;
}

void CColorMatcher::Search(const double target[3], const std::uint8_t profileInks[4],
                           double percent[4]) {
    auto bytesOf = [](const GridEntry& e, std::uint8_t out[4]) {
        out[0] = PercentToByte(e.C);
        out[1] = PercentToByte(e.M);
        out[2] = PercentToByte(e.Y);
        out[3] = PercentToByte(e.K);
    };
    std::uint8_t start[4] = {profileInks[0], profileInks[1], profileInks[2], profileInks[3]};
    const int total = profileInks[0] + profileInks[1] + profileInks[2] + profileInks[3];
    // Dividing by 2.55 turns the byte sum into percent: 800 gives 313, over a limit of 300, and
    // the start is then taken from the coarse grid. The limit bears on this choice of start only;
    // the two refinements below look at colour difference alone.
    if (m_bLimitInk != 0 && static_cast<int>(total / 2.55) > m_nInkLimit) {
        bytesOf(m_coarseGrid[SearchGrid(m_coarseGrid, target, true)], start);
    }
    BuildFineGrid(start);
    bytesOf(m_fineGrid[SearchGrid(m_fineGrid, target, false)], start);
    BuildFinestGrid(start);
    const GridEntry& best = m_finestGrid[SearchGrid(m_finestGrid, target, false)];
    percent[0] = best.C;
    percent[1] = best.M;
    percent[2] = best.Y;
    percent[3] = best.K;
}

int CColorMatcher::Match(double L, double a, double b, double reachedLab[3], double& deltaE,
                         std::uint8_t inks[4], double profileLab[3], double& profileDeltaE,
                         std::uint8_t profileInks[4]) {
    // Clearing the results first gives the caller defined zeros when no profile is loaded.
    std::fill_n(reachedLab, 3, 0.0);
    std::fill_n(profileLab, 3, 0.0);
    std::fill_n(inks, 4, std::uint8_t{0});
    std::fill_n(profileInks, 4, std::uint8_t{0});
    deltaE = 0.0;
    profileDeltaE = 0.0;
    if (!m_bLoaded) {
        return 0;
    }
    const double target[3] = {L, a, b};
    std::uint16_t words[3];
    CIccProfile::EncodeLab16(L, a, b, words);
    m_profile.LabToDevice(words, profileInks, 1);
    PredictLab(profileInks, profileLab);
    profileDeltaE = Difference(profileLab, target, m_nFormula);

    double percent[4];
    Search(target, profileInks, percent);
    for (int i = 0; i < 4; ++i) {
        inks[i] = PercentToByte(percent[i]);
    }
    // Predicted again from the final bytes, so the reported colour and difference belong to
    // exactly the inks returned.
    PredictLab(inks, reachedLab);
    deltaE = Difference(target, reachedLab, m_nFormula);
    return 1;
}
