// Colour-card pages: the written page and its tags as libtiff's tools see
// them, the round trip of the card data, the ink raster it converts to, the
// big-endian form, the reduced preview and the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "ImageIoTestSupport.h"
#include "imageio/formats/XjsFormat.h"

namespace orv::test {
namespace {

// The ids are neither consecutive nor equal to their positions, so a mix-up of an ink's id with
// its index shows in the checks.
constexpr BYTE kInks[3] = {7, 9, 12};

// Fills a card with known values. Tests call it once for the card they save and again for the one
// they compare with, so it must give the same result every time.
void FillCard(XjsCardArea& card) {
    card.inkList = {};
    // The first byte is the number of inks and the ids follow it; the rest of the list stays zero
    // from the line above.
    card.inkList[0] = 3;
    std::memcpy(&card.inkList[1], kInks, 3);
    for (int i = 0; i < 256; ++i) {
        BYTE* e = card.colourTable.data() + i * kXjsColourEntryBytes;
        e[0] = static_cast<BYTE>(i);
        e[4] = 3;
        // The remainder keeps the amount within 0 to 100, and the next byte holds its complement.
        // Entry 107, for example, gets 6 and 94, while the third amount is 50 throughout.
        e[5] = static_cast<BYTE>(i % 101);
        e[6] = static_cast<BYTE>(100 - i % 101);
        e[7] = 50;
    }
    card.kind = 2;
    card.flag = 0;
}

// Writes the image as a page with the standard card. The ink count is set after FillCard, which
// would otherwise put it back to 3.
void SavePage(const std::filesystem::path& path, CTiledImage& image, int inks = 3) {
    CImageFile codec;
    codec.m_bShowProgress = 0;
    FillCard(codec.m_card);
    codec.m_card.inkList[0] = static_cast<BYTE>(inks);
    codec.SaveImage(path, image, 0, {});
}

// Puts the value together byte by byte, so it gives the same answer on any host: bytes 2D 00 make
// 45.
std::uint16_t Le16(const std::vector<BYTE>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Copies in the host's own byte order, which matches the file on a little-endian machine. Going
// through memcpy allows any offset, aligned or not.
std::uint32_t Le32(const std::vector<BYTE>& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Stores only the low 16 bits of v, high byte first: 300 becomes 01 2C.
void PutBe16(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<BYTE>(v >> 8);
    b[at + 1] = static_cast<BYTE>(v);
}

void PutBe32(std::vector<BYTE>& b, std::size_t at, std::uint32_t v) {
    PutBe16(b, at, v >> 16);
    PutBe16(b, at + 2, v & 0xFFFF);
}

// Rewrites one of our little-endian pages in big-endian order: the header,
// the directory and the numbers its entries point at; the private tags'
// bytes stay as they are.
std::vector<BYTE> ToBigEndian(const std::vector<BYTE>& in) {
    // Reads come from in and writes go to out, so an offset or count that has already been swapped
    // is never read back in the wrong order.
    std::vector<BYTE> out = in;
    out[0] = out[1] = 'M';
    PutBe16(out, 2, 42);
    PutBe32(out, 4, Le32(in, 4));
    const std::size_t dir = Le32(in, 4);
    const std::uint16_t n = Le16(in, dir);
    PutBe16(out, dir, n);
    for (std::size_t i = 0; i < n; ++i) {
        // A directory is a 2-byte count followed by 12-byte entries: tag at 0, type at 2, count at
        // 4, value or offset at 8.
        const std::size_t e = dir + 2 + 12 * i;
        const std::uint32_t tag = Le16(in, e);
        const std::uint32_t type = Le16(in, e + 2);
        const std::uint32_t count = Le32(in, e + 4);
        PutBe16(out, e, tag);
        PutBe16(out, e + 2, type);
        PutBe32(out, e + 4, count);
        // A single SHORT sits in the first two bytes of the value field in either byte order. It
        // is swapped as 16 bits, so 08 00 00 00 becomes 00 08 00 00; a 32-bit swap would move it
        // to the far end.
        if (type == 3 && count == 1) {
            PutBe16(out, e + 8, Le16(in, e + 8));
            out[e + 10] = out[e + 11] = 0;
            continue;
        }
        const std::uint32_t value = Le32(in, e + 8);
        PutBe32(out, e + 8, value);
        // A single LONG is the value itself and not an offset, so there is nothing further to
        // follow.
        if (count == 1 && type == 4) {
            continue;
        }
        // Bits per sample and the colour map are arrays of SHORTs stored outside the entry; a lone
        // value was dealt with above.
        if (tag == 258 || tag == 320) {
            for (std::uint32_t k = 0; k < count; ++k) {
                PutBe16(out, value + 2 * k, Le16(in, value + 2 * k));
            }
        } else if (tag == 282 || tag == 283) {
            // The two resolutions are rationals, each a 32-bit numerator followed by a 32-bit
            // denominator.
            PutBe32(out, value, Le32(in, value));
            PutBe32(out, value + 4, Le32(in, value + 4));
        } else if ((tag == 273 || tag == 279) && count > 1) {
            // Strip offsets and strip byte counts form arrays of LONGs only when there are several
            // strips; for one strip the number is in the entry.
            for (std::uint32_t k = 0; k < count; ++k) {
                PutBe32(out, value + 4 * k, Le32(in, value + 4 * k));
            }
        }
    }
    return out;
}

// The offset of a directory entry's value field.
std::size_t EntryValueAt(const std::vector<BYTE>& page, std::uint32_t tag) {
    // Walks the first directory of a little-endian page and gives a position in the file, not the
    // value, so callers can read the field or overwrite it.
    const std::size_t dir = Le32(page, 4);
    for (std::size_t i = 0; i < Le16(page, dir); ++i) {
        if (Le16(page, dir + 2 + 12 * i) == tag) {
            return dir + 2 + 12 * i + 8;
        }
    }
    // Zero means the tag is absent. It cannot be a real position, since a value field lies at
    // least 10 bytes past the start of its directory.
    return 0;
}

// Loads through a second codec, so the card compared below must have come from the file and not
// from the object that saved it.
TEST(XjsPage, RoundTripKeepsPaletteInksRecipesKindAndFlag) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 45, 31, 8);
    SavePage(dir / "p.xjs", image);

    CTiledImage back;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    // A page loads as no particular file type.
    EXPECT_EQ(codec.LoadImage(dir / "p.xjs", back, nullptr, 0).type, kFileTypeNone);
    ASSERT_EQ(back.m_nWidth, 45);
    ASSERT_EQ(back.m_nHeight, 31);
    EXPECT_EQ(back.m_nBits, 8);
    EXPECT_EQ(ImageRgb(back), ImageRgb(image));
    XjsCardArea expected;
    FillCard(expected);
    EXPECT_EQ(codec.m_card.inkList, expected.inkList);
    EXPECT_EQ(codec.m_card.colourTable, expected.colourTable);
    EXPECT_EQ(codec.m_card.kind, 2);
    EXPECT_EQ(codec.m_card.flag, 0);

    // ReadInfo alone must deliver the size, the card and the thumbnail, without an image to load
    // into.
    CImageFile info;
    info.ReadInfo(dir / "p.xjs", 0);
    EXPECT_EQ(info.m_nWidth, 45);
    EXPECT_EQ(info.m_card.inkList, expected.inkList);
    EXPECT_FALSE(info.m_thumbnail.empty());
}

TEST(XjsPage, LibtiffToolsSeeTheStandardAndPrivateTags) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 45, 31, 8);
    SavePage(dir / "p.xjs", image);
    int status = 0;
    // Standard error is merged into the text, so a complaint from the tool appears in the failure
    // message.
    const std::string info = Shell("tiffinfo " + Quote(dir / "p.xjs") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Image Width: 45 Image Length: 31"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Photometric Interpretation: palette color"), std::string::npos) << info;
    const std::string dump = Shell("tiffdump " + Quote(dir / "p.xjs") + " 2>&1");
    // Each string is a piece of tiffdump's output: tag, type, count and, for the last two private
    // tags, the value. The 2 and 0 are the card's kind and flag, and 768 is three colour
    // components for 256 palette entries.
    for (const char* tag : {"40013 (0x9c4d) SHORT (3) 21", "40014 (0x9c4e) SHORT (3) 21",
                            "40016 (0x9c50) LONG (4) 1<2>", "40017 (0x9c51) LONG (4) 1<0>",
                            "Colormap (320) SHORT (3) 768"}) {
        EXPECT_NE(dump.find(tag), std::string::npos) << tag << "\n" << dump;
    }
    // The ink list's bytes lie where the entry says.
    const std::vector<BYTE> page = ReadBytes(dir / "p.xjs");
    const std::uint32_t at = Le32(page, EntryValueAt(page, 40013));
    // The entry is typed SHORT, yet the values lie one to a byte: 3, 7, 9, 12. That is why
    // ToBigEndian leaves this data alone.
    EXPECT_EQ(page[at], 3);
    EXPECT_EQ(page[at + 1], 7);
    EXPECT_EQ(page[at + 3], 12);
}

