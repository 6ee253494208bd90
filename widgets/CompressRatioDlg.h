#pragma once
// "Adjust compression ratio" (template 10111): the JPEG writers ask with it
// for the quality (slider 1138, 1 to 100, 75 to start, shown beside it with
// a percent sign) and whether to leave out the preview picture.

#include <QDialog>
#include <optional>

#include "imageio/formats/JpegFormat.h"

class QCheckBox;
class QLineEdit;
class QSlider;

class CCompressRatioDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCompressRatioDlg(QWidget* parent = nullptr);
    int DoModal();
    // OK: the slider's position becomes the ratio.
    void OnOK();

    int m_nRatio = 75;
    QSlider* m_slider;       // 1138
    QLineEdit* m_value;      // 1102, read-only
    QCheckBox* m_noPreview;  // 1124 "No preview image"
};

// The dialog as the codec's prompt; it opens over the active window.
class CCompressRatioPrompt : public orv::IJpegCompressionPrompt {
public:
    std::optional<orv::JpegCompressionChoice> AskCompression() override;
};
