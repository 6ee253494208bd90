/*
 * Searches for the across and down sizes, and the whole step counts along them, whose lattice
 * comes closest to a target period and angle within given ranges. Search normalises the shift,
 * picks the kind of search, tries the lattices on the axes, then walks the sizes outward from the
 * preferred ones and has Evaluate try every step count that StepBounds allows. Each lattice is
 * judged by deviations scaled to its ranges, and Offer keeps the best so far in the result fields.
 * That running best also ends the walk, so Search must reset it before anything is offered.
 */
#include "halftone/ScreenLatticeSearch.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Slack for comparing computed doubles with a fixed target, and the smallest shifted step count
// still taken as positive.
constexpr double kTolerance = 0.00001;

// The slack keeps a whole step count that rounding pushed just past the limit: 3.00001 still gives
// 3, and 4.99995 gives 5 in FloorInward. Counts let in too generously are sorted out by the range
// checks in Evaluate.
int CeilInward(double v) {
    return static_cast<int>(std::ceil(v - 0.0001));
}
int FloorInward(double v) {
    return static_cast<int>(std::floor(v + 0.0001));
}

}  // namespace

// Places v on a scale where c is 0, l is -1 and h is 1, each side scaled by its own length. With l
// 10, c 20 and h 40, 30 gives 0.5 and 15 gives -0.5. A side of no length would divide by zero, so
// leaving it by the tolerance or more gives 1.1, which lies beyond the limit Search accepts but
// keeps its sign for the bisection in AxisLattice.
double CScreenLatticeSearch::SignedDeviation(double v, double l, double c, double h) {
    if (v > c) {
        if (h == c) {
            return v - c >= kTolerance ? 1.1 : 0.0;
        }
        return (v - c) / (h - c);
    }
    if (l == c) {
        return c - v >= kTolerance ? -1.1 : 0.0;
    }
    return (v - c) / (c - l);
}

double CScreenLatticeSearch::UnsignedDeviation(double v, double l, double c, double h) {
    return std::fabs(SignedDeviation(v, l, c, h));
}

std::vector<CScreenLatticeSearch::Candidate> CScreenLatticeSearch::Candidates(int low,
                                                                              int preferred,
                                                                              int high) const {
    // For a range of 90 to 120 around 100 the order is 100, 101 (0.05), 99 (0.1), 102 (0.1), 103
    // (0.15) and so on.
    std::vector<Candidate> out;
    if (preferred >= low && preferred <= high) {
        out.push_back({preferred, 0.0});
    }
    // Goes on until both sides have left the range, so the longer side is covered to its end.
    for (int step = 1; preferred - step >= low || preferred + step <= high; ++step) {
        for (int s : {preferred - step, preferred + step}) {
            if (s >= low && s <= high && s >= 1) {
                out.push_back({s, UnsignedDeviation(s, low, preferred, high)});
            }
        }
    }
    // Outward order already rises with the deviation on each side; sorting
    // by it (keeping that order among equals) makes the walk's stop rule exact
    // when the two sides of the range differ in length.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return a.deviation < b.deviation;
    });
    // The end mark, recognised by its negative size. It is added after the sort because its
    // deviation of 0 would move it to the front.
    out.push_back({-1, 0.0});
    return out;
}

bool CScreenLatticeSearch::Offer(double worst, double sum, double per, double ang, double x,
                                 double y) {
    // The largest single deviation decides first and the sum only breaks ties. On a full tie the
    // later lattice replaces the earlier one.
    if (worst < worstDeviation || (worst == worstDeviation && sum <= deviationSum)) {
        worstDeviation = worst;
        deviationSum = sum;
        period = per;
        angle = ang;
        acrossSize = x;
        downSize = y;
        return true;
    }
    return false;
}

