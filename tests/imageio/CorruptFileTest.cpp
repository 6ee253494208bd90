// Damaged and forged files of every format load with a clean error (or load
// what they hold), never a crash or a huge allocation: truncations, forged
// trailers, huge counts, negative sizes, and seeded random damage.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"

namespace orv::test {
namespace {

// Every way the codec may refuse a file.
bool CleanOutcome(int error) {
    // Zero belongs to the set as well, so a loader that keeps what a damaged file still holds
    // passes just like one that refuses it.
    return error == 0 || error == kErrFileType || error == kErrNotSupportFormat ||
           error == kErrFileBadData || error == kErrNotSupportCompress || error == 61447 ||
           error == -2;
}

// Loads, reads the information and (for rasters) a rectangle.
int TryAll(const std::filesystem::path& path) {
    int worst = 0;
    // Keeps one code for all attempts. A code outside the clean set overwrites whatever is stored,
    // while a clean one is stored only if nothing but zero came before. Outcomes 0, bad data, 0
    // give bad data; a later unknown code would replace it, and no clean code could hide that one
    // again.
    auto note = [&](int e) {
        if (!CleanOutcome(e)) {
            worst = e;
        } else if (worst == 0) {
            worst = e;
        }
    };
    CTiledImage image;
    note(ErrorOf([&] { LoadImageFile(image, path, nullptr, {}); }));
    ImageFileOptions keep;
    keep.keepRaster = true;
    // This attempt has its own codec and its own target image, so whatever a refused load left
    // behind in those objects cannot influence the next one.
    note(ErrorOf([&] {
        std::unique_ptr<CRasterImage> raster;
        CImageFile codec;
        codec.m_bShowProgress = 0;
        CTiledImage other;
        codec.LoadImage(path, other, &raster, 0, keep);
    }));
    note(ErrorOf([&] {
        CImageFile codec;
        codec.ReadInfo(path, 0);
    }));
    // A pcx or xjf file enters neither this branch nor the TIFF one below; it is judged by the
    // three attempts above.
    if (GetImageFileType(path) == kFileTypeXjt || GetImageFileType(path) == kFileTypeBmp) {
        note(ErrorOf([&] {
            CImageFile codec;
            codec.LoadRaster(path, 0, 0, 0, 0);
        }));
    }
    if (GetImageFileType(path) == kFileTypeTiff) {
        note(ErrorOf([&] {
            CImageFile codec;
            codec.ReadTiffImage(path);
        }));
    }
    return worst;
}

void PutI32(std::vector<BYTE>& b, std::size_t at, std::int32_t v) {
    // Byte by byte: GCC 12 at -O3 cannot see the bound on a memcpy here.
    if (at + 4 > b.size()) {
        // A position whose four bytes do not fit leaves the buffer as it was, without any signal.
        // A forged case with a wrong offset would then test the undamaged file, so offsets must
        // follow the real layout.
        return;
    }
    // Unsigned, so that shifting a negative value is well defined. The bytes go out lowest first
    // whatever the host: 300 becomes 2C 01 00 00 and -5 becomes FB FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) {
        b[at + i] = static_cast<BYTE>(u >> (8 * i));
    }
}

// Returns pairs of extension and content: four formats at each of three depths plus one xjt, 13
// files in all. The tests write their damaged copies under names of their own in the same folder.
std::vector<std::pair<std::string, std::vector<BYTE>>> ValidFiles(const TempDir& dir) {
    std::vector<std::pair<std::string, std::vector<BYTE>>> files;
    for (int bits : {1, 8, 24}) {
        CTiledImage image;
        // A width of 37 makes rows end off a boundary: at 1 bit the fifth byte is partly used, and
        // a BMP pads 37 bytes to 40 at 8 bits and 111 to 112 at 24.
        MakePattern(image, 37, 23, bits);
        image.m_colorRecords1.resize(2);
        for (const char* ext : {"pcx", "bmp", "tif"}) {
            const auto path = dir / (std::string("v") + std::to_string(bits) + "." + ext);
            Save(path, image);
            files.emplace_back(path.extension().string(), ReadBytes(path));
        }
        // The name v.xjf is reused for every depth, so the bytes are read back before the next
        // pass replaces the file.
        CImageFile copy;
        copy.SaveXjf(dir / "v.xjf", image, 2);
        files.emplace_back(".xjf", ReadBytes(dir / "v.xjf"));
    }
    CTiledImage rgb;
    MakePattern(rgb, 40, 20, 24);
    Save(dir / "r.pcx", rgb);
    CImageFile conv;
    // An xjt is made by converting a PCX, which is why the picture is first saved as r.pcx.
    conv.ConvertPcxToXjt(dir / "r.pcx", dir / "r.xjt");
    files.emplace_back(".xjt", ReadBytes(dir / "r.xjt"));
    return files;
}

TEST(CorruptFiles, TruncatedAtEveryBoundary) {
    TempDir dir;
    for (const auto& [ext, bytes] : ValidFiles(dir)) {
        // Cuts of 53 and 54 fall on either side of the end of the BMP headers (14 + 40 bytes), 127
        // and 128 do the same for the PCX header, and 4147 ends one byte short of the xjt field at
        // 4144 that the forged sizes test patches. The cuts counted from the end damage the tail.
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{20}, std::size_t{53},
              std::size_t{54}, std::size_t{127}, std::size_t{128}, std::size_t{200},
              std::size_t{4147}, bytes.size() / 2, bytes.size() - 769, bytes.size() - 21,
              bytes.size() - 1}) {
            // Skips fixed cuts beyond a small file and also the subtractions that wrap: for 600
            // bytes, 600 - 769 becomes a huge unsigned number, which is greater than the size.
            if (cut > bytes.size()) {
                continue;
            }
            const auto path = dir / ("t" + ext);
            WriteBytes(path,
                       std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            const int outcome = TryAll(path);
            EXPECT_TRUE(CleanOutcome(outcome)) << ext << " cut at " << cut << ": " << outcome;
        }
    }
}

