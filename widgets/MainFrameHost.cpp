/*
 * Holds the bar state the views share and looks up the frame, or its position bar, through Qt's
 * widget tree.
 */
#include "widgets/MainFrameHost.h"

#include <QMainWindow>
#include <QWidget>

CSharedBarFlags g_sharedBarFlags;
int g_mainWindowShown = 0;

QWidget* PositionBarOf(IMainFrameHost& frame) {
    return frame.Window().findChild<QWidget*>(QStringLiteral("PositionBar"));
}

IMainFrameHost* MainFrameHostOf(const QWidget* widget) {
    return widget != nullptr ? dynamic_cast<IMainFrameHost*>(widget->window()) : nullptr;
}
