/*
 * Stateless helpers that turn string ids, calendar days and the folder picker's answer into the
 * types the dialogs work with, and give their edits and lists the same settings. The edits they
 * create belong to the parent passed in, which deletes them.
 */
#include "proddb/ui/ProduceDbUiSupport.h"

#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>

#include "platform/Messages.h"
#include "platform/Strings.h"
#include "proddb/ProduceDB.h"
#include "widgets/FileDialog.h"
#include "widgets/ListCtrlEx.h"

namespace orv::proddbui {

QString Tr(int id) {
    return QString::fromStdString(LoadString(id));
}

// With the text "A|B|C", index 1 gives "B". QStringList::value accepts an index outside the list,
// which operator[] does not.
QString Part(int id, int index) {
    return Tr(id).split('|').value(index);
}

void Warn(int id) {
    ShowMessageBox(LoadString(id), MB_OK | MB_ICONWARNING);
}

QDate ToQDate(const CalendarDay& day) {
    return QDate(day.year, day.month, day.day);
}

CalendarDay FromQDate(const QDate& date) {
    return CalendarDay{date.year(), date.month(), date.day()};
}

QDateEdit* MakeDateEdit(QWidget* parent) {
    auto* edit = new QDateEdit(parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("yyyy-MM-dd");
    edit->setDate(ToQDate(CalendarDay::Today()));
    return edit;
}

QLineEdit* MakePasswordEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kMaxOperatorPasswordChars);
    return edit;
}

void SetUpList(CListCtrlEx* list, int columnsId) {
    list->SetRowHeight(kRowHeight);
    list->SetColumns(columnsId);
    list->EnableSort(false);
}

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

std::filesystem::path ChooseFolder(QWidget* parent) {
    const QString folder = CFileDialog::GetExistingDirectory(parent, Tr(kStrChooseFolder));
    // Callers test the result with empty() to recognise a cancelled choice.
    return folder.isEmpty() ? std::filesystem::path() : std::filesystem::path(folder.toStdString());
}

}  // namespace orv::proddbui
