/*
 * Connects the cut-piece dialog to the job controller. RunGetPiece opens the controller's kept RIP
 * file, rebuilds its stored preview as an image and runs the dialog on it, with an owner object
 * that passes the dialog's calls back to the controller. A mask the dialog hands over is wrapped
 * on the way, so that the print job reads it row by row through its own interface. The dialog runs
 * inside RunGetPiece, so the preview and the owner, both locals there, live until it returns.
 */
#include "printengine/PieceJob.h"

#include <algorithm>
#include <vector>

#include "core/tiles/TiledImage.h"
#include "cutpiece/PieceMask.h"
#include "printengine/RipFile.h"
#include "printers/PrinterBase.h"
#include "printers/PrinterSetupHold.h"

namespace orv {

namespace {

// Owns the mask and must be given one: its methods use the pointer untested, and AdaptPieceMask
// keeps null out.
class PieceMaskView : public IPieceMask {
public:
    explicit PieceMaskView(std::unique_ptr<PieceMask> mask) : m_mask(std::move(mask)) {}

    Box BoundingBox() const override {
        return {m_mask->left, m_mask->top, m_mask->right, m_mask->bottom};
    }

    void GetRowBits(int row, int fill, int width, BYTE* out, int bitOffset) const override {
        if (width <= 0) {
            return;
        }
        // The row is first built at bit 0 in m_bits, which is reused from row to row. Being shared
        // and mutable, it makes this const method fit for one thread at a time.
        m_bits.assign((static_cast<std::size_t>(width) + 7) / 8, 0);
        m_mask->GetRowBits(0, row, width, m_bits.data(), fill);
        if (bitOffset == 0) {
            std::copy(m_bits.begin(), m_bits.end(), out);
            return;
        }
        // With a bit offset the row is merged bit by bit, so bits of out beside it keep their
        // values. For bitOffset 3, d = 0 goes to mask 0x10 of byte 0 and d = 5 to mask 0x80 of
        // byte 1.
        for (int d = 0; d < width; ++d) {
            const int to = bitOffset + d;
            const auto bit = static_cast<BYTE>(0x80 >> (to % 8));
            if ((m_bits[static_cast<std::size_t>(d / 8)] & (0x80 >> (d % 8))) != 0) {
                out[to / 8] |= bit;
            } else {
                out[to / 8] &= static_cast<BYTE>(~bit);
            }
        }
    }

private:
    std::unique_ptr<PieceMask> m_mask;
    mutable std::vector<BYTE> m_bits;
};

}  // namespace

std::shared_ptr<const IPieceMask> AdaptPieceMask(std::unique_ptr<PieceMask> mask) {
    if (!mask) {
        return nullptr;
    }
    return std::make_shared<PieceMaskView>(std::move(mask));
}

void PieceJobOwner::AddPieceJob(std::unique_ptr<PieceMask> mask, double xMm, double yMm) {
    m_controller.PieceCommand(20, AdaptPieceMask(std::move(mask)), xMm, yMm);
}

void PieceJobOwner::PieceCommand(int code) {
    m_controller.PieceCommand(code);
}

bool RunGetPiece(CRipPrintController& controller, const CutPieceDialog& dialog,
                 const cutpiece::CutPieceCameraFactory& camera) {
    const std::optional<RipJobRequest> kept = controller.PieceTemplate();
    CPrinterBase* printer = controller.Printer();
    if (!kept || kept->file.empty() || printer == nullptr || !dialog) {
        return false;
    }
    CRipFile file;
    if (file.Open(kept->file) != 1) {
        return false;
    }
    const RipFileHeader& h = *file.GetHeader();
    const int w = h.m_nPreviewWidth;
    const int rows = h.m_nPreviewHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(w, 0)) * 3;
    // PutRow below reads rows of w * 3 bytes straight from the header's preview, so a preview
    // shorter than its stated size is refused here.
    if (w <= 0 || rows <= 0 || h.m_dWidth <= 0 ||
        h.m_pPreview.size() < rowBytes * static_cast<std::size_t>(rows)) {
        return false;
    }
    CTiledImage preview;
    preview.CreateFilled(w, rows, 24, 0x00FFFFFF);
    for (int y = 0; y < rows; ++y) {
        preview.PutRow(h.m_pPreview.data() + rowBytes * static_cast<std::size_t>(y), y);
    }
    PieceJobOwner owner(controller);
    // The second value is the preview's pixels per inch times 100, cut to a whole number: 300
    // pixels across 900 mm give 846.
    cutpiece::CutPieceHandOver handOver{preview,
                                        static_cast<int>(w * 100 / (h.m_dWidth / 25.4)),
                                        static_cast<double>(printer->HorResolution()),
                                        static_cast<double>(printer->VerResolution()),
                                        owner,
                                        camera};
    // The printer stays with the dialog while it is open, as a set-up keeps
    // it: a job that prints already goes on (the dialog's keys steer it), and
    // the print thread's own hold on the printer object is left alone.
    const PrinterSetupHold hold;
    dialog(handOver);
    return true;
}

}  // namespace orv
