#pragma once
// Test double of the camera's capture library: a scripted camera (devices,
// operations, properties and their descriptions, the picture, the order of
// its blocks, when the release event comes, failing calls) that logs every
// call with its values.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measure/CameraSdk.h"
#include "measure/PtpData.h"

namespace orv::test {

enum class SimEventTiming {
    DuringRelease,  // raised inside RC_Release, before it returns
    AfterRelease,   // raised by another thread shortly after RC_Release returns
    Never,
    ZeroHandle,  // raised with object handle 0
};

struct CameraScript {
    int devices = 1;
    std::vector<std::uint16_t> operations{0x9008, 0x9009, 0x901A, 0x900B, 0x900C};
    std::vector<std::uint16_t> properties{0xD006, 0xD008, 0xD00A, 0xD00C, 0xD011, 0xD01C};
    // The description GetDevicePropDesc hands out per property.
    std::map<std::uint16_t, PtpPropDesc> descriptions;
    std::vector<std::uint8_t> picture;
    bool shuffleBlocks = false;
    SimEventTiming eventTiming = SimEventTiming::DuringRelease;
    // A call (by name without "PR_") that returns `failCode`.
    std::string failCall;
    std::uint32_t failCode = 0x2002;
};

class CameraSim : public ICameraSdk {
public:
    explicit CameraSim(CameraScript script);
    ~CameraSim() override;

    // Shared with the test after the camera takes ownership of the library.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls;
    };
    // From now on the named call fails with the script's code.
    void SetFailCall(std::string name) { m_script.failCall = std::move(name); }
    std::shared_ptr<Log> CallLog() const { return m_log; }
    static std::vector<std::string> Calls(const std::shared_ptr<Log>& log);

    std::uint32_t StartSDK() override;
    std::uint32_t FinishSDK() override;
    std::uint32_t GetDeviceList(std::uint32_t* size, std::uint8_t* buffer) override;
    std::uint32_t CreateCameraObject(const std::uint8_t* record, std::uint32_t recordSize,
                                     std::uint32_t* camera) override;
    std::uint32_t SetEventCallBack(std::uint32_t camera, void* context,
                                   CameraEventCallback callback) override;
    std::uint32_t ClearEventCallBack(std::uint32_t camera) override;
    std::uint32_t ConnectCamera(std::uint32_t camera) override;
    std::uint32_t DisconnectCamera(std::uint32_t camera) override;
    std::uint32_t DestroyCameraObject(std::uint32_t camera) override;
    std::uint32_t GetDeviceInfo(std::uint32_t camera, std::uint32_t* size,
                                std::uint8_t* buffer) override;
    std::uint32_t InitiateReleaseControl(std::uint32_t camera) override;
    std::uint32_t TerminateReleaseControl(std::uint32_t camera) override;
    std::uint32_t RC_TermViewFinder(std::uint32_t camera) override;
    std::uint32_t GetDevicePropDesc(std::uint32_t camera, std::uint16_t code, std::uint32_t* size,
                                    std::uint8_t* buffer) override;
    std::uint32_t SetDevicePropValue(std::uint32_t camera, std::uint16_t code, std::uint32_t size,
                                     const void* value) override;
    std::uint32_t RC_Release(std::uint32_t camera) override;
    std::uint32_t RC_GetReleasedData(std::uint32_t camera, std::uint32_t object,
                                     std::uint16_t eventCode, std::uint32_t blockSize,
                                     void* context, CameraDataCallback callback) override;

private:
    std::uint32_t Call(const std::string& line, const std::string& name);
    void RaiseEvent(std::uint32_t handle);

    CameraScript m_script;
    std::shared_ptr<Log> m_log = std::make_shared<Log>();
    void* m_eventContext = nullptr;
    CameraEventCallback m_eventCallback = nullptr;
    std::uint32_t m_nextObject = 0x1000;
    std::jthread m_eventThread;
};

}  // namespace orv::test
