#pragma once
// The tethered camera's remote-capture library, one method per library call:
// the camera code depends on the order of these calls, their values and the
// two callbacks, not on how a backend reaches the camera. The program's
// backend runs over libgphoto2; tests use a scripted camera.

#include <cstdint>
#include <memory>

namespace orv {

class Context;

// Library results (0 is success); the codes follow PTP's responses.
constexpr std::uint32_t kCamOk = 0;
constexpr std::uint32_t kCamGeneralError = 0x2002;
constexpr std::uint32_t kCamOperationNotSupported = 0x2005;
constexpr std::uint32_t kCamDeviceBusy = 0x2019;
constexpr std::uint32_t kCamInvalidHandle = 0x2009;
constexpr std::uint32_t kCamNotConnected = 0xA001;
// The library did not start (no backend on this system).
constexpr std::uint32_t kCamNotStarted = 0xA002;
// A callback refused the data (the target file could not be written).
constexpr std::uint32_t kCamCallbackFailed = 5;

// The event of a released picture, its first parameter the new object.
constexpr std::uint16_t kEventReleased = 0xC008;

// Progress of a transfer: 1 start, 2 a block at `offset`, 4 end.
struct CameraProgress {
    std::uint32_t status = 0;
    std::uint64_t offset = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::uint64_t total = 0;
};
constexpr std::uint32_t kProgressStart = 1;
constexpr std::uint32_t kProgressData = 2;
constexpr std::uint32_t kProgressEnd = 4;

// The event container bytes; returns 0.
using CameraEventCallback = std::uint32_t (*)(void* context, const std::uint8_t* event,
                                              std::uint32_t size);
using CameraDataCallback = std::uint32_t (*)(void* context, const CameraProgress& progress);

class ICameraSdk {
public:
    virtual ~ICameraSdk() = default;
    virtual std::uint32_t StartSDK() = 0;
    virtual std::uint32_t FinishSDK() = 0;
    // The device list: a 32-bit count, then the records; `size` in and out.
    virtual std::uint32_t GetDeviceList(std::uint32_t* size, std::uint8_t* buffer) = 0;
    virtual std::uint32_t CreateCameraObject(const std::uint8_t* record, std::uint32_t recordSize,
                                             std::uint32_t* camera) = 0;
    virtual std::uint32_t SetEventCallBack(std::uint32_t camera, void* context,
                                           CameraEventCallback callback) = 0;
    virtual std::uint32_t ClearEventCallBack(std::uint32_t camera) = 0;
    virtual std::uint32_t ConnectCamera(std::uint32_t camera) = 0;
    virtual std::uint32_t DisconnectCamera(std::uint32_t camera) = 0;
    virtual std::uint32_t DestroyCameraObject(std::uint32_t camera) = 0;
    // A PTP DeviceInfo dataset; `size` in and out.
    virtual std::uint32_t GetDeviceInfo(std::uint32_t camera, std::uint32_t* size,
                                        std::uint8_t* buffer) = 0;
    virtual std::uint32_t InitiateReleaseControl(std::uint32_t camera) = 0;
    virtual std::uint32_t TerminateReleaseControl(std::uint32_t camera) = 0;
    virtual std::uint32_t RC_TermViewFinder(std::uint32_t camera) = 0;
    // A PTP DevicePropDesc dataset; `size` in and out.
    virtual std::uint32_t GetDevicePropDesc(std::uint32_t camera, std::uint16_t code,
                                            std::uint32_t* size, std::uint8_t* buffer) = 0;
    virtual std::uint32_t SetDevicePropValue(std::uint32_t camera, std::uint16_t code,
                                             std::uint32_t size, const void* value) = 0;
    virtual std::uint32_t RC_Release(std::uint32_t camera) = 0;
    virtual std::uint32_t RC_GetReleasedData(std::uint32_t camera, std::uint32_t object,
                                             std::uint16_t eventCode, std::uint32_t blockSize,
                                             void* context, CameraDataCallback callback) = 0;
};

// The configured backend: RemoteCamera/Backend "gphoto2" (default) or
// "none", whose StartSDK fails before anything else is called;
// RemoteCamera/Port "" (the first camera found) or "ptpip:host[:port]".
std::unique_ptr<ICameraSdk> CreateCameraSdk(Context& ctx);

}  // namespace orv