// The seed is fixed and one generator runs through all files and rounds, so every run does the
// same damage. Adding a file, a round or an extra draw shifts all the damage after it; a reported
// round can be repeated only by running the sequence from the start.
TEST(CorruptFiles, SeededRandomDamage) {
    TempDir dir;
    std::uint32_t state = 2024;
    auto next = [&state] {
        // Unsigned overflow wraps by definition here. The lowest bit of such a generator simply
        // alternates, so the low eight bits are dropped before a caller uses the result for a coin
        // toss or a remainder.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const auto& [ext, bytes] : ValidFiles(dir)) {
        for (int round = 0; round < 40; ++round) {
            std::vector<BYTE> m = bytes;
            const int edits = 1 + static_cast<int>(next() % 6);
            for (int k = 0; k < edits; ++k) {
                // Mostly in the headers and the tail, where the sizes live.
                const std::size_t span = std::min<std::size_t>(m.size(), 160);
                // Half the edits land in the first span bytes, the others in the last: for 1000
                // bytes that is 0 to 159 or 840 to 999. A file shorter than 160 bytes is covered
                // whole. The file must not be empty, as span would be a zero divisor.
                const std::size_t at = (next() & 1) ? next() % span : m.size() - 1 - next() % span;
                m[at] = static_cast<BYTE>(next());
            }
            const auto path = dir / ("d" + ext);
            WriteBytes(path, m);
            const int outcome = TryAll(path);
            EXPECT_TRUE(CleanOutcome(outcome)) << ext << " round " << round << ": " << outcome;
        }
    }
}

