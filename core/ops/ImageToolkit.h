#pragma once
// The system's one image utility object: access to the active layer view,
// its document and current layer, the tool window pair, the status bar, unit
// conversion, the C-runtime random sequence, and the drawing, rotation,
// resampling, whole-image and colour operations that work on CTiledImage.
//
// The toolkit reaches the GUI only through the interfaces of ViewAccess.h,
// taken from the CAppState it was built with. It runs on the user-interface
// thread; only the resampling and colour maths are safe from other threads
// (on images nobody else writes).
//
// Drawing primitives (clipped line and pen, curve interpolation, the span
// painter, rectangles, ellipses, circles, brush stamps, thick lines, outline
// fills and B-splines) are declared here and implemented in
// ImageToolkitDraw.cpp:
//   DrawClippedLine, CClipPen::MoveTo, CClipPen::LineTo, SegmentHitsSquare,
//   InterpolateCurve, WriteSpan, WriteSpanTo, WriteMaskedSegment, FillRect,
//   FillEllipse, FillCircle, DrawCircleOutline, StampBrushAt, StampBrush,
//   DrawLine, TraceLineToTool, FillRunChain, FillRunChainToTool, DrawRunChain,
//   SetSquareBrush, EllipseRowInsets, CircleRowInsets,
//   ComputeSplineControlPoints, RasteriseSpline.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ops/ColorMath.h"
#include "core/ops/ColorTypes.h"
#include "core/ops/ViewAccess.h"
#include "platform/Random.h"
#include "platform/WinTypes.h"

class CTiledImage;
class CImageToolkit;

// The pen of clipped polylines: a drawing context and its current point.
struct CClipPen {
    IDrawContext* m_pDC = nullptr;
    int m_x = 0;
    int m_y = 0;

    void MoveTo(int x, int y, IDrawContext* dc);
    // Draws from the current point when dc is the stored context; (x, y) and
    // dc become current in every case.
    void LineTo(int x, int y, IDrawContext* dc);
};

// The black-generation rule: offset entry i = (50 + i x step) / 100; with on
// 0 no black, else none below start percent and a ramp from there to 255.
void BuildBlackGeneration(int start, int on, int step, std::array<BYTE, 256>& generation,
                          std::array<BYTE, 256>& offset);

// One screening correction pair as the profile keeps it.
struct CorrectionPoint {
    std::int32_t input = 0;
    std::int32_t output = 0;
};

class CImageToolkit {
public:
    static constexpr int kBrushRows = 125;
    static constexpr int kTransferSize = 1024;

    // app: the application state to read the active view and switches from.
    explicit CImageToolkit(CAppState& app = g_appState);
    ~CImageToolkit();
    CImageToolkit(const CImageToolkit&) = delete;
    CImageToolkit& operator=(const CImageToolkit&) = delete;

    CAppState& App() const { return m_app; }
    // Where the document and view come from (null: the active view, the default).
    void SetTarget(ILayerTarget* target) {
        m_pTarget = target != nullptr ? target : &m_activeTarget;
    }
    ILayerTarget& Target() const { return *m_pTarget; }

    // ---- View, document and layer access (view null: the active view) -------------

    ILayerDocument* GetDocument(ILayerView* view = nullptr) const;
    CTiledImage* GetActiveImage(ILayerView* view = nullptr) const;
    // 0; -1 without active view or image; -2 without active layer.
    int ViewPointToImage(POINT point, POINT& out) const;
    // The mapping's own result (1 inside, 0 outside); -1 and -2 as above.
    int ViewPointToLayerImage(POINT point, POINT& out) const;
    int IsActiveDocumentLayer(const CTiledImage* image) const;
    int IsLayerSelectedInView(const CTiledImage* image) const;
    void SelectLayerImage(CTiledImage* image);
    void SelectLayerIndex(int index);
    void SelectFirstViewLayer(ILayerView* view);
    // Previous active index; -2 without view or document, or when the
    // document has no active layer.
    int SetViewActiveLayer(int index, ILayerView* view);
    int SetRegionValid(int value);
    void InvalidateView(ILayerView* view, bool erase);
    void InvalidateViewRect(ILayerView* view, const RECT& rect, bool erase);
    void SetStatusText(std::string_view text);
    // unitOut (when not null) receives the unit code.
    double PixelsToUnit(double pixels, const CTiledImage& image, int* unitOut) const;

    // ---- Tool windows (the toolkit owns them) -----------------------------------------

    // The current tool becomes the previous one (a previous tool it displaces
    // is deleted); null changes nothing.
    void SetTool(std::unique_ptr<CToolWnd> tool);
    // Deletes the current tool and makes the previous one current; null (and
    // nothing changed) without a previous tool.
    CToolWnd* RestorePreviousTool();
    void ReleaseTools();
    void EmptyHook(int a, int b);

    // ---- Random numbers -----------------------------------------------------------------

    void SetSeed(std::uint32_t value);
    int NextRandom();
    int Random(unsigned n);
    int RandomSigned(int n);

    // ---- Services -----------------------------------------------------------------------

