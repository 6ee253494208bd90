/*
 * Runs an instrument's worker thread and passes results, prompts and the stop signal between it
 * and the rest of the program. CreateColorMeter picks and connects a device, the derived class's
 * Run does the measuring, and AnnounceResult hands the owner a copy of the buffer. One stop source
 * reaches waits, prompts and Run, which lets ClosePort end them and join. It is not renewed, so a
 * stop is final for the object.
 */
#include "measure/MeasureDevice.h"

#include <chrono>

#include "measure/EyeOneDevice.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Profile.h"

namespace orv {

namespace {

// Shows the text through the context's message sink; cannot be taken away,
// so a stop only keeps new questions from being asked.
class SinkPrompter : public IInstrumentPrompter {
public:
    int Ask(std::string_view text, unsigned type, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return StoppedAnswer(type);
        }
        return Context::Default().ShowMessage(text, type);
    }
};

SinkPrompter g_sinkPrompter;
std::atomic<IInstrumentPrompter*> g_prompter{nullptr};

}  // namespace

void SetInstrumentPrompter(IInstrumentPrompter* prompter) {
    // Only the pointer is kept, so the prompter must outlive its use or be replaced first; null
    // brings back the message sink.
    g_prompter.store(prompter);
}

IInstrumentPrompter& InstrumentPrompter() {
    IInstrumentPrompter* prompter = g_prompter.load();
    return prompter != nullptr ? *prompter : g_sinkPrompter;
}

int StoppedAnswer(unsigned type) {
    const unsigned kind = type & MB_TYPEMASK;
    // The mask strips icon and default-button flags. A yes/no box has no Cancel, so No stands in
    // for it.
    return kind == MB_YESNO ? IDNO : kind == MB_OK ? IDOK : IDCANCEL;
}

CMeasureDevice::CMeasureDevice(Context& ctx) : m_ctx(ctx) {}

CMeasureDevice::~CMeasureDevice() {
    // By now virtual calls no longer reach the derived class, so its OnStopRequested runs only if
    // the derived destructor called ClosePort itself.
    ClosePort();
}

void CMeasureDevice::ClosePort() {
    m_stop.request_stop();
    // Comes after the stop request and before the join: a worker stuck in a library call would
    // otherwise keep the join waiting. The worker must not call ClosePort, as it cannot join
    // itself.
    OnStopRequested();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CMeasureDevice::StartWorker() {
    if (m_thread.joinable()) {
        return false;
    }
    try {
        m_thread = std::jthread([this] { Run(m_stop.get_token()); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CMeasureDevice::Running() const {
    return !m_stop.stop_requested();
}

bool CMeasureDevice::WaitFor(int ms) {
    std::unique_lock lock(m_waitMutex);
    const auto token = m_stop.get_token();
    // A paper request also ends the wait early, and the result is then true. The flag is not
    // cleared here, so further waits return at once until it is.
    m_waitCv.wait_for(lock, token, std::chrono::milliseconds(ms),
                      [this] { return m_paperRequested.load(); });
    return !token.stop_requested();
}

int CMeasureDevice::Ask(std::string_view text, unsigned type) {
    return InstrumentPrompter().Ask(text, type, m_stop.get_token());
}

void CMeasureDevice::RequestPaperWhite() {
    {
        // Setting the flag under the wait mutex keeps the request from slipping in between the
        // worker's check and its sleep, where the notify would be lost.
        std::lock_guard lock(m_waitMutex);
        m_paperRequested.store(true);
    }
    m_waitCv.notify_all();
}

void CMeasureDevice::SetMeasureMode(int scanning, int absolute) {
    m_bScanning.store(scanning);
    m_bAbsolute.store(absolute);
}

void CMeasureDevice::SetBufferSize(int n) {
    if (n <= kMaxMeasuredSamples) {
        m_nBufferSize.store(n);
    }
}

bool CMeasureDevice::HasPaperWhite() const {
    std::lock_guard lock(m_paperMutex);
    return m_pPaperSpectrum != nullptr;
}

void CMeasureDevice::SetOwner(IMeasureOwner* owner) {
    // AnnounceResult holds this mutex during the owner's callback, so calling SetOwner from inside
    // that callback would deadlock.
    std::lock_guard lock(m_ownerMutex);
    m_pOwner = owner;
}

void CMeasureDevice::AnnounceResult() {
    MeasurementBatch batch;
    {
        // The lock covers only the copy, so a slow owner does not block access to the buffer.
        std::lock_guard lock(m_bufferMutex);
        batch.samples.assign(m_samples, m_samples + m_nSamples);
        batch.paperResult = m_bPaperResult;
    }
    std::lock_guard lock(m_ownerMutex);
    if (m_pOwner != nullptr && Running()) {
        m_pOwner->OnMeasureResult(batch);
    }
}

void CMeasureDevice::AnnounceMismatch(int delivered) {
    std::lock_guard lock(m_ownerMutex);
    if (m_pOwner != nullptr && Running()) {
        m_pOwner->OnScanMismatch(delivered, m_nBufferSize.load());
    }
}

std::unique_ptr<CMeasureDevice> CreateColorMeter(std::string name, std::string port, Context& ctx) {
    auto profile = ctx.Profile();
    if (name.empty()) {
        name = profile != nullptr
                   ? profile->GetProfileString("ColorMeter", "ColorMeterName", "Eye_One")
                   : std::string("Eye_One");
    }
    if (port.empty() && profile != nullptr && !name.empty()) {
        port = profile->GetProfileString(name, "ColorMeterPort", "");
    }
    // This comparison is case-sensitive, unlike the one in IsEyeOne.
    if (name != "Eye_One") {
        return nullptr;
    }
    std::unique_ptr<CMeasureDevice> device = std::make_unique<CEyeOneDevice>(ctx);
    if (!device->Connect(name, port)) {
        return nullptr;
    }
    return device;
}

}  // namespace orv
