#pragma once
// The state and rules of the cut-piece dialog without a widget: the camera
// picture and its view (zoom, pan, marks, grid, RIP overlay), calibration,
// piece detection with the wand and the lasso, the piece mask sent to the
// owner, and the settings kept in the profile. The Qt dialog moves values
// between its widgets and this class and paints what DrawView renders.
//
// Coordinates called "view" are pixels of the picture frame, (0, 0) at its
// top-left corner; "image" coordinates are camera-picture pixels.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/draw/CurveResult.h"
#include "cutpiece/CutPieceOwner.h"
#include "cutpiece/PieceMask.h"
#include "cutpiece/PieceRaster.h"
#include "cutpiece/StdGrid.h"

namespace orv {
class Context;
}

// The frame's picture: rows of blue, green, red bytes, each row 4-byte aligned.
struct FrameImage {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<BYTE> pixels;

    void Resize(int w, int h);
    BYTE* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const BYTE* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    // 0x00BBGGRR, clipped to the frame.
    void Set(int x, int y, COLORREF colour);
    COLORREF Get(int x, int y) const;
};

// A pixel of the moving piece outline, drawn straight onto the frame.
struct OutlinePixel {
    int x = 0;
    int y = 0;
    bool black = false;
};

// The cursor the frame shows (the numbers of the program's cursor resources).
enum class CutPieceCursor {
    Arrow = 0,
    Move = 134,
    SetMark = 205,
    Wand = 213,
    LassoAdd = 216,
    LassoRemove = 217,
    LassoClose = 470,
};

class CCutPieceModel {
public:
    CCutPieceModel(orv::Context& context, orv::cutpiece::ICutPieceOwner& owner);
    // Writes the offsets to the profile and disconnects the camera.
    ~CCutPieceModel();
    CCutPieceModel(const CCutPieceModel&) = delete;
    CCutPieceModel& operator=(const CCutPieceModel&) = delete;

    // ---- Set-up --------------------------------------------------------------------

    // The RIP image (24 bits, fill -1, dpi in hundredths) from the caller.
    void SetRipImage(std::unique_ptr<PieceRaster> image) { m_pRipImage = std::move(image); }
    // Zoom to fit, the stored grid, processing mode and camera; true when the
    // 300 ms timer is to run (the camera library started).
    bool OnInitDialog(int frameWidth, int frameHeight,
                      const orv::cutpiece::CutPieceCameraFactory& camera);
    std::string ResolutionText() const;
    static std::string OffsetText(double mm);
    // The processing mode's controls are shown and the tool mode follows it.
    void OnProcessingMode();

    // ---- Buttons -------------------------------------------------------------------

    // 拍摄 without Shift: a shot from the camera.
    void OnCapture();
    // 拍摄 with Shift: the chosen picture file stands in for the shot.
    void OnCapturePicture(const std::filesystem::path& file);
    void OnAutoRecognise();
    void OnResetWand();
    void OnShowRipImage();
    // The button's caption for the RIP view mode: its last digit replaced or appended.
    static std::string RipButtonCaption(const std::string& caption, int mode);
    // 送打印队列: the piece map becomes a mask handed to the owner.
    void OnOK();
    // 暂停 pressed or released; the button's new caption.
    std::string OnPause(bool pressed);
    void SendCommand(int code);
    void SaveStdGrid();
    void LoadStdGrid();

    // ---- Mouse and timer -----------------------------------------------------------

    void OnLButtonDown(POINT view, bool shift, bool ctrl);
    void OnMouseMove(POINT view, bool shift, bool ctrl);
    void OnLButtonUp(POINT view, bool shift, bool ctrl);
    void OnLButtonDblClk(POINT view, bool shift, bool ctrl);
    void OnRButtonDown(POINT view);
    void OnMouseWheel(int delta);
    // Also releases a picked mark and sets or clears the lasso's closing flag.
    CutPieceCursor OnSetCursor(POINT view, bool inFrame, bool shift, bool ctrl);
    // One tick: the offsets from the two edits ("%f") redraw the frame when
    // one changed; then the outline moves. Skipped while a tick runs or the
    // left button is down.
    void OnTimer(const std::string& offsetX, const std::string& offsetY, bool leftButtonDown);
    void DrawPieceOutline();
    // An up-down step of an offset edit: delta x 10 mm on its left half,
    // delta x 0.5 mm on its right half, nothing elsewhere. The new text.
    static std::string StepOffset(const std::string& text, int delta, int mouseX, int mouseY,
                                  int editWidth, int editHeight);
    // An up-down step of the expansion edit, bounded to -200 .. 200.
    static std::string StepExpansion(const std::string& text, int delta);

    // ---- Drawing -------------------------------------------------------------------

