/*
 * Plays a camera over PTP/IP on two loopback ports, so that a client can be tested without
 * hardware. A single thread runs Serve, which polls a wake pipe, both listeners and the accepted
 * connections, reads one packet and passes it to Handle; operation requests go on to Operation,
 * which replies through SendData, Respond and SendEvent. The log, pictures, property values,
 * session flag and connection count are shared with the test's thread under m_mutex, while the
 * descriptors belong to the serving thread until the destructor has joined it. No reply is sent
 * with the mutex held, because sending may block or end in Vanish, which locks it too.
 */
#include "support/PtpIpCamera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orv::test {

namespace {

// Packet types of the PTP/IP framing.
constexpr std::uint32_t kInitCommandRequest = 1;
constexpr std::uint32_t kInitCommandAck = 2;
constexpr std::uint32_t kInitEventRequest = 3;
constexpr std::uint32_t kInitEventAck = 4;
constexpr std::uint32_t kOperationRequest = 6;
constexpr std::uint32_t kOperationResponse = 7;
constexpr std::uint32_t kEvent = 8;
constexpr std::uint32_t kStartData = 9;
constexpr std::uint32_t kData = 10;
constexpr std::uint32_t kEndData = 12;
constexpr std::uint32_t kProbeRequest = 13;
constexpr std::uint32_t kProbeResponse = 14;
// Data phase of an operation request: the initiator sends data.
constexpr std::uint32_t kDataOut = 2;

// Operations, responses and events.
constexpr std::uint16_t kGetDeviceInfo = 0x1001;
constexpr std::uint16_t kOpenSession = 0x1002;
constexpr std::uint16_t kCloseSession = 0x1003;
constexpr std::uint16_t kGetStorageIds = 0x1004;
constexpr std::uint16_t kGetStorageInfo = 0x1005;
constexpr std::uint16_t kGetNumObjects = 0x1006;
constexpr std::uint16_t kGetObjectHandles = 0x1007;
constexpr std::uint16_t kGetObjectInfo = 0x1008;
constexpr std::uint16_t kGetObject = 0x1009;
constexpr std::uint16_t kDeleteObject = 0x100B;
constexpr std::uint16_t kInitiateCapture = 0x100E;
constexpr std::uint16_t kGetDevicePropDesc = 0x1014;
constexpr std::uint16_t kGetDevicePropValue = 0x1015;
constexpr std::uint16_t kSetDevicePropValue = 0x1016;

constexpr std::uint16_t kRcOk = 0x2001;
constexpr std::uint16_t kRcSessionNotOpen = 0x2003;
constexpr std::uint16_t kRcOperationNotSupported = 0x2005;
constexpr std::uint16_t kRcInvalidStorageId = 0x2008;
constexpr std::uint16_t kRcInvalidObjectHandle = 0x2009;
constexpr std::uint16_t kRcPropNotSupported = 0x200A;
constexpr std::uint16_t kRcAccessDenied = 0x200F;
constexpr std::uint16_t kRcInvalidPropValue = 0x201C;
constexpr std::uint16_t kRcSessionAlreadyOpen = 0x201E;

constexpr std::uint16_t kEventObjectAdded = 0x4002;
constexpr std::uint16_t kEventCaptureComplete = 0x400D;

constexpr std::uint16_t kFormatJpeg = 0x3801;
// The one storage this camera reports; requests naming another id are refused, except that the
// object lists also take 0xFFFFFFFF.
constexpr std::uint32_t kStorage = 0x00010001;
// 1 << 30 is 1,073,741,824 bytes; the pictures held are subtracted from it to give the free space.
constexpr std::uint64_t kCapacity = 1ULL << 30;
// Nothing a test sends comes near this; a longer packet is a framing fault.
constexpr std::uint32_t kMaxPacket = 1U << 24;

// Builds payloads in little-endian order by chained calls. Get hands out the buffer itself, so a
// caller can extend or replace the content in place.
class Bytes {
public:
    // Writes the low n bytes of v, lowest first: Int(0x1234, 2) appends 34 12. n may be at most 8,
    // since a shift by 64 bits is undefined.
    Bytes& Int(std::uint64_t v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            m_b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    Bytes& U16(std::uint16_t v) { return Int(v, 2); }
    Bytes& U32(std::uint32_t v) { return Int(v, 4); }
    Bytes& U64(std::uint64_t v) { return Int(v, 8); }
    // A dataset string: a count of UCS-2 characters with the terminator.
    Bytes& PtpString(const std::string& s) {
        // An empty string is the single count byte 0, with no terminator after it.
        if (s.empty()) {
            return Int(0, 1);
        }
        // The count includes the terminator and takes one byte, so s may have at most 254
        // characters. "IMG_0007.JPG" has 12: the count is 13 and the whole field 1 + 26 = 27
        // bytes.
        Int(s.size() + 1, 1);
        for (const char c : s) {
            // The cast through unsigned char keeps a byte above 0x7F from being sign-extended,
            // which would turn 0xE9 into 0xFFE9.
            U16(static_cast<unsigned char>(c));
        }
        return U16(0);
    }
    // The handshake's friendly name: UCS-2 up to a terminating zero.
    Bytes& Name(const std::string& s) {
        for (const char c : s) {
            U16(static_cast<unsigned char>(c));
        }
        return U16(0);
    }
    Bytes& Append(const std::uint8_t* data, std::size_t n) {
        m_b.insert(m_b.end(), data, data + n);
        return *this;
    }
    std::vector<std::uint8_t>& Get() { return m_b; }

private:
    std::vector<std::uint8_t> m_b;
};

// Reads an n-byte little-endian number, the reverse of Bytes::Int: the bytes 2C 01 give 300. Bytes
// past the end of b count as zero, so a short packet yields smaller numbers instead of a read out
// of bounds. n must not exceed 8.
std::uint64_t Le(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && at + i < b.size(); ++i) {
        v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    }
    return v;
}

// Blocks until n bytes have arrived, because one recv may return just part of a packet. With n of
// 0 it succeeds without calling recv, so a packet that is nothing but a header is not taken for a
// hang-up.
bool ReadAll(int fd, std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, data, n, 0);
        // Zero means the peer closed its side; an interrupted call is simply repeated.
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole test process.
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Frames a payload with its length and type. The length counts the 8 header bytes as well, so a
// reply with an empty payload carries 8. Header and payload leave from one buffer.
bool SendPacket(int fd, std::uint32_t type, const std::vector<std::uint8_t>& payload) {
    Bytes header;
    header.U32(static_cast<std::uint32_t>(8 + payload.size())).U32(type);
    std::vector<std::uint8_t>& packet = header.Get();
    packet.insert(packet.end(), payload.begin(), payload.end());
    return SendAll(fd, packet.data(), packet.size());
}

// The text an operation gets in the log; tests compare against these spellings. A code outside the
// table appears as hex, for instance 0x9801, which with its terminator takes 7 of the 8
// characters.
std::string OperationName(std::uint16_t code) {
    static const std::map<std::uint16_t, const char*> names{
        {kGetDeviceInfo, "GetDeviceInfo"},
        {kOpenSession, "OpenSession"},
        {kCloseSession, "CloseSession"},
        {kGetStorageIds, "GetStorageIDs"},
        {kGetStorageInfo, "GetStorageInfo"},
        {kGetNumObjects, "GetNumObjects"},
        {kGetObjectHandles, "GetObjectHandles"},
        {kGetObjectInfo, "GetObjectInfo"},
        {kGetObject, "GetObject"},
        {kDeleteObject, "DeleteObject"},
        {kInitiateCapture, "InitiateCapture"},
        {kGetDevicePropDesc, "GetDevicePropDesc"},
        {kGetDevicePropValue, "GetDevicePropValue"},
        {kSetDevicePropValue, "SetDevicePropValue"},
    };
    if (const auto it = names.find(code); it != names.end()) {
        return it->second;
    }
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", code);
    return text;
}

// Four hex digits without a prefix, as property codes appear in the log: 0xD01C becomes d01c.
std::string Hex(std::uint16_t code) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", code);
    return text;
}

