/*
 * Keeps the state behind the cut-piece dialog and changes it from buttons, mouse, wheel and timer.
 * A picture comes from a file or the camera; four marks on it yield the calibration grid, and seed
 * clicks, flood fills and lasso edits yield the piece map. OnOK turns that map into contours and a
 * mask and hands the mask to the owner. Drawing is only requested here, through a version counter.
 * OnSetCursor has to run before a click, since it decides whether a lasso click closes the loop
 * and lets go of the picked mark.
 */
#include "cutpiece/CutPieceModel.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "cutpiece/Contours.h"
#include "cutpiece/CutPieceStrings.h"
#include "cutpiece/PieceDetect.h"
#include "cutpiece/StdGridFile.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/SafeWrite.h"

using namespace orv::cutpiece;

namespace {

constexpr int kCameraWidth = 4000;
constexpr int kCameraHeight = 3000;
constexpr int kMostLassoPoints = 8000;
constexpr double kZoomStep = 1.4;
constexpr double kMostZoom = 5;
constexpr double kOffsetLimitMm = 2000;

int RoundAway(double v) {
    return static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

// Puts the path in by plain replacement, so percent signs in the path are not read as formats.
// Only the first placeholder is replaced.
std::string WithPath(std::string text, const std::filesystem::path& path) {
    const auto at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, path.string());
    }
    return text;
}

}  // namespace

CCutPieceModel::CCutPieceModel(orv::Context& context, ICutPieceOwner& owner)
    : m_context(context), m_owner(owner) {
    const auto profile = m_context.Profile();
    m_bAutoRecognise = profile->GetProfileInt("QDVDY", "AutoPrint", 0);
    m_nMarks = profile->GetProfileInt("QDVRuler", "nWG", 0);
    // The dialog writes four marks at most; a larger count in the profile
    // reads as four, a negative one as none.
    m_nMarks = std::clamp(m_nMarks, 0, 4);
    for (int i = 0; i < m_nMarks; ++i) {
        m_marks[i].x = profile->GetProfileInt("QDVRuler", orv::FormatC("WGKZ%0dx", i), 0);
        m_marks[i].y = profile->GetProfileInt("QDVRuler", orv::FormatC("WGKZ%0dy", i), 0);
    }
    for (float* offset : {&m_fOffsetX, &m_fOffsetY}) {
        const char* key = offset == &m_fOffsetX ? "XOffset" : "YOffset";
        // The profile holds tenths of a millimetre: 25 reads as 2.5. Values above 2000 mm read as
        // no offset.
        const double mm = profile->GetProfileInt("QDVRIP", key, 0) * 0.1;
        *offset = mm > kOffsetLimitMm ? 0.0F : static_cast<float>(mm);
    }
    // An image has to exist from the start, because OnInitDialog divides by its width and height.
    m_pCameraImage = std::make_unique<PieceRaster>();
    m_pCameraImage->Alloc(0, 0, kCameraWidth, kCameraHeight, 8, 0);
}

CCutPieceModel::~CCutPieceModel() {
    WriteSendSettings();
    if (m_pCamera) {
        m_pCamera->Disconnect();
    }
}

// Draws nothing; the raised version number tells that the last frame is out of date.
void CCutPieceModel::Redraw() {
    ++m_nFrameVersion;
}

void CCutPieceModel::Message(const std::string& text) {
    m_context.ShowMessage(text, MB_OK);
}

void CCutPieceModel::WriteSendSettings() {
    const auto profile = m_context.Profile();
    profile->WriteProfileInt("QDVDY", "AutoPrint", m_bAutoRecognise);
    // Tenths are rounded, not cut: 2.3 held as a float times 10 falls just short of 23, and
    // truncation would store 22.
    profile->WriteProfileInt("QDVRIP", "XOffset", RoundAway(m_fOffsetX * 10.0));
    profile->WriteProfileInt("QDVRIP", "YOffset", RoundAway(m_fOffsetY * 10.0));
}

// ---- Set-up -------------------------------------------------------------------------

