#pragma once
// The program's QApplication. Every event it delivers is work of nobody's in
// particular: an event a box's or a progress's loop delivers inside a later
// launch's command (the operator's click, a thumbnail's result) raises its
// notices for the window, not for that launch. It records what it delivers,
// so a box knows whether the operator's own input asked for it and a stop
// signal whether the loop that runs is the outermost one.
#include <QApplication>

class CGuiApplication : public QApplication {
public:
    CGuiApplication(int& argc, char** argv);
    ~CGuiApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;
};
