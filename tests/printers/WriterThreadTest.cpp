// The ring buffer and its writer thread: ordering, wrapping, blocking, ending.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "PrinterTestSupport.h"

namespace {

using orv::test::Bytes;
using orv::test::RecordingPrinter;
using orv::test::ScopedProfile;

constexpr int kRing = 1024;

class WriterThreadTest : public ::testing::Test {
protected:
    void Open(int ring = kRing) {
        PrinterOpenInfo info{"Test", "", 4, 64, 100};
        printer.Open(info, 8, ring);
    }
    // Bytes rise by 7 and wrap at 256; the seed sets the first one. Seed 1 gives 1, 8, 15, so
    // neighbouring blocks with different seeds can be told apart.
    static Bytes Pattern(std::size_t n, int seed) {
        Bytes b(n);
        for (std::size_t i = 0; i < n; ++i) {
            b[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(seed));
        }
        return b;
    }

    // Declared before the printer, so it is set up first and outlives it.
    ScopedProfile profile;
    RecordingPrinter printer;
};

// 1000 + 24 fills the 1024 bytes exactly, so the third write has to start again at the front of
// the ring.
TEST_F(WriterThreadTest, WriteToTheExactEndWrapsAndPiecesNeverCrossIt) {
    Open();
    const Bytes a = Pattern(1000, 1);
    const Bytes b = Pattern(24, 2);  // ends exactly at the ring end
    const Bytes c = Pattern(300, 3);
    printer.WriteData(a.data(), static_cast<int>(a.size()));
    printer.WriteData(b.data(), static_cast<int>(b.size()));
    printer.WriteData(c.data(), static_cast<int>(c.size()));
    printer.Close();

    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(printer.Raw(), all);
    // Running total of the bytes handed on; modulo kRing it is the place in the ring where the
    // piece began. A piece starting at 1000 may hold 24 bytes at most.
    std::size_t offset = 0;
    for (int piece : printer.pieces) {
        EXPECT_LE(piece, CPrinterBase::kWriterPiece);
        // A piece ends at the latest at the ring's end.
        EXPECT_LE(offset % kRing + static_cast<std::size_t>(piece),
                  static_cast<std::size_t>(kRing));
        offset += static_cast<std::size_t>(piece);
    }
}

TEST_F(WriterThreadTest, AFullRingBlocksUntilTheWriterFreesSpace) {
    Open();
    // With the gate shut the writer cannot hand bytes on, so the ring stays full.
    printer.OpenGate(false);
    const Bytes full = Pattern(kRing, 4);
    printer.WriteData(full.data(), kRing);  // fits exactly
    std::size_t piecesWhenReturned = 0;
    std::thread producer([&] {
        const Bytes more = Pattern(10, 5);
        printer.WriteData(more.data(), 10);
        piecesWhenReturned = printer.PiecesDone();
    });
    // The gate may open before the producer reaches its write. The check holds either way, because
    // room for 10 more bytes appears only after a piece has gone out.
    printer.OpenGate(true);
    producer.join();
    // The second write could only return once the writer had handed bytes on.
    EXPECT_GE(piecesWhenReturned, 1u);
    printer.Close();
    EXPECT_EQ(printer.Raw().size(), static_cast<std::size_t>(kRing + 10));
}

TEST_F(WriterThreadTest, LargeWritesAreSplitAndFlushReturnsOnceEmpty) {
    Open();
    // 3089 bytes pass through a ring of 1024, so WriteData has to wait for space several times.
    const Bytes big = Pattern(3 * kRing + 17, 6);
    printer.WriteData(big.data(), static_cast<int>(big.size()));
    printer.Flush();
    EXPECT_EQ(printer.Raw(), big);
    // The writer has ended: later writes are dropped and Flush still returns.
    const Bytes late = Pattern(kRing * 2, 7);
    // Twice the ring's size: if this write waited for space, it would hang, as no writer is left
    // to free any.
    printer.WriteData(late.data(), static_cast<int>(late.size()));
    printer.Flush();
    printer.Close();
    EXPECT_EQ(printer.Raw(), big);
}

TEST_F(WriterThreadTest, EachPieceSaysWhetherMoreFollowsItAndABurstsLastDoesNot) {
    // Room for four pieces, so the whole burst fits while the gate is shut and WriteData can
    // return before it is opened.
    Open(4 * CPrinterBase::kWriterPiece);
    printer.OpenGate(false);
    const Bytes burst = Pattern(2 * CPrinterBase::kWriterPiece + 1808, 8);
    printer.WriteData(burst.data(), static_cast<int>(burst.size()));
    printer.OpenGate(true);
    printer.Flush();
    printer.Close();
    EXPECT_EQ(printer.Raw(), burst);
    EXPECT_EQ(printer.pieces,
              (std::vector<int>{CPrinterBase::kWriterPiece, CPrinterBase::kWriterPiece, 1808}));
    // Behind the first piece wait another full one and 1808 bytes, behind the second the 1808, and
    // behind the last nothing.
    EXPECT_EQ(printer.moreQueued, (std::vector<bool>{true, true, false}));
}

TEST_F(WriterThreadTest, AFailingPortDrainsTheRingAndEndsTheWriter) {
    Open();
    printer.failAfterBytes = 100;
    // Ten writes of 5000 bytes against a ring of 1024: after the failure the ring must still be
    // emptied or the writes dropped, or this loop would never end.
    const Bytes data = Pattern(5000, 8);
    for (int i = 0; i < 10; ++i) {
        printer.WriteData(data.data(), static_cast<int>(data.size()));
    }
    printer.Close();
    EXPECT_EQ(printer.IsActive(), 0);
    // The failure happens on the writer thread, so it is recorded there and picked up here.
    EXPECT_EQ(printer.TakeRecordedError(), "failed write printerport");
    EXPECT_LE(printer.Raw().size(), 5000u);
}

// Rows from a producer thread reach the port whole and in order, through a
// ring small enough to wrap and fill many times.
TEST_F(WriterThreadTest, ThousandRandomRowsArriveInOrder) {
    Open(2000);
    printer.forwardRows = true;
    printer.BeginJob(1000, 200, 0, 0);
    // A fixed seed makes the rows the same on each run. Until the join, only the producer touches
    // the generator and the expected bytes.
    std::mt19937 gen(42);
    Bytes expected;
    std::thread producer([&] {
        for (int r = 0; r < 1000; ++r) {
            const int channel = static_cast<int>(gen() % 4);
            std::vector<std::uint16_t> v(1 + gen() % 200);
            for (auto& x : v) {
                x = static_cast<std::uint16_t>(gen() % 3);
            }
            printer.WriteLine({static_cast<int>(v.size()), r, static_cast<BYTE>(channel), -1},
                              v.data());
            // Each row is expected as four header bytes, then one byte per value. Row 300 starts
            // with 44 and 1, low byte first. Lengths up to 200 and values up to 2 fit in a byte,
            // so the casts lose nothing.
            expected.push_back(static_cast<std::uint8_t>(r));
            expected.push_back(static_cast<std::uint8_t>(r >> 8));
            expected.push_back(static_cast<std::uint8_t>(channel));
            expected.push_back(static_cast<std::uint8_t>(v.size()));
            for (auto x : v) {
                expected.push_back(static_cast<std::uint8_t>(x));
            }
        }
    });
    producer.join();
    printer.EndJob();
    printer.Close();
    EXPECT_EQ(printer.Raw(), expected);
}

}  // namespace
