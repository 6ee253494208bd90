#pragma once
// Acts on the next modal dialog once it shows: a test drives a dialog that
// its own call runs modally (a file dialog, a question).

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <functional>

namespace orv::test {

// Runs act on the dialog of type D as soon as it is the active modal window;
// it is looked for until a minute has passed, however busy the machine.
template <class D>
void WhenModal(std::function<void(D&)> act, QDeadlineTimer giveUp = QDeadlineTimer(60000)) {
    QTimer::singleShot(10, [act = std::move(act), giveUp]() mutable {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            act(*dialog);
        } else if (!giveUp.hasExpired()) {
            WhenModal<D>(std::move(act), giveUp);
        }
    });
}

}  // namespace orv::test