bool CCutPieceModel::OnInitDialog(int frameWidth, int frameHeight,
                                  const CutPieceCameraFactory& camera) {
    m_nFrameWidth = std::max(frameWidth, 0);
    m_nFrameHeight = std::max(frameHeight, 0);
    m_dZoom = 1;
    if (m_nFrameWidth > 0 && m_nFrameHeight > 0) {
        // The smaller ratio makes the whole picture fit: 800 by 600 over 4000 by 3000 pixels gives
        // 0.2.
        m_dZoom = std::min(double(m_nFrameWidth) / m_pCameraImage->width,
                           double(m_nFrameHeight) / m_pCameraImage->height);
    }
    if (m_nMarks == 4) {
        LoadStdGrid();
    }
    OnProcessingMode();
    // Set before the camera is tried, so OnTimer takes in the offsets even when the camera fails.
    m_bInitialised = 1;
    m_bPutDataBack = true;
    m_pCamera = camera ? camera() : nullptr;
    if (!m_pCamera || !m_pCamera->StartSdk()) {
        Message(m_context.LoadString(IDS_CP_SDK_FAILED));
        m_pCamera.reset();
        return false;
    }
    // A camera that does not connect still leaves the dialog usable with picture files, so the
    // result is true; only a missing camera object or a failed SDK start gives false.
    if (!m_pCamera->Connect()) {
        Message(m_context.LoadString(IDS_CP_CANNOT_OPEN_CAMERA));
        m_pCamera.reset();
    }
    return true;
}

std::string CCutPieceModel::ResolutionText() const {
    return orv::FormatC("%.0f,%.0f", m_dHorRes, m_dVerRes);
}

std::string CCutPieceModel::OffsetText(double mm) {
    return orv::FormatC("%.1f", mm);
}

// Process mode 1 works with the wand, so the mark tool (1) is swapped for it (2); any other mode
// swaps back and asks for marks. The pan tool (0) is left as it is in both.
void CCutPieceModel::OnProcessingMode() {
    if (m_nProcessMode == 1) {
        if (m_nToolMode == 1) {
            m_nToolMode = 2;
            m_bPutDataBack = true;
        }
        return;
    }
    if (m_nToolMode == 2) {
        m_nToolMode = 1;
        m_bPutDataBack = true;
    }
    // OnShowRipImage advances the mode, and (3 + 1) % 4 is 0, so this switches the overlay off and
    // redraws.
    m_nRipViewMode = 3;
    OnShowRipImage();
    Message(m_context.LoadString(IDS_CP_SET_MARKS_HINT));
}

// ---- Buttons ----------------------------------------------------------------------------

void CCutPieceModel::NewCameraImage(std::unique_ptr<PieceRaster> image, int smoothPasses) {
    Smooth(*image, smoothPasses);
    m_pCameraImage = std::move(image);
}

// Returns null on failure, and both callers then leave the current picture in place. Pictures that
// are not 24 bits deep skip the grey conversion.
std::unique_ptr<PieceRaster> CCutPieceModel::LoadPicture(const std::filesystem::path& file,
                                                         bool fromCamera) {
    try {
        CTiledImage picture;
        picture.Load(file);
        if (picture.m_nBits != 24) {
            return RasterFromImage(picture, -1);
        }
        // A picture file is made grey by truncation, a shot through the toolkit.
        if (!fromCamera) {
            return GreyRasterFromImage(picture);
        }
        const std::unique_ptr<CTiledImage> grey = ImageToolkit().ConvertToGray(picture);
        return grey ? RasterFromImage(*grey, -1) : nullptr;
    } catch (...) {
        // The picture is reported and the current one stays.
        Message(orv::ErrorText(std::current_exception()));
        return nullptr;
    }
}

void CCutPieceModel::OnCapturePicture(const std::filesystem::path& file) {
    std::unique_ptr<PieceRaster> raster = LoadPicture(file, false);
    if (!raster) {
        return;
    }
    NewCameraImage(std::move(raster), 1);
    AfterCapture();
}

