// Arbitrary bytes as the clipboard's bitmap, both as our own type (a bare
// bitmap) and as "image/bmp" (a file header first). The first byte picks
// the form and whether a marker of our own is known.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/tiles/TiledImage.h"
#include "layerdoc/ClipboardDib.h"
#include "platform/Messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::span<const BYTE> bytes(data + 1, size - 1);
    const std::span<const BYTE> dib = (data[0] & 1) ? orv::BmpFileToDib(bytes) : bytes;
    const std::optional<std::uint32_t> marker =
        (data[0] & 2) ? std::optional<std::uint32_t>(orv::kClipboardMarker) : std::nullopt;
    orv::ClipboardPicture picture;
    if (orv::DecodeClipboardDib(dib, marker, picture) == orv::DibImport::Decoded) {
        // A decoded picture is whole: every pixel can be read.
        const int w = picture.image->m_nWidth;
        const int h = picture.image->m_nHeight;
        volatile std::uint32_t sum = 0;
        sum = sum + picture.image->GetPixelColor(w - 1, h - 1) + picture.image->GetPixelColor(0, 0);
    }
    return 0;
}
