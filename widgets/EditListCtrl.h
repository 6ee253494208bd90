#pragma once
// CEditListCtrl: a grid editor over a table of texts. Columns are free text
// (edited in place by a click), check marks ("Y"/"N", a click toggles) or an
// exclusive choice (one row shows "Y"; a click moves it). It fills from and
// reads back into a cell table: (rows + 1) x columns texts, row 0 the titles.
// The marks show in the interface's language; the table keeps "y" and "n".
//
// The in-place edit has no cancel: whatever it holds is written back on the
// next click, a scroll, a loss of focus, Esc, ReadCells and ClearList.

#include <QLineEdit>
#include <QTableWidget>
#include <string>
#include <vector>

class CEditListCtrl;

// The in-place editor; a loss of focus commits, except while the user drags a
// column divider of the header, when it follows its cell and keeps the focus.
class CInPlaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CInPlaceEdit(CEditListCtrl* list);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CEditListCtrl* m_list;
};

class CEditListCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum Kind { kLeft = 0, kCentred = 1, kRight = 2, kCheck = 3, kChoice = 4 };

    explicit CEditListCtrl(QWidget* parent = nullptr);
    ~CEditListCtrl() override;

    // Kinds and read-only flags one per column; check and choice columns show
    // their labels (a choice column marks its first true row, else the last).
    void SetTypedCells(int rows, int columns, const std::vector<int>& kinds,
                       const std::vector<int>& readOnly, const std::vector<std::string>& cells);
    // The texts as they are; the first column gets 0.4 and the second 1.6 of
    // its share of the width.
    void SetCells(int rows, int columns, const std::vector<int>& kinds,
                  const std::vector<int>& readOnly, const std::vector<std::string>& cells);
    // Ends any edit and writes every cell into rows 1 onward (row 0 stays); a
    // label text of a check or choice column becomes "y" or "n". Returns the column count.
    int ReadCells(std::vector<std::string>& cells);
    void ClearList();

    // Starts editing a cell as a click does (check and choice cells change at once).
    virtual void BeginEdit(int row, int column);
    void EndEdit();
    bool Editing() const { return m_edit != nullptr; }
    CInPlaceEdit* Editor() const { return m_edit; }
    int KindOf(int column) const;
    std::string Text(int row, int column) const;

    // "y", "Y", "yes", "YES", "Yes".
    static bool IsTrueText(const std::string& text);

    // "Y" and "N" in the running language (set on construction).
    std::string m_strChecked;
    std::string m_strUnchecked;
    std::string m_strChosen;
    std::string m_strNotChosen;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class CInPlaceEdit;
    void Fill(int rows, int columns, const std::vector<int>& kinds,
              const std::vector<int>& readOnly, const std::vector<std::string>& cells, bool typed);
    void SizeColumns(bool weighted);
    Qt::Alignment AlignmentOf(int column) const;
    void FollowEditedCell();

    std::vector<int> m_pKinds;
    std::vector<int> m_pReadOnly;
    CInPlaceEdit* m_edit = nullptr;
    int m_nEditRow = -1;
    int m_nEditCol = -1;
};