void CCutPieceModel::OnCapture() {
    if (!m_pCamera) {
        Message(m_context.LoadString(IDS_CP_CANNOT_OPEN_CAMERA));
        return;
    }
    const auto profile = m_context.Profile();
    CameraShotSettings settings;
    settings.flash = profile->GetProfileInt("QDVDY", "Flash", 0);
    profile->WriteProfileInt("QDVDY", "Flash", settings.flash);
    if (const auto folder = CalibrationFolder(m_context)) {
        const std::filesystem::path file =
            *folder / (m_nProcessMode == 0 ? "1Camera.jpg" : "1Grids.jpg");
        if (!m_pCamera->Capture(settings, file)) {
            // A failed shot leaves the camera disconnected: the next shot
            // says the camera cannot be opened instead of trying again.
            m_pCamera.reset();
            return;
        }
        std::unique_ptr<PieceRaster> raster = LoadPicture(file, true);
        if (!raster) {
            return;
        }
        // A shot gets three smoothing passes, a picture file only one.
        NewCameraImage(std::move(raster), 3);
        m_pPieceMap.reset();
    }
    AfterCapture();
}

void CCutPieceModel::AfterCapture() {
    if (!m_pCameraImage) {
        return;
    }
    if (m_bCenterOnNext) {
        m_nCenterX = m_pCameraImage->width / 2;
        m_nCenterY = m_pCameraImage->height / 2;
    }
    m_bCenterOnNext = 0;
    Redraw();
    // The map belongs to the picture before, so it goes before the seeds are filled again in the
    // new one.
    m_pPieceMap.reset();
    if (m_bAutoRecognise) {
        if (m_seeds.empty()) {
            Message(m_context.LoadString(IDS_CP_NO_PIECE_POSITION));
            m_bAutoRecognise = 0;
            m_bPutDataBack = true;
        } else {
            RebuildPieceFromSeeds();
        }
    }
}

void CCutPieceModel::OnAutoRecognise() {
    if (!m_bAutoRecognise) {
        return;
    }
    // With seeds at hand the mode can stay on, and the crosses are flagged until DrawView clears
    // them. Without seeds there is nothing to start a fill from, and the mode is turned off again.
    if (!m_seeds.empty()) {
        m_bShowSeedCrosses = true;
        return;
    }
    Message(m_context.LoadString(IDS_CP_NO_PIECE_POSITION));
    m_bAutoRecognise = 0;
    m_bPutDataBack = true;
}

// Forgets the work on the pieces but keeps the picture, the marks and the calibration grid.
void CCutPieceModel::OnResetWand() {
    m_seeds.clear();
    m_pPieceMap.reset();
    m_lasso.clear();
    m_bRubberBand = false;
    m_nRipViewMode = 0;
    m_outline.clear();
    Redraw();
}

void CCutPieceModel::OnShowRipImage() {
    m_nRipViewMode = (m_nRipViewMode + 1) % 4;
    Redraw();
}

// Swaps a final digit from 0 to 3 or appends one: RIP2 with mode 3 becomes RIP3, and so does plain
// RIP. The mode must be a single digit.
std::string CCutPieceModel::RipButtonCaption(const std::string& caption, int mode) {
    std::string out = caption;
    const char digit = static_cast<char>('0' + mode);
    if (!out.empty() && out.back() >= '0' && out.back() <= '3') {
        out.back() = digit;
    } else {
        out.push_back(digit);
    }
    return out;
}

void CCutPieceModel::OnOK() {
    WriteSendSettings();
    if (!m_pPieceMap) {
        return;
    }
    if (!m_grid || !m_grid->Usable()) {
        // Without a calibration no camera point has a place on the table.
        Message(m_context.LoadString(IDS_CP_NO_GRID_DATA));
        // The piece map is kept on this way out, so the job can still be sent once a grid exists.
        return;
    }
    std::unique_ptr<ContourSet> contours = ExtractPieceContours(
        m_context, *m_pPieceMap, *m_grid, m_dGridSize, m_dHorRes, m_dVerRes, 100, 100);
    // Tracing changes the map's top bits, so it can be neither shown nor traced again and is
    // dropped even when no contour came out.
    m_pPieceMap.reset();
    m_outline.clear();
    Redraw();
    if (!contours) {
        return;
    }
    auto mask = std::make_unique<PieceMask>();
    if (!mask->Build(*contours)) {
        return;
    }
    m_pMask = std::move(mask);
    m_owner.AddPieceJob(std::move(m_pMask), m_fOffsetX, m_fOffsetY);
}