// Checks the converted file's header, its palette of ink amounts and its pixels, which must be the
// page's own indexes.
TEST(XjsPage, ConvertsToAnIndexedInkRasterWithRecipesTimesTwoPointFiveFive) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 45, 31, 8);
    SavePage(dir / "p.xjs", image);
    CImageFile codec;
    codec.ConvertXjsToXjt(dir / "p.xjs", dir / "p.xjt");
    const std::vector<BYTE> x = ReadBytes(dir / "p.xjt");
    // The header takes 4148 bytes and the rows follow at exactly 45 bytes each without padding:
    // 4148 + 1395 = 5543.
    ASSERT_EQ(x.size(), 4148u + 45u * 31u);
    XjtHeader h;
    std::memcpy(&h, x.data(), sizeof h);
    EXPECT_EQ(h.width, 45);
    EXPECT_EQ(h.channels, 3);
    EXPECT_EQ(h.indexed, 1);
    EXPECT_EQ(h.channelOrder[0], 7);
    EXPECT_EQ(h.channelOrder[2], 12);
    EXPECT_EQ(h.channelOrder[3], 0);
    EXPECT_EQ(Le32(x, 4140), 0u);       // ink amounts, not colours
    // Scaled amounts are cut off, not rounded: 100 * 2.55 falls just short of 255 in floating
    // point and gives 254, and 50 gives 127.5 and so 127.
    EXPECT_EQ(h.palette[100][0], 254);  // 100 %
    EXPECT_EQ(h.palette[0][1], 254);
    EXPECT_EQ(h.palette[7][2], 127);  // 50 %
    EXPECT_EQ(h.palette[30][0], static_cast<BYTE>(30 * 2.55));
    // The card has three inks, so the fourth channel of a palette entry stays zero.
    EXPECT_EQ(h.palette[30][3], 0);
    std::vector<BYTE> row(64);
    for (int y = 0; y < 31; ++y) {
        // The buffer is larger than the 45 pixels of a row, and only those 45 bytes are compared.
        image.GetRow(row.data(), y);
        ASSERT_EQ(0, std::memcmp(row.data(), x.data() + 4148 + 45 * y, 45)) << y;
    }
}

