#pragma once
// Density Adjust: the five density curves of a printer (all inks, cyan,
// magenta, yellow, black) edited with the curve control and kept in a
// channel curve file. A thin shell over CDensityCurves.

#include <QDialog>
#include <vector>

#include "printers/DensityCurves.h"
#include "printers/DensityReadout.h"
#include "printers/ui/PrinterUiSupport.h"
#include "widgets/CurveCtrl.h"

class QLabel;

// The curve control with the level markers the dialog's value read-out
// places: a marker shown at a place goes away when it is placed again.
class CDensityCurveCtrl : public CCurveCtrl {
    Q_OBJECT
public:
    explicit CDensityCurveCtrl(QWidget* parent = nullptr);
    // Shows or removes the marker at a place of the drawing area.
    void ToggleMarker(int x, int y);
    const std::vector<QPoint>& Markers() const { return m_markers; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPoint> m_markers;
};

class CDensityAdjustDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCurveSide = 258;  // 256 plot pixels and the frame

    explicit CDensityAdjustDlg(QWidget* parent = nullptr);

    // Stores the path (empty: the file named after the colour name) and the
    // colour name, reads the file and shows the first curve.
    void LoadCurveFile(const std::string& path, const std::string& colorName);
    bool SaveCurveFile(const std::string& path);

    void OnSelchangeChannel(int channel);
    void OnResetCurrent();
    void OnResetAll();
    void OnOK();
    void OnSaveAs();
    void OnCurveMouseMove(int x, int y);
    // The read-out of an input level (0..255) and its marker on the curve.
    void ShowLevel(int level);

    // Cancel and the close box: the main frame's "Clear all tools" follows.
    void reject() override;

    CDensityCurves& Curves() { return m_curves; }

    orv::printerui::AskFileFunction m_askFile;

    QComboBox* m_comboChannel;
    CDensityCurveCtrl* m_curve;
    QLabel* m_input;          // 115
    QLabel* m_output;         // 116
    QLabel* m_inputPercent;   // 117
    QLabel* m_outputPercent;  // 119
    QPushButton* m_save;
    QPushButton* m_resetCurrent;
    QPushButton* m_resetAll;
    QPushButton* m_saveAs;
    QPushButton* m_cancel;

private:
    // The points the control holds into the shown curve's storage.
    void TakeCurve();
    // The model's control points into the curve control.
    void ShowCurve();
    void ShowReadout(const DensityReadout& r);

    CDensityCurves m_curves;
};