void CScreenLatticeSearch::StepBounds() {
    // A direction that is not searched keeps its preferred size.
    const int xMin = m_kind == 2 ? acrossSizePreferred : acrossSizeMin;
    const int xMax = m_kind == 2 ? acrossSizePreferred : acrossSizeMax;
    const int yMin = m_kind == 1 ? downSizePreferred : downSizeMin;
    const int yMax = m_kind == 1 ? downSizePreferred : downSizeMax;
    // From the formulas in Evaluate, period = (x / across) * sin(angle) = (y / down) * cos(angle),
    // so across = x * sin(angle) / period and down = y * cos(angle) / period. Clamping to 0 to 90
    // degrees keeps sine rising and cosine falling, so the ends of the angle range give the
    // extremes.
    const double sMin = std::sin(std::clamp(m_angleMinR, 0.0, kPi / 2));
    const double sMax = std::sin(std::clamp(m_angleMaxR, 0.0, kPi / 2));
    // Cosine falls with the angle, so its minimum comes from the largest angle.
    const double cMin = std::cos(std::clamp(m_angleMaxR, 0.0, kPi / 2));
    const double cMax = std::cos(std::clamp(m_angleMinR, 0.0, kPi / 2));
    // At least one step each way, as Evaluate divides by the counts. The axis directions, which
    // have no steps one way, are left to AxisLattice.
    m_acrossLow = std::max(1, CeilInward(xMin * sMin / periodMax));
    m_acrossHigh = FloorInward(xMax * sMax / periodMin);
    m_downLow = std::max(1, CeilInward(yMin * cMin / periodMax));
    m_downHigh = FloorInward(yMax * cMax / periodMin);
    // A shifted direction counts its steps less the shift of the other's,
    // so its whole step count may reach further.
    if (m_kind == 3) {
        // Here j = down + i * shift. The shift is never negative, so only the upper limit has to
        // grow.
        m_downHigh = FloorInward(yMax * cMax / periodMin + m_acrossHigh * m_shift);
    } else if (m_kind == 4) {
        m_acrossHigh = FloorInward(xMax * sMax / periodMin + m_downHigh * m_shift);
    }
    // With the lower limits at 1 or more, a high of 0 is an empty range, which Search skips.
    m_acrossHigh = std::max(m_acrossHigh, 0);
    m_downHigh = std::max(m_downHigh, 0);
}

void CScreenLatticeSearch::Evaluate(int x, double devX, int y, double devY) {
    for (int i = m_acrossLow; i <= m_acrossHigh; ++i) {
        for (int j = m_downLow; j <= m_downHigh; ++j) {
            double across = i;
            double down = j;
            if (m_kind == 3) {
                down = j - i * m_shift;
                // A shifted count of zero or less gives no usable step and would spoil the
                // division below.
                if (down < kTolerance) {
                    continue;
                }
                if (requireDivisibility != 0) {
                    // Tests in whole numbers that y / (j - i * numerator / denominator) is whole,
                    // free of the rounding in m_shift. With a shift of 1/3, i 1, j 2 and y 100,
                    // stepDen is 5 and 300 % 5 is 0: the step is 60. With a shift of 0/1 the test
                    // comes down to y % j.
                    const long long stepDen = static_cast<long long>(j) * denominator -
                                              static_cast<long long>(i) * numerator;
                    if (x % i != 0 || stepDen <= 0 ||
                        (static_cast<long long>(denominator) * y) % stepDen != 0) {
                        continue;
                    }
                }
            } else if (m_kind == 4) {
                across = i - j * m_shift;
                if (across < kTolerance) {
                    continue;
                }
                if (requireDivisibility != 0) {
                    // The same test with the directions exchanged: the across count is shifted, so
                    // x takes the fraction and y the plain remainder.
                    const long long stepDen = static_cast<long long>(i) * denominator -
                                              static_cast<long long>(j) * numerator;
                    if (y % j != 0 || stepDen <= 0 ||
                        (static_cast<long long>(denominator) * x) % stepDen != 0) {
                        continue;
                    }
                }
            } else if (requireDivisibility != 0 && (x % i != 0 || y % j != 0)) {
                continue;
            }
            const double d = y / down;
            const double e = x / across;
            const double ang = std::atan2(d, e);
            // The height of the right triangle with legs d and e, which is the distance between
            // neighbouring screen lines. Legs of 30 and 40 give 24, at an angle of about 36.9
            // degrees.
            const double per = std::sqrt(d * d * e * e / (d * d + e * e));
            double worst = std::max(devX, devY);
            double sum = devX + devY;
            // A fixed angle must be met within the tolerance and adds no deviation; scaling by a
            // range of no length would be meaningless. The period is treated the same way below.
            if (m_angleFixed) {
                if (std::fabs(ang - m_angleTargetR) > kTolerance) {
                    continue;
                }
            } else {
                if (ang < m_angleMinR || ang > m_angleMaxR) {
                    continue;
                }
                const double dev = UnsignedDeviation(ang, m_angleMinR, m_angleTargetR, m_angleMaxR);
                worst = std::max(worst, dev);
                sum += dev;
            }
            if (m_periodFixed) {
                if (std::fabs(per - periodTarget) > kTolerance) {
                    continue;
                }
            } else {
                if (per < periodMin || per > periodMax) {
                    continue;
                }
                const double dev = UnsignedDeviation(per, periodMin, periodTarget, periodMax);
                worst = std::max(worst, dev);
                sum += dev;
            }
            Offer(worst, sum, per, ang, x, y);
        }
    }
}