// Loads the same page in both byte orders and expects equal pixels and card data.
TEST(XjsPage, BigEndianPageReadsTheSame) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 300, 211, 8);  // several strips
    SavePage(dir / "le.xjs", image);
    WriteBytes(dir / "be.xjs", ToBigEndian(ReadBytes(dir / "le.xjs")));
    // libtiff agrees that the rewritten page is a sound big-endian TIFF.
    EXPECT_EQ(MagickRgb(dir / "be.xjs"), MagickRgb(dir / "le.xjs"));
    CTiledImage le;
    CTiledImage be;
    CImageFile a;
    CImageFile b;
    a.m_bShowProgress = b.m_bShowProgress = 0;
    a.LoadImage(dir / "le.xjs", le, nullptr, 0);
    b.LoadImage(dir / "be.xjs", be, nullptr, 0);
    EXPECT_EQ(ImageRgb(be), ImageRgb(le));
    EXPECT_EQ(b.m_card.inkList, a.m_card.inkList);
    EXPECT_EQ(b.m_card.colourTable, a.m_card.colourTable);
    // The kind is a LONG held in its entry, so it is one of the numbers that were swapped; read in
    // the wrong order, 2 would become 0x02000000.
    EXPECT_EQ(b.m_card.kind, 2);
}

TEST(XjsPage, PageOfAnotherCompressionReadsThroughLibtiff) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 300, 211, 8);
    SavePage(dir / "p.xjs", image);
    int status = 0;
    // Recompresses the page with LZW at 16 rows a strip, which makes 14 strips of the 211 rows,
    // the last with 3 rows.
    Shell("tiffcp -c lzw -r 16 " + Quote(dir / "p.xjs") + " " + Quote(dir / "lzw.xjs") +
              " 2>/dev/null",
          &status);
    ASSERT_EQ(status, 0);
    CTiledImage back;
    Load(dir / "lzw.xjs", back);
    EXPECT_EQ(ImageRgb(back), ImageRgb(image));
}