// Width in bytes of a property value by its data type code. Types not listed count as 8 bytes, the
// widest number that Int and Le can handle.
std::size_t TypeSize(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
            return 1;
        case 3:
        case 4:
            return 2;
        case 5:
        case 6:
            return 4;
        default:
            return 8;
    }
}

// A writable property limited to a list of values. Operation accepts a new value only where getSet
// is 1, and checks it against the list only where formFlag is 2. The current value also serves as
// the factory default; it is not checked against the list here.
PtpPropDesc Enumeration(std::uint16_t code, std::uint16_t type, std::uint64_t current,
                        std::vector<std::uint64_t> values) {
    PtpPropDesc d;
    d.code = code;
    d.dataType = type;
    d.getSet = 1;
    d.factoryDefault = current;
    d.current = current;
    d.formFlag = 2;
    d.values = std::move(values);
    return d;
}

// A socket listening on 127.0.0.1 at a port the system picks, or -1.
int Listen(int& port) {
    // The zeroed address leaves the port at 0, which asks the system for a free one; getsockname
    // then tells which it chose. On failure port keeps its old value.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

// The properties of a camera whose script lists none. Each key equals the code inside its
// description, and each current value is in its own list. With 0xD01C, for example, a client may
// set 200 but is refused 300.
std::map<std::uint16_t, PtpPropDesc> DefaultShotProperties() {
    std::map<std::uint16_t, PtpPropDesc> p;
    p[0xD006] = Enumeration(0xD006, kPtpUint8, 1, {1, 2, 3, 4, 5});
    p[0xD008] = Enumeration(0xD008, kPtpUint8, 1, {0, 1, 2});
    p[0xD00A] = Enumeration(0xD00A, kPtpUint8, 1, {0, 1, 2});
    p[0xD00C] = Enumeration(0xD00C, kPtpUint8, 1, {0, 1});
    p[0xD011] = Enumeration(0xD011, kPtpUint8, 0, {0, 1, 2});
    p[0xD01C] = Enumeration(0xD01C, kPtpUint16, 100, {0, 100, 200, 400});
    p[0xD029] = Enumeration(0xD029, kPtpUint16, 1, {1, 2, 3});
    return p;
}

// Opens both listeners and the wake pipe before the thread starts, so PortPath is valid as soon as
// the constructor returns, and a client may connect at once. The thread comes last because Serve
// uses the members set up above it.
PtpIpCamera::PtpIpCamera(PtpIpCameraScript script) : m_script(std::move(script)) {
    if (m_script.properties.empty()) {
        m_script.properties = DefaultShotProperties();
    }
    // SendData advances by this many bytes a packet; with 0 it would send empty packets for ever.
    m_script.dataPacket = std::max<std::size_t>(m_script.dataPacket, 1);
    m_listen[0] = Listen(m_port[0]);
    m_listen[1] = Listen(m_port[1]);
    if (m_listen[0] < 0 || m_listen[1] < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        // The destructor does not run for an object whose constructor throws, so the listeners
        // that did open are closed here.
        for (const int fd : m_listen) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        throw std::runtime_error("no listening socket on 127.0.0.1");
    }
    m_thread = std::thread([this] { Serve(); });
}

PtpIpCamera::~PtpIpCamera() {
    const char stop = 1;
    // The byte makes the wake pipe readable, which ends the poll in Serve. Joining before the
    // descriptors are closed keeps the thread from using one that is gone, or whose number has
    // been given out again.
    [[maybe_unused]] const auto n = ::write(m_wake[1], &stop, 1);
    m_thread.join();
    for (const int fd : m_connections) {
        ::close(fd);
    }
    // Vanish leaves -1 here for listeners it has already closed.
    for (const int fd : m_listen) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// The address a client connects to, with the two ports in the order they were opened.
std::string PtpIpCamera::PortPath() const {
    return "ptpip:127.0.0.1:" + std::to_string(m_port[0]) + ":" + std::to_string(m_port[1]);
}

// Returns a copy made under the lock, so the caller can look through it while the thread keeps
// adding entries.
std::vector<std::string> PtpIpCamera::Log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

// Gives 0 for a code the camera does not have, which cannot be told from a property whose value is
// 0, as 0xD011 has by default.
std::uint64_t PtpIpCamera::PropertyValue(std::uint16_t code) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_script.properties.find(code);
    return it != m_script.properties.end() ? it->second.current : 0;
}

// Locks m_mutex itself, so Operation must have released it before calling this.
std::vector<std::uint32_t> PtpIpCamera::Objects() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint32_t> handles;
    for (const auto& [handle, object] : m_objects) {
        handles.push_back(handle);
    }
    return handles;
}

