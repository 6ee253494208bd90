#pragma once
// The tethered camera that photographs the print table: starts the capture
// library, connects to the first camera under release control, sets the shot
// properties, releases the shutter and writes the transferred picture to a
// file. The picture lands under a temporary name beside the target and takes
// the target's name only when complete, so a failed shot never leaves a
// half-written file behind.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "measure/CameraSdk.h"

namespace orv {

class CRemoteCamera {
public:
    explicit CRemoteCamera(std::unique_ptr<ICameraSdk> sdk);
    ~CRemoteCamera();
    CRemoteCamera(const CRemoteCamera&) = delete;
    CRemoteCamera& operator=(const CRemoteCamera&) = delete;

    std::uint16_t m_nFlash = 0;
    std::uint16_t m_nIso = 0;
    std::uint16_t m_nPropD00C = 0;
    std::uint16_t m_nImageQuality = 5;
    std::uint16_t m_nImageSize = 0;
    std::uint16_t m_nAfDistance = 1;
    std::uint16_t m_nPoint = 0x3001;  // kept with the others, never sent
    std::uint16_t m_bViewFinder = 0;
    std::uint16_t m_bReleaseControl = 0;

    bool StartSdk();
    // 1 when connected under release control, else 0 (disconnected).
    int Connect();
    int Disconnect();
    // 0 when the picture is in `target`, else the library's code (the
    // camera is then disconnected).
    std::uint32_t Capture(const std::filesystem::path& target);

    // How long Capture waits for the release event after the release.
    void SetReleaseWait(std::chrono::milliseconds wait) { m_releaseWait = wait; }

    static std::uint32_t CameraEventCallback(void* context, const std::uint8_t* event,
                                             std::uint32_t size);
    static std::uint32_t CameraReleaseDataCallback(void* context, const CameraProgress& progress);

private:
    std::uint32_t Fail(std::uint32_t code);
    std::uint32_t OnData(const CameraProgress& progress);
    std::filesystem::path TempName() const;
    void DropFile();

    std::unique_ptr<ICameraSdk> m_sdk;
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    std::uint32_t m_hReleasedObject = 0;  // under m_eventMutex
    // The target file while a transfer runs.
    struct FileHandle {
        explicit FileHandle(int handle) : fd(handle) {}
        ~FileHandle() {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        FileHandle(const FileHandle&) = delete;
        FileHandle& operator=(const FileHandle&) = delete;
        int fd = -1;
    };
    std::unique_ptr<FileHandle> m_pFile;
    bool m_fileFailed = false;
    bool m_fileDone = false;
    std::filesystem::path m_strTarget;
    std::uint32_t m_hCamera = 0;
    std::vector<std::uint8_t> m_pDeviceList;
    bool m_started = false;
    std::chrono::milliseconds m_releaseWait{10000};
};

}  // namespace orv
