#include "printers/RowPacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "PrinterTestSupport.h"

namespace {

using orv::test::Bytes;

// The coding as a plain reading of its rules, to hold the fast one against.
Bytes ReferenceEncode(const Bytes& s) {
    Bytes out;
    std::size_t p = 0;
    const std::size_t n = s.size();
    while (p < n) {
        if (p + 1 < n && s[p] == s[p + 1]) {
            std::size_t len = 2;
            while (len < 128 && p + len < n && s[p + len] == s[p]) {
                ++len;
            }
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(len)));
            out.push_back(s[p]);
            p += len;
        } else {
            std::size_t len = 1;
            while (len < 128 && p + len < n && !(p + len + 1 < n && s[p + len] == s[p + len + 1])) {
                ++len;
            }
            out.push_back(static_cast<std::uint8_t>(len - 1));
            out.insert(out.end(), s.begin() + static_cast<long>(p),
                       s.begin() + static_cast<long>(p + len));
            p += len;
        }
    }
    return out;
}

Bytes ReferencePack(const Bytes& s) {
    Bytes out((s.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != 0) {
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
        }
    }
    return out;
}

TEST(RowPacking, AgreesWithThePlainRulesOnRandomRows) {
    std::mt19937 gen(3);
    for (int round = 0; round < 400; ++round) {
        Bytes row(gen() % 700);
        const int alphabet = 1 + static_cast<int>(gen() % 4);
        for (auto& b : row) {
            b = gen() % 3 == 0 ? static_cast<std::uint8_t>(gen())
                               : static_cast<std::uint8_t>(gen() % alphabet);
        }
        // Exact-size heap buffers so the sanitizer sees any read past the row.
        auto input = std::make_unique<std::uint8_t[]>(row.size() + 1);
        std::copy(row.begin(), row.end(), input.get());
        Bytes coded(orv::RunLengthBound(row.size()));
        coded.resize(orv::RunLengthEncode(input.get(), row.size(), coded.data()));
        ASSERT_EQ(coded, ReferenceEncode(row)) << "round " << round;
        Bytes packed((row.size() + 7) / 8);
        ASSERT_EQ(orv::PackNonZeroBits(input.get(), row.size(), packed.data()), packed.size());
        ASSERT_EQ(packed, ReferencePack(row));
    }
}

TEST(RowPacking, PrinterPackingVectors) {
    orv::test::ScopedProfile profile;
    orv::test::RecordingPrinter p;
    p.AllocBuffers(1000, 0);
    const Bytes nine = {1, 0, 0, 0, 0, 0, 0, 1, 5};
    ASSERT_EQ(p.PackBitsLine(nine.data(), 9), 2);
    EXPECT_EQ(Bytes(p.PackedLine().begin(), p.PackedLine().begin() + 2), (Bytes{0x81, 0x80}));

    struct Case {
        Bytes packed;
        Bytes coded;
    };
    const Case cases[] = {
        {{7, 7, 7, 1, 2}, {0xFE, 7, 0x01, 1, 2}},
        {Bytes(130, 0x5A), {0x81, 0x5A, 0xFF, 0x5A}},
    };
    for (const Case& c : cases) {
        PrinterJobRecord raw;
        raw.width = 2000;
        raw.rawLine = 1;  // PackBitsLine then copies the bytes as they are
        p.PrepareJob(raw);
        const int n = p.PackBitsLine(c.packed.data(), static_cast<int>(c.packed.size()));
        const int coded = p.RunLengthPack(n);
        EXPECT_EQ(Bytes(p.RunLengthOutput().begin(), p.RunLengthOutput().begin() + coded), c.coded);
    }
}

}  // namespace

namespace {

// Decodes a run-length stream; literal count bytes are collected.
Bytes DecodeRuns(const Bytes& coded, std::vector<int>& literalCounts) {
    Bytes out;
    for (std::size_t i = 0; i < coded.size();) {
        const auto c = static_cast<std::int8_t>(coded[i++]);
        if (c >= 0) {
            literalCounts.push_back(c);
            out.insert(out.end(), coded.begin() + static_cast<long>(i),
                       coded.begin() + static_cast<long>(i) + c + 1);
            i += static_cast<std::size_t>(c) + 1;
        } else {
            out.insert(out.end(), static_cast<std::size_t>(1 - c), coded[i++]);
        }
    }
    return out;
}

TEST(RowPacking, AvoidingCodingDecodesToTheRowWithoutForbiddenCounts) {
    constexpr orv::ForbiddenCounts kCounts{7, 12, 27, 42, 77};
    std::mt19937 rng(3);
    for (int round = 0; round < 400; ++round) {
        Bytes row(1 + rng() % 600);
        const unsigned spread = 2 + rng() % 254;  // few values give long repeats
        for (auto& b : row) {
            b = static_cast<std::uint8_t>(rng() % spread);
        }
        Bytes coded(orv::RunLengthBound(row.size()));
        coded.resize(orv::RunLengthEncodeAvoiding(row.data(), row.size(), coded.data(), kCounts));
        std::vector<int> counts;
        EXPECT_EQ(DecodeRuns(coded, counts), row);
        for (int c : counts) {
            EXPECT_FALSE(kCounts.Has(static_cast<std::size_t>(c))) << c;
        }
        // Only the split runs differ from the plain coding: one byte each.
        Bytes plain(orv::RunLengthBound(row.size()));
        plain.resize(orv::RunLengthEncode(row.data(), row.size(), plain.data()));
        std::vector<int> plainCounts;
        DecodeRuns(plain, plainCounts);
        const auto splits = std::count_if(plainCounts.begin(), plainCounts.end(),
                                          [&](int c) { return kCounts.Has(c); });
        EXPECT_EQ(coded.size(), plain.size() + static_cast<std::size_t>(splits));
    }
}

}  // namespace

