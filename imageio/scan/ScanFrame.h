#pragma once
// One scanned frame into a tiled image: the frame's parameters as the
// scanner reports them after its start, then rows assembled from reads of
// any size. Grey 1 bit, grey 8 bits and RGB 8 bits become 1, 8 and 24-bit
// images; a hand scanner (height unknown) makes its image at the end.

#include <sane/sane.h>

#include <memory>

#include "core/tiles/TiledImage.h"

namespace orv::scan {

// String ids of the scan's failures.
constexpr int IDS_SCAN_FAILURE = 105;  // "Scan failure"
constexpr int IDS_SCAN_DEPTH = 107;    // "Only support 1, 8 or 24 bits scan."
constexpr int IDS_SCAN_PROGRESS = 62130;

// The device side of a started scan.
class IScanFrameSource {
public:
    virtual ~IScanFrameSource() = default;
    virtual SANE_Status GetParameters(SANE_Parameters& parameters) = 0;
    // Up to maxLength bytes into data; the count in *length.
    virtual SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) = 0;
    virtual void Cancel() = 0;
};

// The image's depth for the frame's parameters: 1, 8 or 24; 0 for any other
// kind (three-pass frames, 16-bit samples).
int ScanBitsPerPixel(const SANE_Parameters& parameters);

// Reads the frame. Rows the scanner does not send stay white. Throws 107 for
// another depth, 105 for parameters that do not describe a picture or for a
// read failure, and 57370 when Esc is pressed (the scan is cancelled).
std::unique_ptr<CTiledImage> ReadScan(IScanFrameSource& source, int resolution);

// The frame source of an open SANE device's started scan; the scan ends
// (sane_cancel) at Cancel or when the source goes, whichever comes first.
class SaneFrameSource : public IScanFrameSource {
public:
    explicit SaneFrameSource(SANE_Handle handle) : m_handle(handle) {}
    ~SaneFrameSource() override;
    SaneFrameSource(const SaneFrameSource&) = delete;
    SaneFrameSource& operator=(const SaneFrameSource&) = delete;
    SANE_Status GetParameters(SANE_Parameters& parameters) override;
    SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) override;
    void Cancel() override;

private:
    // Waits (once) until the backend's reader has sent data, where the
    // backend says which descriptor it sends on.
    void AwaitReader();

    SANE_Handle m_handle;
    bool m_readerAwaited = false;
    bool m_cancelled = false;
};

}  // namespace orv::scan
