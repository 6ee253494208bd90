#pragma once
// What the cut-piece dialog needs from whoever runs it: the RIP-file print
// side that queues a job with the piece mask and obeys the queue commands,
// and the tethered camera that photographs the print table.

#include <filesystem>
#include <functional>
#include <memory>

class CTiledImage;
class PieceMask;

namespace orv::cutpiece {

// The codes the dialog sends to its owner, one per button.
enum PieceCommandCode : int {
    kPieceMaskReady = 20,  // through AddPieceJob
    kResumeQueue = 21,
    kPauseQueue = 22,
    kCancelJob = 23,
    kStartQueue = 24,
    kDeleteJob = 25,
};

class ICutPieceOwner {
public:
    virtual ~ICutPieceOwner() = default;
    // Takes the mask and queues a job of the current RIP file printed only
    // inside it, shifted by the offsets (mm).
    virtual void AddPieceJob(std::unique_ptr<PieceMask> mask, double xMm, double yMm) = 0;
    // 21 resume, 22 pause, 23 cancel the running job, 24 start the queue,
    // 25 delete the selected job.
    virtual void PieceCommand(int code) = 0;
};

// The camera's settings for one shot.
struct CameraShotSettings {
    int flash = 0;
    int iso = 0;
    int propD00C = 0;
    int imageQuality = 3;
    int imageSize = 0;
    int afDistance = 1;
    int point = 0x3001;
};

class ICutPieceCamera {
public:
    virtual ~ICutPieceCamera() = default;
    virtual bool StartSdk() = 0;
    virtual bool Connect() = 0;
    // Takes a picture into the file; a failure leaves the camera disconnected.
    virtual bool Capture(const CameraShotSettings& settings, const std::filesystem::path& file) = 0;
    virtual void Disconnect() = 0;
};

// Makes the camera the dialog starts with; empty when the program has no
// camera library, which the dialog reports as a failed start.
using CutPieceCameraFactory = std::function<std::unique_ptr<ICutPieceCamera>()>;

// What the RIP-file print side hands to the dialog.
struct CutPieceHandOver {
    const CTiledImage& ripPreview;  // the RIP file's 24-bit preview
    int dpiHundredths = 0;          // its resolution in hundredths of a dot per inch
    double horResolution = 180;     // the printer's, dots per inch
    double verResolution = 180;
    ICutPieceOwner& owner;
    CutPieceCameraFactory camera;  // empty: no camera
};

}  // namespace orv::cutpiece