// The lattice along an axis: at 0 degrees the screen steps only down (its
// period is a down size over a step count), at 90 degrees only across.
void CScreenLatticeSearch::AxisLattice(bool zeroDegrees) {
    const double axisAngle = zeroDegrees ? 0.0 : kPi / 2;
    const double angleDev = UnsignedDeviation(axisAngle, m_angleMinR, m_angleTargetR, m_angleMaxR);
    // The direction that alone sets the period on this axis is not being searched, so the target
    // period and the preferred sizes are taken as they are and only the angle's deviation counts.
    if ((m_kind == 1 && zeroDegrees) || (m_kind == 2 && !zeroDegrees)) {
        if (angleDev <= worstDeviation) {
            worstDeviation = deviationSum = angleDev;
            angle = axisAngle;
            period = periodTarget;
            acrossSize = acrossSizePreferred;
            downSize = downSizePreferred;
        }
        return;
    }
    const int low = zeroDegrees ? downSizeMin : acrossSizeMin;
    const int high = zeroDegrees ? downSizeMax : acrossSizeMax;
    const int preferred = zeroDegrees ? downSizePreferred : acrossSizePreferred;
    if (low > high || periodTarget <= 0) {
        return;
    }
    // Starts from the step count that brings the preferred size closest to the target period, and
    // never from 0, since sizes are divided by it.
    int steps = std::max(1, static_cast<int>(std::lround(preferred / periodTarget)));
    // Each round fits a size to the step count and then a step count to that size, until the count
    // repeats. The cap ends the loop should the counts alternate. Every round offers its result,
    // so an earlier, better one is not lost.
    for (int round = 0; round < 64; ++round) {
        // The sum of the signed deviations of period and size rises with the
        // size: bisect for the place where it changes sign.
        const auto balance = [&](int size) {
            return SignedDeviation(static_cast<double>(size) / steps, periodMin, periodTarget,
                                   periodMax) +
                   SignedDeviation(size, low, preferred, high);
        };
        // Take sizes 90 to 110 around 100 and periods 6 to 8 around 7, with 14 steps. Size 99 has
        // balance 0.071 - 0.1, below zero, and 100 has 0.143, so the bisection ends on 99 and 100.
        // The larger deviation is 0.1 for 99 and 0.143 for 100, so 99 wins with a period of about
        // 7.07.
        int lo = low, hi = high;
        for (int it = 0; it < 64 && hi - lo > 1; ++it) {
            const int mid = lo + (hi - lo) / 2;
            (balance(mid) < 0 ? lo : hi) = mid;
        }
        double bestWorst = 0, bestSum = 0;
        int best = -1;
        // Whole sizes seldom hit the balance exactly, so both neighbours of the sign change are
        // compared.
        for (int size : {lo, hi}) {
            const double per = static_cast<double>(size) / steps;
            if (!m_periodFixed && (per < periodMin || per > periodMax)) {
                continue;
            }
            if (m_periodFixed && std::fabs(per - periodTarget) > kTolerance) {
                continue;
            }
            const double dp =
                m_periodFixed ? 0.0 : UnsignedDeviation(per, periodMin, periodTarget, periodMax);
            const double ds = UnsignedDeviation(size, low, preferred, high);
            const double worst = std::max({dp, ds, angleDev});
            const double sum = dp + ds + angleDev;
            if (best < 0 || worst < bestWorst || (worst == bestWorst && sum < bestSum)) {
                best = size;
                bestWorst = worst;
                bestSum = sum;
            }
        }
        if (best >= 0) {
            const double per = static_cast<double>(best) / steps;
            Offer(bestWorst, bestSum, per, axisAngle, zeroDegrees ? acrossSizePreferred : best,
                  zeroDegrees ? best : downSizePreferred);
        }
        // When neither size qualified, the count falls back to the one for the preferred size.
        const int next = std::max(
            1, static_cast<int>(std::lround((best >= 0 ? best : preferred) / periodTarget)));
        if (next == steps) {
            break;
        }
        steps = next;
    }
}

