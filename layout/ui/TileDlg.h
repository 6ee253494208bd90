#pragma once
// The Tile pair: CTileDlg (dialog 10018), the column and row lists with
// their totals, overlaps and selected sizes, whose OK cuts the selected
// block into a tile group, and CTilePreviewDlg (window 10019), the block's
// picture with the cutting bands drawn over it, whose boundaries the mouse
// drags. The lists' rules are TileRules; the dialog is application-modal,
// shown without blocking, and the preview its own window.

#include <QDialog>
#include <QImage>
#include <QWidget>

#include "layout/TileRules.h"
#include "widgets/ListCtrlEx.h"

class CLayoutModel;
class CTileDlg;
class QLabel;
class QLineEdit;
class QPushButton;

class CTilePreviewDlg : public QWidget {
    Q_OBJECT
public:
    explicit CTilePreviewDlg(CTileDlg* dialog);
    void Open(const TileRules::TileDialogStart& start);
    const QImage& DisplayCopy() const { return m_display; }
    // The boundary being dragged (-1 none) and the line's client position.
    int DraggedColumn() const { return m_dragColumn; }
    int DraggedRow() const { return m_dragRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RenderDisplayCopy();
    // The inverted line shown while a boundary is dragged (empty otherwise).
    QRect DragLineArea() const;
    // The boundary under the point: a column (true) or row (false) and its index.
    bool HotAt(QPoint p, bool& column, int& index) const;

    CTileDlg* m_dialog;
    TileRules::TileDialogStart m_start;
    QImage m_display;
    QPoint m_dragStart{-1, -1};
    QPoint m_last{-1, -1};
    int m_dragColumn = -1;
    int m_dragRow = -1;
};

class CTileDlg : public QDialog, public ITileStripTarget {
    Q_OBJECT
public:
    explicit CTileDlg(QWidget* parent = nullptr);
    // Opens both windows on the model's selected block.
    void Open(CLayoutModel& model, int unitSetting, int screenWidth, int screenHeight);
    CTilePreviewDlg* Preview() const { return m_preview; }
    TileRules::TileGrid& Grid() { return m_grid; }
    // Enter with the focus in the width (true) or height edit.
    void OnEnter(bool columns);
    // OK: cuts and closes; false (a field refused) keeps both open.
    bool OnTileApply();
    void FillColumnList();
    void FillRowList();
    void SelectColumn(int k);
    void SelectRow(int k);
    // ITileStripTarget: a strip row was clicked.
    void SetStripSelection(bool columns, const std::string& label, int value) override;
    void FocusStripEdit(bool columns) override;

    CColumnStrip* m_colList = nullptr;   // 1575
    CRowStrip* m_rowList = nullptr;      // 1577
    QLineEdit* m_totalWidth = nullptr;   // 1563
    QLineEdit* m_totalHeight = nullptr;  // 1566
    QLineEdit* m_overlapX = nullptr;     // 1572
    QLineEdit* m_overlapY = nullptr;     // 1576
    QLineEdit* m_colWidth = nullptr;     // 1564
    QLineEdit* m_rowHeight = nullptr;    // 1567
    QLabel* m_colLabel = nullptr;        // 1570
    QLabel* m_rowLabel = nullptr;        // 1569
    QPushButton* m_ok = nullptr;         // 1557

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void OnOverlapEdited(bool horizontal);
    int SelectedIndex(const QLabel* label) const;

    CLayoutModel* m_model = nullptr;
    int m_unit = 2;
    TileRules::TileGrid m_grid;
    CTilePreviewDlg* m_preview = nullptr;
};
