#pragma once
// The GUI's message sink: message boxes on the GUI thread; a worker's message
// waits there (blocking queued) for the answer. No box opens inside a paint:
// a message raised while a widget paints is shown after it. The presenter is
// replaceable so tests can answer without a modal loop.

#include <QObject>
#include <functional>
#include <string>

#include "platform/Messages.h"

class QMessageBox;

class CQtMessageSink : public QObject, public IMessageSink {
    Q_OBJECT
public:
    using Presenter =
        std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

    explicit CQtMessageSink(QObject* parent = nullptr);
    int Show(std::string_view text, std::string_view caption, unsigned type) override;
    void SetPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

    // The default presenter: a QMessageBox with the type's buttons and icon.
    static int ShowBox(const std::string& text, const std::string& caption, unsigned type);
    // The type's buttons and icon on a box; the answer of its standard button.
    static void ConfigureBox(QMessageBox& box, const std::string& text, const std::string& caption,
                             unsigned type);
    static int AnswerOf(int button);

private:
    // On the GUI thread: the presenter's answer, or, inside a paint, the
    // box queued until the paint is over and the safe answer at once.
    int Present(const std::string& text, const std::string& caption, unsigned type);

    Presenter m_presenter;
};
