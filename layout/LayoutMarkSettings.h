#pragma once
// What the marks face works from: the head and foot text marks new blocks
// get, the picture-box frame drawn around framed blocks, and the check bar
// along the media with its four patches. The model owns one; the marks face
// hands it out (ILayoutMarks::Settings).

#include <cstdint>
#include <string>

#include "layout/PrintBlock.h"

struct LayoutMarkSettings {
    // ---- Text marks -----------------------------------------------------------------
    std::int32_t m_bMarksForNew = 0;  // new blocks get head and foot marks
    std::string m_szHeadText;         // at most 4095 characters
    std::string m_szFootText;
    // The fields the two templates use (MarkTemplateFields).
    std::int32_t m_nHeadFields = 0;
    std::int32_t m_nFootFields = 0;
    double m_dMarkDistance = 0;
    double m_dMarkFontSize = 0;
    double m_dMarkLineGap = 0;

    // ---- Picture box ----------------------------------------------------------------
    double m_dPictureBoxLeft = 0;
    double m_dPictureBoxRight = 0;
    double m_dPictureBoxTop = 0;
    double m_dPictureBoxBottom = 0;
    std::int32_t m_nPictureBoxPixel = 1;
    std::int32_t m_nPictureBoxInk = 0;
    std::int32_t m_nPictureBoxInkValue = 100;
    std::int32_t m_bPictureBox = 0;  // new blocks are framed

    // ---- Check bar ------------------------------------------------------------------
    // The words handed to the print engine, copied from the four values below.
    CheckBarSettings m_checkBar;
    double m_dTestBarWidth = 8;
    std::int32_t m_nTestBarColor = 100;
    std::int32_t m_nTestBarPos = 0;
    double m_dTestBarDis = 8;
    ImageRef m_pBarPatchK;
    ImageRef m_pBarPatchY;
    ImageRef m_pBarPatchM;
    ImageRef m_pBarPatchC;
};
