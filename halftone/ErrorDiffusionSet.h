#pragma once
// Halftones all ink channels of a job in parallel: one error-diffusion engine
// and one worker thread per channel, created once per job and paced band by
// band through three events per channel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "halftone/ErrorDiffusion.h"
#include "platform/AutoResetEvent.h"

namespace orv {
class Context;
}

class CErrorDiffusionSet {
public:
    static constexpr int kMaxChannels = 32;

    // The engines read their data files through the context; it must outlive the set.
    CErrorDiffusionSet();
    explicit CErrorDiffusionSet(orv::Context& context);
    virtual ~CErrorDiffusionSet();
    CErrorDiffusionSet(const CErrorDiffusionSet&) = delete;
    CErrorDiffusionSet& operator=(const CErrorDiffusionSet&) = delete;

    // Creates the engines, initialises each with the job's dot description
    // (tone table i for channel i; toneTables may be empty) and starts the
    // workers. Refuses 0 or more than 32 channels (std::invalid_argument) and
    // a second Start before Stop (std::logic_error). When an engine or a
    // worker cannot be started, the set stops what it started and rethrows.
    void Start(int width, int channelCount, int mode, int threeSize, int dotSelector,
               std::span<const std::uint16_t> dotCodes = {}, std::span<const int> dotLevels = {},
               std::span<const ToneTable* const> toneTables = {});

    // Halftones one band of every channel in place (rows[i] is the first value
    // of channel i's band) and returns when all channels are done. Does
    // nothing while the set is idle.
    void ProcessLines(std::span<std::uint16_t* const> rows, int end, int stride, int rowCount,
                      int start);

    // Ends the workers and frees the engines; harmless on an idle set.
    void Stop();

    int ChannelCount() const { return m_nChannels; }
    bool IsRunning() const { return m_nChannels > 0; }

protected:
    // Starts the worker of one channel; a replacement may throw to test the
    // set's recovery.
    virtual std::jthread StartWorker(int channel);
    void ErrorDiffusionWorkerProc(int channel);

private:
    struct Channel {
        std::unique_ptr<CErrorDiffusion> engine;
        std::uint16_t* rows = nullptr;
        orv::AutoResetEvent start;
        orv::AutoResetEvent done;
        orv::AutoResetEvent exit;
        std::jthread thread;
    };

    orv::Context& m_context;
    std::vector<std::unique_ptr<Channel>> m_channels;
    int m_nChannels = 0;
    // The band, written before the start events are set and read by the
    // workers after theirs fired.
    int m_nEnd = 0;
    int m_nStride = 0;
    int m_nRowCount = 0;
    int m_nStart = 0;
    std::atomic<int> m_nStop{0};
};
