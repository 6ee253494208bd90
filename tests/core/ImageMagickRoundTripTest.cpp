// Pictures made by ImageMagick go into images of every depth and tiling and
// come back out by rows, columns and bit rows; ImageMagick's compare judges
// that not one pixel changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/tiles/TiledImage.h"
#include "support/TempDir.h"

namespace {

// A picture in the byte layout of its file. The channels value alone decides the row size here and
// the magic number that WriteNetpbm emits.
struct Netpbm {
    int width = 0, height = 0, channels = 0;  // channels 0: packed bits (P4)
    std::vector<BYTE> pixels;                 // rows one after another, as stored in the file
    std::int64_t RowBytes() const {
        // Packed rows are padded to whole bytes, so 3000 pixels take 375 bytes and 13 would take
        // 2. Widening before the multiplication keeps the product out of int.
        return channels == 0 ? (width + 7) / 8 : std::int64_t{width} * channels;
    }
};

// Reads the header as whitespace-separated tokens, then the raster in one block. The checks are
// EXPECTs, so a bad file marks the test failed but still returns a picture, and callers assert
// size or channels before indexing.
Netpbm ReadNetpbm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 1;
    Netpbm p;
    in >> magic >> p.width >> p.height;
    // P4 headers have no maximum value. Extracting one would eat into the pixel data.
    if (magic != "P4") {
        in >> maxval;
    }
    // Exactly one whitespace byte ends the header. Skipping more would lose leading pixel bytes
    // that happen to equal a space or newline.
    in.get();
    p.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    EXPECT_TRUE(magic == "P4" || maxval == 255) << path;
    p.pixels.resize(static_cast<std::size_t>(p.RowBytes() * p.height));
    in.read(reinterpret_cast<char*>(p.pixels.data()),
            static_cast<std::streamsize>(p.pixels.size()));
    // A read of the exact size leaves the stream good, while a short file sets eof and fail.
    EXPECT_TRUE(in.good()) << path;
    return p;
}

// Mirrors ReadNetpbm: the newline after the height, or after 255, is the single byte that the
// reader drops before the raster.
void WriteNetpbm(const std::filesystem::path& path, const Netpbm& p) {
    std::ofstream out(path, std::ios::binary);
    out << (p.channels == 3   ? "P6"
            : p.channels == 1 ? "P5"
                              : "P4")
        << "\n"
        << p.width << " " << p.height << "\n";
    if (p.channels != 0) {
        out << "255\n";
    }
    out.write(reinterpret_cast<const char*>(p.pixels.data()),
              static_cast<std::streamsize>(p.pixels.size()));
}

// Runs a command and returns what it printed. Stderr is merged in because compare reports its
// metric there. The exit status is not passed on, so callers judge by the text alone.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    char buffer[256];
    // fgets delivers at most 255 characters at a time, so longer lines are joined from pieces.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

// ImageMagick's count of differing pixels, as text.
std::string AbsoluteError(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The null: target discards the difference picture, leaving just the count. An error message
    // is not "0" either, so it fails the caller's check too.
    return Shell("compare -metric AE '" + a.string() + "' '" + b.string() + "' null:");
}

