#pragma once
// The GUI's message sink: message boxes on the GUI thread; a worker's message
// waits there (blocking queued) for the answer, and a posted notice opens a
// box that stays up while its caller goes on. No box opens inside a paint:
// a message raised while a widget paints is shown after it, and a message
// put off so that is dropped while an equal one waits or is up. The
// presenter is replaceable so tests can answer without a modal loop.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"

class QMessageBox;

class CQtMessageSink : public QObject, public IMessageSink {
    Q_OBJECT
public:
    using Presenter =
        std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

    explicit CQtMessageSink(QObject* parent = nullptr);
    int Show(std::string_view text, std::string_view caption, unsigned type) override;
    // From any thread: the notice's box opens on the GUI thread and stays up
    // until the operator closes it; several such boxes close in any order.
    void Post(std::string_view text, std::string_view caption, unsigned type) override;
    // Shows every message, those posted among them, in place of the boxes.
    void SetPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

    // The default presenter: a QMessageBox with the type's buttons and icon.
    static int ShowBox(const std::string& text, const std::string& caption, unsigned type);
    // The type's buttons and icon on a box; the answer of its standard button.
    static void ConfigureBox(QMessageBox& box, const std::string& text, const std::string& caption,
                             unsigned type);
    static int AnswerOf(int button);

private:
    struct Shown {
        std::string text;
        std::string caption;
        bool operator==(const Shown&) const = default;
    };

    // On the GUI thread: the presenter's answer, or, inside a paint, the
    // box queued until the paint is over and the safe answer at once.
    int Present(const std::string& text, const std::string& caption, unsigned type);
    // On the GUI thread: the posted notice's box, put off while a widget paints.
    void Open(const std::string& text, const std::string& caption, unsigned type);
    // On the GUI thread: shows the message once the events queued now are
    // delivered, unless an equal one is waiting or up already.
    void PutOff(const std::string& text, const std::string& caption, unsigned type, bool posted);

    Presenter m_presenter;
    // Messages put off and not shown yet, and those whose boxes are up.
    std::vector<Shown> m_waiting;
    std::vector<Shown> m_up;
};
