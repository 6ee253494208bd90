#include "app/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/ByteOrder.h"
#include "platform/Strings.h"
#include "platform/UniqueFd.h"
#include "widgets/AppStrings.h"

namespace {

// A command line is a few file names, an answer a few lines: anything far
// larger is neither.
constexpr std::uint32_t kMaxMessage = 1 << 20;

QByteArray Framed(const std::string& payload) {
    std::array<std::uint8_t, 4> size{};
    orv::StoreU32(size, 0, static_cast<std::uint32_t>(payload.size()), orv::Endian::Little);
    QByteArray out(reinterpret_cast<const char*>(size.data()), static_cast<qsizetype>(size.size()));
    out.append(payload.data(), static_cast<qsizetype>(payload.size()));
    return out;
}

// The first text of a notice: an answer's first text is a number.
constexpr std::string_view kNoticeTag = "notice";

// The other end of the socket runs as this user: a socket another user
// made, or a connection from another user's process, is refused.
bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::getuid();
}

std::uint32_t ReadSize(std::string_view bytes) {
    return orv::LoadU32({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, 0,
                        orv::Endian::Little);
}

std::uint32_t ReadSize(const QByteArray& bytes) {
    return ReadSize(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The text cut to what a launch is told at most, at the start of a character.
std::string Clipped(std::string text) {
    if (text.size() <= kMaxToldText) {
        return text;
    }
    constexpr std::string_view kCut = "...";
    std::size_t end = kMaxToldText - kCut.size();
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    text += kCut;
    return text;
}

// What a command tells its launch, written to the launch's socket in the
// order told. A text told on another thread waits for the socket's own
// thread; the answer is written only after everything told, and once it is
// nothing more is told. A launch that does not read is sent no more than
// kMaxWaitingForLaunch: the texts beyond it are dropped.
class LaunchTeller : public QObject {
public:
    explicit LaunchTeller(QLocalSocket* socket) : m_socket(socket) {}

    // From any thread.
    void Tell(const std::string& text) {
        std::string clipped = Clipped(text);
        {
            std::lock_guard lock(m_mutex);
            if (m_answered || m_pendingBytes + clipped.size() > kMaxWaitingForLaunch) {
                return;
            }
            m_pendingBytes += clipped.size();
            m_pending.push_back(std::move(clipped));
        }
        if (QThread::currentThread() == thread()) {
            Flush();
        } else {
            QMetaObject::invokeMethod(
                this, [this] { Flush(); }, Qt::QueuedConnection);
        }
    }

    // On the socket's thread: what was told, then the answer, when the
    // launch still listens. False when it no longer does.
    bool Answer(const InstanceAnswer& answer) {
        Flush();
        {
            std::lock_guard lock(m_mutex);
            m_answered = true;
        }
        if (!Listening()) {
            return false;
        }
        InstanceAnswer clipped{answer.exitCode, Clipped(answer.out), Clipped(answer.err)};
        m_socket->write(Framed(EncodeInstanceAnswer(clipped)));
        m_socket->flush();
        return true;
    }

private:
    bool Listening() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }

    void Flush() {
        std::vector<std::string> pending;
        {
            std::lock_guard lock(m_mutex);
            pending.swap(m_pending);
            m_pendingBytes = 0;
        }
        if (pending.empty() || !Listening()) {
            return;
        }
        for (const std::string& text : pending) {
            const QByteArray framed = Framed(EncodeInstanceNotice(text));
            if (static_cast<std::size_t>(m_socket->bytesToWrite() + framed.size()) >
                kMaxWaitingForLaunch) {
                continue;
            }
            m_socket->write(framed);
        }
        m_socket->flush();
    }

    QPointer<QLocalSocket> m_socket;
    std::mutex m_mutex;
    std::vector<std::string> m_pending;
    std::size_t m_pendingBytes = 0;
    bool m_answered = false;
};

enum class Connect { Made, Stopped, Failed };

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

// Connects the blocking socket. A listener whose queue of connections is
// full is waited for, up to the bound (a script that starts a launch per
// file fills it while the instance works); a stop signal ends the wait.
Connect ConnectWithin(int fd, const sockaddr_un& address, std::chrono::milliseconds bound,
                      int stopDescriptor) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + bound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return Connect::Failed;
        }
        // The send time-out bounds a blocking connect's wait for room.
        const timeval limit{static_cast<time_t>(left.count() / 1'000'000),
                            static_cast<suseconds_t>(left.count() % 1'000'000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
            return Connect::Failed;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            return Connect::Made;
        }
        if (errno == EINTR) {
            if (Readable(stopDescriptor)) {
                return Connect::Stopped;
            }
            continue;
        }
        // EAGAIN: the time-out passed with the queue still full.
        return Connect::Failed;
    }
}