    // The frame's picture: hatching, camera picture or RIP overlay, marks, grid.
    void DrawView(FrameImage& frame);
    void RenderRipOverlay();
    void DrawGrid(FrameImage& frame) const;
    void DrawMarks(FrameImage& frame) const;

    POINT ViewToImage(POINT view) const;
    POINT ImageToView(POINT image) const;
    // The centre as drawn (moved while a pan drags).
    POINT DrawnCentre() const;

    // ---- Pieces --------------------------------------------------------------------

    void WandClick(POINT image);
    void RebuildPieceFromSeeds();
    void CloseLasso(bool shift, bool ctrl);
    void BuildStdGrid();

    // ---- Dialog data (moved to and from the widgets by the dialog) -----------------

    int m_nToolMode = 1;     // 0 move image, 1 set marks, 2 magic wand
    int m_nProcessMode = 1;  // 0 standard grid, 1 pieces
    int m_bShowGrid = 1;
    double m_dGridSize = 50;
    int m_nThreshold = 128;
    int m_nExpand = 0;
    int m_bPreviewContour = 0;
    int m_bAutoRecognise = 0;
    float m_fOffsetX = 0;
    float m_fOffsetY = 0;
    int m_nRipViewMode = 0;

    // ---- State ---------------------------------------------------------------------

    std::unique_ptr<orv::cutpiece::ICutPieceCamera> m_pCamera;
    std::unique_ptr<PieceRaster> m_pRipImage;
    std::unique_ptr<PieceRaster> m_pOverlay;
    std::unique_ptr<PieceRaster> m_pCameraImage;
    std::unique_ptr<PieceRaster> m_pPieceMap;
    std::unique_ptr<PieceMask> m_pMask;
    std::optional<StdGrid> m_grid;
    int m_bCenterOnNext = 1;
    int m_bInitialised = 0;
    int m_nOutlinePhase = 0;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    int m_nCenterX = 2000;
    int m_nCenterY = 1500;
    double m_dZoom = 1;
    std::vector<POINT> m_lasso;  // image points
    bool m_bLassoDrawing = false;
    bool m_bLassoClosing = false;
    std::array<POINT, 5> m_marks{};
    int m_nMarks = 0;
    int m_nPickedMark = -1;
    POINT m_panStart{};
    POINT m_lastMouse{};
    std::vector<POINT> m_seeds;
    double m_dHorRes = 180;
    double m_dVerRes = 180;

    // What the frame shows beside the picture, in view coordinates.
    std::vector<OutlinePixel> m_outline;
    bool m_bShowSeedCrosses = false;
    bool m_bRubberBand = false;  // from the lasso's last point to m_lastMouse

    // Bumped whenever the frame's picture changes (the dialog repaints).
    int m_nFrameVersion = 0;
    // Set where the dialog must put the data back into its widgets.
    bool m_bPutDataBack = false;
    // The mouse is captured by a pan or a lasso stroke.
    enum class Capture { None, Pan, Lasso } m_capture = Capture::None;
    POINT m_panShift{};  // the centre's move while a pan drags

private:
    void Redraw();
    void Message(const std::string& text);
    void WriteSendSettings();
    void NewCameraImage(std::unique_ptr<PieceRaster> image, int smoothPasses);
    // The picture as an 8-bit raster; null after reporting a picture that does not load.
    std::unique_ptr<PieceRaster> LoadPicture(const std::filesystem::path& file, bool fromCamera);
    void AfterCapture();
    bool InFrame(POINT view) const;
    // Node positions in view coordinates; none when the grid cannot be drawn.
    std::optional<std::vector<DPoint>> NodesInView() const;
    // The frame's part that shows the picture: its rows, and the picture
    // column of each of its columns.
    struct Visible {
        int xFrom = 0;
        int yFrom = 0;
        int yTo = 0;
        int vy0 = 0;
        int y0 = 0;
        std::vector<int> columns;
        int ImageRow(int y, double zoom) const;
    };
    Visible VisibleArea() const;

    // What the overlay was last rendered from; the same inputs leave it as it is.
    struct OverlayKey {
        int width = 0;
        int height = 0;
        POINT centre{};
        double zoom = 0;
        float offsetX = 0;
        float offsetY = 0;
        double gridSize = 0;
        const PieceRaster* rip = nullptr;
        int ripDpi = 0;
        int columns = 0;
        std::vector<DPoint> nodes;
        bool operator==(const OverlayKey& other) const;
    };
    OverlayKey OverlayInputs() const;

    orv::Context& m_context;
    orv::cutpiece::ICutPieceOwner& m_owner;
    bool m_bInTimer = false;
    std::optional<OverlayKey> m_overlayKey;
};
