// The clipboard bitmap the program writes and the decoder of any bitmap it
// reads, Copy's picture and Cut's fill with its undo; the BMP form judged
// by ImageMagick.

#include "layerdoc/ClipboardDib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "core/undo/UndoManager.h"
#include "imageio/ImageFile.h"
#include "platform/DibHeaders.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "support/ImageCompare.h"
#include "support/PpmFile.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

// As the size limit for CreateClipboardDib this can't be exceeded, so the full bitmap is built;
// the limit of 100 used further down gives the placeholder instead.
constexpr std::uint64_t kPlenty = ~std::uint64_t{0};

// Makes pixels depend on their position, so a shifted, mirrored or flipped picture is told from
// the right one. One bit gives a checkerboard; eight bits give x * 7 + y * 3, so that (3, 3) holds
// 30.
std::unique_ptr<CTiledImage> Pattern(int w, int h, int bits) {
    auto image = std::make_unique<CTiledImage>();
    image->CreateFilled(w, h, bits, RGB(255, 255, 255));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                image->SetPixel(x, y, RGB(x * 20, y * 40, (x * y) % 256));
            } else {
                image->SetPixelValue(x, y, bits == 1 ? (x + y) % 2 : (x * 7 + y * 3) % 256);
            }
        }
    }
    return image;
}

// Copies the header out instead of casting the byte pointer, which keeps clear of alignment and
// aliasing rules. The block must hold at least a whole header.
BITMAPINFOHEADER HeaderOf(const std::vector<BYTE>& dib) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    return h;
}

// Reads the last four bytes in the machine's byte order. The block must be at least four bytes
// long, or the offset would fall before its start.
std::uint32_t TrailingMarker(const std::vector<BYTE>& dib) {
    std::uint32_t m = 0;
    std::memcpy(&m, dib.data() + dib.size() - 4, 4);
    return m;
}

// Builds a bitmap by hand: header, colour table and rows, with everything after the header zero
// and no marker at the end. It accepts invalid values on purpose, since the refusal cases are made
// with it.
std::vector<BYTE> Bitmap(int w, int h, int bits, std::uint32_t clrUsed = 0, DWORD compression = 0,
                         std::size_t extra = 0) {
    BITMAPINFOHEADER hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = static_cast<WORD>(bits);
    hd.biClrUsed = clrUsed;
    hd.biCompression = compression;
    // A count of 0 means the full table of the depth: 2 entries for one bit, 256 for eight, none
    // for 24. Any other count sizes the table as asked, so a bad count is refused for itself and
    // not for missing bytes.
    const std::size_t entries = clrUsed != 0 ? clrUsed : (bits <= 8 ? (1u << bits) : 0);
    // The height may be negative for top-down rows, but the room they take is counted from its
    // absolute value.
    const std::size_t rows = static_cast<std::size_t>(DibRowBytes(w, bits) * std::abs(h));
    hd.biSizeImage = static_cast<DWORD>(rows);
    std::vector<BYTE> dib(sizeof hd + 4 * entries + rows + extra, 0);
    std::memcpy(dib.data(), &hd, sizeof hd);
    return dib;
}

class ClipboardDibTest : public ::testing::Test {
protected:
    orv::RecordingMessageSink sink;
    // Declared after sink, so it is installed once sink exists and removed before sink is
    // destroyed.
    orv::ScopedMessageSink installSink{&sink};
    orv::test::TempDir dir;
};

TEST_F(ClipboardDibTest, EightBitBlockHoldsHeaderTableRowsAndTheMarkerLast) {
    const auto picture = Pattern(10, 5, 8);
    std::uint32_t marker = 0;
    // The 77 is a marker for the placeholder only. The full bitmap carries kClipboardMarker, and
    // marker returns whichever was written.
    const std::vector<BYTE> dib = orv::CreateClipboardDib(*picture, kPlenty, 77, marker);
    // 40 bytes of header, 256 * 4 = 1024 of table, five rows of 10 pixels padded to 12 bytes = 60,
    // and 4 of marker.
    EXPECT_EQ(dib.size(), 1128u);
    // The image size counts the marker with the rows: 60 + 4.
    EXPECT_EQ(HeaderOf(dib).biSizeImage, 64u);
    EXPECT_EQ(marker, orv::kClipboardMarker);
    EXPECT_EQ(TrailingMarker(dib), orv::kClipboardMarker);
    // The last row of the picture comes first.
    EXPECT_EQ(dib[40 + 1024], (0 * 7 + 4 * 3) % 256);
}

