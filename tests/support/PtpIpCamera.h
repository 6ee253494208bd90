#pragma once
// A camera on the network for tests: a TCP server on 127.0.0.1 that speaks
// PTP over IP (the command and event connections, operations with their data
// phases, responses and events) well enough for a real camera library to
// connect, read its properties, capture, fetch and delete pictures. It keeps
// one storage in internal memory, logs every operation and can vanish in the
// middle of sending a picture.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/PtpData.h"

namespace orv::test {

struct PtpIpCameraScript {
    // Every capture stores a copy of this picture as a new JPEG object.
    std::vector<std::uint8_t> picture;
    // The settable properties, each with its description (current value
    // included); by default the shot properties the tethered camera sets.
    std::map<std::uint16_t, PtpPropDesc> properties;
    // When not zero the camera drops both connections (and stops listening)
    // after sending this many bytes of a picture.
    std::size_t vanishAfter = 0;
    // Largest payload of one data packet.
    std::size_t dataPacket = 64 * 1024;
    // The vendor extension the camera reports: by default the one whose
    // property codes the shot properties are.
    std::uint32_t vendorExtensionId = 0x0000000B;
};

// The shot properties the tethered camera writes, each an enumeration that
// holds the camera's defaults, and the capture mode offering 3.
std::map<std::uint16_t, PtpPropDesc> DefaultShotProperties();

class PtpIpCamera {
public:
    explicit PtpIpCamera(PtpIpCameraScript script);
    ~PtpIpCamera();
    PtpIpCamera(const PtpIpCamera&) = delete;
    PtpIpCamera& operator=(const PtpIpCamera&) = delete;

    // The camera library's port name for this camera: the command and the
    // event connections each have a port of their own.
    std::string PortPath() const;

    // Operations received, by name ("OpenSession", "SetDevicePropValue d029=3",
    // "0x9999" for an unknown one), in order.
    std::vector<std::string> Log() const;
    std::uint64_t PropertyValue(std::uint16_t code) const;
    // Handles of the pictures the camera holds.
    std::vector<std::uint32_t> Objects() const;
    // Connections accepted so far and whether a session is open now.
    int Connections() const;
    bool SessionOpen() const;

private:
    struct Packet {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> payload;
    };
    struct Object {
        std::string name;
        std::vector<std::uint8_t> data;
    };

    void Serve();
    void Handle(int fd, const Packet& packet);
    void Operation(int fd, const Packet& packet);
    // Sends the data phase and the response; false when the camera vanished.
    bool SendData(int fd, std::uint32_t transaction, const std::vector<std::uint8_t>& data,
                  bool picture = false);
    void Respond(int fd, std::uint16_t code, std::uint32_t transaction,
                 const std::vector<std::uint32_t>& params = {});
    void SendEvent(std::uint16_t code, std::uint32_t transaction,
                   const std::vector<std::uint32_t>& params);
    void Vanish();
    void Record(std::string entry);

    PtpIpCameraScript m_script;
    int m_listen[2] = {-1, -1};  // command, event
    int m_port[2] = {0, 0};
    int m_wake[2] = {-1, -1};
    std::vector<int> m_connections;  // server thread only
    int m_eventFd = -1;              // server thread only
    std::uint32_t m_nextObject = 0x100;
    std::thread m_thread;

    mutable std::mutex m_mutex;  // guards what the test reads
    std::vector<std::string> m_log;
    std::map<std::uint32_t, Object> m_objects;
    bool m_sessionOpen = false;
    int m_accepted = 0;
};

}  // namespace orv::test
