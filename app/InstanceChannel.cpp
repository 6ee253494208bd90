#include "app/InstanceChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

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

// The other end of the socket runs as this user: a socket another user
// made, or a connection from another user's process, is refused.
bool PeerIsThisUser(const QLocalSocket& socket) {
    const auto fd = static_cast<int>(socket.socketDescriptor());
    ucred peer{};
    socklen_t size = sizeof peer;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::getuid();
}

std::uint32_t ReadSize(const QByteArray& bytes) {
    return orv::LoadU32({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())},
                        0, orv::Endian::Little);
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
        if (!PeerIsThisUser(*socket)) {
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
            const InstanceAnswer answer =
                m_handler ? m_handler(request->first, request->second) : InstanceAnswer{};
            if (guard) {
                guard->write(Framed(EncodeInstanceAnswer(answer)));
                guard->flush();
                guard->disconnectFromServer();
            }
        });
    }
}

std::optional<InstanceAnswer> SendToRunningInstance(const std::filesystem::path& socketPath,
                                                    const std::string& workingFolder,
                                                    const std::vector<std::string>& arguments) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath.string()));
    if (!socket.waitForConnected(3000)) {
        return std::nullopt;
    }
    // The folder and arguments go only to an instance of this user's own.
    if (!PeerIsThisUser(socket)) {
        socket.abort();
        return std::nullopt;
    }
    socket.write(Framed(EncodeInstanceRequest(workingFolder, arguments)));
    if (!socket.waitForBytesWritten(3000)) {
        return std::nullopt;
    }
    // A print takes as long as it takes: the answer comes when the job ended.
    QByteArray answer;
    while (answer.size() < 4 ||
           static_cast<std::uint64_t>(answer.size()) < 4ULL + ReadSize(answer)) {
        if (!socket.waitForReadyRead(-1)) {
            return std::nullopt;
        }
        answer.append(socket.readAll());
        if (answer.size() >= 4 && ReadSize(answer) > kMaxMessage) {
            return std::nullopt;
        }
    }
    return DecodeInstanceAnswer(answer.mid(4, ReadSize(answer)).toStdString());
}