// The reduced load picks pixels and does not average them: each small pixel must equal the one at
// three times its coordinates.
TEST(XjsPage, ReducedLoadDecodesEveryThirdRowAndColumn) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 600, 400, 8);
    SavePage(dir / "p.xjs", image);
    ImageFileOptions reduced;
    reduced.reducedLoad = true;
    CTiledImage small;
    const ImageLoadResult r = Load(dir / "p.xjs", small, reduced);
    ASSERT_EQ(r.reduction, 3);
    ASSERT_EQ(small.m_nWidth, 200);
    // 400 / 3 is rounded down to 133, so the last row taken is 3 * 132 = 396.
    ASSERT_EQ(small.m_nHeight, 133);
    // The steps of 11 and 7 test a spread of pixels instead of all 26600.
    for (int y = 0; y < 133; y += 11) {
        for (int x = 0; x < 200; x += 7) {
            ASSERT_EQ(small.GetPixelColor(x, y), image.GetPixelColor(3 * x, 3 * y))
                << x << "," << y;
        }
    }
}

// Makes a set of altered pages and states for each the error expected from loading and from
// converting, as the two need not agree.
TEST(XjsPage, DamagedOrUnsupportedPagesAreRefused) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 20, 10, 8);
    SavePage(dir / "p.xjs", image);
    const std::vector<BYTE> good = ReadBytes(dir / "p.xjs");
    // Position of the ink count, the first byte of the ink list, which several cases overwrite.
    const std::size_t inksAt = Le32(good, EntryValueAt(good, 40013));

    struct Case {
        const char* name;
        std::vector<BYTE> page;
        int load;     // error of the load
        int convert;  // error of the conversion
    };
    std::vector<Case> cases;
    std::vector<BYTE> b = good;
    // The list has 21 bytes including the count, so there is room for 20 ids and a count of 21
    // cannot be true.
    b[inksAt] = 21;
    cases.push_back({"21 inks", b, kErrFileBadData, kErrFileBadData});
    b = good;
    // 17 ids still fit the list, so the page loads, with 0 standing for no error; only the
    // conversion turns it down.
    b[inksAt] = 17;
    cases.push_back({"17 inks", b, 0, kErrNotSupportCompress});
    b = good;
    // Tag 284 is the planar configuration, where 2 means that each component is stored in a plane
    // of its own.
    b[EntryValueAt(good, 284)] = 2;
    cases.push_back({"planar", b, kErrNotSupportFormat, kErrNotSupportFormat});
    b = good;
    b[0] = b[1] = 'X';
    cases.push_back({"no byte order", b, kErrNotSupportFormat, kErrNotSupportFormat});
    // Builds a page from nothing: 8 header bytes, the 2-byte count, 128 entries of 12 bytes and
    // the 4-byte link to a next directory, 1550 in all. The directory fits completely, so the file
    // is not short for the count it claims.
    b.assign(8 + 2 + 128 * 12 + 4, 0);
    b[0] = b[1] = 'I';
    b[2] = 42;
    b[4] = 8;
    b[8] = 128;
    cases.push_back({"128 entries", b, kErrFileBadData, kErrFileBadData});
    // Only the count changes; the rest of the hand-built page is used again.
    b[8] = 3;
    cases.push_back({"3 entries", b, kErrFileBadData, kErrFileBadData});
    b = good;
    // Keeps the ink count and nine more of the list's 21 bytes.
    b.resize(inksAt + 10);
    cases.push_back({"cut in the ink list", b, kErrFileBadData, kErrFileBadData});
    for (const Case& c : cases) {
        WriteBytes(dir / "bad.xjs", c.page);
        // The image and the codec are new for each case, so nothing left by one failure can affect
        // the next.
        CTiledImage loaded;
        EXPECT_EQ(ErrorOf([&] { Load(dir / "bad.xjs", loaded); }), c.load) << c.name;
        CImageFile codec;
        EXPECT_EQ(ErrorOf([&] { codec.ConvertXjsToXjt(dir / "bad.xjs", dir / "bad.xjt"); }),
                  c.convert)
            << c.name;
    }
}

