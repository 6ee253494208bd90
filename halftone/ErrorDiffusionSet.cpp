/*
 * Runs one error-diffusion engine per ink channel on a shared executor, from set-up through the
 * bands to tear-down. Set-up queues one task per engine; WaitStarted collects their results and
 * only then sets m_nChannels, the count that lets bands through. ProcessLines stores the band in
 * members, queues a task per channel and waits for them all, while ProcessChannel hands its
 * arguments straight to one engine on the calling thread. Stop returns the set to idle, after
 * which it can be started again.
 */
#include "halftone/ErrorDiffusionSet.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/Random.h"
#include "platform/Strings.h"

CErrorDiffusionSet::CErrorDiffusionSet() : CErrorDiffusionSet(orv::Context::Default()) {}

// The executor is looked up from the context here; the overload taking only an executor pairs it
// with the default context instead.
CErrorDiffusionSet::CErrorDiffusionSet(orv::Context& context)
    : CErrorDiffusionSet(context, orv::ExecutorOf(context)) {}

CErrorDiffusionSet::CErrorDiffusionSet(orv::Executor& executor)
    : CErrorDiffusionSet(orv::Context::Default(), executor) {}

CErrorDiffusionSet::CErrorDiffusionSet(orv::Context& context, orv::Executor& executor)
    : m_context(context), m_executor(executor) {}

CErrorDiffusionSet::~CErrorDiffusionSet() {
    // Set-up tasks hold this pointer, so they must finish before the members go.
    Stop();
}

void CErrorDiffusionSet::Start(int width, int channelCount, int mode, int threeSize,
                               int dotSelector, std::span<const std::uint16_t> dotCodes,
                               std::span<const int> dotLevels,
                               std::span<const ToneTable* const> toneTables) {
    StartInBackground(width, channelCount, mode, threeSize, dotSelector, dotCodes, dotLevels,
                      toneTables);
    WaitStarted();
}

void CErrorDiffusionSet::StartInBackground(int width, int channelCount, int mode, int threeSize,
                                           int dotSelector, std::span<const std::uint16_t> dotCodes,
                                           std::span<const int> dotLevels,
                                           std::span<const ToneTable* const> toneTables) {
    // Tests m_channels rather than m_nChannels, which is still 0 while a set-up is under way; a
    // second start is refused then too. Both refusals come before the try block, so they leave a
    // running set untouched instead of stopping it.
    if (!m_channels.empty()) {
        throw orv::ErrorAs<std::logic_error>(kIdsDiffusionRunning);
    }
    if (channelCount < 1 || channelCount > kMaxChannels) {
        throw orv::ErrorAs<std::invalid_argument>(kIdsTooManyChannels,
                                                  {static_cast<long long>(channelCount)});
    }
    m_nEnd = width;
    try {
        m_channels.reserve(static_cast<std::size_t>(channelCount));
        for (int i = 0; i < channelCount; ++i) {
            auto channel = std::make_unique<Channel>();
            channel->engine = std::make_unique<CErrorDiffusion>(m_context);
            m_channels.push_back(std::move(channel));
        }
        // Workers are reserved only once every engine exists. A std::system_error becomes a
        // std::runtime_error carrying its text and code; anything else passes unchanged to the
        // outer catch, which stops the set.
        for (int i = 0; i < channelCount; ++i) {
            try {
                StartWorker(i);
            } catch (const std::system_error& e) {
                throw orv::ErrorAs<std::runtime_error>(kIdsThreadFailed, {std::string(e.what())},
                                                       orv::OsCause(e.code().value()));
            }
        }
        // Copied because the tasks may read these after the caller's spans are gone.
        m_dotCodes.assign(dotCodes.begin(), dotCodes.end());
        m_dotLevels.assign(dotLevels.begin(), dotLevels.end());
        // A channel without a table of its own keeps the engine's own.
        const std::size_t tones = std::min(toneTables.size(), m_channels.size());
        // Sized in full before any address is taken, since growing the vector later would leave
        // m_tonePointers dangling. Surplus tables are ignored: 6 tables for 4 channels give tones
        // = 4. With 2 tables, channels 2 and 3 get a null pointer in InitEngines.
        m_toneTables.assign(tones, ToneTable{});
        m_tonePointers.assign(tones, nullptr);
        for (std::size_t i = 0; i < tones; ++i) {
            if (toneTables[i] != nullptr) {
                m_toneTables[i] = *toneTables[i];
                m_tonePointers[i] = &m_toneTables[i];
            }
        }
        InitEngines(width, mode, threeSize, dotSelector);
    } catch (...) {
        // If queuing failed part way, Stop waits for the tasks already queued before it frees the
        // engines they use.
        Stop();
        throw;
    }
}