TEST(CorruptFiles, ForgedSizesAndCounts) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 37, 23, 8);
    Save(dir / "a.bmp", image);
    Save(dir / "a.pcx", image);
    Save(dir / "a.tif", image);
    const std::vector<BYTE> bmp = ReadBytes(dir / "a.bmp");
    const std::vector<BYTE> pcx = ReadBytes(dir / "a.pcx");
    const std::vector<BYTE> tif = ReadBytes(dir / "a.tif");
    CImageFile conv;
    conv.ConvertPcxToXjt(dir / "a.pcx", dir / "a.xjt");
    const std::vector<BYTE> xjt = ReadBytes(dir / "a.xjt");
    CImageFile copy;
    copy.SaveXjf(dir / "a.xjf", image, 2);
    const std::vector<BYTE> xjf = ReadBytes(dir / "a.xjf");

    // The name is also the name of the file written, which is why each ends in the extension of
    // its format.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        int expected;  // 0: any clean outcome
    };
    std::vector<Case> cases;
    // Takes the bytes by value and returns the patched copy, so the valid file stays intact for
    // the next case and calls can be nested to patch two fields.
    auto with = [](std::vector<BYTE> b, std::size_t at, std::int32_t v) {
        PutI32(b, at, v);
        return b;
    };
    // Eight bits can select 256 colours at most, so a palette of 300 is bad data.
    cases.push_back({"colours used 300.bmp", with(bmp, 46, 300), kErrFileBadData});
    cases.push_back({"negative width.bmp", with(bmp, 18, -5), kErrFileBadData});
    cases.push_back({"huge resolution.bmp", with(bmp, 38, 0x7FFFFFF0), 0});
    // BMP in general allows a negative height for rows stored from the top down; this loader is
    // expected to refuse it.
    cases.push_back({"negative height.bmp", with(bmp, 22, -5), kErrFileBadData});
    cases.push_back({"huge width.bmp", with(bmp, 18, 0x7FFFFFF0), kErrFileBadData});
    cases.push_back({"huge height.bmp", with(bmp, 22, 0x7FFFFFF0), kErrFileBadData});
    cases.push_back({"offset past end.bmp", with(bmp, 10, 0x7FFFFFF0), kErrFileBadData});
    cases.push_back(
        {"trailer attribute size.bmp", with(bmp, bmp.size() - 4, 1000000), kErrFileBadData});
    // The trailer is addressed from the end of the file: back over 20, 30000 and 448 bytes, then
    // 184 forward, which is 30284 bytes before the end. If the size of one of these parts changes,
    // this offset must change with it.
    cases.push_back({"trailer mask counts.bmp",
                     with(bmp, bmp.size() - 20 - 30000 - 448 + 184, 0x7FFFFFFF), kErrFileBadData});
    {
        std::vector<BYTE> b = pcx;
        // The width is xmax - xmin + 1, here 0 - 5 + 1 = -4.
        b[8] = 0;  // xmax < xmin
        b[9] = 0;
        b[4] = 5;
        cases.push_back({"negative width.pcx", b, kErrFileBadData});
        b = pcx;
        b[66] = 0xFF;  // bytes per line far beyond the row
        b[67] = 0x7F;
        cases.push_back({"long line.pcx", b, kErrFileBadData});
        b = pcx;
        b[66] = 0;  // lines of no bytes: any number of rows from nothing
        b[67] = 0;
        cases.push_back({"empty line.pcx", b, kErrFileBadData});
        b = pcx;
        // Both maxima become 65535. At one byte a pixel, 65536 x 65536 would take 4 GiB, far more
        // than the file can fill.
        b[8] = 0xFF;
        b[9] = 0xFF;
        b[10] = 0xFF;
        b[11] = 0xFF;
        cases.push_back({"huge.pcx", b, 0});  // loads the rows it holds
    }
    cases.push_back({"width 0.xjt", with(xjt, 8, 0), kErrFileBadData});
    cases.push_back({"height -1.xjt", with(xjt, 12, -1), kErrFileBadData});
    cases.push_back({"channels 17.xjt", with(xjt, 16, 17), kErrFileBadData});
    cases.push_back({"channels 0.xjt", with(xjt, 16, 0), kErrFileBadData});
    cases.push_back({"profile past end.xjt", with(xjt, 4144, 0x7FFFFFF0), kErrFileBadData});
    // Rows whose positions no file offset can reach.
    cases.push_back({"data past any offset.xjt", with(with(xjt, 8, 0x7FFFFFFF), 12, 0x7FFFFFFF),
                     kErrFileBadData});
    cases.push_back(
        {"short header.xjt", std::vector<BYTE>(xjt.begin(), xjt.begin() + 4000), kErrFileBadData});
    cases.push_back({"entries huge.xjf", with(xjf, 4, 1000000), kErrFileBadData});
    cases.push_back({"entries negative.xjf", with(xjf, 4, -3), kErrFileBadData});
    cases.push_back({"directory past end.xjf", with(xjf, 8, 0x7FFFFF00), kErrFileBadData});
    cases.push_back({"magic.xjf", with(xjf, 0, 0x12345678), kErrNotSupportFormat});
    {
        // Geometry entry: a huge width needs a huge tile table the file cannot hold.
        XjfHeader h;
        // Copied out because the byte buffer is no XjfHeader object. The directory offset comes
        // from the valid file, so the patches below follow wherever the writer put the directory.
        std::memcpy(&h, xjf.data(), sizeof h);
        std::vector<BYTE> b =
            with(xjf, static_cast<std::size_t>(h.directoryOffset) + 12, 0x7FFFFFFF);
        cases.push_back({"geometry huge.xjf", b, kErrFileBadData});
        // Directory entries are 28 bytes long, so 2 * 28 reaches the third one, which describes
        // the tiles: its count is at 4 and the offset of its records at 8.
        b = with(xjf, static_cast<std::size_t>(h.directoryOffset) + 2 * 28 + 4, 1 << 30);
        cases.push_back({"tile count.xjf", b, kErrFileBadData});
        b = with(xjf, static_cast<std::size_t>(h.directoryOffset) + 2 * 28 + 8, 0x7FFFFFF0);
        cases.push_back({"tile records past end.xjf", b, kErrFileBadData});
        // First tile record: data beyond the end of the file.
        XjfDirEntry tiles;
        std::memcpy(&tiles, xjf.data() + h.directoryOffset + 2 * 28, sizeof tiles);
        b = with(xjf, static_cast<std::size_t>(tiles.offset) + 16, 0x7FFFFF00);
        // Patches b again rather than xjf, so that both changes to the first record are in the
        // file.
        b = with(b, static_cast<std::size_t>(tiles.offset), 1);
        cases.push_back({"tile past end.xjf", b, kErrFileBadData});
    }
    {
        // TIFF: a strip count and offsets far beyond the file.
        std::vector<BYTE> b = tif;
        // Walks the directory the writer puts at byte 8: a two-byte count, then entries of 12
        // bytes from byte 10, each with its tag first and its value at 8. Tag 273 is the strip
        // offsets.
        for (std::size_t at = 10; at + 12 <= b.size() && at < 10 + 12 * 17; at += 12) {
            std::uint16_t tag = 0;
            std::memcpy(&tag, b.data() + at, 2);
            if (tag == 273) {
                PutI32(b, at + 8, 0x7FFFFFF0);
            }
        }
        cases.push_back({"strip past end.tif", b, 0});
        cases.push_back({"huge width.tif", with(tif, 10 + 12 + 8, 0x7FFFFFF0), 0});
        cases.push_back({"directory past end.tif", with(tif, 4, 0x7FFFFFF0), 0});
    }
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        WriteBytes(path, c.bytes);
        const int outcome = TryAll(path);
        EXPECT_TRUE(CleanOutcome(outcome)) << c.name << " gave " << outcome;
        // TryAll merges several attempts into one code, so the exact error is checked on a single
        // call: ReadInfo for xjt, LoadImageFile for the others.
        if (c.expected != 0) {
            CTiledImage target;
            const int load = GetImageFileType(path) == kFileTypeXjt
                                 ? ErrorOf([&] {
                                       CImageFile codec;
                                       codec.ReadInfo(path, 0);
                                   })
                                 : ErrorOf([&] { LoadImageFile(target, path, nullptr, {}); });
            EXPECT_EQ(load, c.expected) << c.name;
        }
    }
}

TEST(CorruptFiles, ShortFilesKeepWhatTheyHold) {
    TempDir dir;
    for (const char* name : {"s.pcx", "s.bmp"}) {
        CTiledImage image;
        MakePattern(image, 50, 40, 24);
        Save(dir / name, image);
        std::vector<BYTE> bytes = ReadBytes(dir / name);
        // Cut in the middle of the rows: the rows read are kept, the rest blank or zero.
        bytes.resize(bytes.size() / 3);
        WriteBytes(dir / name, bytes);
        CTiledImage back;
        EXPECT_EQ(ErrorOf([&] { Load(dir / name, back); }), 0) << name;
        EXPECT_EQ(back.m_nWidth, 50);
        const bool bottomUp = GetImageFileType(name) == kFileTypeBmp;
        // A BMP stores the bottom row first and a PCX the top row, so row 39 or row 0 is the one
        // that survives the cut.
        const int kept = bottomUp ? 39 : 0;
        EXPECT_EQ(back.GetPixelColor(10, kept), image.GetPixelColor(10, kept)) << name;
    }
}

}  // namespace
}  // namespace orv::test
