/*
 * Computes the colour shares of the image once, in the constructor, and lists the resulting lines.
 * Nothing is recalculated while the dialog is open.
 */
#include "measure/ui/ColorPercentDlg.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <new>

#include "measure/ColorPercent.h"
#include "measure/MeasureStrings.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Strings.h"

namespace orv {

CColorPercentDlg::CColorPercentDlg(const CTiledImage* image, QWidget* parent) : QDialog(parent) {
    setObjectName("234");
    setWindowTitle(QString::fromStdString(LoadString(kStrColorPercentTitle)));
    auto* layout = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("1116");
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-width font keeps characters at the same position in each line under one another.
    m_list->setFont(QFont("Monospace"));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    Context& ctx = Context::Default();
    // Running out of memory shows a message and leaves the dialog usable with whatever lines were
    // added before. Other exceptions leave the constructor.
    try {
        for (const std::string& line : ColorPercentOf(image, ColorPercentFormat(ctx))) {
            m_list->addItem(QString::fromStdString(line));
        }
    } catch (const std::bad_alloc&) {
        ctx.ShowMessage(ctx.LoadString(kErrOutOfMemory), MB_OK | MB_ICONERROR);
    }
}

}  // namespace orv
