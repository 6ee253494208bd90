/*
 * Checks RIP files from both ends: rows go through WriteRip or WriteChunk into a temporary folder,
 * and Open and ReadChunk must give them back. A file is a text header, a preview, the run-coded
 * chunks row by row with the channels of a row together, and last a table of four-byte chunk
 * sizes. The golden file fixes that layout byte for byte, and the corruption test damages copies
 * of it, so a change of format has to be carried through both. Other tests compare the run coding
 * with fixed vectors and with libtiff, and make sure that refused or unfinished jobs leave nothing
 * behind.
 */
#include "printengine/RipFile.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "RipTestSupport.h"
#include "printers/RowPacking.h"
#include "support/TempDir.h"

namespace {

using orv::test::Bytes;
using orv::test::MakeHeader;
using orv::test::ReadBytes;
using orv::test::TempDir;
using orv::test::WriteBytes;
using orv::test::WriteRip;

// PackRow gives only the length here, so the row is coded a second time with RunLengthEncode to
// get the bytes, and the two lengths must agree.
Bytes Encode(const Bytes& row) {
    CRipFile f;
    const std::size_t n = f.PackRow(row.data(), row.size());
    // PackRow leaves its result in the coded buffer; decode through a file-less path.
    Bytes out(orv::RunLengthBound(row.size()));
    // The buffer starts at the worst-case size from RunLengthBound and is cut to the length really
    // written.
    out.resize(orv::RunLengthEncode(row.data(), row.size(), out.data()));
    EXPECT_EQ(n, out.size());
    return out;
}

// A refused row is reported as a test failure and comes back empty; a row that decodes short comes
// back short, so the caller's comparison fails too.
Bytes Decode(const Bytes& coded, std::size_t rowBytes) {
    Bytes out(rowBytes);
    auto n = orv::RipDecodeRow(coded, out);
    EXPECT_TRUE(n.has_value());
    out.resize(n.value_or(0));
    return out;
}

// One field per line, in fixed order. The numbers from 16 on include the width in dots (16), the
// rows (2), the top rows (3), the bits per dot (1), the preview size (1 by 1) and the channels
// (2), followed by one ink name per channel.
const std::string kGoldenHeader =
    "003\r\nRARAvododa\r\n01/02/24_03:04:05\r\n720*720\r\n1\r\n"
    "720.000000\r\n720.000000\r\n100.000000\r\n50.000000\r\n1.500000\r\n2.250000\r\n"
    "16\r\n2\r\n0\r\n3\r\n1\r\n1\r\n1\r\n2\r\nI0\r\nI1\r\n";

// After the header come 3 preview bytes, 2 + 3 + 2 + 3 = 10 chunk bytes and a 16-byte table. Tests
// that forge sizes count back from the end, so the table has to stay last.
Bytes GoldenFile() {
    Bytes b(kGoldenHeader.begin(), kGoldenHeader.end());
    const Bytes rest = {
        0x0A, 0x14, 0x1E,                                         // preview B, G, R
        0xFF, 0xFF,                                               // row 0 channel 0: FF FF
        0x01, 0x12, 0x34,                                         // row 0 channel 1: 12 34
        0xFF, 0x00,                                               // row 1 channel 0: 00 00
        0x01, 0xAB, 0x00,                                         // row 1 channel 1: AB (padded)
        2,    0,    0,    0, 3, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,  // chunk sizes
    };
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

TEST(RipFile, WritesTheGoldenFileByteForByteAndReadsItBack) {
    TempDir dir;
    const auto path = dir / "golden.rip";
    // 16 dots at one bit each make a row of two bytes. The last row is given with one byte only
    // and must be stored and read back as AB 00.
    ASSERT_TRUE(WriteRip(path, MakeHeader(2, 2, 16),
                         {{{0xFF, 0xFF}, {0x12, 0x34}}, {{0x00, 0x00}, {0xAB}}}));
    EXPECT_EQ(ReadBytes(path), GoldenFile());

    CRipFile f;
    ASSERT_EQ(f.Open(path), 1);
    const RipFileHeader* h = f.GetHeader();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->m_strVersion, "003");
    EXPECT_EQ(h->m_strPrinterName, "RARAvododa");
    EXPECT_EQ(h->m_strDateTime, "01/02/24_03:04:05");
    EXPECT_EQ(h->m_strResolution, "720*720");
    EXPECT_DOUBLE_EQ(h->m_dLeft, 1.5);
    EXPECT_DOUBLE_EQ(h->m_dTop, 2.25);
    EXPECT_EQ(h->m_nWidthDots, 16);
    EXPECT_EQ(h->m_nRows, 2);
    EXPECT_EQ(h->m_nTopRows, 3);
    EXPECT_EQ(h->m_nChannels, 2);
    EXPECT_EQ(h->m_strInkName[1], "I1");
    EXPECT_EQ(h->m_pPreview, (Bytes{10, 20, 30}));
    EXPECT_EQ(h->m_pChunkSizes, (std::vector<std::int32_t>{2, 3, 2, 3}));
    const Bytes expected[2][2] = {{{0xFF, 0xFF}, {0x12, 0x34}}, {{0x00, 0x00}, {0xAB, 0x00}}};
    // Reading backwards means a chunk's place must come from the sizes before it and not from the
    // previous read: row 1, channel 1 starts 2 + 3 + 2 = 7 bytes into the chunks.
    for (int r = 1; r >= 0; --r) {
        for (int c = 1; c >= 0; --c) {
            const std::uint8_t* row = f.ReadChunk(r, c);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(Bytes(row, row + 2), expected[r][c]) << r << "," << c;
        }
    }
    EXPECT_EQ(f.ReadChunk(2, 0), nullptr);
    // Row and channel need their own range checks: as a flat index, row 0 channel 2 would be 0 * 2
    // + 2 = 2, which is the valid chunk of row 1, channel 0.
    EXPECT_EQ(f.ReadChunk(0, 2), nullptr);
    EXPECT_EQ(f.ReadChunk(-1, 0), nullptr);
}

TEST(RipFile, ReaderAcceptsLineFeedHeadersAndOlderVersions) {
    TempDir dir;
    // Version "002" has no bits-per-dot line and means one bit per dot.
    std::string header = "002\nP\nD\nR\n1\n720\n720\n1\n1\n0\n0\n8\n1\n0\n0\n0\n0\n1\nK\n";
    Bytes b(header.begin(), header.end());
    // The preview is 0 by 0, so the chunk follows the header directly: 00 5A is one literal byte,
    // and the table holds its coded size, 2.
    const Bytes rest = {0x00, 0x5A, 2, 0, 0, 0};
    b.insert(b.end(), rest.begin(), rest.end());
    WriteBytes(dir / "old.rip", b);
    CRipFile f;
    ASSERT_EQ(f.Open(dir / "old.rip"), 1);
    EXPECT_EQ(f.GetHeader()->m_nBitsPerDot, 1);
    const std::uint8_t* row = f.ReadChunk(0, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 0x5A);
}

// The control byte is read as signed. 0 to 127 means that many plus one literal bytes follow; a
// negative n repeats the next byte 1 - n times, so FF (-1) gives 2 copies and 81 (-127) gives 128.
TEST(RipFile, RunCodingVectors) {
    struct Case {
        const char* name;
        Bytes row;
        Bytes coded;
    };
    Bytes varying(300);
    for (std::size_t i = 0; i < varying.size(); ++i) {
        // Even places hold 0 to 149 and odd places 200 to 206, so two neighbours are never equal
        // and no repeat can be coded.
        varying[i] = static_cast<std::uint8_t>(i % 2 == 0 ? i / 2 : 200 + i % 7);
    }
    Bytes literal3;
    for (int k = 0; k < 3; ++k) {
        // A literal run holds at most 128 bytes, so 300 bytes split into 128 + 128 + 44, with
        // control bytes 127, 127 and 43.
        const std::size_t len = k < 2 ? 128 : 44;
        literal3.push_back(static_cast<std::uint8_t>(len - 1));
        literal3.insert(literal3.end(), varying.begin() + 128 * k, varying.begin() + 128 * k + len);
    }
    // Repeats also stop at 128 copies: 257 equal bytes become 128 + 128 and a single literal, and
    // 130 become 128 + 2. A pair is coded as a repeat even between literals.
    const Case cases[] = {
        {"single byte", {9}, {0x00, 9}},
        {"257 equal bytes", Bytes(257, 4), {0x81, 4, 0x81, 4, 0x00, 4}},
        {"256 equal bytes", Bytes(256, 4), {0x81, 4, 0x81, 4}},
        {"no equal neighbours", varying, literal3},
        {"pair inside varying data", {1, 2, 3, 3, 4, 5}, {0x01, 1, 2, 0xFF, 3, 0x01, 4, 5}},
        {"differing last byte joins the literal", {5, 5, 1, 2}, {0xFF, 5, 0x01, 1, 2}},
        {"run then literal", {7, 7, 7, 1, 2}, {0xFE, 7, 0x01, 1, 2}},
        {"130 equal bytes", Bytes(130, 6), {0x81, 6, 0xFF, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.row), c.coded) << c.name;
        EXPECT_EQ(Decode(c.coded, c.row.size()), c.row) << c.name;
    }
}

TEST(RipFile, DecoderReadsMinus128AsRepeatsAndRefusesBrokenRuns) {
    Bytes out(129);
    // 0x80 is -128, so the same rule gives 1 + 128 = 129 copies. Common PackBits readers skip this
    // byte instead, and the vectors above never produce it.
    const Bytes repeat = {0x80, 0x33};
    ASSERT_EQ(orv::RipDecodeRow(repeat, out), 129u);
    EXPECT_EQ(out, Bytes(129, 0x33));
    Bytes small(4);
    EXPECT_FALSE(orv::RipDecodeRow(Bytes{0x03, 1, 2}, small));  // literal cut short
    EXPECT_FALSE(orv::RipDecodeRow(Bytes{0xFE}, small));        // repeat without its byte
    EXPECT_FALSE(orv::RipDecodeRow(Bytes{0xF0, 1}, small));     // 17 copies into 4 bytes
}

// Makes rows that mix long runs, short runs and noise, so both kinds of coding and the changes
// between them occur. The tests compare with the same data they wrote, so the exact values do not
// matter.
std::vector<std::vector<Bytes>> RandomRows(int rows, int channels, std::size_t rowBytes,
                                           unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::vector<Bytes>> out(static_cast<std::size_t>(rows));
    for (auto& row : out) {
        for (int c = 0; c < channels; ++c) {
            Bytes b(rowBytes);
            for (std::size_t i = 0; i < rowBytes;) {
                const std::size_t run = 1 + gen() % (gen() % 3 == 0 ? 200 : 3);
                const auto v = static_cast<std::uint8_t>(gen() % 4 == 0 ? 0 : gen());
                // The inner loop moves i forward and cuts a run at the row's end. About one byte
                // in five is replaced by a random one, which breaks up long runs.
                for (std::size_t k = 0; k < run && i < rowBytes; ++k, ++i) {
                    b[i] = gen() % 5 == 0 ? static_cast<std::uint8_t>(gen()) : v;
                }
            }
            row.push_back(std::move(b));
        }
    }
    return out;
}

TEST(RipFile, RandomAndSequentialReadsAgree) {
    TempDir dir;
    const auto path = dir / "random.rip";
    const int rows = 40;
    const int channels = 3;
    auto header = MakeHeader(rows, channels, 8 * 333 - 5, 5, 1);
    // The row size has to be taken before the header is moved into WriteRip. The width, 2659 dots,
    // is no multiple of 8.
    const auto rowBytes = static_cast<std::size_t>(header->RowBytes());
    const auto data = RandomRows(rows, channels, rowBytes, 7);
    ASSERT_TRUE(WriteRip(path, std::move(header), data));

    CRipFile f;
    ASSERT_EQ(f.Open(path), 1);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* row = f.ReadChunk(r, c);
            ASSERT_NE(row, nullptr);
            ASSERT_EQ(Bytes(row, row + rowBytes),
                      data[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
        }
    }
    // The same open file now jumps back and forth, including to the very last chunk, so a position
    // left over from the sequential pass would show as wrong data.
    const std::pair<int, int> order[] = {{0, 0}, {5, 2}, {1, 0}, {39, 2}, {0, 1}, {20, 1}};
    for (auto [r, c] : order) {
        const std::uint8_t* row = f.ReadChunk(r, c);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Bytes(row, row + rowBytes),
                  data[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    }
}

// Each chunk, wrapped as the PackBits strip of a 1-bit TIFF, must decompress
// with libtiff's own tool to the same row.
TEST(RipFile, ChunksDecodeAsTiffPackBitsStrips) {
    TempDir dir;
    const auto path = dir / "tiff.rip";
    const int rows = 24;
    const int channels = 2;
    auto header = MakeHeader(rows, channels, 8 * 300, 0, 1);
    const auto rowBytes = static_cast<std::size_t>(header->RowBytes());
    const auto data = RandomRows(rows, channels, rowBytes, 11);
    ASSERT_TRUE(WriteRip(path, std::move(header), data));

    // The chunks as stored in the file, found from its table.
    Bytes file = ReadBytes(path);
    const std::size_t count = static_cast<std::size_t>(rows * channels);
    std::vector<std::uint32_t> sizes(count);
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The table is the last 4 * count bytes, here 4 * 48 = 192, with the low byte of each
        // entry first.
        const std::size_t at = file.size() - 4 * count + 4 * i;
        sizes[i] = file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                   (static_cast<std::uint32_t>(file[at + 3]) << 24);
        total += sizes[i];
    }
    // The chunks end where the table begins, so their start follows from the sizes alone, without
    // parsing the header or the preview.
    std::size_t offset = file.size() - 4 * count - total;

    const auto packed = dir / "packed.tif";
    TIFF* t = TIFFOpen(packed.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rowBytes * 8));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(count));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    // One row per strip makes every chunk a strip of its own, with the chunk count as the image
    // height.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    for (std::size_t i = 0; i < count; ++i) {
        // A raw strip is stored without being compressed again, so the tool has to decode exactly
        // the bytes of the RIP file.
        ASSERT_EQ(TIFFWriteRawStrip(t, static_cast<std::uint32_t>(i), file.data() + offset,
                                    static_cast<tmsize_t>(sizes[i])),
                  static_cast<tmsize_t>(sizes[i]));
        offset += sizes[i];
    }
    // Closing writes the TIFF directory; the tool could not read the file before that.
    TIFFClose(t);

    const auto plain = dir / "plain.tif";
    const std::string cmd = "tiffcp -c none '" + packed.string() + "' '" + plain.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TIFF* in = TIFFOpen(plain.c_str(), "r");
    ASSERT_NE(in, nullptr);
    Bytes line(static_cast<std::size_t>(TIFFScanlineSize(in)));
    ASSERT_EQ(line.size(), rowBytes);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(TIFFReadScanline(in, line.data(), static_cast<std::uint32_t>(i), 0), 1);
        // Scanlines follow the chunk order, channels within rows: chunk 5 of two channels is row
        // 2, channel 1.
        EXPECT_EQ(line, data[i / channels][i % channels]) << "chunk " << i;
    }
    TIFFClose(in);
}

