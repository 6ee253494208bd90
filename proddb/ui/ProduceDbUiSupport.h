#pragma once
// What the production database's dialogs share: their texts, date edits,
// password edits, list set-up and folder choice.

#include <QDate>
#include <QString>
#include <filesystem>

#include "proddb/ProductionQuery.h"

class CListCtrlEx;
class QDateEdit;
class QKeyEvent;
class QLineEdit;
class QWidget;

namespace orv::proddbui {

// The row height of every list of these dialogs.
constexpr int kRowHeight = 20;

QString Tr(int id);
// Part index of a '|'-separated text ("" past the end).
QString Part(int id, int index);
void Warn(int id);

QDate ToQDate(const CalendarDay& day);
CalendarDay FromQDate(const QDate& date);
// A day with a calendar drop-down, showing today.
QDateEdit* MakeDateEdit(QWidget* parent);
// An edit that hides what is typed and takes no more than a password holds.
QLineEdit* MakePasswordEdit(QWidget* parent);
// A list of the columns the text names, unsorted.
void SetUpList(CListCtrlEx* list, int columnsId);
bool IsEnter(const QKeyEvent* event);
// The folder the user picks; empty when they cancel.
std::filesystem::path ChooseFolder(QWidget* parent);

}  // namespace orv::proddbui