namespace {

// The dot values as the printers read them: the low byte of each value, then
// one bit per nonzero byte, or the low two bits per dot.
Bytes ReferenceOneBit(const std::vector<std::uint16_t>& values) {
    Bytes low(values.size());
    std::transform(values.begin(), values.end(), low.begin(),
                   [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); });
    Bytes out((values.size() + 7) / 8 + 1, 0xEE);
    out.resize(orv::PackNonZeroBits(low.data(), low.size(), out.data()));
    return out;
}

Bytes ReferenceTwoBits(const std::vector<std::uint16_t>& values) {
    Bytes out((values.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        out[i / 4] =
            static_cast<std::uint8_t>(out[i / 4] | ((values[i] & 3u) << (6 - 2 * (i % 4))));
    }
    return out;
}

TEST(RowPacking, DotValuesPackLikeThePrintersReadThem) {
    std::mt19937 random(5);
    // Codes of the default and of custom dot descriptions, with high bytes
    // that must not count.
    const std::uint16_t codes[] = {0, 0x0100, 0x0001, 0x0101, 0x0003, 0x0002, 0xFF00, 0x1234};
    for (std::size_t n = 0; n < 70; ++n) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint16_t> values(n + 1);
            for (auto& v : values) {
                v = round % 2 == 0 ? codes[random() % 8] : static_cast<std::uint16_t>(random());
            }
            // Also from an odd address, as a row that starts at a left offset.
            for (std::size_t skip : {std::size_t{0}, std::size_t{1}}) {
                if (skip > values.size() - n) {
                    continue;
                }
                const std::vector<std::uint16_t> row(values.begin() + static_cast<long>(skip),
                                                     values.begin() + static_cast<long>(skip + n));
                Bytes one((n + 7) / 8 + 4, 0xEE);
                ASSERT_EQ(orv::PackDotValuesOneBit(values.data() + skip, n, one.data()),
                          (n + 7) / 8);
                one.resize((n + 7) / 8);
                EXPECT_EQ(one, ReferenceOneBit(row)) << n;
                Bytes two((n + 3) / 4 + 4, 0xEE);
                ASSERT_EQ(orv::PackDotValuesTwoBits(values.data() + skip, n, two.data()),
                          (n + 3) / 4);
                two.resize((n + 3) / 4);
                EXPECT_EQ(two, ReferenceTwoBits(row)) << n;
            }
        }
    }
}

}  // namespace