// Covers what a page leaves out: the colour map of a grey ramp, and the thumbnail of a one-bit
// page written with PackBits.
TEST(XjsPage, GreyRampPageHasNoColorMapAndOneBitPackBitsPageNoThumbnail) {
    TempDir dir;
    CTiledImage grey;
    grey.Create(16, 8, 8, 4);
    SavePage(dir / "g.xjs", grey);
    std::vector<BYTE> page = ReadBytes(dir / "g.xjs");
    EXPECT_EQ(EntryValueAt(page, 320), 0u);
    // Photometric value 1 means that zero is black, so the samples are grey levels and need no
    // map.
    EXPECT_EQ(Le16(page, EntryValueAt(page, 262)), 1);

    CTiledImage bits;
    MakePattern(bits, 21, 9, 1);
    CImageFile codec;
    codec.m_bShowProgress = 0;
    FillCard(codec.m_card);
    // 32773 is TIFF's number for PackBits compression.
    codec.SaveXjs(dir / "b.xjs", bits, 32773);
    page = ReadBytes(dir / "b.xjs");
    EXPECT_EQ(EntryValueAt(page, 40001), 0u);
    // The page goes without a thumbnail but still carries its card data.
    EXPECT_NE(EntryValueAt(page, 40013), 0u);
    CTiledImage back;
    Load(dir / "b.xjs", back);
    EXPECT_EQ(ImageRgb(back), ImageRgb(bits));
}

TEST(XjsPage, DirectInkPageShowsRecipeColoursAndConvertsToInkChannels) {
    TempDir dir;
    // Three inks a pixel: stored red, green, blue are the amounts of inks 1, 2, 3.
    CTiledImage image;
    image.Create(4, 2, 24, 4);
    // Bytes run blue, green, red, so {0, 0, 50} is 50 of ink 1 alone, and {0, 50, 100} is 100 of
    // ink 1 with 50 of ink 2.
    const BYTE row[12] = {0, 0, 50, 0, 0, 50, 0, 50, 100, 0, 50, 100};
    image.PutRow(row, 0);
    image.PutRow(row, 1);
    CImageFile codec;
    codec.m_bShowProgress = 0;
    FillCard(codec.m_card);
    codec.m_card.kind = 3;
    codec.m_card.flag = 1;
    codec.SaveImage(dir / "d.xjs", image, 0, {});

    // Without display colours every ink darkens evenly by its amount.
    SetInkDisplayColours({});
    CTiledImage shown;
    Load(dir / "d.xjs", shown);
    ASSERT_EQ(shown.m_nBits, 24);
    // Half of full darkness on each component: 127.5 comes out as 128, or 0x80.
    EXPECT_EQ(shown.GetPixelColor(0, 0), 0x808080u);  // 50 % of one ink
    EXPECT_EQ(shown.GetPixelColor(2, 1), 0u);         // 100 % and 50 %
    // A light ink tints only as far as its colour goes.
    SetInkDisplayColours({{7, 255, 128, 128}});
    Load(dir / "d.xjs", shown);
    EXPECT_EQ(shown.GetPixelColor(0, 0), 0xFFFFFFu);
    SetInkDisplayColours({});
    // The colour-card subsystem's mapping replaces the stand-in.
    SetInkValuesToRgb([](const double* amounts, const int* ids, int count, BYTE* rgb) {
        rgb[0] = static_cast<BYTE>(amounts[0]);
        rgb[1] = static_cast<BYTE>(ids[1]);
        rgb[2] = static_cast<BYTE>(count);
    });
    Load(dir / "d.xjs", shown);
    // The mapping outlives the load that uses it, so it is cleared here before later loads can
    // pick it up.
    SetInkValuesToRgb({});
    EXPECT_EQ(shown.GetPixelColor(2, 0), (100u << 16) | (9u << 8) | 3u);

    CImageFile convert;
    convert.ConvertXjsToXjt(dir / "d.xjs", dir / "d.xjt");
    const std::vector<BYTE> x = ReadBytes(dir / "d.xjt");
    ASSERT_EQ(x.size(), 4148u + 4u * 2u * 3u);
    XjtHeader h;
    std::memcpy(&h, x.data(), sizeof h);
    // The pixels hold ink amounts themselves, 3 bytes each, and do not point into a palette.
    EXPECT_EQ(h.indexed, 0);
    EXPECT_EQ(h.channels, 3);
    EXPECT_EQ(h.colourFlag, 0);
    // The first row in ink order, scaled by 2.55 and cut off: the stored {0, 50, 100} turns round
    // and becomes {254, 127, 0}.
    EXPECT_EQ(std::vector<BYTE>(x.begin() + 4148, x.begin() + 4148 + 12),
              (std::vector<BYTE>{127, 0, 0, 127, 0, 0, 254, 127, 0, 254, 127, 0}));
}

