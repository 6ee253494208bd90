/*
 * Drives one camera through the ICameraSdk calls: StartSdk, then Connect, then Capture for each
 * shot. Two callbacks feed Capture. The event callback passes the handle of the released picture
 * through m_hReleasedObject, guarded by m_eventMutex, and the data callback writes the picture and
 * leaves its outcome in m_fileDone and m_fileFailed. Once Capture has found a connected camera,
 * any failing step goes through Fail, which disconnects and finishes the library, so the next shot
 * needs StartSdk and Connect again.
 */
#include "measure/RemoteCamera.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "measure/PtpData.h"
#include "platform/ByteOrder.h"

namespace orv {

namespace {

constexpr std::uint16_t kOpReleaseA = 0x9008;
constexpr std::uint16_t kOpReleaseB = 0x9009;
constexpr std::uint16_t kOpReleaseC = 0x901A;
constexpr std::uint16_t kOpViewFinderA = 0x900B;
constexpr std::uint16_t kOpViewFinderB = 0x900C;
constexpr std::uint16_t kPropCaptureMode = 0xD029;
constexpr std::uint32_t kTransferBlock = 0x100000;

// Passes on the library's own code, or kCamGeneralError when the answer came but does not parse.
// With kCamOk, info is filled, so callers dereference it without another test.
std::uint32_t ReadDeviceInfo(ICameraSdk& sdk, std::uint32_t camera,
                             std::optional<PtpDeviceInfo>& info) {
    std::vector<std::uint8_t> buffer(kPtpBufferSize);
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    const std::uint32_t rc = sdk.GetDeviceInfo(camera, &size, buffer.data());
    if (rc != kCamOk) {
        return rc;
    }
    // The library reports the size itself; the clamp keeps the span inside the buffer whatever it
    // says.
    info = ParsePtpDeviceInfo(std::span(buffer.data(), std::min<std::size_t>(size, buffer.size())));
    return info ? kCamOk : kCamGeneralError;
}

}  // namespace

CRemoteCamera::CRemoteCamera(std::unique_ptr<ICameraSdk> sdk) : m_sdk(std::move(sdk)) {}

CRemoteCamera::~CRemoteCamera() {
    DropFile();
}

bool CRemoteCamera::StartSdk() {
    m_started = m_sdk != nullptr && m_sdk->StartSDK() == kCamOk;
    return m_started;
}

// Every failure after the null check leaves through Disconnect, which also finishes the library; a
// new attempt starts at StartSdk.
int CRemoteCamera::Connect() {
    if (m_sdk == nullptr) {
        return 0;
    }
    std::vector<std::uint8_t> list(kPtpBufferSize);
    std::uint32_t size = static_cast<std::uint32_t>(list.size());
    if (m_sdk->GetDeviceList(&size, list.data()) != kCamOk) {
        Disconnect();
        return 0;
    }
    m_pDeviceList = list;
    size = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(list.size()));
    // The list starts with a four-byte count and the first camera's entry follows it. Fewer than
    // four bytes count as no camera, so size - 4 below cannot wrap.
    const std::uint32_t count = size >= 4 ? LoadU32(list, 0, Endian::Little) : 0;
    // The chain stops at the first call that fails. The event callback is registered before the
    // connection is made, so it is already in place when the camera connects.
    if (count == 0 || m_sdk->CreateCameraObject(list.data() + 4, size - 4, &m_hCamera) != kCamOk ||
        m_sdk->SetEventCallBack(m_hCamera, this, &CRemoteCamera::CameraEventCallback) != kCamOk ||
        m_sdk->ConnectCamera(m_hCamera) != kCamOk) {
        Disconnect();
        return 0;
    }
    std::optional<PtpDeviceInfo> info;
    if (ReadDeviceInfo(*m_sdk, m_hCamera, info) != kCamOk) {
        Disconnect();
        return 0;
    }
    const auto& ops = info->operations;
    // Both flags outlive this call: they tell Disconnect which modes to end. Release control needs
    // all three operation codes, the view finder both of its own.
    m_bReleaseControl = PtpContains(ops, kOpReleaseA) && PtpContains(ops, kOpReleaseB) &&
                        PtpContains(ops, kOpReleaseC);
    m_bViewFinder = PtpContains(ops, kOpViewFinderA) && PtpContains(ops, kOpViewFinderB);
    if (m_bReleaseControl == 0 || m_sdk->InitiateReleaseControl(m_hCamera) != kCamOk) {
        Disconnect();
        return 0;
    }
    return 1;
}

