#pragma once
// A second launch of the program hands its command line to the instance that
// already runs, over a local socket in the user's own runtime folder: the
// running instance opens the files or prints the job, tells the launch the
// notices its work raises as they come, and answers with the exit code the
// second launch ends with and the lines it prints.
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/InstanceAnswer.h"

// Runs in the instance that holds the lock; requests are answered on the GUI
// thread, one after another.
class CInstanceServer : public QObject {
public:
    // Gets the sender's working folder and arguments and a way to tell the
    // sender texts while it works; answers its exit code and output.
    using Handler = std::function<InstanceAnswer(const std::string& workingFolder,
                                                 const std::vector<std::string>& arguments,
                                                 const InstanceTell& tell)>;
    // A connection that has not sent its whole request within the deadline
    // is dropped. At most kMaxWaitingLaunches connections wait at a time
    // (sending, queued or running); one more is answered that it was not
    // taken, with why, and ends.
    CInstanceServer(std::filesystem::path socketPath, Handler handler,
                    std::chrono::milliseconds requestDeadline = std::chrono::seconds(10));
    ~CInstanceServer() override;
    CInstanceServer(const CInstanceServer&) = delete;
    CInstanceServer& operator=(const CInstanceServer&) = delete;

    // Listens, readable and writable by the owner only; a socket left by an
    // instance that ended is replaced. False when the socket cannot be made.
    // Connections from processes of other users are refused.
    bool Listen();

private:
    // One connection: its socket, what it sent so far, and where its command is.
    struct Launch;
    struct Command;

    void OnConnection();
    // Answers a launch over the bound that it was not taken, and why.
    void Refuse(QLocalSocket* socket);
    // Takes what the launch sent; a whole request joins the queue of commands.
    void Receive(const std::shared_ptr<Launch>& launch);
    // Runs the oldest queued command, from the event loop: never inside a
    // socket's signal, and never while another command runs. A box's or a
    // progress's event loop inside a command only adds to the queue.
    void RunNext();
    void ScheduleNext();

    std::filesystem::path m_path;
    Handler m_handler;
    std::chrono::milliseconds m_requestDeadline;
    QLocalServer m_server;
    std::deque<Command> m_queue;
    bool m_running = false;
    bool m_scheduled = false;
    // The launches alive now; each counts itself while it lives.
    std::shared_ptr<std::size_t> m_waiting = std::make_shared<std::size_t>(0);
};

// Launches the running instance keeps waiting at a time, each with what it
// sent so far: a script that starts one per file fits, and stalled
// connections cannot take the window's memory.
constexpr std::size_t kMaxWaitingLaunches = 32;

// How a hand-over to the running instance ended.
struct HandOver {
    enum class End {
        NotTaken,        // no instance listens, the exchange broke, or the
                         // socket belongs to a process of another user
        Answered,        // answer holds what the instance answered
        StoppedWaiting,  // the launch was asked to stop; the instance carries on
    };
    End end = End::NotTaken;
    InstanceAnswer answer;
};

// Sends the command line to the running instance and waits for its answer;
// each text the instance tells meanwhile goes to told as it arrives. The
// wait ends early, whatever the instance is busy with, once stopDescriptor
// (when not -1) turns readable: the stop signals' pipe. An instance whose
// queue of connections is full is waited for, up to connectBound. Every text
// told and answered comes without the control characters a terminal would
// act on.
HandOver SendToRunningInstance(const std::filesystem::path& socketPath,
                               const std::string& workingFolder,
                               const std::vector<std::string>& arguments, int stopDescriptor = -1,
                               const InstanceTell& told = {},
                               std::chrono::milliseconds connectBound = std::chrono::seconds(30));

// The text as a terminal may print it: without control characters other
// than line feed and tab (C0, DEL and C1), and with every byte that is not
// part of valid UTF-8 replaced by "?".
std::string PrintableText(std::string_view text);

// What a launch is told is at most this long: a longer text is cut at a
// character's start and ends in "...".
constexpr std::size_t kMaxToldText = 64 * 1024;
// What waits for a launch that does not read is at most this much; texts
// told beyond it are dropped (the answer still goes).
constexpr std::size_t kMaxWaitingForLaunch = 1024 * 1024;

// Encodes and decodes one request: the working folder and every argument,
// each ended by a NUL. Decoding fails (nothing) for a request without its
// folder or with text after the last NUL.
std::string EncodeInstanceRequest(const std::string& workingFolder,
                                  const std::vector<std::string>& arguments);
std::optional<std::pair<std::string, std::vector<std::string>>> DecodeInstanceRequest(
    const std::string& request);
// Encodes and decodes an answer the same way: the exit code in decimal, the
// output and the error output. Decoding also takes the exit code alone, as an
// instance started before an update answers, and fails for any other shape.
std::string EncodeInstanceAnswer(const InstanceAnswer& answer);
std::optional<InstanceAnswer> DecodeInstanceAnswer(const std::string& answer);
// Encodes and decodes a text told ahead of the answer, in a shape no answer
// has; decoding fails (nothing) for anything else.
std::string EncodeInstanceNotice(const std::string& text);
std::optional<std::string> DecodeInstanceNotice(const std::string& message);
