#pragma once
// Halftones all ink channels of a job in parallel: one error-diffusion engine
// per channel, created once per job; each band runs one task per channel on
// the shared executor and returns when every channel is done. An engine is
// used by one task at a time, so the channels never share data.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "halftone/ErrorDiffusion.h"

namespace orv {
class Context;
class Executor;
class TaskGroup;
}  // namespace orv

class CErrorDiffusionSet {
public:
    static constexpr int kMaxChannels = 32;

    // The engines read their data files through the context and run on its
    // executor (the process-wide one when it has none); both outlive the set.
    CErrorDiffusionSet();
    explicit CErrorDiffusionSet(orv::Context& context);
    explicit CErrorDiffusionSet(orv::Executor& executor);
    CErrorDiffusionSet(orv::Context& context, orv::Executor& executor);
    virtual ~CErrorDiffusionSet();
    CErrorDiffusionSet(const CErrorDiffusionSet&) = delete;
    CErrorDiffusionSet& operator=(const CErrorDiffusionSet&) = delete;

    // Creates the engines, starts the workers and initialises the engines
    // side by side on them with the job's dot description (tone table i for
    // channel i; toneTables may be empty). Refuses 0 or more than 32 channels
    // (std::invalid_argument) and a second Start before Stop (std::logic_error). When an engine or
    // a worker cannot be started, the set stops what it started and rethrows.
    void Start(int width, int channelCount, int mode, int threeSize, int dotSelector,
               std::span<const std::uint16_t> dotCodes = {}, std::span<const int> dotLevels = {},
               std::span<const ToneTable* const> toneTables = {});
    // The same, but the engines are set up by tasks of the executor while the
    // caller goes on (the set copies the dot description and tone tables);
    // WaitStarted, on the same thread, waits for them before the first band.
    // Refusals and a worker that does not start throw here, as from Start.
    void StartInBackground(int width, int channelCount, int mode, int threeSize, int dotSelector,
                           std::span<const std::uint16_t> dotCodes = {},
                           std::span<const int> dotLevels = {},
                           std::span<const ToneTable* const> toneTables = {});
    // Waits until the engines are set up and leaves the thread's generator
    // where Start would have left it; rethrows the failure of an engine's
    // set-up (the set is stopped then). Harmless when nothing is starting.
    void WaitStarted();

    // Halftones one band of every channel in place (rows[i] is the first value
    // of channel i's band) and returns when all channels are done. Does
    // nothing while the set is idle.
    void ProcessLines(std::span<std::uint16_t* const> rows, int end, int stride, int rowCount,
                      int start);
    // The same; each channel's task calls rowDone(channel, row) on its worker
    // as soon as the row holds its dots, rows in order, so the row is packed
    // for the printer or the RIP file while it is still in the worker's cache.
    // An exception of rowDone ends the band and is rethrown here.
    void ProcessLines(std::span<std::uint16_t* const> rows, int end, int stride, int rowCount,
                      int start, const std::function<void(int channel, int row)>& rowDone);

    // Halftones one band of one channel on the calling thread, calling
    // rowDone(row) as each row holds its dots. Each channel's bands must come
    // in order; different channels may run at once.
    void ProcessChannel(int channel, std::uint16_t* rows, int end, int stride, int rowCount,
                        int start, const std::function<void(int row)>& rowDone);

    // Frees the engines, once a set-up still running is done; harmless on an
    // idle set.
    void Stop();

    int ChannelCount() const { return m_nChannels; }
    bool IsRunning() const { return m_nChannels > 0; }

protected:
    // Makes sure the executor has a worker for the channel (its threads start
    // on first need); a replacement may throw to test the set's recovery.
    virtual void StartWorker(int channel);
    // Diffuses the current band of one channel, handing each finished row to
    // rowDone when it is set.
    void ErrorDiffusionWorkerProc(int channel,
                                  const std::function<void(int channel, int row)>& rowDone = {});

private:
    // Queues each engine's set-up on its own stretch of the thread's generator.
    void InitEngines(int width, int mode, int threeSize, int dotSelector);

    struct Channel {
        std::unique_ptr<CErrorDiffusion> engine;
        std::uint16_t* rows = nullptr;
    };

    orv::Context& m_context;
    orv::Executor& m_executor;
    std::vector<std::unique_ptr<Channel>> m_channels;
    int m_nChannels = 0;
    // The set-up under way: what the engines read, and where each left its
    // stretch of the generator or how it failed.
    std::vector<std::uint16_t> m_dotCodes;
    std::vector<int> m_dotLevels;
    std::vector<ToneTable> m_toneTables;
    std::vector<const ToneTable*> m_tonePointers;
    std::vector<std::uint32_t> m_initEnds;
    std::vector<std::exception_ptr> m_initErrors;
    std::unique_ptr<orv::TaskGroup> m_init;
    // The band, written before the band's tasks are queued (the queue's lock
    // publishes it to the workers).
    int m_nEnd = 0;
    int m_nStride = 0;
    int m_nRowCount = 0;
    int m_nStart = 0;
};