// Counts the connections accepted so far; it does not go down when one closes.
int PtpIpCamera::Connections() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

bool PtpIpCamera::SessionOpen() const {
    std::lock_guard lock(m_mutex);
    return m_sessionOpen;
}

void PtpIpCamera::Record(std::string entry) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(entry));
}

// The thread's loop. It ends when the wake pipe becomes ready or poll fails with anything but an
// interruption. Connections are served one packet at a time, so operations are handled strictly
// one after another.
void PtpIpCamera::Serve() {
    for (;;) {
        // Built anew each round, since accepting, hanging up and Vanish change the set. The wake
        // pipe stays at index 0, and the listeners are left out once Vanish has set them to -1.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        for (const int fd : m_listen) {
            if (fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
            }
        }
        for (const int fd : m_connections) {
            fds.push_back({fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        // One ready descriptor a round: handling it may close the others.
        for (std::size_t i = 1; i < fds.size(); ++i) {
            // Other flags than POLLIN count as ready too: after an error or hang-up the read below
            // fails and the connection is cleaned up. Descriptors passed over in this round are
            // reported again by the next poll.
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == m_listen[0] || fds[i].fd == m_listen[1]) {
                const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    // Either port leads to the same list; a connection's role comes from the
                    // packets it sends, not from the port it used.
                    m_connections.push_back(fd);
                    std::lock_guard lock(m_mutex);
                    ++m_accepted;
                }
                break;
            }
            const int fd = fds[i].fd;
            std::uint8_t header[8];
            Packet packet;
            bool ok = ReadAll(fd, header, sizeof header);
            if (ok) {
                std::vector<std::uint8_t> h(header, header + 8);
                const auto length = static_cast<std::uint32_t>(Le(h, 0, 4));
                packet.type = static_cast<std::uint32_t>(Le(h, 4, 4));
                // The length includes the header, so a value under 8 would wrap round in the
                // subtraction below, and the upper limit bounds the allocation. A length of 12
                // leaves a payload of 4 bytes.
                ok = length >= 8 && length <= kMaxPacket;
                if (ok) {
                    packet.payload.resize(length - 8);
                    ok = ReadAll(fd, packet.payload.data(), packet.payload.size());
                }
            }
            if (!ok) {
                // The initiator hung up: a session ends with its connections.
                ::close(fd);
                std::erase(m_connections, fd);
                // Forgetting the descriptor stops SendEvent from writing to a closed number, or to
                // a later connection that is given the same one.
                if (fd == m_eventFd) {
                    m_eventFd = -1;
                }
                std::lock_guard lock(m_mutex);
                m_sessionOpen = false;
                break;
            }
            Handle(fd, packet);
            break;
        }
    }
}