TEST_F(ClipboardDibTest, OneBitRowsArePackedHighBitFirstInFourBytes) {
    auto picture = Pattern(9, 2, 1);
    // Clears the checkerboard, so the one pixel set next is the only bit that can appear in the
    // rows.
    picture->FillRect(0, 0, 9, 2, 0);
    picture->SetPixelValue(8, 1, 1);  // the ninth pixel of the first stored row
    std::uint32_t marker = 0;
    const std::vector<BYTE> dib = orv::CreateClipboardDib(*picture, kPlenty, 0, marker);
    // Header, two table entries, two rows and the marker: 60 bytes. Nine one-bit pixels need two
    // bytes, padded to four.
    EXPECT_EQ(dib.size(), 40u + 8 + 2 * 4 + 4);
    const BYTE* rows = dib.data() + 48;
    EXPECT_EQ(rows[0], 0x00);
    // Pixel 8 is the first of the second byte, and the leftmost pixel sits in the highest bit,
    // hence 0x80.
    EXPECT_EQ(rows[1], 0x80);
    // The second stored row is the picture's row 0, where no pixel was set.
    EXPECT_EQ(rows[4 + 1], 0x00);
}

TEST_F(ClipboardDibTest, OwnBitmapKeepsThePictureAlsoThroughThePlaceholder) {
    const auto picture = Pattern(30, 20, 24);
    std::uint32_t marker = 0;
    const std::vector<BYTE> full = orv::CreateClipboardDib(*picture, kPlenty, 5, marker);
    orv::ClipboardPicture out;
    // A matching marker means the program still has the picture itself, so nothing is decoded and
    // out.image stays empty.
    EXPECT_EQ(orv::DecodeClipboardDib(full, marker, out), orv::DibImport::Own);
    EXPECT_FALSE(out.image);

    const std::vector<BYTE> placeholder = orv::CreateClipboardDib(*picture, 100, 4242, marker);
    EXPECT_EQ(placeholder.size(), orv::kPlaceholderBytes);
    EXPECT_EQ(marker, 4242u);
    EXPECT_EQ(HeaderOf(placeholder).biWidth, 8);
    EXPECT_EQ(orv::DecodeClipboardDib(placeholder, marker, out), orv::DibImport::Own);
    // Another program's bitmap with the same bytes is a picture, not ours.
    EXPECT_EQ(orv::DecodeClipboardDib(placeholder, std::nullopt, out), orv::DibImport::Decoded);
    EXPECT_EQ(out.image->m_nWidth, 8);
}

TEST_F(ClipboardDibTest, ForeignBitmapsDecodeWithTheirDepthPaletteAndOrientation) {
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(bits);
        const auto picture = Pattern(13, 7, bits);
        picture->m_nDpi = 200;
        std::uint32_t marker = 0;
        const std::vector<BYTE> dib = orv::CreateClipboardDib(*picture, kPlenty, 0, marker);
        orv::ClipboardPicture out;
        // Expecting a marker one higher than the one written makes the program's own bitmap count
        // as foreign, which forces the decoder to read it.
        ASSERT_EQ(orv::DecodeClipboardDib(dib, marker + 1, out), orv::DibImport::Decoded);
        EXPECT_EQ(out.image->m_nBits, bits);
        // The header holds pixels per metre, so 200 dpi becomes about 7874 and comes back as
        // 199.9996; it has to be rounded, as cutting it off would give 199.
        EXPECT_EQ(out.image->m_nDpi, 200);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) {
                ASSERT_EQ(out.image->GetPixelColor(x, y), picture->GetPixelColor(x, y));
            }
        }
        // Zero in a mask means selected. The far corner shows that the mask of a pasted bitmap
        // reaches the picture's last pixel.
        EXPECT_EQ(out.mask->GetPixelColor(12, 6) & 0xFF, 0u);
    }
    // Negative height: rows top-down.
    std::vector<BYTE> topDown = Bitmap(2, -2, 24);
    // A 24-bit bitmap has no colour table, so its rows start right after the 40 header bytes.
    topDown[40] = 0xFF;  // the first pixel's blue, in the top row
    orv::ClipboardPicture out;
    ASSERT_EQ(orv::DecodeClipboardDib(topDown, std::nullopt, out), orv::DibImport::Decoded);
    // GetPixelColor keeps blue in the low byte, the reverse of COLORREF.
    EXPECT_EQ(out.image->GetPixelColor(0, 0), 0x0000FFu);
}