TEST(XjsPage, EmbeddedRasterServesThePrintLayoutWhenItsByteCountHolds) {
    const std::filesystem::path fixtures = std::filesystem::path(ORV_TEST_FIXTURES) / "fuzz/xjs";
    ImageFileOptions keep;
    keep.keepRaster = true;
    CTiledImage image;
    CImageFile codec;
    codec.m_bShowProgress = 0;
    std::unique_ptr<CRasterImage> raster;
    codec.LoadImage(fixtures / "raster.xjs", image, &raster, 0, keep);
    ASSERT_EQ(image.m_nWidth, 2);
    ASSERT_EQ(image.m_nHeight, 2);
    int v = 0;
    image.GetPixelRaw(v, 1, 1);
    EXPECT_EQ(v, 4);
    // 4000 x 4000 x 3 bytes claimed, far more than the file holds.
    CImageFile info;
    // The claim comes to 48000000 bytes, and reading just the page's information must already
    // refuse it.
    EXPECT_EQ(ErrorOf([&] { info.ReadInfo(fixtures / "forged-raster.xjs", 0); }), kErrFileBadData);
}

// Reads a page row by row between BeginXjsRead and EndXjsRead. Each call takes the next stored
// row, so the order of the two read calls decides which row each one sees.
TEST(XjsPage, RowOfInkAmountsAndPlaneRowsReadTheStoredBytes) {
    TempDir dir;
    CTiledImage image;
    MakePattern(image, 45, 31, 8);
    SavePage(dir / "p.xjs", image);
    CImageFile codec;
    codec.BeginXjsRead(dir / "p.xjs", true);
    std::vector<BYTE> inks(45 * 3);
    codec.ReadXjsRowInks(inks.data());
    std::vector<BYTE> row(64);
    image.GetRow(row.data(), 0);
    for (int x = 0; x < 45; ++x) {
        // The pixel is an index into the recipe table, whose first amount is the index modulo 101:
        // index 107 gives 6, and 6 * 2.55 is cut to 15. The third amount is 50 for each index,
        // hence 127.
        ASSERT_EQ(inks[3 * x], static_cast<BYTE>((row[x] % 101) * 2.55)) << x;
        ASSERT_EQ(inks[3 * x + 2], 127) << x;
    }
    // A plane row takes the next stored bytes into every third byte.
    std::vector<BYTE> planes(45 * 3, 0xEE);
    codec.ReadXjsPlaneRow(planes.data());
    image.GetRow(row.data(), 1);
    for (int x = 0; x < 45; ++x) {
        ASSERT_EQ(planes[3 * x], row[x]) << x;
        ASSERT_EQ(planes[3 * x + 1], 0xEE) << x;
    }
    codec.EndXjsRead();
}

}  // namespace
}  // namespace orv::test