    // The text of the last system error (errno): mode 1 a modal box, else a
    // notice posted to the message sink without waiting, replacing one still showing.
    void ShowLastError(int mode);

    // ---- Drawing primitives (ImageToolkitDraw.cpp) ------------------------------------

    static int DrawClippedLine(int x0, int y0, int x1, int y1, IDrawContext* dc);
    static int SegmentHitsSquare(int cx, int cy, int x0, int y0, int x1, int y1, int size);
    int InterpolateCurve(int count, POINT* points, int maxOut, POINT* out);
    int WriteSpan(int x, int y, int count);
    int WriteSpanTo(CTiledImage* image, int value, int x, int y, int count);
    int WriteMaskedSegment(CTiledImage* image, int x, int y, int count, const BYTE* source);
    int FillRect(CTiledImage* image, int value, int x0, int y0, int x1, int y1);
    int FillEllipse(CTiledImage* image, int value, int x0, int y0, int x1, int y1);
    int FillCircle(CTiledImage* image, int value, int cx, int cy, int radius, double aspect);
    int DrawCircleOutline(CTiledImage* image, int value, int cx, int cy, int radius, double aspect,
                          int brushSize);
    int StampBrushAt(CTiledImage* image, int value, int x, int y, int size);
    int StampBrush(int x, int y, int size);
    int DrawLine(CTiledImage* image, int value, int x0, int y0, int x1, int y1, int width);
    int TraceLineToTool(int x0, int y0, int x1, int y1, CToolWnd* tool);
    int FillRunChain(CTiledImage* image, POINT* points, int count, int value);
    int FillRunChainToTool(POINT* points, int count, CToolWnd* tool);
    int DrawRunChain(CTiledImage* image, POINT* points, int count, int value, int brushSize);
    void SetSquareBrush(int value);
    void EllipseRowInsets(int* out, int width, int height);
    void CircleRowInsets(double* out, int width, int count);
    // Control points (x, y pairs) of the spline through count points into
    // buffer (bufferLength doubles); null when it is too small or count < 2.
    double* ComputeSplineControlPoints(int count, const POINT* points, int bufferLength,
                                       double* buffer);
    // The connected chain of integer points of the spline with controlCount
    // control points; the number of points, -1 past capacity or on failure.
    int RasteriseSpline(const double* controlPoints, int controlCount, int capacity, POINT* out);

    // ---- Rotation and resampling --------------------------------------------------------

    // flags 1: step the progress once per row; 2: smooth 24-bit images.
    // 0; -1 when memory runs out (destination unchanged).
    int ResampleImage(const CTiledImage& source, CTiledImage& destination, int flags);
    void MirrorImage(CTiledImage* image, int vertical);
    void RotatedBounds(RECT& out, double angle, int x0, int y0, int x1, int y1, int cx, int cy);
    // The source rectangle (x1, y1 exclusive) turned about (cx, cy); the
    // destination's (0, 0) is the top-left of the rotated bounds. fill: an
    // index (8 bits) or a colour value 0x00BBGGRR (24 bits). 0; -1 for an
    // empty rectangle, other depths or no memory.
    int RotateImage8(double angle, int x0, int y0, int x1, int y1, int cx, int cy,
                     const CTiledImage& source, CTiledImage& destination, int progress, int fill);
    int RotateImage24(double angle, int x0, int y0, int x1, int y1, int cx, int cy,
                      const CTiledImage& source, CTiledImage& destination, int progress, int fill);
    // bits 1 or 8: one byte per pixel, 24: three. sourceStride x sourceRows
    // bytes are readable at source, outStride x outHeight writable at output.
    int ResampleBuffer(const BYTE* source, int left, int top, int right, int bottom,
                       int sourceStride, int sourceRows, int bits, BYTE* output, int outWidth,
                       int outHeight, int outStride, int flags);

    // ---- Whole-image operations ---------------------------------------------------------

    const CTiledImage& CopyImageAttributes(CTiledImage& destination, const CTiledImage& source);
    // Null when abandoned with Esc.
    std::unique_ptr<CTiledImage> MakeTwoColorCopy(const CTiledImage& source);
    std::unique_ptr<CTiledImage> ConvertToGray(const CTiledImage& source);
    void PaletteToGray(CTiledImage& image);
    void InvertImage(CTiledImage* image);
    // 1 when a 1-bit bitmap became the pattern bitmap, else 0.
    int LoadBitmapPattern(const std::filesystem::path& fileName);
    // Packed rows ((width + 7) / 8 bytes each, the first pixel in bit 7).
    int ReadBitmapFile(const std::filesystem::path& fileName, std::vector<BYTE>& pixelsOut,
                       int& widthOut, int& heightOut);
    static std::int64_t RoundDecimals(double& value, int digits);
    static int NearestInnerPoint(const POINT* points, int count, int x, int y);
    void LoadCorrectionPoints(std::span<CorrectionPoint> pairs);
    void SaveCorrectionPoints(std::span<const CorrectionPoint> pairs);

    // ---- Colour conversions ----------------------------------------------------------------

