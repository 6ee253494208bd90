#include "app/InstanceChannel.h"

#include <poll.h>
#include <sys/socket.h>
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

// Owns a descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// What the handler tells its launch, written to the launch's socket in the
// order told. A text told on another thread waits for the socket's own
// thread; the answer is written only after everything told.
class LaunchTeller : public QObject {
public:
    explicit LaunchTeller(QLocalSocket* socket) : m_socket(socket) {}

    void Tell(const std::string& text) {
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(text);
        }
        if (QThread::currentThread() == thread()) {
            Flush();
        } else {
            QMetaObject::invokeMethod(
                this, [this] { Flush(); }, Qt::QueuedConnection);
        }
    }

    // On the socket's thread.
    void Flush() {
        std::vector<std::string> pending;
        {
            std::lock_guard lock(m_mutex);
            pending.swap(m_pending);
        }
        if (!m_socket || pending.empty()) {
            return;
        }
        for (const std::string& text : pending) {
            m_socket->write(Framed(EncodeInstanceNotice(text)));
        }
        m_socket->flush();
    }

private:
    QPointer<QLocalSocket> m_socket;
    std::mutex m_mutex;
    std::vector<std::string> m_pending;
};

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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A launch sends its request at once: a connection that has not
        // sent all of it in time is dropped, so none is kept for ever.
        auto received = std::make_shared<bool>(false);
        QTimer::singleShot(m_requestDeadline, socket, [socket, received] {
            if (!*received) {
                socket->abort();
                socket->deleteLater();
            }
        });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, received] {
            if (*received) {
                return;
            }
            buffer->append(socket->readAll());
            if (buffer->size() < 4) {
                return;
            }
            const std::uint32_t size = ReadSize(*buffer);
            if (size > kMaxMessage) {
                socket->abort();
                return;
            }
            if (static_cast<std::uint64_t>(buffer->size()) < 4ULL + size) {
                return;
            }
            const std::string payload = buffer->mid(4, size).toStdString();
            buffer->clear();
            *received = true;
            const auto request = DecodeInstanceRequest(payload);
            if (!request) {
                socket->abort();
                return;
            }
            // The handler may open windows and run a print; the socket stays
            // ours only while the connection lasts.
            QPointer<QLocalSocket> guard(socket);
            const std::shared_ptr<LaunchTeller> teller(new LaunchTeller(socket),
                                                       [](LaunchTeller* t) { t->deleteLater(); });
            const InstanceTell tell = [teller](const std::string& text) { teller->Tell(text); };
            const InstanceAnswer answer =
                m_handler ? m_handler(request->first, request->second, tell) : InstanceAnswer{};
            teller->Flush();
            if (guard) {
                guard->write(Framed(EncodeInstanceAnswer(answer)));
                guard->flush();
                guard->disconnectFromServer();
            }
        });
    }
}

HandOver SendToRunningInstance(const std::filesystem::path& socketPath,
                               const std::string& workingFolder,
                               const std::vector<std::string>& arguments, int stopDescriptor,
                               const InstanceTell& told) {
    HandOver result;
    sockaddr_un address{};
    const std::string path = socketPath.string();
    if (path.size() >= sizeof address.sun_path) {
        return result;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
                        told(*notice);
                    }
                    continue;
                }
                std::optional<InstanceAnswer> answer = DecodeInstanceAnswer(message);
                if (!answer) {
                    return result;
                }
                result.end = HandOver::End::Answered;
                result.answer = std::move(*answer);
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