namespace {

// Rows of dot values for the vector packings: every pattern of a packed byte,
// random values with high bytes set, and a row longer than any block.
struct ValueRow {
    const char* name;
    std::vector<std::uint16_t> values;
};

std::vector<ValueRow> ValueRows() {
    std::mt19937 random(17);
    // Low bytes zero and nonzero, high bytes that must not count.
    const std::uint16_t zero[] = {0x0000, 0xFF00, 0x0100, 0x8000};
    const std::uint16_t set[] = {0x0001, 0x0101, 0x00FF, 0x8080, 0xFF01};
    std::vector<ValueRow> rows;
    ValueRow onePatterns{"every one-bit byte", {}};
    for (unsigned b = 0; b < 256; ++b) {
        for (int k = 7; k >= 0; --k) {
            onePatterns.values.push_back((b >> k) & 1u ? set[random() % 5] : zero[random() % 4]);
        }
    }
    rows.push_back(onePatterns);
    ValueRow twoPatterns{"every two-bit byte", {}};
    for (unsigned b = 0; b < 256; ++b) {
        for (int k = 6; k >= 0; k -= 2) {
            // Bits above the code are noise the packing must drop.
            twoPatterns.values.push_back(
                static_cast<std::uint16_t>(((b >> k) & 3u) | (random() & 0xFFFCu)));
        }
    }
    rows.push_back(twoPatterns);
    // Every pattern of eight nonzero bytes, as the two-bit RIP rows see them.
    ValueRow bytePatterns{"every byte of nonzero bytes", {}};
    for (unsigned b = 0; b < 256; ++b) {
        for (int k = 7; k >= 0; k -= 2) {
            const unsigned low = (b >> k) & 1u ? 1 + random() % 255 : 0;
            const unsigned high = (b >> (k - 1)) & 1u ? 1 + random() % 255 : 0;
            bytePatterns.values.push_back(static_cast<std::uint16_t>(low | (high << 8)));
        }
    }
    rows.push_back(bytePatterns);
    ValueRow noise{"random values", std::vector<std::uint16_t>(5003)};
    for (auto& v : noise.values) {
        v = static_cast<std::uint16_t>(random());
    }
    rows.push_back(noise);
    ValueRow sparse{"sparse dots", std::vector<std::uint16_t>(4099)};
    for (auto& v : sparse.values) {
        v = random() % 9 == 0 ? set[random() % 5] : zero[random() % 4];
    }
    rows.push_back(sparse);
    return rows;
}

Bytes PlainOneBit(const std::uint16_t* values, std::size_t n) {
    Bytes out((n + 7) / 8, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if ((values[i] & 0xFF) != 0) {
            out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
        }
    }
    return out;
}

Bytes PlainTwoBits(const std::uint16_t* values, std::size_t n) {
    Bytes out((n + 3) / 4, 0);
    for (std::size_t i = 0; i < n; ++i) {
        out[i / 4] =
            static_cast<std::uint8_t>(out[i / 4] | ((values[i] & 3u) << (6 - 2 * (i % 4))));
    }
    return out;
}

// Calls a packing into a buffer with a guard behind the packed bytes, checks
// the returned size and that nothing was written past it.
template <typename Pack, typename T>
Bytes Packed(Pack pack, const T* src, std::size_t n, std::size_t expected) {
    Bytes out(expected + 32, 0xEE);
    EXPECT_EQ(pack(src, n, out.data()), expected);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(expected), out.end(),
                            [](std::uint8_t b) { return b == 0xEE; }))
        << "written past the packed row";
    out.resize(expected);
    return out;
}

TEST(RowPacking, VectorPackingsAgreeWithTheScalarOnes) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 70; ++n) {
        lengths.push_back(n);
    }
    for (std::size_t n : {127, 128, 129, 191, 192, 193, 255, 256, 1000}) {
        lengths.push_back(n);
    }
    for (const ValueRow& row : ValueRows()) {
        std::vector<std::size_t> ns = lengths;
        ns.push_back(row.values.size());
        ns.push_back(row.values.size() - 1);
        for (std::size_t n : ns) {
            // Odd starts too, as rows that begin at a left offset do.
            for (std::size_t skip : {0, 1, 3}) {
                if (skip + n > row.values.size()) {
                    continue;
                }
                // Exact-size copies so the sanitizer sees any read past the row.
                const std::vector<std::uint16_t> v(
                    row.values.begin() + static_cast<long>(skip),
                    row.values.begin() + static_cast<long>(skip + n));
                SCOPED_TRACE(testing::Message() << row.name << ", " << n << " dots from " << skip);
                const Bytes one = PlainOneBit(v.data(), n);
                EXPECT_EQ(Packed(orv::PackDotValuesOneBit, v.data(), n, one.size()), one);
                EXPECT_EQ(Packed(orv::scalar::PackDotValuesOneBit, v.data(), n, one.size()), one);
                const Bytes two = PlainTwoBits(v.data(), n);
                EXPECT_EQ(Packed(orv::PackDotValuesTwoBits, v.data(), n, two.size()), two);
                EXPECT_EQ(Packed(orv::scalar::PackDotValuesTwoBits, v.data(), n, two.size()), two);
                // The two-bit RIP rows pack every byte of the values, low byte first.
                const Bytes bytes(reinterpret_cast<const std::uint8_t*>(v.data()),
                                  reinterpret_cast<const std::uint8_t*>(v.data() + n));
                // A printer's row copy holds the same values as bytes, low byte first.
                Bytes lowFirst(2 * n);
                for (std::size_t i = 0; i < n; ++i) {
                    lowFirst[2 * i] = static_cast<std::uint8_t>(v[i] & 0xFF);
                    lowFirst[2 * i + 1] = static_cast<std::uint8_t>(v[i] >> 8);
                }
                EXPECT_EQ(Packed(orv::PackDotBytesTwoBits, lowFirst.data(), n, two.size()), two);
                EXPECT_EQ(Packed(orv::scalar::PackDotBytesTwoBits, lowFirst.data(), n, two.size()),
                          two);
                const Bytes bits = ReferencePack(bytes);
                EXPECT_EQ(Packed(orv::PackNonZeroBits, bytes.data(), bytes.size(), bits.size()),
                          bits);
                EXPECT_EQ(
                    Packed(orv::scalar::PackNonZeroBits, bytes.data(), bytes.size(), bits.size()),
                    bits);
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

}  // namespace
