#include "widgets/MainFrameHost.h"

#include <QWidget>

CSharedBarFlags g_sharedBarFlags;

IMainFrameHost* MainFrameHostOf(const QWidget* widget) {
    return widget != nullptr ? dynamic_cast<IMainFrameHost*>(widget->window()) : nullptr;
}
