/*
 * Solves small dense systems and does 3 x 3 matrix and vector arithmetic in double precision.
 * IntersectLines turns its geometry into a 2 x 2 system for Solve2x2, and LeastSquaresFit builds
 * normal equations that CholeskySolve solves in place. InvertMatrix3 and GaussJordanSolve clear
 * each pivot column above and below, so no back substitution follows. Success codes differ (1, 2
 * or 0, depending on the solver), so callers must test for the value of the function they call.
 */
#include "core/ops/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int Solve2x2(std::array<double, 2>& out, double a, double b, double c, double d, double e,
             double f) {
    const double det = a * e - b * d;
    // The limit is absolute, so the scale of the input matters: a = e = 0.0005 with b = d = 0
    // gives 2.5e-7 and counts as singular. out is then left as it was.
    if (std::fabs(det) < 1e-6) {
        return 0;
    }
    out = {(c * e - b * f) / det, (a * f - c * d) / det};
    return 1;
}

int IntersectLines(std::array<double, 2>& point, std::array<double, 2>& params,
                   const LineSegment& first, const LineSegment& second) {
    // Segments joined end to start yield the shared point exactly, and succeed even when parallel,
    // where the solver would return 0.
    if (first.x1 == second.x0 && first.y1 == second.y0) {
        point = {first.x1, first.y1};
        params = {1.0, 0.0};
        return 1;
    }
    const double dx1 = first.x1 - first.x0;
    const double dy1 = first.y1 - first.y0;
    const double dx2 = second.x1 - second.x0;
    const double dy2 = second.y1 - second.y0;
    std::array<double, 2> tu{};
    // Sets first start + t * d1 equal to second start + u * d2; moving the u terms left gives the
    // minus signs. For (0,0)-(2,0) and (1,-1)-(1,3) the determinant is -8, t = 0.5, u = 0.25 and
    // the point is (1, 0).
    if (Solve2x2(tu, dx1, -dx2, second.x0 - first.x0, dy1, -dy2, second.y0 - first.y0) == 0) {
        return 0;
    }
    // Neither parameter is limited to 0..1, so the crossing may lie outside the segments.
    params = tu;
    point = {first.x0 + tu[0] * dx1, first.y0 + tu[0] * dy1};
    return 1;
}

namespace {

// Index of (row, column) in a row-major 3 x 3 matrix.
std::size_t At(int row, int column) {
    return static_cast<std::size_t>(row * 3 + column);
}

}  // namespace

namespace orv {

int InvertMatrix3(const Matrix3& matrix, Matrix3& out) {
    // Copied before out is written, so matrix and out may be the same object.
    Matrix3 m = matrix;
    out = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int a = 0; a < 3; ++a) {
        int pivotRow = a;
        for (int r = a + 1; r < 3; ++r) {
            if (std::fabs(m[At(r, a)]) > std::fabs(m[At(pivotRow, a)])) {
                pivotRow = r;
            }
        }
        if (pivotRow != a) {
            for (int c = 0; c < 3; ++c) {
                std::swap(m[At(a, c)], m[At(pivotRow, c)]);
                std::swap(out[At(a, c)], out[At(pivotRow, c)]);
            }
        }
        const double pivot = m[At(a, a)];
        // Only an exact zero is refused; out then holds partly reduced rows, not an inverse.
        if (pivot == 0.0) {
            return -1;
        }
        for (int c = 0; c < 3; ++c) {
            m[At(a, c)] /= pivot;
            out[At(a, c)] /= pivot;
        }
        for (int r = 0; r < 3; ++r) {
            if (r == a) {
                continue;
            }
            // Read before the loop, because the pass with c == a clears this entry while later
            // columns still need it.
            const double factor = m[At(r, a)];
            for (int c = 0; c < 3; ++c) {
                m[At(r, c)] -= factor * m[At(a, c)];
                out[At(r, c)] -= factor * out[At(a, c)];
            }
        }
    }
    return 1;
}

