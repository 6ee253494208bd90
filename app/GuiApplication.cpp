#include "app/GuiApplication.h"

#include "platform/NoticeScope.h"

bool CGuiApplication::notify(QObject* receiver, QEvent* event) {
    const orv::NoticeScope nobodys(nullptr);
    return QApplication::notify(receiver, event);
}