    // The hue, saturation and brightness forms keep no state of the toolkit.
    static void RgbToHsv(PixelRgb colour, HsvColor& out);
    void RgbToHsl(WinColor colour, HslColor& out) const;
    static void HsvToRgb(int hue, int saturation, int value, BgrBytes& out);
    void HslToRgb(int hue, int saturation, int lightness, RgbBytes& out) const;
    int GetLightness(PixelRgb colour) const;
    int GetLightness(WinColor colour) const;
    int GetLuminance(int red, int green, int blue) const;
    void RgbToCmyk(PixelRgb colour, CmykBytes& out) const;
    void CmykToRgb(PackedCmyk cmyk, BgrBytes& out) const;
    void SetBlackGeneration(int start, int on, int step);

    CieLab XyzToLab(const CieXyz& xyz) const;
    CieXyz LabToXyzD50(const CieLab& lab) const;
    CieLab RgbToLab(const SrgbColor& rgb) const;
    SrgbColor LabToSrgb(const CieLab& lab) const;

    // 1; -1 when a pivot is 0.
    static int InvertMatrix3(const Matrix3& matrix, Matrix3& out);
    static double Determinant3(const Matrix3& matrix);
    static void SubtractVector(Vector3& out, const Vector3& a, const Vector3& b);
    static void ScaleVector(Vector3& out, double k, const Vector3& a);
    static void DivideVector(Vector3& out, const Vector3& a, double k);
    static void SwapRows(Vector3& a, Vector3& b);
    // x: m pointers to n samples each; coef: m + 1 (the intercept last);
    // stats: residual sum, standard error, correlation, regression sum;
    // partial: m.
    static void LeastSquaresFit(const double* const* x, const double* y, int m, int n, double* coef,
                                double* stats, double* partial);
    // matrix size x size, rhs size rows of rhsCount; 2, or -2 when not
    // positive definite.
    static int CholeskySolve(double* matrix, int size, int rhsCount, double* rhs);
    // 0; -1 when singular.
    static int GaussJordanSolve(double* matrix, int size, double* rhs, int rhsCount);

    // ---- Data model ---------------------------------------------------------------------

    orv::MsvcRandom m_random{0};
    CClipPen m_clipPen;
    std::unique_ptr<CToolWnd> g_pToolWnd;  // the current tool window
    int m_nFirstDraw = 0;
    int m_nSpanCallback = 0;  // 1: painted spans go to the current tool
    int m_nPaintValue = 0;    // palette index, or 0x00BBGGRR for 24-bit targets
    CTiledImage* m_pTargetImage = nullptr;
    std::array<BYTE, 256> m_aBlackGeneration{};
    std::array<BYTE, 256> m_aBlackOffset{};
    Vector3 m_whitePoint{0.9642, 1.0, 0.8249};
    Matrix3 m_xyzToRgb{};
    Matrix3 m_rgbToXyz{};  // column by column: X, Y, Z of red, green, blue
    std::array<std::uint16_t, kTransferSize> m_aTransfer{};
    std::vector<BYTE> m_patternBitmap;  // packed rows; empty until loaded
    int m_nPatternWidth = 0;
    int m_nPatternHeight = 0;
    std::vector<BYTE> m_workBuffer1;
    std::vector<BYTE> m_workBuffer2;
    int m_bRipPreview = 0;
    std::unique_ptr<CToolWnd> m_pPreviousTool;

    // Round-brush cache of the drawing primitives.
    std::array<int, kBrushRows> m_aBrushInset{};
    std::array<int, kBrushRows> m_aBrushWidth{};
    int m_nBrushSize = -1;

private:
    // Makes the layer the view's only shown layer and selects it in the Layers
    // panel; false after reporting a memory failure.
    bool ShowOnlyLayer(ILayerView& view, int index);

    CAppState& m_app;
    CActiveViewTarget m_activeTarget{m_app};
    ILayerTarget* m_pTarget = &m_activeTarget;
};

// The installed toolkit (the application's or a test's), null when none.
extern CImageToolkit* g_imageToolkit;

// The installed toolkit, else a process-wide one on g_appState.
CImageToolkit& ImageToolkit();

// Colour maths outside the toolkit is in core/ops/ColorMath.h.

// Geometry (LineSegment, Solve2x2, IntersectLines) is in core/ops/LinearAlgebra.h.

// ---- Small services -------------------------------------------------------------------------

// 1 when the path exists or was created (one level); 0 after reporting the
// failure.
int EnsureDirectory(const std::filesystem::path& path);
// First occurrence of pattern in buffer, null when none.
const BYTE* FindBytes(std::span<const BYTE> buffer, std::span<const BYTE> pattern);

namespace orv {

// Installs a toolkit as g_imageToolkit for the lifetime of the guard.
class ScopedImageToolkit {
public:
    explicit ScopedImageToolkit(CImageToolkit& toolkit);
    ~ScopedImageToolkit();
    ScopedImageToolkit(const ScopedImageToolkit&) = delete;
    ScopedImageToolkit& operator=(const ScopedImageToolkit&) = delete;

private:
    CImageToolkit* m_previous;
};

}  // namespace orv
