#pragma once
// A file dialog shown on a folder until its file model has listed it, every
// row's cells and icon asked for as a view showing them asks.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <algorithm>

namespace orv::test {

// The model's index of the folder once listed; an invalid one (and a failed
// expectation) when the folder is never listed: the bound only keeps a
// listing that never ends from hanging the test.
inline QModelIndex ShowListed(QFileDialog& dialog, const QString& folder) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) {
        ADD_FAILURE() << "the dialog has no file model";
        return {};
    }
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    dialog.setDirectory(folder);
    dialog.show();
    while (std::none_of(loaded.begin(), loaded.end(), [&](const QList<QVariant>& s) {
        return s.value(0).toString() == folder;
    })) {
        if (!loaded.wait(60'000)) {
            ADD_FAILURE() << folder.toStdString() << " was never listed";
            return {};
        }
    }
    const QModelIndex root = model->index(folder);
    for (int row = 0; row < model->rowCount(root); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            const QModelIndex cell = model->index(row, column, root);
            static_cast<void>(cell.data(Qt::DisplayRole));
            static_cast<void>(cell.data(Qt::DecorationRole));
        }
    }
    return root;
}

}  // namespace orv::test
