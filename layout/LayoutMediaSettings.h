#pragma once
// The media roll a layout lies on, the layout's sheet on it (its resolution,
// length and zoom), and the defaults new blocks take: the settings of
// PrintSetting and of a job's header. The model owns one (CLayoutModel::Media).

#include <cstdint>

struct LayoutMediaSettings {
    // ---- The media and the layout on it ------------------------------------------------
    double m_dMediaWidth = 164;
    double m_dMediaLeftMargin = 1;
    double m_dMediaRightMargin = 1;
    std::int32_t m_nLayoutDpi = 17;
    std::int32_t m_nLayoutLength = 0;  // layout pixels
    double m_dZoom = 1.0;
    std::int32_t m_nDisplayBudget = 2;  // MiB of a reduced display image

    // ---- What new blocks take ----------------------------------------------------------
    double m_dImageMarginLeft = 0;
    double m_dImageMarginRight = 0;
    double m_dImageMarginTop = 0;
    double m_dImageMarginBottom = 0;
    double m_dAutoTileOverlap = 5;
    std::int32_t m_bMirrorNew = 0;
};
