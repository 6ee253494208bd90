#pragma once
// The clipboard picture of the layer view without a clipboard: the
// device-independent bitmap the program writes (header, colour table, rows
// bottom-up and a trailing marker by which it knows its own bitmap again, or
// a tiny placeholder when memory is short), the decoder that turns any such
// bitmap into a picture and a selection mask, the BMP file form of a bitmap,
// and the Copy and Cut steps on a layer. The Qt side moves the bytes through
// QClipboard.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/WinTypes.h"

class CTiledImage;
class CUndoManager;

namespace orv {

// The marker after a complete bitmap; a placeholder carries a tick count.
constexpr std::uint32_t kClipboardMarker = 0x4E56524Fu;
constexpr std::size_t kPlaceholderBytes = 1132;
constexpr int kStrOnlySupportDepths = 192;  // "Only support 1, 8 and 24 bits"
// Larger pictures are not decoded (w x h).
constexpr std::int64_t kMaxClipboardPixels = std::int64_t{1} << 28;

// The free physical memory (MemAvailable) in bytes; 0 when unknown.
std::uint64_t AvailablePhysicalMemory();

// Bytes of the complete bitmap of a picture, marker included.
std::uint64_t ClipboardDibSize(const CTiledImage& picture);

// The bitmap of the picture with the fixed marker, or the placeholder (whose
// marker is tick) when the complete bitmap would exceed limitBytes.
// marker receives the marker written.
std::vector<BYTE> CreateClipboardDib(const CTiledImage& picture, std::uint64_t limitBytes,
                                     std::uint32_t tick, std::uint32_t& marker);

enum class DibImport {
    Own,          // the program's own bitmap: nothing changes
    Decoded,      // image and mask hold the picture
    Ignored,      // compressed or malformed: nothing changes, no message
    Unsupported,  // another depth: message 192, nothing changes
};

struct ClipboardPicture {
    std::unique_ptr<CTiledImage> image;
    std::unique_ptr<CTiledImage> mask;  // 8 bits, 0 selected, 255 not
};

// Decodes a bitmap (header first) read from outside. Every size and count is
// checked against the block before it is used. marker: the one last written
// (none while the program holds no clipboard picture of its own).
DibImport DecodeClipboardDib(std::span<const BYTE> dib, std::optional<std::uint32_t> marker,
                             ClipboardPicture& out);

// A BMP file: the 14-byte file header in front of the bitmap.
std::vector<BYTE> DibToBmpFile(std::span<const BYTE> dib);
// The bitmap inside a BMP file; empty when the bytes are not one.
std::span<const BYTE> BmpFileToDib(std::span<const BYTE> file);

// The palette index nearest to white (the first below the best sum so far).
int NearestWhiteIndex(const CTiledImage& image);

// Copy: the selected part of the layer (rect: left, top, right, bottom;
// selection: 0 inside, 255 outside) as a picture with white outside the
// selection, and its mask. Progress 2 x h steps, not cancelled.
ClipboardPicture CopySelection(const CTiledImage& layer, const RECT& rect,
                               const CTiledImage& selection);

// Cut's fill: every selected pixel of the rectangle gets value (an index, or
// 0x00BBGGRR for 24 bits), recorded first as one undo group when undo is given.
void FillSelection(CTiledImage& layer, const RECT& rect, const CTiledImage& selection, int value,
                   CUndoManager* undo);

}  // namespace orv