// Answers the handshake and probes directly and hands operations on. Packets of other types get no
// answer, and the connection stays open.
void PtpIpCamera::Handle(int fd, const Packet& packet) {
    switch (packet.type) {
        case kInitCommandRequest: {
            Bytes ack;
            ack.U32(1);
            // A fixed sixteen-byte identity, A0 to AF, so the camera looks the same in each run.
            for (int i = 0; i < 16; ++i) {
                ack.Int(0xA0 + i, 1);
            }
            ack.Name("Table Camera").U32(0x00010000);
            SendPacket(fd, kInitCommandAck, ack.Get());
            break;
        }
        case kInitEventRequest:
            // Events go to the connection that asked last; until one has asked, SendEvent drops
            // them.
            m_eventFd = fd;
            SendPacket(fd, kInitEventAck, {});
            break;
        case kProbeRequest:
            SendPacket(fd, kProbeResponse, {});
            break;
        case kOperationRequest:
            Operation(fd, packet);
            break;
        default:
            break;
    }
}

// Carries out one request: parse it, take in the data sent with it, log it, check the session,
// then act. The payload holds the data phase in bytes 0 to 3, the code in 4 and 5, the transaction
// in 6 to 9 and the parameters from 10 on.
void PtpIpCamera::Operation(int fd, const Packet& packet) {
    const auto& p = packet.payload;
    const auto phase = static_cast<std::uint32_t>(Le(p, 0, 4));
    const auto code = static_cast<std::uint16_t>(Le(p, 4, 2));
    const auto transaction = static_cast<std::uint32_t>(Le(p, 6, 4));
    std::vector<std::uint32_t> params;
    for (std::size_t at = 10; at + 4 <= p.size(); at += 4) {
        params.push_back(static_cast<std::uint32_t>(Le(p, at, 4)));
    }
    // Padding with zeros lets the cases below read params[0] to params[2] even when the initiator
    // sent fewer.
    params.resize(std::max<std::size_t>(params.size(), 5), 0);

    // The data the initiator sends with the request, up to its end packet.
    std::vector<std::uint8_t> incoming;
    // The data is read before the request is judged. If a refused request left it in the socket,
    // Serve would take it for the next packets.
    if (phase == kDataOut) {
        for (;;) {
            std::uint8_t header[8];
            // If the initiator hangs up midway, the request is neither logged nor answered; Serve
            // sees the closed connection in its next round and cleans up.
            if (!ReadAll(fd, header, sizeof header)) {
                return;
            }
            const std::vector<std::uint8_t> h(header, header + 8);
            const auto length = static_cast<std::uint32_t>(Le(h, 0, 4));
            const auto type = static_cast<std::uint32_t>(Le(h, 4, 4));
            if (length < 8 || length > kMaxPacket) {
                return;
            }
            std::vector<std::uint8_t> body(length - 8);
            if (!ReadAll(fd, body.data(), body.size())) {
                return;
            }
            // The first four bytes of these packets are the transaction id, the same layout
            // SendData writes, and are not part of the value.
            if ((type == kData || type == kEndData) && body.size() >= 4) {
                incoming.insert(incoming.end(), body.begin() + 4, body.end());
            }
            if (type == kEndData) {
                break;
            }
            if (type != kStartData && type != kData) {
                return;
            }
        }
    }

    std::string entry = OperationName(code);
    std::unique_lock lock(m_mutex);
    const bool session = m_sessionOpen;
    // A set is logged with its property and value: the bytes C8 00 sent for 0xD01C give
    // "SetDevicePropValue d01c=200". Le gets at most 8 bytes, however many arrived.
    if (code == kSetDevicePropValue) {
        entry += " " + Hex(static_cast<std::uint16_t>(params[0])) + "=" +
                 std::to_string(Le(incoming, 0, std::min<std::size_t>(incoming.size(), 8)));
    }
    // Logged before the session check and before the reply, so refused operations appear too, and
    // a client that has its answer can rely on finding the entry.
    m_log.push_back(entry);
    lock.unlock();

    // Device info and opening a session are the two requests allowed without a session. The flag
    // was copied under the lock; this thread alone handles requests, so it still holds here.
    if (code != kGetDeviceInfo && code != kOpenSession && !session) {
        Respond(fd, kRcSessionNotOpen, transaction);
        return;
    }
    switch (code) {
        case kGetDeviceInfo: {
            PtpDeviceInfo info;
            info.manufacturer = "Orvane Test";
            info.model = "Table Camera";
            info.deviceVersion = "1.0";
            info.serialNumber = "0001";
            info.vendorExtensionId = m_script.vendorExtensionId;
            info.operations = {kGetDeviceInfo,      kOpenSession,       kCloseSession,
                               kGetStorageIds,      kGetStorageInfo,    kGetNumObjects,
                               kGetObjectHandles,   kGetObjectInfo,     kGetObject,
                               kDeleteObject,       kInitiateCapture,   kGetDevicePropDesc,
                               kGetDevicePropValue, kSetDevicePropValue};
            info.events = {kEventObjectAdded, kEventCaptureComplete};
            for (const auto& [prop, desc] : m_script.properties) {
                info.properties.push_back(prop);
            }
            info.captureFormats = {kFormatJpeg};
            info.imageFormats = {kFormatJpeg};
            SendData(fd, transaction, WritePtpDeviceInfo(info));
            Respond(fd, kRcOk, transaction);
            return;
        }
        case kOpenSession: {
            lock.lock();
            // The exchange sets the flag and tells whether it was set before. A second open is
            // refused, but the session stays open.
            const bool open = std::exchange(m_sessionOpen, true);
            lock.unlock();
            Respond(fd, open ? kRcSessionAlreadyOpen : kRcOk, transaction);
            return;
        }
        case kCloseSession:
            lock.lock();
            m_sessionOpen = false;
            lock.unlock();
            Respond(fd, kRcOk, transaction);
            return;
        case kGetStorageIds: {
            Bytes ids;
            ids.U32(1).U32(kStorage);
            SendData(fd, transaction, ids.Get());
            Respond(fd, kRcOk, transaction);
            return;
        }
        case kGetStorageInfo: {
            if (params[0] != kStorage) {
                Respond(fd, kRcInvalidStorageId, transaction);
                return;
            }
            std::uint64_t used = 0;
            lock.lock();
            for (const auto& [handle, object] : m_objects) {
                used += object.data.size();
            }
            lock.unlock();
            Bytes info;
            // The min keeps the free space from wrapping round to a huge number if the pictures
            // outgrow the capacity: it stops at 0.
            info.U16(3).U16(2).U16(0).U64(kCapacity).U64(kCapacity - std::min(used, kCapacity));
            info.U32(0xFFFFFFFF).PtpString("Internal RAM").PtpString("");
            SendData(fd, transaction, info.Get());
            Respond(fd, kRcOk, transaction);
            return;
        }
        case kGetNumObjects:
        case kGetObjectHandles: {
            if (params[0] != kStorage && params[0] != 0xFFFFFFFF) {
                Respond(fd, kRcInvalidStorageId, transaction);
                return;
            }
            // Every picture sits in the storage's root.
            std::vector<std::uint32_t> handles;
            // Zero, which is also what a missing parameter becomes, and 0xFFFFFFFF both select the
            // root. Another parent gives an empty list with an OK response, not an error.
            if (params[2] == 0 || params[2] == 0xFFFFFFFF) {
                handles = Objects();
            }
            // The count travels as a response parameter with no data phase, while the handles need
            // one.
            if (code == kGetNumObjects) {
                Respond(fd, kRcOk, transaction, {static_cast<std::uint32_t>(handles.size())});
                return;
            }
            Bytes list;
            list.U32(static_cast<std::uint32_t>(handles.size()));
            for (const auto h : handles) {
                list.U32(h);
            }
            SendData(fd, transaction, list.Get());
            Respond(fd, kRcOk, transaction);
            return;
        }
        case kGetObjectInfo:
        case kGetObject:
        case kDeleteObject: {
            lock.lock();
            const auto it = m_objects.find(params[0]);
            if (it == m_objects.end()) {
                lock.unlock();
                Respond(fd, kRcInvalidObjectHandle, transaction);
                return;
            }
            if (code == kDeleteObject) {
                m_objects.erase(it);
                lock.unlock();
                Respond(fd, kRcOk, transaction);
                return;
            }
            // A copy, so that the lock can be released before the picture is sent. SendData may
            // end in Vanish, which locks m_mutex and would deadlock if it were still held.
            const Object object = it->second;
            lock.unlock();
            if (code == kGetObject) {
                // After Vanish the descriptor is closed, so no response may follow.
                if (SendData(fd, transaction, object.data, true)) {
                    Respond(fd, kRcOk, transaction);
                }
                return;
            }
            Bytes info;
            info.U32(kStorage).U16(kFormatJpeg).U16(0);
            info.U32(static_cast<std::uint32_t>(object.data.size()));
            info.U16(0).U32(0).U32(0).U32(0);  // no thumbnail
            info.U32(0).U32(0).U32(0);         // picture size and depth unknown
            info.U32(0).U16(0).U32(0).U32(0);  // in the root, no association
            info.PtpString(object.name)
                .PtpString("20261215T120000")
                .PtpString("20261215T120000")
                .PtpString("");
            SendData(fd, transaction, info.Get());
            Respond(fd, kRcOk, transaction);
            return;
        }
        case kInitiateCapture: {
            // Handles count upwards and are not reused after a delete, so a client cannot mistake
            // a new picture for an old one. Handle 7 is named IMG_0007.JPG.
            const std::uint32_t handle = ++m_nextObject;
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04u.JPG", handle);
            lock.lock();
            m_objects[handle] = Object{name, m_script.picture};
            lock.unlock();
            // The picture is stored before the response, and the response precedes the events, so
            // a client reacting to the added handle can fetch it at once.
            Respond(fd, kRcOk, transaction);
            SendEvent(kEventObjectAdded, transaction, {handle});
            SendEvent(kEventCaptureComplete, transaction, {});
            return;
        }
        case kGetDevicePropDesc:
        case kGetDevicePropValue:
        case kSetDevicePropValue: {
            const auto prop = static_cast<std::uint16_t>(params[0]);
            lock.lock();
            const auto it = m_script.properties.find(prop);
            if (it == m_script.properties.end()) {
                lock.unlock();
                Respond(fd, kRcPropNotSupported, transaction);
                return;
            }
            // A reference into the shared map, so the lock stays held until the value has been
            // changed or copied into data.
            PtpPropDesc& desc = it->second;
            const std::size_t size = TypeSize(desc.dataType);
            if (code == kSetDevicePropValue) {
                // Le tolerates a wrong length; the size check below is what refuses it. One byte
                // sent for the two-byte 0xD01C gives an invalid value response and leaves the
                // current value alone.
                const std::uint64_t value = Le(incoming, 0, size);
                std::uint16_t rc = kRcOk;
                if (desc.getSet != 1) {
                    rc = kRcAccessDenied;
                } else if (incoming.size() != size ||
                           (desc.formFlag == 2 && std::find(desc.values.begin(), desc.values.end(),
                                                            value) == desc.values.end())) {
                    rc = kRcInvalidPropValue;
                } else {
                    desc.current = value;
                }
                lock.unlock();
                Respond(fd, rc, transaction);
                return;
            }
            Bytes data;
            if (code == kGetDevicePropValue) {
                data.Int(desc.current, size);
            } else {
                data.Get() = WritePtpPropDesc(desc);
            }
            lock.unlock();
            SendData(fd, transaction, data.Get());
            Respond(fd, kRcOk, transaction);
            return;
        }
        default:
            Respond(fd, kRcOperationNotSupported, transaction);
            return;
    }
}

