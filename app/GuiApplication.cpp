/*
 * Keeps delivery recording on for the application's lifetime and wraps each event in two stack
 * scopes, so deliveries from nested loops unwind in order.
 */
#include "app/GuiApplication.h"

#include "platform/NoticeScope.h"
#include "widgets/EventDelivery.h"

CGuiApplication::CGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {
    orv::RecordDeliveries(true);
}

CGuiApplication::~CGuiApplication() {
    orv::RecordDeliveries(false);
}

bool CGuiApplication::notify(QObject* receiver, QEvent* event) {
    const orv::NoticeScope nobodys(nullptr);
    const orv::DeliveryScope delivery(*event);
    return QApplication::notify(receiver, event);
}
