// The layout model's making and unmaking, and the settings it reads: media,
// margins, picture box, check bar and print marks.
#include <algorithm>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutModel.h"
#include "layout/MarkText.h"
#include "platform/CLocale.h"
#include "platform/Profile.h"

// Builds a layout model around the host, loader and profile it is given, then fills its media and
// mark settings from that profile. A null argument is replaced by a default that the model holds
// itself. The settings are read first because the later steps use them: the layout dpi needs the
// media width, the raster limit the display budget, and the check bar patches the bar colour.
// ReadSettings ends by deriving wider margins and the m_checkBar record from the raw values, so
// those two steps follow all the reads.
CLayoutModel::CLayoutModel(ILayoutHost* host, ILayoutImageLoader* loader, CProfile* profile)
    : m_host(host), m_loader(loader), m_profile(profile) {
    // m_ownHost keeps the default alive while m_host stays a plain pointer. A host passed in
    // remains the caller's and must live as long as the model uses it.
    if (m_host == nullptr) {
        m_ownHost = std::make_unique<CNullLayoutHost>();
        m_host = m_ownHost.get();
    }
    if (m_loader == nullptr) {
        m_ownLoader = std::make_unique<CCodecImageLoader>();
        m_loader = m_ownLoader.get();
    }
    if (m_profile == nullptr) {
        m_appProfile = AppProfile().Ptr();
        m_profile = m_appProfile.get();
    }
    ReadSettings(*m_profile);
    ReadPrintMarkSettings(*m_profile);
    m_media.m_nLayoutDpi = ComputeLayoutDpi(m_host->FullScreenWidth(), m_media.m_dMediaWidth);
    g_rasterLoadLimit = m_media.m_nDisplayBudget;
    MakeCheckBarPatches();
}

CLayoutModel::~CLayoutModel() {
    FreeBlockList(m_pBlocks, true);
    FreeBlockList(m_pTemplateBlocks, false);
    FreeBlockList(m_pRemovedTiles, false);
}

int ReadPictureBoxInk(const CProfile& profile) {
    const int ink = profile.GetProfileInt("PrintSetting", "PictureBoxInk", 0);
    // A stored index outside 0 to kPictureBoxInks - 1 becomes 0, so callers never see one out of
    // range.
    return ink >= 0 && ink < kPictureBoxInks ? ink : 0;
}

void CLayoutModel::ReadSettings(CProfile& profile) {
    const char* s = "PrintSetting";
    const int unit = profile.GetProfileInt(s, "MetricFlag", 2);
    // Turns stored lengths into centimetres: 1 is millimetres, 2 centimetres, any other value
    // inches. A width of 64 in inches becomes 162.56.
    const double factor = unit == 1 ? 0.1 : unit == 2 ? 1.0 : 2.54;
    // The field is written only when a number was read; text that does not parse leaves its
    // previous value.
    auto text = [&](const char* key, const char* def, double& field, double scale) {
        const std::string value = profile.GetProfileString(s, key, def);
        double v = 0;
        if (orv::ScanC(value.c_str(), "%lf", &v) == 1) {
            field = v * scale;
        }
    };
    text("MediaWidth", "164", m_media.m_dMediaWidth, factor);
    text("MediaLeftMargin", "1", m_media.m_dMediaLeftMargin, factor);
    text("MediaRightMargin", "1", m_media.m_dMediaRightMargin, factor);
    text("AutoTileOverlap", "5", m_media.m_dAutoTileOverlap, factor);
    auto& marks = m_markSettings;
    marks.m_nTestBarColor = profile.GetProfileInt(s, "TestBarColor", 100);
    // The bar's width and distance are kept in millimetres, hence the extra 10: a stored 0.8 in
    // centimetres becomes 8.
    text("TestBarWidth", "8", marks.m_dTestBarWidth, factor * 10);
    text("TestBarDis", "8", marks.m_dTestBarDis, factor * 10);
    marks.m_nTestBarPos = profile.GetProfileInt(s, "TestBarPos", 0);
    m_media.m_bMirrorNew = profile.GetProfileInt(s, "Mirror", 0);
    text("ImageLeftMargin", "0", m_media.m_dImageMarginLeft, factor);
    text("ImageRightMargin", "0", m_media.m_dImageMarginRight, factor);
    text("ImageTopMargin", "0", m_media.m_dImageMarginTop, factor);
    text("ImageBottomMargin", "0", m_media.m_dImageMarginBottom, factor);
    text("PictureBoxLeft", "0", marks.m_dPictureBoxLeft, factor);
    text("PictureBoxRight", "0", marks.m_dPictureBoxRight, factor);
    text("PictureBoxTop", "0", marks.m_dPictureBoxTop, factor);
    text("PictureBoxBottom", "0", marks.m_dPictureBoxBottom, factor);
    marks.m_nPictureBoxPixel = profile.GetProfileInt(s, "PictureBoxPixel", 1);
    marks.m_nPictureBoxInk = ReadPictureBoxInk(profile);
    marks.m_nPictureBoxInkValue = profile.GetProfileInt(s, "PictureBoxInkValue", 100);
    // The box is on only if the flag is set and at least one side is above 0, so the four sides
    // must be read before this.
    marks.m_bPictureBox = profile.GetProfileInt(s, "MiaoBian", 0) != 0 &&
                                  (marks.m_dPictureBoxLeft > 0 || marks.m_dPictureBoxRight > 0 ||
                                   marks.m_dPictureBoxTop > 0 || marks.m_dPictureBoxBottom > 0)
                              ? 1
                              : 0;
    m_media.m_nDisplayBudget = profile.GetProfileInt(s, "HighResolutionView", 0) != 0 ? 10 : 2;
    WidenMarginsForCheckBar();
    SyncCheckBar();
}

