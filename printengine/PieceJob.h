#pragma once
// The cut-piece dialog's side of piece printing: its mask as the RIP job
// reads it, its keys forwarded to the job controller, and GetPiece, which
// shows the kept RIP file's preview to the dialog with the printer locked.

#include <functional>
#include <memory>

#include "cutpiece/CutPieceOwner.h"
#include "printengine/RipPrintJob.h"

class PieceMask;

namespace orv {

// The mask in the printer's frame; the RIP job's print thread is its only reader.
std::shared_ptr<const IPieceMask> AdaptPieceMask(std::unique_ptr<PieceMask> mask);

// Key 20 queues a job of the kept file inside the piece; 21 to 25 as the controller's keys.
class PieceJobOwner : public cutpiece::ICutPieceOwner {
public:
    explicit PieceJobOwner(CRipPrintController& controller) : m_controller(controller) {}
    void AddPieceJob(std::unique_ptr<PieceMask> mask, double xMm, double yMm) override;
    void PieceCommand(int code) override;

private:
    CRipPrintController& m_controller;
};

using CutPieceDialog = std::function<void(cutpiece::CutPieceHandOver&)>;

// Nothing without a kept file, a readable file with a preview, or a
// printer; otherwise runs the dialog on the file's preview, keeping the
// printer from new jobs while it is open. True when the dialog ran.
bool RunGetPiece(CRipPrintController& controller, const CutPieceDialog& dialog,
                 const cutpiece::CutPieceCameraFactory& camera = {});

}  // namespace orv
