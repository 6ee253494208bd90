/*
 * Pushes 50 MiB from four competing threads through one device and proves that each record reaches
 * the printer's side unbroken and in its writer's order. Writers hash their payloads, prefix each
 * with a small header and queue header and payload as one write. Demux, fed by the bus's data
 * callback, cuts the stream at those headers and hashes each writer's share again. The two sets of
 * digests are compared only after the writers are joined and the device reports no pending bytes.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "driver/XjUsbDevice.h"
#include "driver/XjUsbIoctl.h"
#include "support/SimUsbBus.h"

namespace orv::driver {
namespace {

using orv::test::SimUsbBus;

class Sha256 {
public:
    // The context is owned by the unique_ptr, whose deleter is the OpenSSL free function, so a
    // hash can be moved but not copied.
    Sha256() : m_ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr);
    }
    void update(const std::uint8_t* p, std::size_t n) { EVP_DigestUpdate(m_ctx.get(), p, n); }
    // Ends the hash: after EVP_DigestFinal_ex the context takes no more data until it is
    // initialised again, so call this once, after the last update.
    std::array<std::uint8_t, 32> digest() {
        std::array<std::uint8_t, 32> d{};
        unsigned int n = 0;
        EVP_DigestFinal_ex(m_ctx.get(), d.data(), &n);
        return d;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_ctx;
};

constexpr int kWriters = 4;
constexpr std::size_t kTotal = 50u << 20;
constexpr std::size_t kHeader = 5;  // writer id, payload length

// Splits the printer's byte stream back into the writers' records. A record
// cut by another writer's chunk shows up as a bad header or a wrong digest.
class Demux {
public:
    // Works on any split of the stream, since the state lives in members: m_left == 0 means a
    // header is being gathered, anything else is payload still owed to m_writer. A header cut
    // after 2 bytes resumes at m_have == 2 on the next call.
    void feed(std::span<const std::uint8_t> data) {
        for (std::size_t i = 0; i < data.size();) {
            if (m_left == 0) {
                m_header[m_have++] = data[i++];
                if (m_have == kHeader) {
                    m_have = 0;
                    m_writer = m_header[0];
                    // The length is copied in host byte order, just as the writers stored it.
                    std::memcpy(&m_left, &m_header[1], 4);
                    // A zero length counts as bad because the writers never send one. The id is
                    // checked before it can index sha and bytes.
                    if (m_writer >= kWriters || m_left == 0) {
                        ++badHeaders;
                        m_left = 0;
                    }
                }
                continue;
            }
            // Takes what this chunk still holds and no more than the record needs, so the next
            // header is never hashed as payload.
            const std::size_t n = std::min<std::size_t>(m_left, data.size() - i);
            sha[m_writer].update(&data[i], n);
            bytes[m_writer] += n;
            m_left -= static_cast<std::uint32_t>(n);
            i += n;
        }
    }

    std::array<Sha256, kWriters> sha;
    std::array<std::size_t, kWriters> bytes{};
    int badHeaders = 0;

private:
    std::array<std::uint8_t, kHeader> m_header{};
    std::size_t m_have = 0;
    std::uint32_t m_left = 0;
    std::uint8_t m_writer = 0;
};

TEST(XjUsbStreaming, FourWritersReachTheSinkIntactWithOneChunkInFlight) {
    SimUsbBus bus(3, SimUsbBus::Completion::Thread);
    bus.keepData = false;
    bus.setRandomDelays(77, 64);
    Demux demux;
    bus.onData = [&demux](std::span<const std::uint8_t> d) { demux.feed(d); };

    XjUsbDevice dev(bus);
    // The pool size is set before the writers start, so they all meet the small pool.
    ASSERT_EQ(dev.start(), STATUS_SUCCESS);
    // A small pool, so the writers run into it and must retry.
    const std::uint32_t pool = 1u << 20;
    std::uint8_t in[4];
    std::memcpy(in, &pool, 4);
    ASSERT_EQ(dev.deviceControl(ToCode(XjUsbIoctl::IOCTL_XJUSB_SET_POOL_SIZE), in, {}).status,
              STATUS_SUCCESS);

    // Each thread writes only its own element, and the main thread reads them after the joins, so
    // no lock is needed.
    std::array<std::array<std::uint8_t, 32>, kWriters> sent{};
    std::atomic<int> overflows{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            std::mt19937 rng(1000 + w);
            Sha256 sha;
            std::vector<std::uint8_t> record;
            for (std::size_t left = kTotal / kWriters; left > 0;) {
                // Payloads run from 1 byte to 256 KiB. The largest record is 262149 bytes, or 5
                // chunks of 64720, and 1 MiB holds 16 such blocks: one record always fits an empty
                // pool, while four large ones do not.
                const std::size_t n = std::min<std::size_t>(left, 1 + rng() % (256 << 10));
                record.resize(kHeader + n);
                record[0] = static_cast<std::uint8_t>(w);
                const auto n32 = static_cast<std::uint32_t>(n);
                std::memcpy(&record[1], &n32, 4);
                for (std::size_t i = kHeader; i < record.size(); ++i) {
                    record[i] = static_cast<std::uint8_t>(rng());
                }
                sha.update(&record[kHeader], n);
                for (;;) {
                    const IoResult r = dev.queueWrite(record);
                    // The whole record is sent again, which is right only if a refused write
                    // queued nothing; a partly accepted one would show as a wrong digest.
                    if (r.status == STATUS_BUFFER_OVERFLOW) {
                        ++overflows;
                        std::this_thread::yield();
                        continue;
                    }
                    if (r.status != STATUS_SUCCESS || r.information != record.size()) {
                        ++failures;
                    }
                    break;
                }
                left -= n;
            }
            sent[w] = sha.digest();
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    std::uint8_t out[4];
    // Joined writers have only queued their data. Demux is complete, and may be read here, once
    // the last chunk has been sent.
    for (;;) {
        std::uint32_t pending = 0;
        dev.deviceControl(ToCode(XjUsbIoctl::IOCTL_XJUSB_GET_PENDING_BYTES), {}, out);
        std::memcpy(&pending, out, 4);
        if (pending == 0) {
            break;
        }
        std::this_thread::yield();
    }

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(overflows.load(), 0) << "the pool never ran full";
    EXPECT_EQ(bus.maxInFlight(), 1);
    EXPECT_EQ(demux.badHeaders, 0);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(demux.bytes[w], kTotal / kWriters) << w;
        EXPECT_EQ(demux.sha[w].digest(), sent[w]) << w;
    }
    EXPECT_EQ(dev.dataStatus(), STATUS_SUCCESS);
}

}  // namespace
}  // namespace orv::driver
