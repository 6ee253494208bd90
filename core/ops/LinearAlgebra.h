#pragma once
// The small linear algebra of the colour and geometry code: 3 x 3 matrices,
// vectors of three, linear systems and least squares. Free functions, so that
// colour code uses them without the image toolkit.

#include <array>

using Matrix3 = std::array<double, 9>;  // row-major
using Vector3 = std::array<double, 3>;

struct LineSegment {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

// a x + b y = c, d x + e y = f: 1 with out = (x, y); 0 when singular.
int Solve2x2(std::array<double, 2>& out, double a, double b, double c, double d, double e,
             double f);
// 1 with the crossing point and the parameters (t, u) along each line; 0
// when parallel.
int IntersectLines(std::array<double, 2>& point, std::array<double, 2>& params,
                   const LineSegment& first, const LineSegment& second);

namespace orv {

// 1; -1 when a pivot is 0.
int InvertMatrix3(const Matrix3& matrix, Matrix3& out);
double Determinant3(const Matrix3& matrix);
void SubtractVector(Vector3& out, const Vector3& a, const Vector3& b);
void ScaleVector(Vector3& out, double k, const Vector3& a);
void DivideVector(Vector3& out, const Vector3& a, double k);
void SwapRows(Vector3& a, Vector3& b);
// x: m pointers to n samples each; coef: m + 1 (the intercept last);
// stats: residual sum, standard error, correlation, regression sum;
// partial: m.
void LeastSquaresFit(const double* const* x, const double* y, int m, int n, double* coef,
                     double* stats, double* partial);
// matrix size x size, rhs size rows of rhsCount; 2, or -2 when not
// positive definite.
int CholeskySolve(double* matrix, int size, int rhsCount, double* rhs);
// 0; -1 when singular.
int GaussJordanSolve(double* matrix, int size, double* rhs, int rhsCount);

}  // namespace orv