class ImageMagickRoundTrip : public ::testing::Test {
protected:
    // Makes the pictures once for the whole suite. The fixed seed makes the plasma repeatable, and
    // the grey and one-bit pictures derive from it. Silence from the commands counts as success.
    static void SetUpTestSuite() {
        dir = new orv::test::TempDir;
        const std::string d = dir->path().string();
        const std::string made =
            Shell("convert -seed 4711 -size 3000x700 plasma:fractal -depth 8 '" + d +
                  "/plasma.ppm' && convert '" + d + "/plasma.ppm' -colorspace gray -depth 8 '" + d +
                  "/grey.pgm' && convert '" + d + "/plasma.ppm' -colorspace gray -threshold 50% '" +
                  d + "/mono.pbm'");
        ASSERT_TRUE(made.empty()) << made;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Static because the suite hooks are static and both tests read the same pictures.
    static orv::test::TempDir* dir;
};

orv::test::TempDir* ImageMagickRoundTrip::dir = nullptr;

struct Tiling {
    int interleave, tileWidth, tileHeight;
};
// 333 does not divide 3000 (9 x 333 = 2997, 3 left over) and is no multiple of 8, whereas 100 x 7
// divides 3000 x 700 evenly.
const Tiling kTilings[] = {{1, 333, 50}, {4, 100, 7}, {4, 0, 0}};

TEST_F(ImageMagickRoundTrip, ColourAndGreyByRowsAndColumns) {
    for (const char* name : {"plasma.ppm", "grey.pgm"}) {
        const Netpbm source = ReadNetpbm(dir->path() / name);
        ASSERT_EQ(source.width, 3000);
        ASSERT_EQ(source.height, 700);
        const int bits = source.channels == 3 ? 24 : 8;
        // Counts bytes per pixel, not bits: 3 for colour, 1 for grey.
        const int bpp = source.channels;
        for (const Tiling& t : kTilings) {
            CTiledImage image;
            image.Create(source.width, source.height, bits, t.interleave, t.tileWidth,
                         t.tileHeight);
            // Rows in; 24-bit pixels are stored blue, green, red.
            std::vector<BYTE> row(static_cast<std::size_t>(source.RowBytes()));
            for (int y = 0; y < source.height; ++y) {
                // The swap works on a scratch row, because source must stay in red, green, blue
                // order for the next tiling.
                std::memcpy(row.data(), &source.pixels[y * source.RowBytes()], row.size());
                if (bpp == 3) {
                    for (int x = 0; x < source.width; ++x)
                        std::swap(row[3 * x], row[3 * x + 2]);
                }
                image.PutRow(row.data(), y);
            }
            Netpbm byRows = source, byColumns = source;
            for (int y = 0; y < source.height; ++y) {
                BYTE* out = &byRows.pixels[y * source.RowBytes()];
                // The row lands directly in the output picture and is then swapped back to the
                // file's red-first order.
                image.GetRow(out, y);
                if (bpp == 3) {
                    for (int x = 0; x < source.width; ++x)
                        std::swap(out[3 * x], out[3 * x + 2]);
                }
            }
            // One column is packed without padding: 700 rows x 3 bytes = 2100 for colour.
            std::vector<BYTE> column(static_cast<std::size_t>(source.height) * bpp);
            for (int x = 0; x < source.width; ++x) {
                image.GetColumn(column.data(), x);
                for (int y = 0; y < source.height; ++y) {
                    for (int c = 0; c < bpp; ++c) {
                        // For colour, 2 - c turns blue-first into red-first. At x = 10, y = 2, c =
                        // 0, the red byte column[8] goes to offset 2 x 9000 + 30 = 18030.
                        byColumns.pixels[y * source.RowBytes() + x * bpp + c] =
                            column[y * bpp + (bpp == 3 ? 2 - c : c)];
                    }
                }
            }
            // Interleave and tile width are enough to tell the present tilings apart. Two that
            // differed only in height would share file names.
            const std::string tag = std::string(name) + "-" + std::to_string(t.interleave) + "-" +
                                    std::to_string(t.tileWidth);
            const auto rowsFile = dir->path() / ("rows-" + tag + (bpp == 3 ? ".ppm" : ".pgm"));
            const auto columnsFile =
                dir->path() / ("columns-" + tag + (bpp == 3 ? ".ppm" : ".pgm"));
            WriteNetpbm(rowsFile, byRows);
            WriteNetpbm(columnsFile, byColumns);
            // The reference is the file ImageMagick wrote, not the parsed copy, so a mistake in
            // reading it would show as well.
            EXPECT_EQ(AbsoluteError(dir->path() / name, rowsFile), "0") << tag;
            EXPECT_EQ(AbsoluteError(dir->path() / name, columnsFile), "0") << tag;
        }
    }
}

TEST_F(ImageMagickRoundTrip, OneBitByBitRowsBytesAndColumns) {
    const Netpbm source = ReadNetpbm(dir->path() / "mono.pbm");
    ASSERT_EQ(source.channels, 0);
    for (const Tiling& t : kTilings) {
        CTiledImage image;
        image.Create(source.width, source.height, 1, t.interleave, t.tileWidth, t.tileHeight);
        // Packed rows in: PBM's 1 (black) is the ink index.
        for (int y = 0; y < source.height; ++y) {
            image.PutBitRow(&source.pixels[y * source.RowBytes()], y);
        }
        Netpbm byBitRows = source, byBytes = source, byColumns = source;
        // Flags take one byte per pixel. The packed column takes (700 + 7) / 8 = 88 bytes, the
        // last holding 4 pixels.
        std::vector<BYTE> flags(source.width), column((source.height + 7) / 8);
        for (int y = 0; y < source.height; ++y) {
            image.GetBitRow(&byBitRows.pixels[y * source.RowBytes()], y);
            image.GetRow(flags.data(), y);
            BYTE* out = &byBytes.pixels[y * source.RowBytes()];
            // The packing below only ORs bits in, so the bytes copied from source must be cleared
            // first.
            std::fill(out, out + source.RowBytes(), 0);
            for (int x = 0; x < source.width; ++x) {
                // The leftmost pixel is the highest bit: x = 10 goes to byte 1, shifted left by 5.
                // This relies on GetRow giving 0 or 1 per pixel.
                out[x / 8] |= static_cast<BYTE>(flags[x] << (7 - x % 8));
            }
        }
        // The column loop only sets bits and never clears them, so it has to start from zeros.
        std::fill(byColumns.pixels.begin(), byColumns.pixels.end(), 0);
        for (int x = 0; x < source.width; ++x) {
            image.GetBitColumn(column.data(), x);
            for (int y = 0; y < source.height; ++y) {
                // Columns are packed top pixel first: y = 10 is read from byte 1, bit 5.
                if ((column[y / 8] >> (7 - y % 8)) & 1) {
                    byColumns.pixels[y * source.RowBytes() + x / 8] |=
                        static_cast<BYTE>(0x80 >> (x % 8));
                }
            }
        }
        const std::string tag = std::to_string(t.interleave) + "-" + std::to_string(t.tileWidth);
        // The pairs hold pointers, so the pictures are not copied into the list.
        for (const auto& [kind, picture] :
             {std::pair{"bitrows", &byBitRows}, std::pair{"bytes", &byBytes},
              std::pair{"columns", &byColumns}}) {
            const auto file = dir->path() / (std::string(kind) + "-" + tag + ".pbm");
            WriteNetpbm(file, *picture);
            EXPECT_EQ(AbsoluteError(dir->path() / "mono.pbm", file), "0") << kind << " " << tag;
        }
    }
}

}  // namespace