// Sends the data phase: a start packet with the total size, then pieces of at most dataPacket
// bytes. Ten bytes in pieces of 4 go out as 4, 4 and 2, the last as the end packet. False means
// the camera vanished; true does not promise that the bytes arrived.
bool PtpIpCamera::SendData(int fd, std::uint32_t transaction, const std::vector<std::uint8_t>& data,
                           bool picture) {
    Bytes start;
    start.U32(transaction).U64(data.size());
    SendPacket(fd, kStartData, start.Get());
    std::size_t at = 0;
    // At least one end packet, the last part of the data in it.
    do {
        const std::size_t n = std::min(m_script.dataPacket, data.size() - at);
        const bool last = at + n == data.size();
        // Applies to pictures, and 0 turns it off. With pieces of 100 and a limit of 250, two full
        // packets pass, then 200 + 100 exceeds 250 and 50 more bytes go out before the connections
        // drop. The start packet has already announced the full size, so the client can tell that
        // the picture is cut short.
        if (picture && m_script.vanishAfter != 0 && at + n > m_script.vanishAfter) {
            Bytes part;
            part.U32(transaction).Append(data.data() + at, m_script.vanishAfter - at);
            SendPacket(fd, kData, part.Get());
            Vanish();
            return false;
        }
        Bytes part;
        part.U32(transaction).Append(data.data() + at, n);
        SendPacket(fd, last ? kEndData : kData, part.Get());
        at += n;
    } while (at < data.size());
    return true;
}