int CScreenLatticeSearch::Search() {
    m_periodFixed = periodMin == periodMax;
    m_angleFixed = angleMin == angleMax;
    m_angleMinR = angleMin * kPi / 180.0;
    m_angleMaxR = angleMax * kPi / 180.0;
    m_angleTargetR = angleTarget * kPi / 180.0;
    // Works on copies, so shiftMode keeps the caller's value, while the reduced numerator and
    // denominator are written back below.
    int mode = shiftMode;
    int num = numerator;
    int den = denominator;
    if (mode == 0) {
        num = 0;
        den = 1;
    } else if (mode == 1 || mode == 2) {
        if (den <= 0) {
            return -1;
        }
        // Whole steps of shift change nothing, so the fraction is brought into 0 up to but not
        // including 1: -1/3 becomes 2/3, and 3/3 becomes no shift at all.
        num %= den;
        if (num < 0) {
            num += den;
        }
        if (num == 0) {
            mode = 0;
            den = 1;
        }
    } else {
        return -1;
    }
    numerator = num;
    denominator = den;
    m_shift = 0;
    // Kinds: 0 nothing searched, 1 across only, 2 down only, 3 both with the down count shifted, 4
    // both with the across count shifted. Kind 3 also serves both directions without a shift.
    if (searchAcross != 0 && searchDown != 0) {
        m_kind = mode == 2 ? 4 : 3;
        m_shift = static_cast<double>(num) / den;
    } else if (mode != 0 && (searchAcross != 0 || searchDown != 0)) {
        // A shift ties the two directions together, so it is refused when only one is searched.
        return -1;
    } else if (searchAcross != 0) {
        m_kind = 1;
    } else if (searchDown != 0) {
        m_kind = 2;
    } else {
        // With nothing to search the targets are the result, and the ranges are not checked.
        m_kind = 0;
        period = periodTarget;
        angle = m_angleTargetR;
        acrossSize = acrossSizePreferred;
        downSize = downSizePreferred;
        worstDeviation = 0;
        deviationSum = 0;
        return 0;
    }
    // StepBounds divides by periodMin. Written as a negation, the test refuses a NaN as well.
    if (!(periodMin > 0) || periodMax < periodMin || angleMax < angleMin) {
        return -1;
    }
    // Offer writes straight into the result fields, so the caller's values are saved for the case
    // that no lattice qualifies.
    const double savedResults[6] = {period,   angle,          acrossSize,
                                    downSize, worstDeviation, deviationSum};
    // Just above 1, the deviation at the end of a range, so a lattice lying exactly on a limit can
    // still win.
    worstDeviation = 1.00001;
    deviationSum = 0;
    try {
        // Evaluate needs steps in both directions and cannot reach exactly 0 or 90 degrees. A good
        // lattice found here also lowers worstDeviation and shortens the walk below.
        if (angleMin == 0) {
            AxisLattice(true);
        }
        if (angleMax == 90) {
            AxisLattice(false);
        }
        StepBounds();
        if (m_acrossHigh >= m_acrossLow && m_downHigh >= m_downLow) {
            const std::vector<Candidate> across =
                m_kind == 2 ? std::vector<Candidate>{{acrossSizePreferred, 0.0}, {-1, 0.0}}
                            : Candidates(acrossSizeMin, acrossSizePreferred, acrossSizeMax);
            const std::vector<Candidate> down =
                m_kind == 1 ? std::vector<Candidate>{{downSizePreferred, 0.0}, {-1, 0.0}}
                            : Candidates(downSizeMin, downSizePreferred, downSizeMax);
            if (m_kind == 1 || m_kind == 2) {
                const std::vector<Candidate>& walk = m_kind == 1 ? across : down;
                const Candidate fixed = m_kind == 1 ? down[0] : across[0];
                for (const Candidate& c : walk) {
                    // A lattice is never better than the deviation of its size, and sizes come in
                    // rising order, so nothing after this point can win. An equal deviation goes
                    // on, because the sum may still decide.
                    if (c.size < 0 || c.deviation > worstDeviation) {
                        break;
                    }
                    m_kind == 1 ? Evaluate(c.size, c.deviation, fixed.size, 0.0)
                                : Evaluate(fixed.size, 0.0, c.size, c.deviation);
                }
            } else {
                // Merges the two lists by rising deviation. Each size taken is paired with the
                // sizes already taken from the other list, so a pair is evaluated once, when its
                // later member arrives. The first size taken meets an empty list; the preferred
                // pair is tried when the second one comes.
                std::size_t ia = 0, id = 0;
                std::vector<Candidate> takenA, takenD;
                for (;;) {
                    // worstDeviation only falls during the walk, so a list that has closed stays
                    // closed, while the other may go on against the sizes already taken.
                    const bool aOpen =
                        across[ia].size >= 0 && across[ia].deviation <= worstDeviation;
                    const bool dOpen = down[id].size >= 0 && down[id].deviation <= worstDeviation;
                    if (!aOpen && !dOpen) {
                        break;
                    }
                    if (aOpen && (!dOpen || across[ia].deviation <= down[id].deviation)) {
                        const Candidate c = across[ia++];
                        for (const Candidate& o : takenD) {
                            Evaluate(c.size, c.deviation, o.size, o.deviation);
                        }
                        takenA.push_back(c);
                    } else {
                        const Candidate c = down[id++];
                        for (const Candidate& o : takenA) {
                            Evaluate(o.size, o.deviation, c.size, c.deviation);
                        }
                        takenD.push_back(c);
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    // Still at its starting value above 1 when no lattice was accepted.
    if (worstDeviation <= 1.0) {
        return 0;
    }
    period = savedResults[0];
    angle = savedResults[1];
    acrossSize = savedResults[2];
    downSize = savedResults[3];
    worstDeviation = savedResults[4];
    deviationSum = savedResults[5];
    return -1;
}