TEST(RipFile, UnfinishedJobLeavesNoFileAndKeepsAnOldOne) {
    TempDir dir;
    const auto path = dir / "job.rip";
    {
        CRipFile f;
        ASSERT_EQ(f.Open(path, MakeHeader(3, 2, 16)), 1);
        const Bytes row = {1, 2};
        // Three rows of two channels need six chunks; after five the job is still incomplete.
        for (int i = 0; i < 5; ++i) {
            f.WriteChunk(std::span<const std::uint8_t>(row));
        }
    }  // destroyed one chunk short
    EXPECT_FALSE(std::filesystem::exists(path));

    WriteBytes(path, {'o', 'l', 'd'});
    CRipFile f;
    ASSERT_EQ(f.Open(path, MakeHeader(1, 1, 8)), 1);
    // Opening another file before the last chunk drops the unfinished one.
    ASSERT_EQ(f.Open(dir / "other.rip", MakeHeader(1, 1, 8)), 1);
    f.CloseWrite();
    EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
    // Counting the whole folder also catches leftover temporary files and other.rip, which got no
    // chunk. The empty braces stand for the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(RipFile, RefusesHeadersItCouldNotReadBack) {
    TempDir dir;
    // Each case breaks one field of a header that is otherwise valid. The reader splits the header
    // at white space, so a blank inside a name or an empty name would shift all later fields.
    struct Case {
        const char* name;
        void (*change)(RipFileHeader&);
    };
    const Case cases[] = {
        {"printer name with a blank", [](RipFileHeader& h) { h.m_strPrinterName = "My Printer"; }},
        {"ink name with a tab", [](RipFileHeader& h) { h.m_strInkName[1] = "L\tC"; }},
        {"empty ink name", [](RipFileHeader& h) { h.m_strInkName[0].clear(); }},
        {"33 channels", [](RipFileHeader& h) { h.m_nChannels = 33; }},
        {"3 bits per dot", [](RipFileHeader& h) { h.m_nBitsPerDot = 3; }},
        {"negative rows", [](RipFileHeader& h) { h.m_nRows = -1; }},
        {"preview shorter than its size", [](RipFileHeader& h) { h.m_nPreviewWidth = 2; }},
    };
    for (const Case& c : cases) {
        auto h = MakeHeader(1, 2, 16);
        c.change(*h);
        CRipFile f;
        EXPECT_EQ(f.Open(dir / "x.rip", std::move(h)), 0) << c.name;
        EXPECT_FALSE(f.IsWriteOpen());
        EXPECT_FALSE(std::filesystem::exists(dir / "x.rip")) << c.name;
    }
    // Blanks of the resolution text become "_".
    auto h = MakeHeader(0, 1, 8);
    h->m_strResolution = "720* 90";
    // A header with no rows needs no chunks, so this file is complete and must open again.
    ASSERT_TRUE(WriteRip(dir / "r.rip", std::move(h), {}));
    CRipFile f;
    ASSERT_EQ(f.Open(dir / "r.rip"), 1);
    EXPECT_EQ(f.GetHeader()->m_strResolution, "720*_90");
}

