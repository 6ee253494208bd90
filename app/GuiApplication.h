#pragma once
// The program's QApplication. Every event it delivers is work of nobody's in
// particular: an event a box's or a progress's loop delivers inside a later
// launch's command (the operator's click, a thumbnail's result) raises its
// notices for the window, not for that launch.
#include <QApplication>

class CGuiApplication : public QApplication {
public:
    CGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override;
};