// The caption returned names the next action: pressed pauses the queue and offers to continue.
std::string CCutPieceModel::OnPause(bool pressed) {
    SendCommand(pressed ? kPauseQueue : kResumeQueue);
    return m_context.LoadString(pressed ? IDS_CP_CONTINUE : IDS_CP_PAUSE);
}

void CCutPieceModel::SendCommand(int code) {
    m_owner.PieceCommand(code);
}

void CCutPieceModel::SaveStdGrid() {
    if (!m_grid || m_grid->columns < 2 || m_grid->columns > kStdGridMostSaved || m_grid->rows < 2 ||
        m_grid->rows > kStdGridMostSaved) {
        return;
    }
    const auto folder = CalibrationFolder(m_context);
    const std::filesystem::path path =
        folder ? *folder / kStdGridFileName
               : std::filesystem::path(kCalibrationFolderName) / kStdGridFileName;
    std::unique_ptr<orv::SafeFileWriter> writer;
    try {
        // The throw keeps the writer from opening the bare relative path when there is no
        // calibration folder.
        if (!folder) {
            throw CFileException(CFileException::accessDenied, 0, path.string());
        }
        writer = std::make_unique<orv::SafeFileWriter>(path);
    } catch (const std::exception&) {
        Message(WithPath(m_context.LoadString(IDS_CP_FILE_CANNOT_OPEN), path));
        return;
    }
    // A separate block, so that failing to open and failing to write give different messages;
    // success is reported only after Commit has returned.
    try {
        writer->Write(SerializeStdGrid(*m_grid, m_seeds));
        writer->Commit();
    } catch (const std::exception&) {
        Message(WithPath(m_context.LoadString(IDS_CP_WRITE_FILE_ERROR), path));
        return;
    }
    Message(m_context.LoadString(IDS_CP_SAVED));
}