TEST(RipFile, CorruptFilesFailCleanly) {
    TempDir dir;
    const Bytes golden = GoldenFile();
    const auto path = dir / "bad.rip";
    // Every truncation either fails to open or fails on the chunks it lost.
    for (std::size_t n = 0; n < golden.size(); ++n) {
        // Open itself has to refuse each shortened copy, from zero bytes to one byte short, since
        // the table at the end is then damaged or gone.
        WriteBytes(path, Bytes(golden.begin(), golden.begin() + static_cast<long>(n)));
        CRipFile f;
        EXPECT_EQ(f.Open(path), 0) << "truncated to " << n;
        EXPECT_EQ(f.GetHeader(), nullptr);
    }

    // Overwrites one little-endian entry of the four in the last 16 bytes and leaves the rest of
    // the golden file as it is.
    auto forged = [&](std::size_t tableEntry, std::uint32_t value) {
        Bytes b = golden;
        const std::size_t at = b.size() - 16 + 4 * tableEntry;
        for (int k = 0; k < 4; ++k) {
            b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (8 * k));
        }
        return b;
    };
    // These are the largest signed value, -1, the smallest signed value, and a plain 200 that
    // exceeds the 10 bytes of chunks.
    for (std::uint32_t value : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 200u}) {
        WriteBytes(path, forged(0, value));
        CRipFile f;
        EXPECT_EQ(f.Open(path), 0) << value;
    }
    // Sizes that still add up but cut the chunks in the wrong places.
    Bytes shifted = forged(0, 3);
    shifted[shifted.size() - 12] = 2;
    WriteBytes(path, shifted);
    {
        CRipFile f;
        ASSERT_EQ(f.Open(path), 1);
        EXPECT_EQ(f.ReadChunk(0, 0), nullptr);  // FF FF 01 decodes past the row
        // 0x12 announces 19 literal bytes, but only one follows.
        EXPECT_EQ(f.ReadChunk(0, 1), nullptr);  // 12 34 is no whole run
        EXPECT_NE(f.ReadChunk(1, 0), nullptr);
    }

    // Huge counts and sizes in the header are refused before any allocation.
    const char* headers[] = {
        "003 P D R 1 1 1 1 1 1 1 16 2000000000 0 0 1 1 1 32 A B C D E F G H I J K L M N O P Q R S "
        "T U V W X Y Z a b c d e f\r\n",
        "003 P D R 1 1 1 1 1 1 1 2147483647 2 0 0 1 1 1 2 I0 I1\r\n",
        "003 P D R 1 1 1 1 1 1 1 16 2 0 0 1 50000 50000 2 I0 I1\r\n",
        "003 P D R 1 1 1 1 1 1 1 16 2 0 0 1 1 1 0\r\n",
        "003 P D R 1 1 1 1 1 1 1 16 2 0 0 7 1 1 2 I0 I1\r\n",
        "003 P D R 1 1 1 1 1 1 1 16 2 -8 0 1 1 1 2 I0 I1\r\n",
        "003 P D R 1 x 1 1 1 1 1 16 2 0 0 1 1 1 2 I0 I1\r\n",
    };
    // Everything behind the golden header is kept, so the header text is the only thing changed.
    const Bytes tail(golden.begin() + static_cast<long>(kGoldenHeader.size()), golden.end());
    for (const char* text : headers) {
        Bytes b(text, text + std::strlen(text));
        b.insert(b.end(), tail.begin(), tail.end());
        WriteBytes(path, b);
        CRipFile f;
        EXPECT_EQ(f.Open(path), 0) << text;
    }
    CRipFile missing;
    EXPECT_EQ(missing.Open(dir / "none.rip"), 0);
}

}  // namespace
