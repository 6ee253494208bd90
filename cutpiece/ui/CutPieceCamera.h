#pragma once
// The tethered camera as the cut-piece dialog asks for it: the dialog's shot
// settings go into the camera's capture fields before each shot.

#include <memory>

#include "cutpiece/CutPieceOwner.h"
#include "measure/RemoteCamera.h"

namespace orv {

class CCutPieceCamera : public cutpiece::ICutPieceCamera {
public:
    explicit CCutPieceCamera(std::unique_ptr<ICameraSdk> sdk) : m_camera(std::move(sdk)) {}

    bool StartSdk() override { return m_camera.StartSdk(); }
    bool Connect() override { return m_camera.Connect() == 1; }
    bool Capture(const cutpiece::CameraShotSettings& s,
                 const std::filesystem::path& file) override {
        m_camera.m_nFlash = static_cast<std::uint16_t>(s.flash);
        m_camera.m_nIso = static_cast<std::uint16_t>(s.iso);
        m_camera.m_nPropD00C = static_cast<std::uint16_t>(s.propD00C);
        m_camera.m_nImageQuality = static_cast<std::uint16_t>(s.imageQuality);
        m_camera.m_nImageSize = static_cast<std::uint16_t>(s.imageSize);
        m_camera.m_nAfDistance = static_cast<std::uint16_t>(s.afDistance);
        m_camera.m_nPoint = static_cast<std::uint16_t>(s.point);
        return m_camera.Capture(file) == kCamOk;
    }
    void Disconnect() override { m_camera.Disconnect(); }

private:
    CRemoteCamera m_camera;
};

}  // namespace orv
