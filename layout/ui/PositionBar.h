#pragma once
// CPositionBar: the main frame's top bar (405) that shows the selected
// block's or group's X, Y, width and height in the unit setting and applies
// a value typed with Enter; leaving an edit without Enter restores it.

#include <QMetaObject>
#include <QPointer>
#include <QToolBar>

#include "layout/LayoutModel.h"

class CPrintInterfaceView;
class IMainFrameHost;
class QLineEdit;

class CPositionBar : public QToolBar {
    Q_OBJECT
public:
    explicit CPositionBar(IMainFrameHost& frame);
    // Creates the bar docked at the top of the frame ("PositionBar").
    static CPositionBar* Create(IMainFrameHost& frame);

    // Fills the edits from the active layout view (empty and disabled without a selection).
    void Refresh();
    // Enter in one of the edits (focus: the edit).
    void OnApply(QWidget* focus);

    QLineEdit* m_x = nullptr;       // 1551
    QLineEdit* m_y = nullptr;       // 1552
    QLineEdit* m_width = nullptr;   // 1553
    QLineEdit* m_height = nullptr;  // 1554

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CPrintInterfaceView* ActiveLayoutView() const;
    // Follows the active view's selection and drag signals.
    void Attach();
    void Show(const PositionBarState& v);

    IMainFrameHost& m_frame;
    QPointer<CPrintInterfaceView> m_view;
    QMetaObject::Connection m_selection;
    QMetaObject::Connection m_drag;
};