// Grid and seeds are replaced together or not at all: a missing folder, a read error and content
// that does not parse end in the same message, with the old ones still in place.
void CCutPieceModel::LoadStdGrid() {
    std::optional<StdGridFileContent> content;
    if (const auto folder = CalibrationFolder(m_context)) {
        try {
            const std::string bytes = orv::ReadWholeFile(*folder / kStdGridFileName);
            content = ParseStdGrid(
                std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } catch (const std::exception&) {
            content.reset();
        }
    }
    if (!content) {
        Message(m_context.LoadString(IDS_CP_NO_GRID_DATA));
        return;
    }
    m_grid = std::move(content->grid);
    m_seeds = std::move(content->seeds);
    Redraw();
    Message(m_context.LoadString(IDS_CP_GRID_READ));
}

// ---- Pieces -------------------------------------------------------------------------------

void CCutPieceModel::BuildStdGrid() {
    const auto profile = m_context.Profile();
    // The marks are stored first, so they are kept even when no grid can be made from them.
    profile->WriteProfileInt("QDVRuler", "nWG", m_nMarks);
    for (int i = 0; i < m_nMarks; ++i) {
        profile->WriteProfileInt("QDVRuler", orv::FormatC("WGKZ%0dx", i), m_marks[i].x);
        profile->WriteProfileInt("QDVRuler", orv::FormatC("WGKZ%0dy", i), m_marks[i].y);
    }
    if (!m_pCameraImage || m_pCameraImage->bits != 8) {
        return;
    }
    // The leading colons are needed, as the bare name would find this method itself. When no grid
    // comes back the former one stays in use.
    std::optional<StdGrid> grid = ::BuildStdGrid(
        std::array<POINT, 4>{m_marks[0], m_marks[1], m_marks[2], m_marks[3]}, *m_pCameraImage);
    if (grid) {
        m_grid = std::move(grid);
        Redraw();
    }
}

void CCutPieceModel::WandClick(POINT p) {
    // The seed is recorded before any check, so a later RebuildPieceFromSeeds can use it even if
    // no piece comes of this click.
    m_seeds.push_back(p);
    if (!m_pCameraImage) {
        Message(m_context.LoadString(IDS_CP_NO_PIECE_IMAGE));
        return;
    }
    // Fill and expansion run on a fresh classification, and only the resulting piece pixels are
    // copied into the map. Expanding the map itself would change the earlier pieces again with
    // each click, and starting it anew would lose the lasso edits.
    std::unique_ptr<PieceRaster> copy = ClassifyCopy(*m_pCameraImage, m_nThreshold);
    if (!copy) {
        return;
    }
    FloodFill(*copy, p.x, p.y, kPieceValue);
    ApplyExpansion(*copy, m_nExpand);
    if (m_pPieceMap && m_pPieceMap->width == copy->width && m_pPieceMap->height == copy->height) {
        for (int y = 0; y < copy->height; ++y) {
            const BYTE* from = copy->rows[y];
            BYTE* to = m_pPieceMap->rows[y];
            for (int x = 0; x < copy->width; ++x) {
                if (from[x] == kPieceValue) {
                    to[x] = kPieceValue;
                }
            }
        }
    } else {
        m_pPieceMap = std::move(copy);
    }
    Redraw();
}

// Replaces the map as a whole, unlike WandClick, so lasso edits do not survive.
void CCutPieceModel::RebuildPieceFromSeeds() {
    if (!m_pCameraImage) {
        return;
    }
    std::unique_ptr<PieceRaster> copy = ClassifyCopy(*m_pCameraImage, m_nThreshold);
    if (!copy) {
        return;
    }
    for (const POINT& s : m_seeds) {
        // Seeds can come from the calibration file and need not lie inside this picture.
        if (s.x >= 0 && s.x < copy->width && s.y >= 0 && s.y < copy->height) {
            FloodFill(*copy, s.x, s.y, kPieceValue);
        }
    }
    // One expansion after the fills, so that no piece is expanded twice.
    ApplyExpansion(*copy, m_nExpand);
    m_pPieceMap = std::move(copy);
    Redraw();
}

void CCutPieceModel::CloseLasso(bool shift, bool ctrl) {
    // Cleared first, so the button-up that follows a closing click does not close again. With
    // fewer than three points the lasso stays open for more.
    m_bLassoClosing = false;
    if (m_lasso.size() < 3) {
        return;
    }
    std::vector<DPoint> polygon;
    polygon.reserve(m_lasso.size() + 1);
    for (const POINT& p : m_lasso) {
        polygon.push_back(DPoint{double(p.x), double(p.y)});
    }
    polygon.push_back(polygon.front());
    CCurveResult engine;
    std::vector<ScanSpan> spans;
    if (engine.ScanConvertPolygon(polygon.data(), static_cast<int>(polygon.size()), spans, 1) ==
            0 &&
        !spans.empty() && m_pPieceMap) {
        // Ctrl alone takes the area out of the piece; with shift, with both keys or with neither
        // it is added.
        const int value = ctrl && !shift ? kAtThresholdValue : kPieceValue;
        FillSpans(*m_pPieceMap, spans.data(), static_cast<int>(spans.size()), value);
    }
    m_lasso.clear();
    m_bRubberBand = false;
    Redraw();
}

// ---- Mouse --------------------------------------------------------------------------------

bool CCutPieceModel::InFrame(POINT v) const {
    return v.x >= 0 && v.y >= 0 && v.x < m_nFrameWidth && v.y < m_nFrameHeight;
}

void CCutPieceModel::OnLButtonDown(POINT view, bool shift, bool ctrl) {
    const POINT image = ViewToImage(view);
    if (m_nToolMode == 1) {
        // The first four clicks append marks. After that a click moves the nearest mark, and the
        // pick holds until OnSetCursor resets it.
        if (m_nPickedMark < 0 && m_nMarks < 4) {
            m_marks[m_nMarks++] = image;
        } else if (m_nMarks == 4) {
            if (m_nPickedMark < 0) {
                double best = 0;
                for (int i = 0; i < 4; ++i) {
                    const double d =
                        std::hypot(double(m_marks[i].x - image.x), double(m_marks[i].y - image.y));
                    if (i == 0 || d < best) {
                        best = d;
                        m_nPickedMark = i;
                    }
                }
            }
            m_marks[m_nPickedMark] = image;
        } else {
            return;  // a mark is still picked and fewer than four exist
        }
        Redraw();
        // Reached by the fourth mark and by each later move, so the grid follows the marks.
        if (m_nMarks == 4) {
            BuildStdGrid();
        }
        return;
    }
    if ((m_nToolMode == 0 || m_nToolMode == 2) && (shift || ctrl)) {
        if (m_bLassoClosing) {
            CloseLasso(shift, ctrl);
            return;
        }
        if (m_lasso.size() < kMostLassoPoints) {
            m_lasso.push_back(image);
            m_capture = Capture::Lasso;
            m_bLassoDrawing = true;
        }
        m_lastMouse = view;
        m_bRubberBand = false;
        return;
    }
    if (m_nToolMode == 0) {
        m_panStart = view;
        m_lastMouse = view;
        m_panShift = POINT{};
        m_capture = Capture::Pan;
        return;
    }
    if (m_nToolMode == 2) {
        WandClick(image);
    }
}

void CCutPieceModel::OnMouseMove(POINT view, bool /*shift*/, bool /*ctrl*/) {
    if (m_capture == Capture::Pan) {
        m_lastMouse = view;
        // Measured from the start of the drag rather than from the last move, so rounding does not
        // add up. The centre moves against the mouse: 10 pixels to the right at zoom 0.2 shift it
        // by -50.
        m_panShift = POINT{-RoundAway((view.x - m_panStart.x) / m_dZoom),
                           -RoundAway((view.y - m_panStart.y) / m_dZoom)};
        Redraw();
        return;
    }
    if (m_capture == Capture::Lasso && m_bLassoDrawing) {
        if (m_lasso.size() < kMostLassoPoints) {
            m_lasso.push_back(ViewToImage(view));
        }
        m_lastMouse = view;
        return;
    }
    if (!m_lasso.empty()) {
        m_lastMouse = view;
        m_bRubberBand = true;
    }
}

void CCutPieceModel::OnLButtonUp(POINT view, bool shift, bool ctrl) {
    if (m_capture == Capture::Pan) {
        m_capture = Capture::None;
        m_nCenterX += m_panShift.x;
        m_nCenterY += m_panShift.y;
        m_panShift = POINT{};
        Redraw();
        return;
    }
    m_lastMouse = view;
    if (m_capture == Capture::Lasso) {
        m_capture = Capture::None;
        m_bLassoDrawing = false;
        if (m_lasso.size() < kMostLassoPoints) {
            m_lasso.push_back(ViewToImage(view));
        }
    }
    if (m_bLassoClosing) {
        CloseLasso(shift, ctrl);
    }
}

// Closes from wherever the mouse is, without the nearness test that OnSetCursor makes.
void CCutPieceModel::OnLButtonDblClk(POINT /*view*/, bool shift, bool ctrl) {
    if ((m_nToolMode == 0 || m_nToolMode == 2) && (shift || ctrl)) {
        CloseLasso(shift, ctrl);
    }
}

void CCutPieceModel::OnRButtonDown(POINT /*view*/) {
    if (m_nToolMode == 1 && m_nMarks > 0) {
        // Takes back the last mark; a grid already built stays.
        --m_nMarks;
        Redraw();
    }
}

void CCutPieceModel::OnMouseWheel(int delta) {
    if (delta < 0) {
        m_dZoom /= kZoomStep;
        if (m_pCameraImage && m_nFrameWidth > 0 && m_nFrameHeight > 0) {
            const double fit = std::min(double(m_nFrameWidth) / m_pCameraImage->width,
                                        double(m_nFrameHeight) / m_pCameraImage->height);
            // Zooming out stops just below the full fit and recentres the picture. With a fit of
            // 0.2 the floor is 0.196: from 0.25 one step gives 0.179, which is raised to it.
            const double least = 0.98 * fit;
            if (m_dZoom <= least) {
                m_dZoom = least;
                m_nCenterX = m_pCameraImage->width / 2;
                m_nCenterY = m_pCameraImage->height / 2;
            }
        }
    } else if (delta > 0) {
        m_dZoom = std::min(m_dZoom * kZoomStep, kMostZoom);
    }
    Redraw();
}

CutPieceCursor CCutPieceModel::OnSetCursor(POINT view, bool inFrame, bool shift, bool ctrl) {
    // Letting go of the mark here makes the next click with four marks look for the nearest one
    // afresh.
    m_nPickedMark = -1;
    if (!inFrame) {
        return CutPieceCursor::Arrow;
    }
    if ((m_nToolMode == 0 || m_nToolMode == 2) && (shift || ctrl)) {
        m_bLassoClosing = false;
        // Matches the three points CloseLasso asks for. The distance is taken in view pixels, so
        // the target is a square of 16 by 16 pixels at whatever zoom.
        if (m_lasso.size() > 2) {
            const POINT first = ImageToView(m_lasso.front());
            const int dx = first.x - view.x;
            const int dy = first.y - view.y;
            m_bLassoClosing = dx >= -8 && dx < 8 && dy >= -8 && dy < 8;
        }
        if (m_bLassoClosing) {
            return CutPieceCursor::LassoClose;
        }
        return shift ? CutPieceCursor::LassoAdd : CutPieceCursor::LassoRemove;
    }
    m_bLassoClosing = false;
    switch (m_nToolMode) {
        case 0:
            return CutPieceCursor::Move;
        case 1:
            return CutPieceCursor::SetMark;
        default:
            return CutPieceCursor::Wand;
    }
}

void CCutPieceModel::OnTimer(const std::string& offsetX, const std::string& offsetY,
                             bool leftButtonDown) {
    // A call that arrives while another is still running, or with the left button down, is
    // dropped; the next one catches up.
    if (m_bInTimer || leftButtonDown) {
        return;
    }
    m_bInTimer = true;
    if (m_bInitialised && m_nRipViewMode != 0) {
        // Preloaded with the current offsets, so a field the scan does not write counts as
        // unchanged. The comparison matters, because a redraw with new offsets makes the whole
        // overlay again.
        float x = m_fOffsetX;
        float y = m_fOffsetY;
        orv::ScanC(offsetX.c_str(), "%f", &x);
        orv::ScanC(offsetY.c_str(), "%f", &y);
        if (x != m_fOffsetX || y != m_fOffsetY) {
            m_fOffsetX = x;
            m_fOffsetY = y;
            Redraw();
        }
    }
    DrawPieceOutline();
    m_bInTimer = false;
}

// The left half of the field steps by 10, the right half by 0.5; outside it the text comes back as
// it is. In a field 60 wide, 2.5 with a delta of 1 becomes 12.5 at x 10 and 3.0 at x 40.
std::string CCutPieceModel::StepOffset(const std::string& text, int delta, int mouseX, int mouseY,
                                       int editWidth, int editHeight) {
    if (mouseY < 0 || mouseY >= editHeight || mouseX < 0 || mouseX >= editWidth) {
        return text;
    }
    const double step = mouseX < editWidth / 2 ? 10.0 : 0.5;
    return OffsetText(orv::AtofC(text) + delta * step);
}

std::string CCutPieceModel::StepExpansion(const std::string& text, int delta) {
    // The sum is held within 200 either way: 199 with a delta of 5 stops at 200.
    return std::to_string(std::clamp(orv::AtoiLeading(text) + delta, -200, 200));
}
