#pragma once
// A second launch of the program hands its command line to the instance that
// already runs, over a local socket in the user's own runtime folder: the
// running instance opens the files or prints the job and answers with the
// exit code the second launch ends with and the lines it prints.
#include <QLocalServer>
#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/InstanceAnswer.h"

// Runs in the instance that holds the lock; requests are answered on the GUI
// thread, one after another.
class CInstanceServer : public QObject {
public:
    // Gets the sender's working folder and arguments; answers its exit code
    // and output.
    using Handler = std::function<InstanceAnswer(const std::string& workingFolder,
                                                 const std::vector<std::string>& arguments)>;
    // A connection that has not sent its whole request within the deadline
    // is dropped.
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
    void OnConnection();

    std::filesystem::path m_path;
    Handler m_handler;
    std::chrono::milliseconds m_requestDeadline;
    QLocalServer m_server;
};

// Sends the command line to the running instance and waits for its answer,
// or nothing when no instance listens (or the exchange broke, or the socket
// belongs to a process of another user).
std::optional<InstanceAnswer> SendToRunningInstance(const std::filesystem::path& socketPath,
                                                    const std::string& workingFolder,
                                                    const std::vector<std::string>& arguments);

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
