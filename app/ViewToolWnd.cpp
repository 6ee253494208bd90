/*
 * Gives view tools their default arrow cursor and finds the current tool, null when it is of
 * another type.
 */
#include "app/ViewToolWnd.h"

#include <QWidget>

#include "core/ops/ImageToolkit.h"

bool CViewToolWnd::OnToolSetCursor(QWidget* client) {
    if (client != nullptr) {
        client->setCursor(Qt::ArrowCursor);
    }
    return true;
}

CViewToolWnd* CurrentViewTool() {
    return dynamic_cast<CViewToolWnd*>(ImageToolkit().g_pToolWnd.get());
}
