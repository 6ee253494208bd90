/*
 * Plays a scripted camera library for tests: each library call is written to a shared log and
 * answered from the CameraScript handed to the constructor. The entry points go through Call,
 * which records the line and picks the result code, and those that return data then fill the
 * caller's buffer through Put. RC_Release makes a new object handle and, depending on the script,
 * raises an event with it; RC_GetReleasedData streams the scripted picture through a callback. An
 * event reaches a receiver only between SetEventCallBack and ClearEventCallBack. Camera handles
 * passed in are ignored.
 */
#include "support/CameraSim.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace orv::test {

namespace {

// On entry *size is the room in the buffer, on success the bytes written. When the data does not
// fit, both are left untouched and the caller gets an error: a list of one device needs 68 bytes,
// so a size of 67 fails.
std::uint32_t Put(const std::vector<std::uint8_t>& bytes, std::uint32_t* size,
                  std::uint8_t* buffer) {
    if (bytes.size() > *size) {
        return kCamGeneralError;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    *size = static_cast<std::uint32_t>(bytes.size());
    return kCamOk;
}

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

}  // namespace

CameraSim::CameraSim(CameraScript script) : m_script(std::move(script)) {}

CameraSim::~CameraSim() = default;

// Copies the calls under the lock, since another thread may be adding to them. It reads the log it
// is given, so whoever shares that log can still ask after the simulator is gone.
std::vector<std::string> CameraSim::Calls(const std::shared_ptr<Log>& log) {
    std::lock_guard lock(log->mutex);
    return log->calls;
}

// The line is what the log shows, the name is what failCall is compared with. A call scripted to
// fail is logged too. The lock is released on return, so an event or data callback raised later
// may call the simulator again without blocking on it.
std::uint32_t CameraSim::Call(const std::string& line, const std::string& name) {
    std::lock_guard lock(m_log->mutex);
    m_log->calls.push_back(line);
    return name == m_script.failCall ? m_script.failCode : kCamOk;
}

std::uint32_t CameraSim::StartSDK() {
    return Call("StartSDK", "StartSDK");
}
std::uint32_t CameraSim::FinishSDK() {
    return Call("FinishSDK", "FinishSDK");
}

std::uint32_t CameraSim::GetDeviceList(std::uint32_t* size, std::uint8_t* buffer) {
    if (const auto rc = Call("GetDeviceList", "GetDeviceList"); rc != kCamOk) {
        return rc;
    }
    // A 4-byte count, then 64 zero bytes for each device: two devices make 132 bytes.
    std::vector<std::uint8_t> list(4 + 64 * static_cast<std::size_t>(m_script.devices), 0);
    const auto count = static_cast<std::uint32_t>(m_script.devices);
    std::memcpy(list.data(), &count, 4);
    return Put(list, size, buffer);
}

std::uint32_t CameraSim::CreateCameraObject(const std::uint8_t*, std::uint32_t,
                                            std::uint32_t* camera) {
    const auto rc = Call("CreateCameraObject", "CreateCameraObject");
    if (rc == kCamOk) {
        *camera = 7;
    }
    return rc;
}

std::uint32_t CameraSim::SetEventCallBack(std::uint32_t, void* context,
                                          CameraEventCallback callback) {
    m_eventContext = context;
    m_eventCallback = callback;
    return Call("SetEventCallBack", "SetEventCallBack");
}
// Assigning an empty jthread joins the running one, so a pending event is delivered in full before
// the callback is cleared. Clearing first would let that thread find the pointer null between its
// check and its call.
std::uint32_t CameraSim::ClearEventCallBack(std::uint32_t) {
    m_eventThread = {};  // a late event must not outlive its receiver
    m_eventCallback = nullptr;
    return Call("ClearEventCallBack", "ClearEventCallBack");
}
std::uint32_t CameraSim::ConnectCamera(std::uint32_t) {
    return Call("ConnectCamera", "ConnectCamera");
}
std::uint32_t CameraSim::DisconnectCamera(std::uint32_t) {
    return Call("DisconnectCamera", "DisconnectCamera");
}
std::uint32_t CameraSim::DestroyCameraObject(std::uint32_t) {
    return Call("DestroyCameraObject", "DestroyCameraObject");
}

std::uint32_t CameraSim::GetDeviceInfo(std::uint32_t, std::uint32_t* size, std::uint8_t* buffer) {
    if (const auto rc = Call("GetDeviceInfo", "GetDeviceInfo"); rc != kCamOk) {
        return rc;
    }
    PtpDeviceInfo info;
    info.vendorExtensionDesc = "scripted camera";
    info.functionalMode = 0;
    info.operations = m_script.operations;
    info.events = {kEventReleased};
    info.properties = m_script.properties;
    info.model = "CameraSim";
    return Put(WritePtpDeviceInfo(info), size, buffer);
}

std::uint32_t CameraSim::InitiateReleaseControl(std::uint32_t) {
    return Call("InitiateReleaseControl", "InitiateReleaseControl");
}
std::uint32_t CameraSim::TerminateReleaseControl(std::uint32_t) {
    return Call("TerminateReleaseControl", "TerminateReleaseControl");
}
std::uint32_t CameraSim::RC_TermViewFinder(std::uint32_t) {
    return Call("RC_TermViewFinder", "RC_TermViewFinder");
}

std::uint32_t CameraSim::GetDevicePropDesc(std::uint32_t, std::uint16_t code, std::uint32_t* size,
                                           std::uint8_t* buffer) {
    // The name leaves out the code, so a scripted failure hits the query of every property, while
    // SetDevicePropValue can be made to fail for one code alone.
    if (const auto rc = Call("GetDevicePropDesc " + Hex(code), "GetDevicePropDesc"); rc != kCamOk) {
        return rc;
    }
    const auto it = m_script.descriptions.find(code);
    if (it == m_script.descriptions.end()) {
        return kCamOperationNotSupported;
    }
    return Put(WritePtpPropDesc(it->second), size, buffer);
}

std::uint32_t CameraSim::SetDevicePropValue(std::uint32_t, std::uint16_t code, std::uint32_t size,
                                            const void* value) {
    // Starts at zero because a shorter value fills only the first bytes. On a little-endian
    // machine a 2-byte 5 for code 0xD001 is logged as "SetDevicePropValue D001 2 5".
    std::uint32_t v = 0;
    std::memcpy(&v, value, std::min<std::uint32_t>(size, 4));
    return Call(
        "SetDevicePropValue " + Hex(code) + " " + std::to_string(size) + " " + std::to_string(v),
        "SetDevicePropValue " + Hex(code));
}

void CameraSim::RaiseEvent(std::uint32_t handle) {
    if (m_eventCallback != nullptr) {
        const auto event = WritePtpEvent({kEventReleased, 1, {handle}});
        m_eventCallback(m_eventContext, event.data(), static_cast<std::uint32_t>(event.size()));
    }
}

std::uint32_t CameraSim::RC_Release(std::uint32_t) {
    if (const auto rc = Call("RC_Release", "RC_Release"); rc != kCamOk) {
        return rc;
    }
    // Counted only once the call has succeeded, so a failed release uses up no handle.
    const std::uint32_t handle = ++m_nextObject;
    switch (m_script.eventTiming) {
        case SimEventTiming::DuringRelease:
            // Runs the receiver on the caller's own thread before the release returns, so the
            // caller must not hold a lock its callback takes.
            RaiseEvent(handle);
            break;
        case SimEventTiming::AfterRelease:
            // Another thread, as the library's own: the release has returned
            // before the event may come.
            m_eventThread = std::jthread([this, handle] { RaiseEvent(handle); });
            break;
        case SimEventTiming::ZeroHandle:
            RaiseEvent(0);
            break;
        case SimEventTiming::Never:
            break;
    }
    return kCamOk;
}

// The object handle is only logged; the same picture is sent for any. A nonzero result from the
// callback stops the transfer at once and is returned, with no end report.
std::uint32_t CameraSim::RC_GetReleasedData(std::uint32_t, std::uint32_t object,
                                            std::uint16_t eventCode, std::uint32_t blockSize,
                                            void* context, CameraDataCallback callback) {
    if (const auto rc =
            Call("RC_GetReleasedData " + Hex(object) + " " + Hex(eventCode) + " " + Hex(blockSize),
                 "RC_GetReleasedData");
        rc != kCamOk) {
        return rc;
    }
    const auto& data = m_script.picture;
    std::vector<std::size_t> offsets;
    // A picture of 10 bytes in blocks of 4 gives offsets 0, 4 and 8, the last block being 2 bytes
    // long. An empty picture gives none, so only start and end are reported.
    for (std::size_t offset = 0; offset < data.size(); offset += blockSize) {
        offsets.push_back(offset);
    }
    if (m_script.shuffleBlocks) {
        // The fixed seed repeats the same order on each run. Every block carries its offset, by
        // which the receiver has to place it.
        std::mt19937 rng(5);
        std::shuffle(offsets.begin(), offsets.end(), rng);
    }
    CameraProgress p;
    p.total = data.size();
    p.status = kProgressStart;
    if (const auto rc = callback(context, p); rc != 0) {
        return rc;
    }
    for (const auto offset : offsets) {
        p.status = kProgressData;
        p.offset = offset;
        p.data = data.data() + offset;
        p.length =
            static_cast<std::uint32_t>(std::min<std::size_t>(blockSize, data.size() - offset));
        if (const auto rc = callback(context, p); rc != 0) {
            return rc;
        }
    }
    // Reset so that the end report does not carry the last block's pointer, offset and length.
    p = CameraProgress{};
    p.status = kProgressEnd;
    return callback(context, p);
}

}  // namespace orv::test