void CErrorDiffusionSet::InitEngines(int width, int mode, int threeSize, int dotSelector) {
    // Each engine draws its random tables from its own stretch of the
    // thread's sequence, the stretch it would have drawn one after another,
    // so the engines set up side by side and the tables stay the same.
    const std::size_t count = m_channels.size();
    const std::uint32_t start = orv::RandState();
    const std::uint64_t draws = CErrorDiffusion::DrawsOfInit(m_dotLevels);
    // Both lists get their full size before the first task is queued. Each task then writes only
    // slot i, so the slots need no lock.
    m_initEnds.assign(count, start);
    m_initErrors.assign(count, nullptr);
    m_init = std::make_unique<orv::TaskGroup>(m_executor);
    for (std::size_t i = 0; i < count; ++i) {
        // The numbers are captured by value because this function returns while tasks may still be
        // running.
        m_init->Run([this, i, start, draws, width, mode, threeSize, dotSelector] {
            // With 1000 draws per engine, channel 0 begins at start, channel 1 after 1000 draws
            // and channel 2 after 2000.
            orv::MsvcRandom random(orv::MsvcRandom::Jump(start, draws * i));
            try {
                const ToneTable* tone = i < m_tonePointers.size() ? m_tonePointers[i] : nullptr;
                m_channels[i]->engine->Init(random, width, mode, threeSize, dotSelector, m_dotCodes,
                                            m_dotLevels, tone);
            } catch (...) {
                // Kept in the slot instead of leaving the task, so WaitStarted can choose by
                // channel order which failure to report.
                m_initErrors[i] = std::current_exception();
            }
            // Recorded after a failure as well, because WaitStarted then reseeds from the point
            // where that engine stopped drawing.
            m_initEnds[i] = random.State();
        });
    }
}

void CErrorDiffusionSet::WaitStarted() {
    if (!m_init) {
        return;
    }
    m_init->Wait();
    m_init.reset();
    // The thread's generator ends where the engines one after another would
    // have left it: after the last one, or after the first that failed.
    for (std::size_t i = 0; i < m_initErrors.size(); ++i) {
        // The lowest channel wins, whichever failed first in time: if 1 and 3 both fail, the
        // generator and the exception are those of channel 1.
        if (m_initErrors[i]) {
            orv::SeedRand(m_initEnds[i]);
            // Copied because Stop clears m_initErrors.
            const std::exception_ptr error = m_initErrors[i];
            Stop();
            std::rethrow_exception(error);
        }
    }
    // back() is valid because StartInBackground refuses a channel count below 1.
    orv::SeedRand(m_initEnds.back());
    m_nChannels = static_cast<int>(m_channels.size());
}

void CErrorDiffusionSet::StartWorker(int channel) {
    m_executor.Reserve(static_cast<unsigned>(channel) + 1);
}

void CErrorDiffusionSet::ErrorDiffusionWorkerProc(
    int channel, const std::function<void(int channel, int row)>& rowDone) {
    Channel& self = *m_channels[static_cast<std::size_t>(channel)];
    // Calling an empty std::function would throw, so without a callback the engine's overload that
    // takes none is used.
    if (!rowDone) {
        self.engine->DiffuseLine(self.rows, m_nEnd, m_nStride, m_nRowCount, m_nStart);
        return;
    }
    self.engine->DiffuseLine(self.rows, m_nEnd, m_nStride, m_nRowCount, m_nStart,
                             [&rowDone, channel](int row) { rowDone(channel, row); });
}

void CErrorDiffusionSet::ProcessLines(std::span<std::uint16_t* const> rows, int end, int stride,
                                      int rowCount, int start) {
    ProcessLines(rows, end, stride, rowCount, start, {});
}

void CErrorDiffusionSet::ProcessLines(std::span<std::uint16_t* const> rows, int end, int stride,
                                      int rowCount, int start,
                                      const std::function<void(int channel, int row)>& rowDone) {
    // Also the case between StartInBackground and WaitStarted, so a band sent too early is left as
    // it is.
    if (m_nChannels == 0) {
        return;
    }
    // Checked before any band member changes; pointers beyond the channel count are ignored.
    if (rows.size() < static_cast<std::size_t>(m_nChannels)) {
        throw orv::ErrorAs<std::invalid_argument>::Plain(
            "CErrorDiffusionSet::ProcessLines: a row pointer per channel");
    }
    // The band lives in members shared by all tasks, so ProcessLines calls on one set must not
    // overlap.
    for (int i = 0; i < m_nChannels; ++i) {
        m_channels[static_cast<std::size_t>(i)]->rows = rows[static_cast<std::size_t>(i)];
    }
    m_nEnd = end;
    m_nStride = stride;
    m_nRowCount = rowCount;
    m_nStart = start;
    orv::TaskGroup band(m_executor);
    for (int i = 0; i < m_nChannels; ++i) {
        // rowDone is captured by reference, which holds because Wait below keeps this call open
        // until the tasks end.
        band.Run([this, i, &rowDone] { ErrorDiffusionWorkerProc(i, rowDone); });
    }
    band.Wait();
}

void CErrorDiffusionSet::ProcessChannel(int channel, std::uint16_t* rows, int end, int stride,
                                        int rowCount, int start,
                                        const std::function<void(int row)>& rowDone) {
    // On an idle set m_nChannels is 0, so every channel is refused here, whereas ProcessLines
    // returns quietly.
    if (channel < 0 || channel >= m_nChannels) {
        throw orv::ErrorAs<std::invalid_argument>::Plain(
            "CErrorDiffusionSet::ProcessChannel: no such channel");
    }
    m_channels[static_cast<std::size_t>(channel)]->engine->DiffuseLine(rows, end, stride, rowCount,
                                                                       start, rowDone);
}

void CErrorDiffusionSet::Stop() {
    // No band runs between calls: every ProcessLines waited for its tasks,
    // and the callers of ProcessChannel are done before they stop the set.
    // A set-up still under way is waited for; what it found is dropped.
    if (m_init) {
        // The tasks write to the engines and result slots cleared below, so they have to end
        // first.
        m_init->Wait();
        m_init.reset();
    }
    m_initErrors.clear();
    m_channels.clear();
    m_nChannels = 0;
}
