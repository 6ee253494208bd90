#pragma once
// The Crop pair: CCropPreviewDlg (window 444), the block or repeat set
// scaled into the window with the crop rectangle, its handles and the mouse
// tools, and CCropDlg (dialog 445), its X, Y, Width and Height and the OK
// that cuts, shown without blocking;
// the rectangle's rules are CropRules::CCropPreviewState. The dialog is
// application-modal and the preview its own window, so only the main
// window is blocked.

#include <QDialog>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <memory>

#include "layout/CropRules.h"
#include "layout/LayoutFraming.h"

class CLayoutModel;
class CCropDlg;
class QLineEdit;
class QPushButton;

class CCropPreviewDlg : public QWidget {
    Q_OBJECT
public:
    explicit CCropPreviewDlg(QWidget* parent = nullptr);
    void Open(CLayoutModel& model, const CropWindowSetup& setup, CCropDlg* dialog);
    CropRules::CCropPreviewState& State() { return *m_state; }
    // The display copy the window paints from (scaled once per resize).
    const QImage& DisplayCopy() const { return m_display; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RenderDisplayCopy();
    void UpdateCursor(QPoint p);
    // The client part the rectangle, its handles or the move outline cover.
    QRegion OutlineArea() const;

    CLayoutModel* m_model = nullptr;
    CropWindowSetup m_setup;
    CCropDlg* m_dialog = nullptr;
    std::unique_ptr<CropRules::CCropPreviewState> m_state;
    QImage m_display;
};

class CCropDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCropDlg(QWidget* parent = nullptr);
    // Opens both windows on the model's selected block or repeat set.
    void Open(CLayoutModel& model, int unitSetting, int screenWidth, int screenHeight);
    // OK: cuts and closes; false (refused) keeps both open.
    bool OnCropOK();
    // The preview's rectangle in the four edits (after a mouse release).
    void ShowRectangle();
    CCropPreviewDlg* Preview() const { return m_preview; }

    QLineEdit* m_x = nullptr;       // 1665
    QLineEdit* m_y = nullptr;       // 1666
    QLineEdit* m_width = nullptr;   // 1662
    QLineEdit* m_height = nullptr;  // 1663
    QPushButton* m_ok = nullptr;    // 1664

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void OnPositionEdited();
    void OnSizeEdited();
    void ShowPosition();
    bool ParseAll(double& x, double& y, double& w, double& h) const;

    CLayoutModel* m_model = nullptr;
    int m_unit = 2;
    CCropPreviewDlg* m_preview = nullptr;
};
