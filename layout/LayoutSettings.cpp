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

CLayoutModel::CLayoutModel(ILayoutHost* host, ILayoutImageLoader* loader, CProfile* profile)
    : m_host(host), m_loader(loader), m_profile(profile) {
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
    m_nLayoutDpi = ComputeLayoutDpi(m_host->FullScreenWidth(), m_dMediaWidth);
    g_rasterLoadLimit = m_nDisplayBudget;
    MakeCheckBarPatches();
}

CLayoutModel::~CLayoutModel() {
    FreeBlockList(m_pBlocks, true);
    FreeBlockList(m_pTemplateBlocks, false);
    FreeBlockList(m_pRemovedTiles, false);
}

int ReadPictureBoxInk(const CProfile& profile) {
    const int ink = profile.GetProfileInt("PrintSetting", "PictureBoxInk", 0);
    return ink >= 0 && ink < kPictureBoxInks ? ink : 0;
}

void CLayoutModel::ReadSettings(CProfile& profile) {
    const char* s = "PrintSetting";
    const int unit = profile.GetProfileInt(s, "MetricFlag", 2);
    const double factor = unit == 1 ? 0.1 : unit == 2 ? 1.0 : 2.54;
    auto text = [&](const char* key, const char* def, double& field, double scale) {
        const std::string value = profile.GetProfileString(s, key, def);
        double v = 0;
        if (orv::ScanC(value.c_str(), "%lf", &v) == 1) {
            field = v * scale;
        }
    };
    text("MediaWidth", "164", m_dMediaWidth, factor);
    text("MediaLeftMargin", "1", m_dMediaLeftMargin, factor);
    text("MediaRightMargin", "1", m_dMediaRightMargin, factor);
    text("AutoTileOverlap", "5", m_dAutoTileOverlap, factor);
    m_nTestBarColor = profile.GetProfileInt(s, "TestBarColor", 100);
    text("TestBarWidth", "8", m_dTestBarWidth, factor * 10);
    text("TestBarDis", "8", m_dTestBarDis, factor * 10);
    m_nTestBarPos = profile.GetProfileInt(s, "TestBarPos", 0);
    m_bMirrorNew = profile.GetProfileInt(s, "Mirror", 0);
    text("ImageLeftMargin", "0", m_dImageMarginLeft, factor);
    text("ImageRightMargin", "0", m_dImageMarginRight, factor);
    text("ImageTopMargin", "0", m_dImageMarginTop, factor);
    text("ImageBottomMargin", "0", m_dImageMarginBottom, factor);
    text("PictureBoxLeft", "0", m_dPictureBoxLeft, factor);
    text("PictureBoxRight", "0", m_dPictureBoxRight, factor);
    text("PictureBoxTop", "0", m_dPictureBoxTop, factor);
    text("PictureBoxBottom", "0", m_dPictureBoxBottom, factor);
    m_nPictureBoxPixel = profile.GetProfileInt(s, "PictureBoxPixel", 1);
    m_nPictureBoxInk = ReadPictureBoxInk(profile);
    m_nPictureBoxInkValue = profile.GetProfileInt(s, "PictureBoxInkValue", 100);
    m_bPictureBox = profile.GetProfileInt(s, "MiaoBian", 0) != 0 &&
                            (m_dPictureBoxLeft > 0 || m_dPictureBoxRight > 0 ||
                             m_dPictureBoxTop > 0 || m_dPictureBoxBottom > 0)
                        ? 1
                        : 0;
    m_nDisplayBudget = profile.GetProfileInt(s, "HighResolutionView", 0) != 0 ? 10 : 2;
    WidenMarginsForCheckBar();
    SyncCheckBar();
}

void CLayoutModel::WidenMarginsForCheckBar() {
    // A check bar at a media edge needs room beside the printable band.
    const double barRoom = (6 * m_dTestBarWidth + m_dTestBarDis) / 10;
    if (m_nTestBarPos == 1 || m_nTestBarPos == 3) {
        m_dMediaLeftMargin = std::max(m_dMediaLeftMargin, barRoom);
    }
    if (m_nTestBarPos == 2 || m_nTestBarPos == 3) {
        m_dMediaRightMargin = std::max(m_dMediaRightMargin, barRoom);
    }
}

void CLayoutModel::SyncCheckBar() {
    m_checkBar.dWidth = m_dTestBarWidth;
    m_checkBar.nColor = m_nTestBarColor;
    m_checkBar.nPosition = m_nTestBarPos;
    m_checkBar.dDistance = m_dTestBarDis;
    std::fill(std::begin(m_checkBar.nReserved), std::end(m_checkBar.nReserved), 0);
}

void CLayoutModel::MakeCheckBarPatches() {
    const int v = std::clamp(RoundHalfAway(m_nTestBarColor * 2.55), 0, 255);
    auto make = [](COLORREF colour) {
        auto image = std::make_shared<CTiledImage>();
        image->CreateFilled(10, 100, 24, colour);
        image->m_nDpi = 300;
        return image;
    };
    const auto grey = static_cast<BYTE>(255 - v);
    m_pBarPatchK = make(RGB(grey, grey, grey));
    auto inks = [&](BYTE c, BYTE m, BYTE y) {
        BgrBytes bgr;
        ImageToolkit().CmykToRgb(PackedCmyk::FromInks(c, m, y, 0), bgr);
        return make(RGB(bgr.red, bgr.green, bgr.blue));
    };
    const auto b = static_cast<BYTE>(v);
    m_pBarPatchY = inks(0, 0, b);
    m_pBarPatchM = inks(0, b, 0);
    m_pBarPatchC = inks(b, 0, 0);
}

void CLayoutModel::ReadPrintMarkSettings(CProfile& profile) {
    const char* s = "PrintMarkSet";
    m_bMarksForNew = profile.GetProfileInt(s, "Print", 0);
    auto number = [&](const char* key, const char* def, double& field) {
        double v = 0;
        if (orv::ScanC(profile.GetProfileString(s, key, def).c_str(), "%lf", &v) == 1) {
            field = v;
        }
    };
    number("FontSize", "0.6", m_dMarkFontSize);
    number("GapFont", "0.2", m_dMarkLineGap);
    number("DisToImage", "2", m_dMarkDistance);
    m_szHeadText = profile.GetProfileString(s, "MarkHeadText", "").substr(0, kMaxMarkText);
    m_szFootText = profile.GetProfileString(s, "MarkFootText", "").substr(0, kMaxMarkText);
    m_nHeadFields = MarkTemplateFields(m_szHeadText);
    m_nFootFields = MarkTemplateFields(m_szFootText);
}
