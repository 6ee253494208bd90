#pragma once
// CScreenLatticeSearch: finds a screen lattice a pixel grid can really hold.
// Given ranges of screen period, screen angle and lattice sizes across and
// down (and optionally a rational shift between neighbouring steps), it finds
// the sizes and whole step counts whose period and angle lie closest to the
// targets, judged by the largest normalised deviation, then by their sum.

#include <vector>

class CScreenLatticeSearch {
public:
    CScreenLatticeSearch() = default;
    virtual ~CScreenLatticeSearch() = default;

    // 0 found (or nothing to search), -1 none found or inconsistent inputs,
    // -2 out of memory.
    int Search();

    // Normalised deviations of v from the centre c of the range l..h.
    static double SignedDeviation(double v, double l, double c, double h);
    static double UnsignedDeviation(double v, double l, double c, double h);

    // ---- Inputs ---------------------------------------------------------------
    int shiftMode = 0;  // 0 none; 1 shifts the down step, 2 the across step
    int numerator = 0;
    int denominator = 1;
    int searchAcross = 0;
    int searchDown = 0;
    int requireDivisibility = 0;
    double periodMin = 0, periodMax = 0, periodTarget = 0;
    double angleMin = 0, angleMax = 0, angleTarget = 0;  // degrees
    int acrossSizeMin = 0, acrossSizeMax = 0, acrossSizePreferred = 0;
    int downSizeMin = 0, downSizeMax = 0, downSizePreferred = 0;

    // ---- Results -----------------------------------------------------------------
    double period = 0;
    double angle = 0;  // radians
    double acrossSize = 0;
    double downSize = 0;
    double worstDeviation = 1.00001;
    double deviationSum = 0;

    // The search kind of the last Search: 0 trivial, 1 across only, 2 down
    // only, 3 both with the down step shifted, 4 both with the across step shifted.
    int Kind() const { return m_kind; }

private:
    struct Candidate {
        int size;
        double deviation;
    };
    std::vector<Candidate> Candidates(int low, int preferred, int high) const;
    void StepBounds();
    void Evaluate(int x, double devX, int y, double devY);
    void AxisLattice(bool zeroDegrees);
    // Accepts a result when it beats the current one.
    bool Offer(double worst, double sum, double per, double ang, double x, double y);

    bool m_periodFixed = false;
    bool m_angleFixed = false;
    double m_angleMinR = 0, m_angleMaxR = 0, m_angleTargetR = 0;
    int m_kind = 0;
    double m_shift = 0;
    int m_acrossLow = 1, m_acrossHigh = 0, m_downLow = 1, m_downHigh = 0;
};
