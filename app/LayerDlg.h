#pragma once
// The Layers panel in the main frame's dock: one row per layer of the active
// view's document (eye, active marker, ink swatch, name), the opacity
// slider of the selected row, the Layer menu button and the waste bin that
// deletes a row dropped on it. Rows are reordered by dragging them with the
// right button. The rules live in layerdoc/LayerPanelRules; this shell turns
// clicks, keys and drags into them and repaints.

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <string>

#include "app/LayersPanelLink.h"
#include "core/ops/ViewAccess.h"
#include "widgets/CmdTarget.h"

class CLayerDlg;
class CTumbexDoc;
class CTumbexView;
class QLabel;
class QMenu;
class QSlider;
class QToolButton;

// Panel command ids (menu 152 and the two commands without a place).
constexpr unsigned ID_LAYER_LOAD = 32819;
constexpr unsigned ID_LAYER_SAVE = 32820;
constexpr unsigned ID_LAYER_SAVE_AS = 32822;
constexpr unsigned ID_LAYER_MERGE = 32947;
constexpr unsigned ID_LAYER_MIXTURE = 32856;
constexpr unsigned ID_LAYER_OVERLAY = 32858;
constexpr unsigned ID_LAYER_TRANSPARENT = 32859;
constexpr unsigned ID_LAYER_NEW_BLANK = 32818;
constexpr unsigned ID_LAYER_DUPLICATE = 32939;

// The owner-drawn rows of the panel (control 1013).
class CLayerListCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kEyeRight = 18;     // x below: the eye
    static constexpr int kMarkerRight = 37;  // x from 18 to 37: the active marker
    static constexpr int kSwatchLeft = 41;   // double-click zone of the swatch
    static constexpr int kSwatchRight = 57;

    explicit CLayerListCtrl(CLayerDlg& owner);

    void SetRowCount(int count);
    int RowCount() const { return m_rows; }
    // The row under a point, -1 when none.
    int RowAt(QPoint point) const;
    QRect RowRect(int row) const;
    void SetSelectedRow(int row);
    int SelectedRow() const { return m_selected; }

    // Makes a layer the active one, as a click on its marker does.
    void SelectLayer(int index);
    // Selects the first shown layer when the active one is not shown.
    void SelectViewLayer(CTumbexView* view);

    bool IsSolo() const { return m_bSolo; }
    bool IsDragging() const { return m_bDragging; }
    int DragTarget() const { return m_nDragTarget; }

signals:
    void rowSelected(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QSize sizeHint() const override;

private:
    void DrawRow(QPainter& painter, int row);
    void EndSolo();
    void BeginDrag(int row, QPoint point);
    void MoveDrag(QPoint point);
    void EndDrag(QPoint point);

    CLayerDlg& m_owner;
    int m_rows = 0;
    int m_selected = -1;
    std::list<int> m_savedShown;
    bool m_bSolo = false;
    bool m_bDragging = false;
    int m_nDragSource = -1;
    int m_nDragTarget = -1;
    QPoint m_hotSpot;
    QLabel* m_dragImage = nullptr;
};

class CLayerDlg : public QWidget, public CCmdTarget {
    Q_OBJECT
public:
    explicit CLayerDlg(QWidget* parent = nullptr);
    ~CLayerDlg() override;

    // Rebuilds the rows from the view's document.
    void RefreshLayerList();
    // The view whose document the panel shows (null: none).
    void SetView(CTumbexView* view);
    CTumbexView* View() const { return m_pView.data(); }
    // The view's document, null without a view.
    CTumbexDoc* Document() const;
    int SelectedLayer() const { return m_nSelected; }
    void SelectRow(int row);

    void DeleteSelectedLayer();
    void OnLoad();
    void OnSave();
    void OnSaveAs();
    void OnMergeVisible();
    void OnBlendMode(int mode);
    void OnNewBlankLayer();
    void OnDuplicateLayer();
    // The Layer menu under the menu button (built afresh each time).
    QMenu* BuildLayerMenu();

    // Every view of the panel's document and their shown lists.
    std::vector<CTumbexView*> DocumentViews() const;
    // Repaints every view that shows the layer.
    void InvalidateViewsShowing(int layer);
    void SetLayerSetChanged();

    // Makes the layer active with notification and shows it selected.
    void SelectLayer(int index) { m_list->SelectLayer(index); }
    // Selects the first layer the view shows when the active one is not shown.
    void SelectViewLayer(ILayerView* view);
    // Follows the active view and rebuilds the rows.
    void RedrawList();
    // What the raster core and the layer views hold of the panel
    // (g_appState's Layers panel).
    ILayersPanel& CoreLink() { return m_coreLink; }

    // The dialogs, replaceable (tests script them): a file to open or save,
    // a colour.
    std::function<std::optional<std::filesystem::path>(int& filterIndex)> m_askLoadPath;
    std::function<std::optional<std::filesystem::path>(const std::string& proposed)> m_askMergePath;
    std::function<std::optional<COLORREF>(COLORREF start)> m_askColour;
    // Whether the current tool window was opened by Paste (57637).
    std::function<bool()> m_pasteToolOpen;

    CLayerListCtrl* m_list;
    QSlider* m_slider;
    QLabel* m_number;
    QToolButton* m_menuButton;
    QLabel* m_bin;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnRowSelected(int row);
    void OnSliderMoved(int value);
    void OnSliderReleased();
    void RegisterCommands();

    QPointer<CTumbexView> m_pView;
    int m_nSelected = -1;
    CLayersPanelLink m_coreLink;
};

// Forwards a key typed in the panel to the active view: "+" zooms in, "-"
// zooms out, other characters go to the view as they are.
bool ForwardPanelKey(QKeyEvent* event);
