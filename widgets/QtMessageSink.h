#pragma once
// The GUI's message sink: message boxes on the GUI thread; a worker's message
// waits there (blocking queued) for the answer, and a posted notice opens a
// box that stays up while its caller goes on. A box waits for the operator
// only where the operator's own input, or a call queued to the loop, asked
// for it: raised while anything else is being delivered (a show, paint,
// resize, layout or close, a timer, a socket's read, a stop signal) or
// outside every loop (start-up, a print from the command line), its caller
// gets the answer that changes nothing and the message is shown once the
// delivery is over, in a box that does not hold the program up. A notice
// equal to one waiting or up is not shown again. The presenter is
// replaceable so tests can answer without a modal loop.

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

    // The type's buttons and icon on a box; the answer of its standard button.
    static void ConfigureBox(QMessageBox& box, const std::string& text, const std::string& caption,
                             unsigned type);
    static int AnswerOf(int button);

    // Whether a box is up or waiting to be shown.
    bool BoxesUp() const { return !m_up.empty() || !m_waiting.empty(); }

signals:
    // The last box that was up or waiting has been closed.
    void boxesClosed();

private:
    // The default presenter: a QMessageBox with the type's buttons and icon,
    // waiting for its answer. Only the rule above opens it.
    static int ShowBox(const std::string& text, const std::string& caption, unsigned type);

    struct Shown {
        std::string text;
        std::string caption;
        bool operator==(const Shown&) const = default;
    };

    // On the GUI thread: the presenter's answer where the operator may give
    // it, else the box put off and the safe answer at once.
    int Present(const std::string& text, const std::string& caption, unsigned type);
    // On the GUI thread: the posted notice's box, put off while anything but
    // the operator's input is being delivered.
    void Open(const std::string& text, const std::string& caption, unsigned type);
    // On the GUI thread: shows the message in a box that does not hold the
    // program up, once the events queued now are delivered.
    void PutOff(const std::string& text, const std::string& caption, unsigned type);
    // On the GUI thread: the box that does not hold the program up, now.
    void OpenNow(const std::string& text, const std::string& caption, unsigned type);
    // Whether an equal message waits to be shown or is up.
    bool Known(const std::string& text, const std::string& caption) const;
    // Forgets a box that closed; the last one says so.
    void Closed(const std::string& text, const std::string& caption);

    Presenter m_presenter;
    // Messages put off and not shown yet, and those whose boxes are up.
    std::vector<Shown> m_waiting;
    std::vector<Shown> m_up;
};