TEST_F(ClipboardDibTest, MalformedBitmapsAreRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* what;
        std::vector<BYTE> dib;
        orv::DibImport expected;
    };
    // One byte less than the rows need, to test the exact bound.
    std::vector<BYTE> shortRows = Bitmap(100, 100, 24);
    shortRows.resize(shortRows.size() - 1);
    std::vector<BYTE> hugeHeader = Bitmap(4, 4, 8);
    // With its upper three bytes zero, biSize becomes 255. A table and rows placed after such a
    // header would end at 255 + 1024 + 16 = 1295, past the block's 1080 bytes.
    hugeHeader[0] = 0xFF;  // biSize beyond the block
    // Each entry breaks one rule. Only a depth the program doesn't handle counts as Unsupported;
    // the others are Ignored. The one with too many pixels has 2^29 of them and really allocates
    // its 64 MB of rows, so it is not refused for missing bytes.
    const std::vector<Case> cases = {
        {"four bits", Bitmap(4, 4, 4), orv::DibImport::Unsupported},
        {"compressed", Bitmap(4, 4, 8, 0, BI_RLE8), orv::DibImport::Ignored},
        {"more entries than the depth has", Bitmap(4, 4, 1, 3), orv::DibImport::Ignored},
        {"more than 256 entries", Bitmap(4, 4, 8, 257), orv::DibImport::Ignored},
        {"rows beyond the block", shortRows, orv::DibImport::Ignored},
        {"no width", Bitmap(0, 4, 8), orv::DibImport::Ignored},
        {"no height", Bitmap(4, 0, 8), orv::DibImport::Ignored},
        {"too many pixels", Bitmap(1 << 15, 1 << 14, 1), orv::DibImport::Ignored},
        {"header size beyond the block", hugeHeader, orv::DibImport::Ignored},
        {"shorter than a header", std::vector<BYTE>(39), orv::DibImport::Ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orv::ClipboardPicture out;
        EXPECT_EQ(orv::DecodeClipboardDib(c.dib, std::nullopt, out), c.expected);
        EXPECT_FALSE(out.image);
    }
    // The sink collects over the whole loop, so one message for ten cases shows that the ignored
    // ones stay silent.
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "Only support 1, 8 and 24 bits");
}