// Ends the modes before the connection, and destroys the camera object last because the calls
// before it need the handle. It may be called repeatedly: with no handle it just finishes the
// library and clears the state.
int CRemoteCamera::Disconnect() {
    if (m_sdk != nullptr) {
        if (m_hCamera != 0) {
            if (m_bViewFinder != 0) {
                m_sdk->RC_TermViewFinder(m_hCamera);
            }
            if (m_bReleaseControl != 0) {
                m_sdk->TerminateReleaseControl(m_hCamera);
            }
            m_sdk->DisconnectCamera(m_hCamera);
            m_sdk->ClearEventCallBack(m_hCamera);
            m_sdk->DestroyCameraObject(m_hCamera);
            m_hCamera = 0;
        }
        m_sdk->FinishSDK();
    }
    m_started = false;
    m_bViewFinder = 0;
    m_bReleaseControl = 0;
    m_pDeviceList.clear();
    return 0;
}

// Hands the code back, so a failing step in Capture can clean up and return in one statement.
std::uint32_t CRemoteCamera::Fail(std::uint32_t code) {
    DropFile();
    Disconnect();
    return code;
}

std::uint32_t CRemoteCamera::Capture(const std::filesystem::path& target) {
    // A camera that is not connected has no object to call with.
    if (m_sdk == nullptr || m_hCamera == 0) {
        return kCamNotConnected;
    }
    std::optional<PtpDeviceInfo> info;
    if (const std::uint32_t rc = ReadDeviceInfo(*m_sdk, m_hCamera, info); rc != kCamOk) {
        return Fail(rc);
    }
    // The mode is changed just where the camera lists the property and describes it as settable,
    // 16 bits wide and an enumeration that contains 3. Otherwise it stays as it is and the shot
    // goes on, but a library call that fails ends the shot.
    if (PtpContains(info->properties, kPropCaptureMode)) {
        std::vector<std::uint8_t> buffer(kPtpBufferSize);
        std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
        const std::uint32_t rc =
            m_sdk->GetDevicePropDesc(m_hCamera, kPropCaptureMode, &size, buffer.data());
        if (rc != kCamOk) {
            return Fail(rc);
        }
        const auto desc =
            ParsePtpPropDesc(std::span(buffer.data(), std::min<std::size_t>(size, buffer.size())));
        if (desc && desc->getSet == 1 && desc->dataType == kPtpUint16 && desc->formFlag == 2 &&
            std::find(desc->values.begin(), desc->values.end(), 3) != desc->values.end()) {
            const std::uint16_t three = 3;
            if (const std::uint32_t set =
                    m_sdk->SetDevicePropValue(m_hCamera, kPropCaptureMode, 2, &three);
                set != kCamOk) {
                return Fail(set);
            }
        }
    }
    // Little-endian values: a one-byte property takes the low byte.
    const std::array<std::tuple<std::uint16_t, std::uint32_t, std::uint16_t>, 6> props{{
        {0xD01C, 2, m_nIso},
        {0xD00A, 1, m_nFlash},
        {0xD011, 1, m_nAfDistance},
        {0xD00C, 1, m_nPropD00C},
        {0xD006, 1, m_nImageQuality},
        {0xD008, 1, m_nImageSize},
    }};
    // Sent anew for each shot, so a changed member takes effect with the next Capture.
    // m_nImageQuality = 5 is stored as the bytes 05 00, and its length of 1 sends just the 05.
    for (const auto& [code, bytes, value] : props) {
        std::array<std::uint8_t, 2> le{};
        StoreU16(le, 0, value, Endian::Little);
        if (const std::uint32_t rc = m_sdk->SetDevicePropValue(m_hCamera, code, bytes, le.data());
            rc != kCamOk) {
            return Fail(rc);
        }
    }
    {
        std::lock_guard lock(m_eventMutex);
        // Has to be cleared before the release, or the handle of the previous shot would satisfy
        // the wait below.
        m_hReleasedObject = 0;
    }
    if (const std::uint32_t rc = m_sdk->RC_Release(m_hCamera); rc != kCamOk) {
        return Fail(rc);
    }
    // The release event may come on the library's thread a little after the
    // release returns; without it there is no picture to fetch.
    std::uint32_t object = 0;
    {
        std::unique_lock lock(m_eventMutex);
        // The predicate also covers an event that came before the wait began. After a timeout the
        // handle is still 0.
        m_eventCv.wait_for(lock, m_releaseWait, [this] { return m_hReleasedObject != 0; });
        object = m_hReleasedObject;
    }
    if (object == 0) {
        return Fail(kCamInvalidHandle);
    }
    // TempName derives from the target, so it must be set before the first data callback. The
    // flags are cleared with it so that they speak for this transfer alone.
    m_strTarget = target;
    m_fileFailed = false;
    m_fileDone = false;
    const std::uint32_t rc =
        m_sdk->RC_GetReleasedData(m_hCamera, object, kEventReleased, kTransferBlock, this,
                                  &CRemoteCamera::CameraReleaseDataCallback);
    if (rc != kCamOk) {
        return Fail(rc);
    }
    // The library's own success is not enough: the callback may have refused a block, or the end
    // of the picture may never have been reported.
    if (m_fileFailed) {
        return Fail(kCamCallbackFailed);
    }
    if (!m_fileDone) {
        return Fail(kCamGeneralError);
    }
    return kCamOk;
}