void PtpIpCamera::Respond(int fd, std::uint16_t code, std::uint32_t transaction,
                          const std::vector<std::uint32_t>& params) {
    Bytes response;
    response.U16(code).U32(transaction);
    for (const auto v : params) {
        response.U32(v);
    }
    SendPacket(fd, kOperationResponse, response.Get());
}

// Goes out on the event connection, not the one the operation came from, and is dropped silently
// when there is none.
void PtpIpCamera::SendEvent(std::uint16_t code, std::uint32_t transaction,
                            const std::vector<std::uint32_t>& params) {
    if (m_eventFd < 0) {
        return;
    }
    Bytes event;
    event.U16(code).U32(transaction);
    for (const auto v : params) {
        event.U32(v);
    }
    SendPacket(m_eventFd, kEvent, event.Get());
}

// Acts like a camera switched off: open connections end and new ones find no listener. Serve goes
// on polling the wake pipe alone, so the destructor can still stop it. The log, pictures and
// properties remain readable. The caller must not hold m_mutex.
void PtpIpCamera::Vanish() {
    for (const int fd : m_connections) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    m_connections.clear();
    m_eventFd = -1;
    for (int& fd : m_listen) {
        if (fd >= 0) {
            ::close(fd);
            // The mark keeps Serve from polling the closed listener and the destructor from
            // closing its number a second time.
            fd = -1;
        }
    }
    std::lock_guard lock(m_mutex);
    m_sessionOpen = false;
}

}  // namespace orv::test
