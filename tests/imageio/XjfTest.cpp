// XJF layer files: lazy tiles, in-place and copy saves, the directory, and
// saves that stop part-way.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"
#include "support/CancelAtStepProgress.h"

namespace orv::test {
namespace {

// Copies the header and then the whole entry table out of the raw bytes with memcpy, so neither
// has to be aligned in the buffer. The buffer must hold a complete file: entryCount and
// directoryOffset are used as they stand. The result is a copy, so edits to it reach a file only
// when written back.
std::vector<XjfDirEntry> Directory(const std::vector<BYTE>& bytes) {
    XjfHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    std::vector<XjfDirEntry> entries(static_cast<std::size_t>(h.entryCount));
    std::memcpy(entries.data(), bytes.data() + h.directoryOffset,
                entries.size() * sizeof(XjfDirEntry));
    return entries;
}

// Keeps the stored order, so comparing the result checks the sequence of the tags as well as their
// presence.
std::vector<int> Tags(const std::vector<XjfDirEntry>& entries) {
    std::vector<int> tags;
    for (const auto& e : entries) {
        tags.push_back(e.tag);
    }
    return tags;
}

ImageLoadResult LoadLayer(const std::filesystem::path& path, CTiledImage& image) {
    return LoadImageFile(image, path, nullptr, {});
}

// Follows one file through a first save, a lazy load, an edit saved over the same path and a fresh
// load, comparing pixels with a reference that never touches the disk.
TEST(XjfFile, NewFileLazyReloadInPlaceSaveAndReload) {
    TempDir dir;
    const auto path = dir / "layer.xjf";
    CTiledImage image;
    MakePattern(image, 1300, 700, 24);  // several tiles across and down
    image.m_nDpi = 150;
    SaveLayerFile(path, image, 1);
    EXPECT_EQ(image.m_bModified, 0);
    ASSERT_NE(image.m_pReader, nullptr);

    CTiledImage expected;
    MakePattern(expected, 1300, 700, 24);

    CTiledImage lazy;
    EXPECT_EQ(LoadLayer(path, lazy).type, kFileTypeXjf);
    ASSERT_NE(lazy.m_pReader, nullptr);
    EXPECT_EQ(lazy.m_nDpi, 150);
    for (int i = 0; i < lazy.TileCount(); ++i) {
        // The mask leaves just two flags, and the expected value has only kTileInFile set, so a
        // tile that loading had already brought into memory would fail here.
        EXPECT_EQ(lazy.Tile(i).nFlags & (kTileInFile | kTileResident), kTileInFile) << i;
    }
    // A single pixel changes, so the save over the same path has to bring together an edited tile
    // and tiles still lying in that very file.
    lazy.SetPixelRaw(0x123456, 1000, 650);
    expected.SetPixelRaw(0x123456, 1000, 650);
    SaveLayerFile(path, lazy, 0);
    EXPECT_EQ(lazy.m_bModified, 0);
    // Still backed by the file it was saved to.
    EXPECT_EQ(ImageRgb(lazy), ImageRgb(expected));

    // Loads into a new object, so this comparison rests on the bytes on disk and not on tiles that
    // lazy may hold.
    CTiledImage again;
    LoadLayer(path, again);
    EXPECT_EQ(ImageRgb(again), ImageRgb(expected));
}

// Cancels a save in each of the three modes over the same path, then checks the file's bytes, the
// folder and the image in memory.
TEST(XjfFile, EscDuringSavesLeavesTheOldFileAndTheImage) {
    TempDir dir;
    const auto path = dir / "layer.xjf";
    CTiledImage image;
    MakePattern(image, 1300, 700, 8);
    SaveLayerFile(path, image, 1);
    const std::vector<BYTE> before = ReadBytes(path);
    CTiledImage lazy;
    LoadLayer(path, lazy);
    // This edit exists only in memory. It must outlive all three cancelled saves, which the
    // comparison at the end checks.
    lazy.SetPixelRaw(7, 3, 3);
    for (int mode : {0, 1, 2}) {
        // A new progress object for each mode starts the step count afresh. The guard is declared
        // after it and so destroyed first, while the object it points to still exists.
        CancelAtStepProgress cancel(3);
        ScopedProgressFactory guard(&cancel);
        EXPECT_EQ(ErrorOf([&] { SaveLayerFile(path, lazy, mode); }), kErrUserBreak) << mode;
        EXPECT_EQ(ReadBytes(path), before) << mode;
        EXPECT_EQ(cancel.Captions().front(), "Saving  layer.xjf");
    }
    // Counts the folder's entries: 1 is layer.xjf itself, so a temporary file left behind by a
    // cancelled save would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The image still reads its tiles from the old file.
    int v = 0;
    lazy.GetPixelRaw(v, 1299, 699);
    image.GetPixelRaw(v, 1299, 699);
    CTiledImage expected;
    MakePattern(expected, 1300, 700, 8);
    expected.SetPixelRaw(7, 3, 3);
    EXPECT_EQ(ImageRgb(lazy), ImageRgb(expected));
}

// Fixes the order of the directory for a plain grey image and for one with a palette and colour
// records, then checks a reload and a copy made from the reloaded image.
TEST(XjfFile, DirectoryOrderPaletteAttributesAndCopies) {
    TempDir dir;
    CTiledImage grey;
    MakePattern(grey, 300, 300, 8);
    grey.SetGrayPalette();
    CImageFile copy;
    copy.SaveXjf(dir / "grey.xjf", grey, 2);
    std::vector<BYTE> bytes = ReadBytes(dir / "grey.xjf");
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    EXPECT_EQ(magic, 0x08866679u);
    // The grey image has no colour records and a grey palette, and its directory goes without
    // 40005, 40006 and 320, which the colour image below does have.
    EXPECT_EQ(Tags(Directory(bytes)), (std::vector<int>{40002, 40008, 40003, 40001, 40004, 40007}));

    CTiledImage colour;
    MakePattern(colour, 300, 300, 8);
    // The two lists get different lengths, 2 and 1, so the count of 2 expected in entry 5 can only
    // come from the first.
    colour.m_colorRecords1.resize(2);
    colour.m_colorRecords1[1].bytes[0] = 5;
    colour.m_colorRecords2.resize(1);
    colour.m_nEdgeMode = 9;
    colour.m_crInk = RGB(1, 2, 3);
    copy.SaveXjf(dir / "colour.xjf", colour, 2);
    bytes = ReadBytes(dir / "colour.xjf");
    const auto entries = Directory(bytes);
    EXPECT_EQ(Tags(entries),
              (std::vector<int>{40002, 40008, 40003, 40001, 40004, 40005, 40006, 320, 40007}));
    // The indexes below follow the tag list just compared: 0 is 40002, 1 is 40008, 2 is 40003, 3
    // is 40001, 5 is 40005 and 8 is 40007. A change in the order means renumbering them.
    EXPECT_EQ(entries[0].param[0], 300);
    EXPECT_EQ(entries[0].param[2], 8);
    EXPECT_EQ(entries[1].param[0], 4);
    EXPECT_EQ(entries[2].count, colour.TileCount());
    EXPECT_EQ(entries[2].param[2], 1024);
    EXPECT_EQ(entries[2].param[3], 256);
    EXPECT_EQ(entries[3].param[0], 100);
    EXPECT_EQ(entries[5].count, 2);
    EXPECT_EQ(entries[8].param[0], 240);

    CTiledImage back;
    LoadLayer(dir / "colour.xjf", back);
    EXPECT_EQ(ImageRgb(back), ImageRgb(colour));
    EXPECT_EQ(back.m_nEdgeMode, 9);
    EXPECT_EQ(back.m_crInk, RGB(1, 2, 3));
    ASSERT_EQ(back.m_colorRecords1.size(), 2u);
    EXPECT_EQ(back.m_colorRecords1[1].bytes[0], 5);
    CImageFile info;
    info.ReadInfo(dir / "colour.xjf", 0);
    EXPECT_EQ(info.m_nWidth, 300);
    // 100 * 300 fits a 100 by 100 picture at 3 bytes a pixel; with the 8 further bytes the total
    // is 30008.
    EXPECT_EQ(info.m_thumbnail.size(), 8u + 100 * 300);

    // A copy of a lazily loaded image leaves it backed by its own file.
    const std::vector<BYTE> original = ReadBytes(dir / "colour.xjf");
    CImageFile other;
    other.SaveXjf(dir / "copy.xjf", back, 2);
    EXPECT_EQ(ReadBytes(dir / "colour.xjf"), original);
    CTiledImage fromCopy;
    LoadLayer(dir / "copy.xjf", fromCopy);
    EXPECT_EQ(ImageRgb(fromCopy), ImageRgb(colour));
}

// Patches a saved file by hand, since the case needs a directory without tag 40008 and a
// resolution that differs from the one set on the image.
TEST(XjfFile, DpiOutOfRangeAndMissingInterleave) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 200, 40, 1);
    image.m_nDpi = 600;
    CImageFile copy;
    copy.SaveXjf(dir / "a.xjf", image, 2);
    std::vector<BYTE> bytes = ReadBytes(dir / "a.xjf");
    XjfHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    auto entries = Directory(bytes);
    // The reload must give 300, which is neither this 5 nor the 600 set on the image, so the value
    // can only be the reader's own fallback.
    entries[0].param[3] = 5;  // dpi
    // Without tag 40008 the interleave is 1, which changes the tiling.
    CTiledImage one;
    // Built only to ask the class how many tiles this size takes at interleave 1, so the patched
    // count agrees with what the reader will work out.
    one.Create(200, 40, 1, 1);
    entries[2].count = one.TileCount();
    std::memset(bytes.data() + entries[2].offset, 0, sizeof(XjfTileRecord));  // absent: blank
    // Has to come after the edits through entries[2], because erasing entry 1 moves each later
    // entry down by one.
    entries.erase(entries.begin() + 1);
    h.entryCount = static_cast<std::int32_t>(entries.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    // The shorter table goes back to the same offset. The bytes of the former last entry stay
    // behind it, outside the lowered entryCount.
    std::memcpy(bytes.data() + h.directoryOffset, entries.data(),
                entries.size() * sizeof(XjfDirEntry));
    WriteBytes(dir / "a.xjf", bytes);
    CTiledImage back;
    LoadLayer(dir / "a.xjf", back);
    EXPECT_EQ(back.m_nDpi, 300);
    EXPECT_EQ(back.m_nInterleave, 1);
}

}  // namespace
}  // namespace orv::test