std::uint32_t CRemoteCamera::CameraEventCallback(void* context, const std::uint8_t* event,
                                                 std::uint32_t size) {
    auto* self = static_cast<CRemoteCamera*>(context);
    if (self == nullptr || event == nullptr) {
        return 0;
    }
    // An event that does not parse, has another code or carries no parameter is ignored. The first
    // parameter is the handle Capture waits for.
    const auto parsed = ParsePtpEvent(std::span(event, size));
    if (parsed && parsed->code == kEventReleased && !parsed->params.empty()) {
        std::lock_guard lock(self->m_eventMutex);
        self->m_hReleasedObject = parsed->params[0];
        self->m_eventCv.notify_all();
    }
    return 0;
}

std::uint32_t CRemoteCamera::CameraReleaseDataCallback(void* context,
                                                       const CameraProgress& progress) {
    auto* self = static_cast<CRemoteCamera*>(context);
    return self != nullptr ? self->OnData(progress) : kCamCallbackFailed;
}

// Appends to the full name, so shot.jpg becomes shot.jpg.part. Being in the same folder, the final
// rename stays within one file system.
std::filesystem::path CRemoteCamera::TempName() const {
    std::filesystem::path temp = m_strTarget;
    temp += ".part";
    return temp;
}

// A non-null m_pFile is the sign that a temporary file may exist. The handle is closed before the
// name is removed, and without a transfer nothing happens.
void CRemoteCamera::DropFile() {
    if (m_pFile) {
        m_pFile.reset();
        std::error_code ec;
        std::filesystem::remove(TempName(), ec);
    }
}

std::uint32_t CRemoteCamera::OnData(const CameraProgress& progress) {
    // After one failure all further blocks are refused until the next Capture clears the flag, so
    // a picture with a gap is never completed.
    if (m_fileFailed) {
        return kCamCallbackFailed;
    }
    bool ok = true;
    switch (progress.status) {
        case kProgressStart:
            DropFile();
            m_pFile = std::make_unique<FileHandle>(
                ::open(TempName().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            ok = m_pFile->fd >= 0;
            break;
        case kProgressData: {
            ok = m_pFile != nullptr && (progress.length == 0 || progress.data != nullptr);
            std::uint32_t done = 0;
            while (ok && done < progress.length) {
                // A write may take fewer bytes than asked, so the loop goes on from done. An
                // interrupted call adds nothing and is repeated; a result of 0 counts as failure.
                // The block's own offset places it, not the file position.
                const ssize_t n =
                    ::pwrite(m_pFile->fd, progress.data + done, progress.length - done,
                             static_cast<off_t>(progress.offset + done));
                ok = n > 0 || (n < 0 && errno == EINTR);
                done += n > 0 ? static_cast<std::uint32_t>(n) : 0;
            }
            break;
        }
        case kProgressEnd: {
            ok = m_pFile != nullptr;
            if (ok) {
                // The descriptor is swapped for -1 so that FileHandle does not close it a second
                // time. The result matters because a write error can surface only at the close.
                ok = ::close(std::exchange(m_pFile->fd, -1)) == 0;
            }
            if (ok) {
                // From here DropFile has nothing left to remove, so a failed rename must delete
                // the temporary file itself.
                m_pFile.reset();
                std::error_code ec;
                std::filesystem::rename(TempName(), m_strTarget, ec);
                ok = !ec;
                if (!ok) {
                    std::filesystem::remove(TempName(), ec);
                }
                m_fileDone = ok;
            }
            break;
        }
        default:
            break;
    }
    if (!ok) {
        DropFile();
        m_fileFailed = true;
        return kCamCallbackFailed;
    }
    return 0;
}

}  // namespace orv
