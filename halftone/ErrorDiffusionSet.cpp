#include "halftone/ErrorDiffusionSet.h"

#include <stdexcept>
#include <system_error>

#include "halftone/HalftoneStrings.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/Strings.h"

namespace {
orv::Executor& ExecutorOf(orv::Context& context) {
    orv::Executor* executor = context.GetExecutor();
    return executor != nullptr ? *executor : orv::DefaultExecutor();
}
}  // namespace

CErrorDiffusionSet::CErrorDiffusionSet() : CErrorDiffusionSet(orv::Context::Default()) {}

CErrorDiffusionSet::CErrorDiffusionSet(orv::Context& context)
    : CErrorDiffusionSet(context, ExecutorOf(context)) {}

CErrorDiffusionSet::CErrorDiffusionSet(orv::Executor& executor)
    : CErrorDiffusionSet(orv::Context::Default(), executor) {}

CErrorDiffusionSet::CErrorDiffusionSet(orv::Context& context, orv::Executor& executor)
    : m_context(context), m_executor(executor) {}

CErrorDiffusionSet::~CErrorDiffusionSet() {
    Stop();
}

void CErrorDiffusionSet::Start(int width, int channelCount, int mode, int threeSize,
                               int dotSelector, std::span<const std::uint16_t> dotCodes,
                               std::span<const int> dotLevels,
                               std::span<const ToneTable* const> toneTables) {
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
        for (int i = 0; i < channelCount; ++i) {
            Channel& channel = *m_channels[static_cast<std::size_t>(i)];
            const ToneTable* tone = static_cast<std::size_t>(i) < toneTables.size()
                                        ? toneTables[static_cast<std::size_t>(i)]
                                        : nullptr;
            channel.engine->Init(width, mode, threeSize, dotSelector, dotCodes, dotLevels, tone);
            try {
                StartWorker(i);
            } catch (const std::system_error& e) {
                throw orv::ErrorAs<std::runtime_error>(kIdsThreadFailed, {std::string(e.what())},
                                                       orv::OsCause(e.code().value()));
            }
        }
        m_nChannels = channelCount;
    } catch (...) {
        Stop();
        throw;
    }
}

void CErrorDiffusionSet::StartWorker(int channel) {
    m_executor.Reserve(static_cast<unsigned>(channel) + 1);
}

void CErrorDiffusionSet::ErrorDiffusionWorkerProc(int channel) {
    Channel& self = *m_channels[static_cast<std::size_t>(channel)];
    self.engine->DiffuseLine(self.rows, m_nEnd, m_nStride, m_nRowCount, m_nStart);
}

void CErrorDiffusionSet::ProcessLines(std::span<std::uint16_t* const> rows, int end, int stride,
                                      int rowCount, int start) {
    if (m_nChannels == 0) {
        return;
    }
    if (rows.size() < static_cast<std::size_t>(m_nChannels)) {
        throw orv::ErrorAs<std::invalid_argument>::Plain(
            "CErrorDiffusionSet::ProcessLines: a row pointer per channel");
    }
    for (int i = 0; i < m_nChannels; ++i) {
        m_channels[static_cast<std::size_t>(i)]->rows = rows[static_cast<std::size_t>(i)];
    }
    m_nEnd = end;
    m_nStride = stride;
    m_nRowCount = rowCount;
    m_nStart = start;
    orv::TaskGroup band(m_executor);
    for (int i = 0; i < m_nChannels; ++i) {
        band.Run([this, i] { ErrorDiffusionWorkerProc(i); });
    }
    band.Wait();
}

void CErrorDiffusionSet::Stop() {
    // No band runs between calls: every ProcessLines waited for its tasks.
    m_channels.clear();
    m_nChannels = 0;
}