TEST_F(ClipboardDibTest, BmpFormOfTheBitmapEqualsTheCropForImageMagick) {
    const auto layer = Pattern(40, 30, 24);
    CTiledImage selection;
    // Zero everywhere selects the whole rectangle, so no pixel is whitened and the copy must equal
    // a plain crop.
    selection.CreateFilled(12, 9, 8, 0);
    // Right and bottom are exclusive: 17 - 5 = 12 wide and 13 - 4 = 9 high, the same area as the
    // crop 12x9+5+4 below.
    const RECT rect{5, 4, 17, 13};
    orv::ClipboardPicture copy = orv::CopySelection(*layer, rect, selection);
    ASSERT_TRUE(copy.image);
    std::uint32_t marker = 0;
    const std::vector<BYTE> dib = orv::CreateClipboardDib(*copy.image, kPlenty, 0, marker);
    const std::vector<BYTE> bmp = orv::DibToBmpFile(dib);
    EXPECT_EQ(orv::BmpFileToDib(bmp).size(), dib.size());
    const auto clip = dir / "clip.bmp";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before ImageMagick reads it.
    std::ofstream(clip, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    orv::test::WritePpm(*layer, (dir / "layer.ppm").string());
    const std::string crop = (dir / "crop.png").string();
    ASSERT_EQ(
        std::system(("convert " + (dir / "layer.ppm").string() + " -crop 12x9+5+4 +repage " + crop)
                        .c_str()),
        0);
    EXPECT_EQ(orv::test::CompareAE(clip.string(), crop), 0);
}

TEST_F(ClipboardDibTest, CopyWhitensPixelsOutsideTheSelection) {
    const auto layer = Pattern(10, 10, 8);
    // White moves to entry 200 and entry 255 turns black. Code that simply wrote 255 for white
    // would leave black pixels here.
    layer->m_pPalette[200] = RGBQUAD{255, 255, 255, 0};
    layer->m_pPalette[255] = RGBQUAD{0, 0, 0, 0};
    CTiledImage selection;
    selection.CreateFilled(4, 3, 8, RGB(255, 255, 255));
    // The one selected pixel. With the rectangle starting at (2, 2) it is the layer's (3, 3),
    // whose value is 30.
    selection.SetPixelValue(1, 1, 0);
    orv::ClipboardPicture copy = orv::CopySelection(*layer, RECT{2, 2, 6, 5}, selection);
    int v = 0;
    copy.image->GetPixelRaw(v, 1, 1);
    EXPECT_EQ(v, (3 * 7 + 3 * 3) % 256);
    copy.image->GetPixelRaw(v, 0, 0);
    EXPECT_EQ(v, 200);  // the first entry nearest to white
    copy.mask->GetPixelRaw(v, 1, 1);
    EXPECT_EQ(v, 0);
    copy.mask->GetPixelRaw(v, 0, 0);
    EXPECT_EQ(v, 255);
}

TEST_F(ClipboardDibTest, CutFillsTheSelectionAndOneUndoPutsItBack) {
    CImageToolkit toolkit;
    orv::ScopedImageToolkit installToolkit(toolkit);
    auto profile = std::make_shared<CProfile>();
    CUndoManager undo(&toolkit, profile.get());
    undo.Init();
    // The undo works on the active layer of the toolkit's target.
    struct Doc : ILayerDocument {
        // Not owned; the layer must outlive the document.
        CTiledImage* layer;
        int GetLayerCount() const override { return 1; }
        CTiledImage* GetLayer(int i) const override { return i == 0 ? layer : nullptr; }
        int GetActiveLayerIndex() const override { return 0; }
        int SetActiveLayer(int, bool) override { return 0; }
        CTiledImage* GetRegionImage() const override { return nullptr; }
        RECT GetRegionRect() const override { return {}; }
    };
    struct View : ILayerView {
        Doc* doc;
        bool WindowExists() const override { return true; }
        ILayerDocument* GetDocument() const override { return doc; }
        std::list<int> ShownLayers() const override { return {0}; }
        void SetShownLayers(std::list<int>) override {}
        int ClientToImage(int, int, POINT&, const CTiledImage*) const override { return 1; }
        int ClientToRepeatImage(int, int, POINT&, const CTiledImage*) const override { return 1; }
        void Invalidate(bool) override {}
        void InvalidateRect(const RECT&, bool) override {}
        void RecalcScrollRange() override {}
        void SetFocus() override {}
        int GetViewMode() const override { return 0; }
        void SetViewMode(int) override {}
    };
    auto layer = Pattern(10, 8, 8);
    Doc doc;
    doc.layer = layer.get();
    View view;
    view.doc = &doc;
    ILayerView* previous = g_appState.g_pActiveView;
    // Leads from the global state through view and doc to the layer that Undo and Redo change, so
    // it has to be set before the fill.
    g_appState.g_pActiveView = &view;
    // Taken before the fill, as the reference for the pixel that is kept and for the state after
    // Undo.
    CTiledImage before(*layer, false);
    CTiledImage selection;
    selection.CreateFilled(5, 4, 8, 0);
    // Takes the rectangle's top left corner, the layer's (3, 2), out of the selection.
    selection.SetPixelValue(0, 0, 255);
    orv::FillSelection(*layer, RECT{3, 2, 8, 6}, selection, 0, &undo);
    int v = -1;
    layer->GetPixelRaw(v, 4, 3);
    // The pattern had 4 * 7 + 3 * 3 = 37 here, so 0 can only come from the fill.
    EXPECT_EQ(v, 0);
    int kept = -1;
    before.GetPixelRaw(kept, 3, 2);
    layer->GetPixelRaw(v, 3, 2);  // outside the selection's shape
    EXPECT_EQ(v, kept);
    EXPECT_EQ(undo.Undo(), 0);
    // Compares the whole layer and not just the rectangle, so an undo that writes outside it fails
    // too.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            int a = 0;
            int b = 0;
            layer->GetPixelRaw(a, x, y);
            before.GetPixelRaw(b, x, y);
            ASSERT_EQ(a, b) << x << "," << y;
        }
    }
    EXPECT_EQ(undo.Redo(), 0);
    layer->GetPixelRaw(v, 4, 3);
    EXPECT_EQ(v, 0);
    // The view is a local object, so the global pointer must not keep its address after the test.
    g_appState.g_pActiveView = previous;
}

}  // namespace
