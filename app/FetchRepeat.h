#pragma once
// The repeat-tile picker: the modeless dialog "Fetch Repeat" and the tool
// window that hosts it over the active layer view. The user marks a box of
// the active layer (its number fields, or with the mouse in the view), sees
// it outlined and, with Preview, continued as the layer's repeat would
// continue it in grey bands around it; OK cuts it into a new layer. The box
// rules are layerdoc/RepeatTile; the drawing happens in the view's paint.

#include <QDialog>
#include <QPointer>
#include <memory>

#include "app/TumbexView.h"
#include "layerdoc/RepeatTile.h"

class CCommandRegistry;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CFetchRepeatDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFetchRepeatDlg(QWidget* parent = nullptr);
    ~CFetchRepeatDlg() override;

    // Outline and preview, drawn by the view's paint (phase 1).
    void DrawPreview(int phase, CTumbexView& view, QPainter* painter);
    void OnViewClosed(CTumbexView& view);
    // The layer the box belongs to is leaving its document: the box goes with it.
    void OnLayerRemoved(const CTiledImage& layer);
    void OnViewLButtonDown(CTumbexView& view, int flags, int x, int y);
    void OnViewRButtonDown(CTumbexView& view, int flags, int x, int y);
    void OnViewMouseMove(CTumbexView& view, int flags, int x, int y);
    void OnViewLButtonUp(CTumbexView& view, int flags, int x, int y);
    bool OnViewSetCursor(QWidget* client);

    // The fields into the box (stripping and range rules), then repaint.
    void ReadFields();
    void ShowFields();
    void OnReset();
    void OnPreviewClicked();
    void OnDisplayBoxClicked();
    // OK: the clipped box becomes a new active layer shown alone.
    void OnCut();
    void OnCancelTool();
    // Enter moves to the next field.
    void accept() override;
    void reject() override;

    CTumbexView* View() const { return m_view.data(); }
    const CTiledImage* Image() const { return m_pImage; }
    const orv::RepeatBox& Box() const { return m_box; }
    bool BoxDefined() const { return m_bBoxDefined; }
    int DragMode() const { return m_nDragMode; }
    // The box in the view's client pixels (right and bottom exclusive).
    orv::ClientBox ClientBoxOf(CTumbexView& view) const;

    QLineEdit* m_left;
    QLineEdit* m_top;
    QLineEdit* m_width;
    QLineEdit* m_height;
    QCheckBox* m_preview;
    QCheckBox* m_displayBox;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_reset;

private:
    QWidget* Field(QLineEdit*& edit, const char* name, bool withPixel);
    void Step(QLineEdit* edit, int delta);
    void Repaint();
    void SetBoxFromClient(CTumbexView& view, const orv::ClientBox& box);
    void ReleaseLater();

    QPointer<CTumbexView> m_view;
    CTiledImage* m_pImage = nullptr;
    orv::RepeatBox m_box;
    bool m_bBoxDefined = false;
    int m_nDragMode = orv::kDragNone;
    POINT m_dragStart{};
    bool m_bSavedPreview = false;
    bool m_bPreviewSuspended = false;
};

class CFetchRepeatWnd : public CViewToolWnd {
public:
    static constexpr unsigned kCommandId = 32852;
    explicit CFetchRepeatWnd(QWidget* mainWindow);
    ~CFetchRepeatWnd() override;

    void OnViewDraw(int phase, CTumbexView& view, QPainter* painter) override;
    void OnViewClosed(CTumbexView& view) override;
    void OnLayerRemoved(const CTiledImage& layer) override;
    void OnToolLButtonDown(int flags, int x, int y) override;
    void OnToolRButtonDown(int flags, int x, int y) override;
    void OnToolLButtonUp(int flags, int x, int y) override;
    void OnToolMouseMove(int flags, int x, int y) override;
    bool OnToolSetCursor(QWidget* client) override;

    CFetchRepeatDlg* Dialog() const { return m_dialog.data(); }

private:
    QPointer<CFetchRepeatDlg> m_dialog;
};

// Command 32852: releases the tools and opens the picker over the active view.
void RegisterFetchRepeatCommand(CCommandRegistry& registry, std::function<QWidget*()> mainWindow);