// Requests and answers are texts each ended by a NUL.
std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        out += text;
        out.push_back('\0');
    }
    return out;
}

// Nothing for a message without a text or with bytes after the last NUL.
std::optional<std::vector<std::string>> SplitTexts(const std::string& message) {
    if (message.empty() || message.back() != '\0') {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end = message.find('\0'); end != std::string::npos;
         end = message.find('\0', start)) {
        parts.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string EncodeInstanceRequest(const std::string& workingFolder,
                                  const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{workingFolder};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    return JoinTexts(texts);
}

std::optional<std::pair<std::string, std::vector<std::string>>> DecodeInstanceRequest(
    const std::string& request) {
    std::optional<std::vector<std::string>> parts = SplitTexts(request);
    if (!parts) {
        return std::nullopt;
    }
    std::string folder = std::move(parts->front());
    parts->erase(parts->begin());
    return std::make_pair(std::move(folder), std::move(*parts));
}

std::string EncodeInstanceAnswer(const InstanceAnswer& answer) {
    return JoinTexts({std::to_string(answer.exitCode), answer.out, answer.err});
}

std::string EncodeInstanceNotice(const std::string& text) {
    return JoinTexts({std::string(kNoticeTag), text});
}

std::optional<std::string> DecodeInstanceNotice(const std::string& message) {
    std::optional<std::vector<std::string>> parts = SplitTexts(message);
    if (!parts || parts->size() != 2 || (*parts)[0] != kNoticeTag) {
        return std::nullopt;
    }
    return std::move((*parts)[1]);
}

std::optional<InstanceAnswer> DecodeInstanceAnswer(const std::string& answer) {
    // An instance started before an update answers with its exit code alone.
    const bool codeAlone = answer.find('\0') == std::string::npos;
    const std::optional<std::vector<std::string>> parts =
        codeAlone ? std::vector<std::string>{answer, "", ""} : SplitTexts(answer);
    if (!parts || parts->size() != 3) {
        return std::nullopt;
    }
    const std::string& code = (*parts)[0];
    InstanceAnswer decoded;
    const auto [end, error] =
        std::from_chars(code.data(), code.data() + code.size(), decoded.exitCode);
    if (code.empty() || error != std::errc() || end != code.data() + code.size()) {
        return std::nullopt;
    }
    decoded.out = (*parts)[1];
    decoded.err = (*parts)[2];
    return decoded;
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length of the sequence and the smallest code it may carry.
        const std::size_t length = lead < 0x80                   ? 1
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4
                                                                 : 0;
        std::uint32_t code = length == 1   ? lead
                             : length == 2 ? lead & 0x1F
                             : length == 3 ? lead & 0x0F
                                           : lead & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= kSmallest[length] && code <= 0x10FFFF &&
                (code < 0xD800 || code > 0xDFFF);
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        const bool control =
            (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code < 0xA0);
        if (!control) {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

struct CInstanceServer::Launch {
    explicit Launch(std::shared_ptr<std::size_t> count) : waiting(std::move(count)) { ++*waiting; }
    ~Launch() { --*waiting; }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // The server's count of launches alive.
    std::shared_ptr<std::size_t> waiting;
    // Deleted once the launch has hung up and no command of its waits to be
    // answered: a command in progress always finds its socket.
    QLocalSocket* socket = nullptr;
    QByteArray buffer;
    bool received = false;  // its whole request came
    bool ended = false;     // its command was answered, or it never sent one
};

struct CInstanceServer::Command {
    std::shared_ptr<Launch> launch;
    std::string folder;
    std::vector<std::string> arguments;
};

CInstanceServer::CInstanceServer(std::filesystem::path socketPath, Handler handler,
                                 std::chrono::milliseconds requestDeadline)
    : m_path(std::move(socketPath)),
      m_handler(std::move(handler)),
      m_requestDeadline(requestDeadline) {
    connect(&m_server, &QLocalServer::newConnection, this, &CInstanceServer::OnConnection);
}

CInstanceServer::~CInstanceServer() {
    m_server.close();
}

bool CInstanceServer::Listen() {
    const QString name = QString::fromStdString(m_path.string());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (m_server.listen(name)) {
        return true;
    }
    // The lock is ours, so a socket still there was left by an instance that ended.
    QLocalServer::removeServer(name);
    return m_server.listen(name);
}

void CInstanceServer::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each launch holds what it sent until its command is answered: the
        // launches kept at a time are bounded, not only each one's request.
        if (*m_waiting >= kMaxWaitingLaunches) {
            Refuse(socket);
            continue;
        }
        auto launch = std::make_shared<Launch>(m_waiting);
        launch->socket = socket;
        // The socket goes when the launch hangs up, unless a command of its
        // is queued or runs: then it goes once the command is answered.
        connect(socket, &QLocalSocket::disconnected, socket, [launch] {
            if (!launch->received || launch->ended) {
                launch->socket->deleteLater();
            }
        });
        // A launch sends its request at once: a connection that has not
        // sent all of it in time is dropped, so none is kept for ever.
        QTimer::singleShot(m_requestDeadline, socket, [launch] {
            if (!launch->received) {
                launch->socket->abort();
                launch->socket->deleteLater();
            }
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, launch] { Receive(launch); });
    }
}

void CInstanceServer::Refuse(QLocalSocket* socket) {
    const std::string why = FormatId(IDS_TOO_MANY_LAUNCHES, static_cast<int>(kMaxWaitingLaunches));
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A launch that reads nothing is not waited for either.
    QTimer::singleShot(m_requestDeadline, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(Framed(EncodeInstanceAnswer({1, "", why + "\n"})));
    socket->disconnectFromServer();
}

void CInstanceServer::Receive(const std::shared_ptr<Launch>& launch) {
    QLocalSocket* socket = launch->socket;
    if (launch->received) {
        socket->readAll();
        return;
    }
    launch->buffer.append(socket->readAll());
    if (launch->buffer.size() < 4) {
        return;
    }
    const std::uint32_t size = ReadSize(launch->buffer);
    if (size > kMaxMessage) {
        socket->abort();
        return;
    }
    if (static_cast<std::uint64_t>(launch->buffer.size()) < 4ULL + size) {
        return;
    }
    const std::string payload = launch->buffer.mid(4, size).toStdString();
    launch->buffer.clear();
    auto request = DecodeInstanceRequest(payload);
    if (!request) {
        socket->abort();
        return;
    }
    launch->received = true;
    m_queue.push_back({launch, std::move(request->first), std::move(request->second)});
    ScheduleNext();
}

void CInstanceServer::ScheduleNext() {
    if (m_scheduled || m_running || m_queue.empty()) {
        return;
    }
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &CInstanceServer::RunNext, Qt::QueuedConnection);
}

void CInstanceServer::RunNext() {
    m_scheduled = false;
    if (m_running || m_queue.empty()) {
        return;
    }
    m_running = true;
    const Command command = std::move(m_queue.front());
    m_queue.pop_front();
    const std::shared_ptr<LaunchTeller> teller(new LaunchTeller(command.launch->socket),
                                               [](LaunchTeller* t) { t->deleteLater(); });
    const InstanceTell tell = [teller](const std::string& text) { teller->Tell(text); };
    const InstanceAnswer answer =
        m_handler ? m_handler(command.folder, command.arguments, tell) : InstanceAnswer{};
    command.launch->ended = true;
    if (teller->Answer(answer)) {
        // The socket goes once the answer is out and the launch has hung up.
        command.launch->socket->disconnectFromServer();
    } else {
        command.launch->socket->deleteLater();
    }
    m_running = false;
    ScheduleNext();
}

HandOver SendToRunningInstance(const std::filesystem::path& socketPath,
                               const std::string& workingFolder,
                               const std::vector<std::string>& arguments, int stopDescriptor,
                               const InstanceTell& told, std::chrono::milliseconds connectBound) {
    HandOver result;
    sockaddr_un address{};
    const std::string path = socketPath.string();
    if (path.size() >= sizeof address.sun_path) {
        return result;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const orv::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return result;
    }
    switch (ConnectWithin(socket.get(), address, connectBound, stopDescriptor)) {
        case Connect::Made:
            break;
        case Connect::Stopped:
            result.end = HandOver::End::StoppedWaiting;
            return result;
        case Connect::Failed:
            return result;
    }
    // The exchange itself waits in poll, on the socket and the stop pipe together.
    if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK) != 0) {
        return result;
    }
    // The folder and arguments go only to an instance of this user's own.
    if (!PeerIsThisUser(socket.get())) {
        return result;
    }
    const QByteArray request = Framed(EncodeInstanceRequest(workingFolder, arguments));
    qsizetype sent = 0;
    // A print takes as long as it takes, a box in the window waits for its
    // click: the answer comes when the job ended, unless the user stops
    // waiting first. What the instance tells meanwhile is passed on at once.
    std::string received;
    for (;;) {
        const bool sending = sent < request.size();
        pollfd waits[2] = {{socket.get(), static_cast<short>(sending ? POLLOUT : POLLIN), 0},
                           {stopDescriptor, POLLIN, 0}};
        if (::poll(waits, stopDescriptor >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return result;
        }
        if (sending && (waits[0].revents & POLLOUT) != 0) {
            const ssize_t n = ::send(socket.get(), request.constData() + sent,
                                     static_cast<std::size_t>(request.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EPIPE) {
                // The instance answered without taking the request (it has
                // too many launches waiting): its answer says so.
                sent = request.size();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return result;
            }
            sent += n > 0 ? n : 0;
        } else if (!sending && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::array<char, 4096> buffer{};
            const ssize_t n = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return result;
            }
            received.append(buffer.data(), static_cast<std::size_t>(n > 0 ? n : 0));
            while (received.size() >= 4) {
                const std::uint32_t size = ReadSize(received);
                if (size > kMaxMessage) {
                    return result;
                }
                if (received.size() < 4ULL + size) {
                    break;
                }
                const std::string message = received.substr(4, size);
                received.erase(0, 4ULL + size);
                if (std::optional<std::string> notice = DecodeInstanceNotice(message)) {
                    if (told) {
                        told(PrintableText(*notice));
                    }
                    continue;
                }
                std::optional<InstanceAnswer> answer = DecodeInstanceAnswer(message);
                if (!answer) {
                    return result;
                }
                result.end = HandOver::End::Answered;
                result.answer = {answer->exitCode, PrintableText(answer->out),
                                 PrintableText(answer->err)};
                return result;
            }
        } else if ((waits[0].revents & (POLLHUP | POLLERR)) != 0) {
            return result;
        }
        if (stopDescriptor >= 0 && (waits[1].revents & (POLLIN | POLLHUP)) != 0) {
            result.end = HandOver::End::StoppedWaiting;
            return result;
        }
    }
}
