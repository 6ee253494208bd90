#pragma once
// "Browse ": the thumbnails of a folder's pictures in a list of cells, each
// with its name and its size and depth; a double click chooses one. The file
// dialog fills the entries and opens it (through the shell's browse hook).

#include <QDialog>
#include <vector>

#include "imageio/Browse.h"

class QListView;
class QModelIndex;
class QStandardItemModel;

class CBrowseDlg : public QDialog {
    Q_OBJECT
public:
    explicit CBrowseDlg(QWidget* parent = nullptr);
    ~CBrowseDlg() override;

    // The owner sets these, then calls DoModal; on OK it reads the selection.
    std::vector<BrowseEntry> m_entries;
    BrowseCell m_cell;  // zero: the largest thumbnail of the entries
    int m_nSelection = -1;

    int DoModal();
    // Prepares the list as the dialog opens.
    void OnInitDialog();
    void OnDblclkList(const QModelIndex& index);

    QListView* m_list;  // list 1116

private:
    QStandardItemModel* m_model;
};

// The runner the shell's browse hook calls: the chosen index, or -1.
int RunBrowseDlg(const std::vector<BrowseEntry>& entries, int selection, QWidget* parent);