void CLayoutModel::WidenMarginsForCheckBar() {
    // A check bar at a media edge needs room beside the printable band.
    auto& marks = m_markSettings;
    // The bar sizes are millimetres and the margins centimetres: width 8 and distance 8 need (48 +
    // 8) / 10 = 5.6 cm. A margin of 1 grows to 5.6, one of 7 stays.
    const double barRoom = (6 * marks.m_dTestBarWidth + marks.m_dTestBarDis) / 10;
    // Position 1 widens the left margin, 2 the right, 3 both; other values change neither.
    if (marks.m_nTestBarPos == 1 || marks.m_nTestBarPos == 3) {
        m_media.m_dMediaLeftMargin = std::max(m_media.m_dMediaLeftMargin, barRoom);
    }
    if (marks.m_nTestBarPos == 2 || marks.m_nTestBarPos == 3) {
        m_media.m_dMediaRightMargin = std::max(m_media.m_dMediaRightMargin, barRoom);
    }
}

// m_checkBar is a copy, so a later change to the bar fields shows there only after another call.
void CLayoutModel::SyncCheckBar() {
    auto& marks = m_markSettings;
    marks.m_checkBar.dWidth = marks.m_dTestBarWidth;
    marks.m_checkBar.nColor = marks.m_nTestBarColor;
    marks.m_checkBar.nPosition = marks.m_nTestBarPos;
    marks.m_checkBar.dDistance = marks.m_dTestBarDis;
    std::fill(std::begin(marks.m_checkBar.nReserved), std::end(marks.m_checkBar.nReserved), 0);
}

void CLayoutModel::MakeCheckBarPatches() {
    auto& marks = m_markSettings;
    // Scales percent to 0 .. 255, 40 giving 102. The clamp keeps the BYTE casts below from
    // wrapping: 120 would give 306 and is held at 255.
    const int v = std::clamp(RoundHalfAway(marks.m_nTestBarColor * 2.55), 0, 255);
    auto make = [](COLORREF colour) {
        auto image = std::make_shared<CTiledImage>();
        image->CreateFilled(10, 100, 24, colour);
        image->m_nDpi = 300;
        return image;
    };
    // Black is made directly as a grey, 40 percent giving 153; the three colour patches go through
    // the CMYK conversion instead.
    const auto grey = static_cast<BYTE>(255 - v);
    marks.m_pBarPatchK = make(RGB(grey, grey, grey));
    auto inks = [&](BYTE c, BYTE m, BYTE y) {
        BgrBytes bgr;
        ImageToolkit().CmykToRgb(PackedCmyk::FromInks(c, m, y, 0), bgr);
        return make(RGB(bgr.red, bgr.green, bgr.blue));
    };
    const auto b = static_cast<BYTE>(v);
    marks.m_pBarPatchY = inks(0, 0, b);
    marks.m_pBarPatchM = inks(0, b, 0);
    marks.m_pBarPatchC = inks(b, 0, 0);
}

void CLayoutModel::ReadPrintMarkSettings(CProfile& profile) {
    const char* s = "PrintMarkSet";
    auto& marks = m_markSettings;
    marks.m_bMarksForNew = profile.GetProfileInt(s, "Print", 0);
    // Same rule as in ReadSettings for unreadable text, but the number is taken as stored, with no
    // unit factor.
    auto number = [&](const char* key, const char* def, double& field) {
        double v = 0;
        if (orv::ScanC(profile.GetProfileString(s, key, def).c_str(), "%lf", &v) == 1) {
            field = v;
        }
    };
    number("FontSize", "0.6", marks.m_dMarkFontSize);
    number("GapFont", "0.2", marks.m_dMarkLineGap);
    number("DisToImage", "2", marks.m_dMarkDistance);
    marks.m_szHeadText = profile.GetProfileString(s, "MarkHeadText", "").substr(0, kMaxMarkText);
    marks.m_szFootText = profile.GetProfileString(s, "MarkFootText", "").substr(0, kMaxMarkText);
    // The fields are found in the shortened texts, so one cut off by kMaxMarkText does not count.
    marks.m_nHeadFields = MarkTemplateFields(marks.m_szHeadText);
    marks.m_nFootFields = MarkTemplateFields(marks.m_szFootText);
}
