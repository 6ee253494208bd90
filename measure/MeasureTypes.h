#pragma once
// What an instrument hands to the dialog that owns it, and how it asks the
// user something from its worker.

#include <stop_token>
#include <string_view>
#include <vector>

namespace orv {

// One measured patch, as the measuring dialogs store it.
struct MeasuredSample {
    double L = 0.0;
    double a = 0.0;
    double b = 0.0;
    int densityIndex = 0;  // which of the four status densities is the main one
    double density = 0.0;
    double densities[4] = {0.0, 0.0, 0.0, 0.0};
};

// The most patches one strip scan delivers.
constexpr int kMaxMeasuredSamples = 20;

// A copy of the instrument's buffer taken when a result is announced: the
// owner reads it on its own time, the worker goes on measuring.
struct MeasurementBatch {
    std::vector<MeasuredSample> samples;
    bool paperResult = false;  // the paper white rather than measured patches
};

// Receives results on the instrument's worker thread. An implementation must
// not block: a dialog hands the batch over to its own thread and returns.
class IMeasureOwner {
public:
    virtual ~IMeasureOwner() = default;
    virtual void OnMeasureResult(const MeasurementBatch& batch) = 0;
    // A strip scan delivered `delivered` patches where `expected` were wanted;
    // the previous result stands.
    virtual void OnScanMismatch(int delivered, int expected) = 0;
};

// Asks the user from any thread (message box types and answers as for
// IMessageSink). A stop request answers a pending question IDCANCEL (IDNO
// where only Yes and No are offered) and takes it away.
class IInstrumentPrompter {
public:
    virtual ~IInstrumentPrompter() = default;
    virtual int Ask(std::string_view text, unsigned type, std::stop_token stop) = 0;
};

// The prompter installed by the program (not owned; null restores the
// default, which shows the message through the context's message sink).
void SetInstrumentPrompter(IInstrumentPrompter* prompter);
IInstrumentPrompter& InstrumentPrompter();

// The answer a stopped prompt gives for its box type.
int StoppedAnswer(unsigned type);

}  // namespace orv
