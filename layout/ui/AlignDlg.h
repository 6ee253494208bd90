#pragma once
// CAlignDlg: the modeless "Align And Interval" tool window of the main frame:
// align the picked blocks of the active layout at an edge, or space them
// horizontally or vertically at a distance in millimetres.

#include <QDialog>
#include <QMetaObject>
#include <QPointer>

class IMainFrameHost;
class CPrintInterfaceView;
class QLineEdit;
class QToolButton;

class CAlignDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAlignDlg(IMainFrameHost& frame);
    // Created hidden with the frame.
    static CAlignDlg* Create(IMainFrameHost& frame);
    // The toolbar command: hides a shown window, shows a hidden one without activating it.
    void Toggle();

    // Buttons and edits in step with the active layout's multi-selection.
    void Refresh();
    void OnAlign(unsigned commandId);
    void OnHorizontalSpacing();
    void OnVerticalSpacing();

    QToolButton* m_left = nullptr;      // 20093
    QToolButton* m_right = nullptr;     // 20094
    QToolButton* m_top = nullptr;       // 20095
    QToolButton* m_bottom = nullptr;    // 20096
    QToolButton* m_hDis = nullptr;      // 1141
    QToolButton* m_vDis = nullptr;      // 1608
    QLineEdit* m_horizontal = nullptr;  // 1609
    QLineEdit* m_vertical = nullptr;    // 1610

protected:
    void showEvent(QShowEvent* event) override;

private:
    CPrintInterfaceView* ActiveLayoutView() const;
    void OnSpacing(bool horizontal);
    void Attach();

    IMainFrameHost& m_frame;
    QPointer<CPrintInterfaceView> m_view;
    QMetaObject::Connection m_selection;
};