double Determinant3(const Matrix3& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

void SubtractVector(Vector3& out, const Vector3& a, const Vector3& b) {
    out = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

void ScaleVector(Vector3& out, double k, const Vector3& a) {
    out = {k * a[0], k * a[1], k * a[2]};
}

void DivideVector(Vector3& out, const Vector3& a, double k) {
    const double inverse = 1.0 / k;
    out = {a[0] * inverse, a[1] * inverse, a[2] * inverse};
}

void SwapRows(Vector3& a, Vector3& b) {
    std::swap(a, b);
}

// Factors a symmetric matrix, then solves each right-hand column by forward and back substitution,
// overwriting both arrays. Only the diagonal and upper triangle of a are read. For {4, 2, 2, 5}
// and rhs (8, 12), U has rows (2, 1) and (0, 2), z is (4, 4) and x is (1, 2).
int CholeskySolve(double* a, int size, int rhsCount, double* rhs) {
    const auto A = [&](int r, int c) -> double& {
        return a[static_cast<std::size_t>(r) * size + c];
    };
    const auto B = [&](int r, int c) -> double& {
        return rhs[static_cast<std::size_t>(r) * rhsCount + c];
    };
    // A pivot too small to change 1.0 when added to it, about 1e-16, counts as zero whatever the
    // matrix scale. NaN fails the second test.
    const auto acceptable = [](double p) { return p + 1.0 != 1.0 && p >= 0.0; };
    // Upper factor U (A = U^T U) built in place, row i of U in row i of a.
    for (int i = 0; i < size; ++i) {
        double p = A(i, i);
        for (int k = 0; k < i; ++k) {
            p -= A(k, i) * A(k, i);
        }
        if (!acceptable(p)) {
            // rhs is still untouched here, since substitution starts only once the factor is
            // complete; a may be partly overwritten.
            std::fputs("fail\n", stdout);
            return -2;
        }
        A(i, i) = std::sqrt(p);
        for (int j = i + 1; j < size; ++j) {
            double v = A(i, j);
            for (int k = 0; k < i; ++k) {
                v -= A(k, i) * A(k, j);
            }
            A(i, j) = v / A(i, i);
        }
    }
    for (int c = 0; c < rhsCount; ++c) {
        for (int i = 0; i < size; ++i) {  // U^T z = b
            double v = B(i, c);
            for (int k = 0; k < i; ++k) {
                v -= A(k, i) * B(k, c);
            }
            B(i, c) = v / A(i, i);
        }
        for (int i = size - 1; i >= 0; --i) {  // U x = z
            double v = B(i, c);
            for (int k = i + 1; k < size; ++k) {
                v -= A(i, k) * B(k, c);
            }
            B(i, c) = v / A(i, i);
        }
    }
    return 2;
}

// Full pivoting: each step takes the largest entry among unused rows and columns. Row and column
// pc are marked used together, so row pc is still free when column pc is chosen. On success a has
// become the identity and rhs the solution; on -1 both may be partly reduced.
int GaussJordanSolve(double* a, int size, double* rhs, int rhsCount) {
    const auto A = [&](int r, int c) -> double& {
        return a[static_cast<std::size_t>(r) * size + c];
    };
    const auto B = [&](int r, int c) -> double& {
        return rhs[static_cast<std::size_t>(r) * rhsCount + c];
    };
    std::vector<char> usedRow(static_cast<std::size_t>(size), 0);
    std::vector<char> usedColumn(static_cast<std::size_t>(size), 0);
    for (int step = 0; step < size; ++step) {
        double best = 0.0;
        int pr = -1;
        int pc = -1;
        for (int r = 0; r < size; ++r) {
            if (usedRow[static_cast<std::size_t>(r)]) {
                continue;
            }
            for (int c = 0; c < size; ++c) {
                if (!usedColumn[static_cast<std::size_t>(c)] && std::fabs(A(r, c)) > best) {
                    best = std::fabs(A(r, c));
                    pr = r;
                    pc = c;
                }
            }
        }
        if (best == 0.0) {
            return -1;
        }
        // The pivot moves to the diagonal: row pr changes place with row pc.
        if (pr != pc) {
            // Columns stay in place, so unknown pc ends in row pc of rhs with no reordering
            // afterwards. For 2y = 4 and 3x = 9 the first pivot, 3, moves from row 1 to row 0, and
            // rhs ends as (3, 2).
            for (int c = 0; c < size; ++c) {
                std::swap(A(pr, c), A(pc, c));
            }
            for (int c = 0; c < rhsCount; ++c) {
                std::swap(B(pr, c), B(pc, c));
            }
            std::swap(usedRow[static_cast<std::size_t>(pr)], usedRow[static_cast<std::size_t>(pc)]);
        }
        usedRow[static_cast<std::size_t>(pc)] = 1;
        usedColumn[static_cast<std::size_t>(pc)] = 1;
        const double pivot = A(pc, pc);
        for (int c = 0; c < size; ++c) {
            A(pc, c) /= pivot;
        }
        for (int c = 0; c < rhsCount; ++c) {
            B(pc, c) /= pivot;
        }
        for (int r = 0; r < size; ++r) {
            if (r == pc) {
                continue;
            }
            const double factor = A(r, pc);
            if (factor == 0.0) {
                continue;
            }
            for (int c = 0; c < size; ++c) {
                A(r, c) -= factor * A(pc, c);
            }
            for (int c = 0; c < rhsCount; ++c) {
                B(r, c) -= factor * B(pc, c);
            }
        }
    }
    return 0;
}

// Fits y as a weighted sum of the m series plus a constant, which acts as a series of ones at
// index m; hence the plain sums in its row and n on its diagonal. For x = (0, 1, 2) and y = (1, 3,
// 5) the matrix is {5, 3, 3, 3}, the right side (13, 9) and coef ends as (2, 1).
void LeastSquaresFit(const double* const* x, const double* y, int m, int n, double* coef,
                     double* stats, double* partial) {
    const int size = m + 1;
    std::vector<double> a(static_cast<std::size_t>(size) * size, 0.0);
    const auto A = [&](int r, int c) -> double& {
        return a[static_cast<std::size_t>(r) * size + c];
    };
    for (int i = 0; i < m; ++i) {
        for (int k = i; k < m; ++k) {
            double s = 0;
            for (int j = 0; j < n; ++j) {
                s += x[i][j] * x[k][j];
            }
            A(i, k) = A(k, i) = s;
        }
        double s = 0;
        double sy = 0;
        for (int j = 0; j < n; ++j) {
            s += x[i][j];
            sy += x[i][j] * y[j];
        }
        A(i, m) = A(m, i) = s;
        // coef carries the right-hand side until CholeskySolve overwrites it, so its incoming
        // values do not matter.
        coef[i] = sy;
    }
    A(m, m) = n;
    double sumY = 0;
    for (int j = 0; j < n; ++j) {
        sumY += y[j];
    }
    coef[m] = sumY;
    CholeskySolve(a.data(), size, 1, coef);

    const double mean = n > 0 ? sumY / n : 0.0;
    double q = 0, u = 0, total = 0;
    std::vector<double> predicted(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        double p = coef[m];
        for (int i = 0; i < m; ++i) {
            p += coef[i] * x[i][j];
        }
        predicted[static_cast<std::size_t>(j)] = p;
        q += (y[j] - p) * (y[j] - p);
        u += (mean - p) * (mean - p);
        total += (y[j] - mean) * (y[j] - mean);
    }
    stats[0] = q;
    stats[1] = std::sqrt(q / n);
    stats[2] = std::sqrt(1.0 - q / total);
    stats[3] = u;
    for (int k = 0; k < m; ++k) {
        double qk = 0;
        for (int j = 0; j < n; ++j) {
            // Takes term k out of the prediction without refitting the others, so partial[k]
            // compares the full fit with one lacking just that term.
            const double p = predicted[static_cast<std::size_t>(j)] - coef[k] * x[k][j];
            qk += (y[j] - p) * (y[j] - p);
        }
        partial[k] = std::sqrt(1.0 - q / qk);
    }
}

}  // namespace orv
