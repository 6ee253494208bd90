#include "color/GridSampling.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Executor.h"

// The library exports these two for its plug-ins (its definition file lists
// them) but declares them only in its internal header. They give the grid
// the library's resampling will ask for: its size, and the 16-bit value of
// each node.
extern "C" {
cmsUInt16Number CMSEXPORT _cmsQuantizeVal(cmsFloat64Number i, cmsUInt32Number MaxSamples);
cmsUInt32Number CMSEXPORT _cmsReasonableGridpointsByColorspace(cmsColorSpaceSignature Colorspace,
                                                               cmsUInt32Number dwFlags);
}

namespace orv {

namespace {

std::atomic<std::uint64_t> g_sampledAhead{0};
std::atomic<std::uint64_t> g_convertedAgain{0};

// Below this many points a build is short anyway: threads would cost more
// than they save.
constexpr std::size_t kFewestPoints = 4096;
// Points a thread takes at a time.
constexpr std::size_t kShare = 512;
// Far above any grid the library asks for (49^3 RGB, 23^4 CMYK).
constexpr std::size_t kMostValues = std::size_t{1} << 24;

constexpr auto kStandInType = static_cast<cmsStageSignature>(0x6f72764bu);  // 'orvK'

struct Samples {
    // The conversion the samples come from; converts any point not sampled.
    cmsPipeline* original = nullptr;
    cmsUInt32Number inputs = 0;
    cmsUInt32Number outputs = 0;
    cmsUInt32Number grid = 0;
    // The floating-point input of each node, as the library's resampling
    // makes it from the node's 16-bit value.
    std::vector<float> nodes;
    // outputs values per point; the last input varies fastest. Left
    // unzeroed: the sampling threads write every value, and take the pages'
    // first faults side by side rather than one thread before they start.
    std::unique_ptr<float[]> values;
    std::size_t valueCount = 0;

    ~Samples() {
        if (original != nullptr) {
            cmsPipelineFree(original);
        }
    }
};

// Called from inside the library: nothing may unwind through its frames.
void ConvertSampled(const cmsFloat32Number in[], cmsFloat32Number out[],
                    const cmsStage* stage) noexcept {
    const auto* samples = static_cast<const Samples*>(cmsStageData(stage));
    std::size_t point = 0;
    for (cmsUInt32Number t = 0; t < samples->inputs; ++t) {
        const float v = in[t];
        if (!(v >= 0.0f && v <= 1.0f)) {
            point = SIZE_MAX;
            break;
        }
        const auto k = static_cast<std::size_t>(std::lround(v * (samples->grid - 1)));
        // Only the very value sampled: any other input, however near,
        // converts through the whole conversion.
        if (samples->nodes[k] != v) {
            point = SIZE_MAX;
            break;
        }
        point = point * samples->grid + k;
    }
    if (point == SIZE_MAX) {
        g_convertedAgain.fetch_add(1, std::memory_order_relaxed);
        cmsPipelineEvalFloat(in, out, samples->original);
        return;
    }
    const float* values = samples->values.get() + point * samples->outputs;
    std::copy(values, values + samples->outputs, out);
}

void* DuplicateSampled(cmsStage* stage) noexcept {
    try {
        const auto* samples = static_cast<const Samples*>(cmsStageData(stage));
        auto copy = std::make_unique<Samples>();
        copy->inputs = samples->inputs;
        copy->outputs = samples->outputs;
        copy->grid = samples->grid;
        copy->nodes = samples->nodes;
        copy->valueCount = samples->valueCount;
        copy->values = std::make_unique_for_overwrite<float[]>(samples->valueCount);
        std::copy_n(samples->values.get(), samples->valueCount, copy->values.get());
        copy->original = cmsPipelineDup(samples->original);
        return copy->original != nullptr ? copy.release() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void FreeSampled(cmsStage* stage) noexcept {
    delete static_cast<Samples*>(cmsStageData(stage));
}

// Converts the grid's points [first, last) through the whole conversion.
void SamplePoints(const cmsPipeline* conversion, Samples& samples, std::size_t first,
                  std::size_t last) {
    cmsFloat32Number in[cmsMAXCHANNELS];
    for (std::size_t point = first; point < last; ++point) {
        std::size_t rest = point;
        for (cmsUInt32Number t = samples.inputs; t-- > 0;) {
            in[t] = samples.nodes[rest % samples.grid];
            rest /= samples.grid;
        }
        cmsPipelineEvalFloat(in, samples.values.get() + point * samples.outputs, conversion);
    }
}

// The grid the library's resampling will ask for, sampled on several threads;
// null where the library would not resample this conversion at all, or where
// there is nothing to gain.
std::unique_ptr<Samples> SampleAhead(cmsPipeline* lut, cmsUInt32Number inputFormat,
                                     cmsUInt32Number outputFormat, cmsUInt32Number flags) {
    if (T_FLOAT(inputFormat) != 0 || T_FLOAT(outputFormat) != 0) {
        return nullptr;
    }
    const int inputSpace = static_cast<int>(T_COLORSPACE(inputFormat));
    const int outputSpace = static_cast<int>(T_COLORSPACE(outputFormat));
    const cmsColorSpaceSignature space = _cmsICCcolorSpace(inputSpace);
    if (space == static_cast<cmsColorSpaceSignature>(0) ||
        _cmsICCcolorSpace(outputSpace) == static_cast<cmsColorSpaceSignature>(0)) {
        return nullptr;
    }
    // The library's other shortcuts (joined curves, a matrix between shapers,
    // the RGB-to-RGB linearisation) inspect the stages themselves. None of
    // them takes a conversion through a colour table, and the linearisation
    // only RGB to RGB: those are left to the library as they are.
    if (inputSpace == PT_RGB && outputSpace == PT_RGB) {
        return nullptr;
    }
    if ((flags & (cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_CLUT_POST_LINEARIZATION)) != 0) {
        return nullptr;
    }
    bool table = false;
    for (cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut); stage != nullptr;
         stage = cmsStageNext(stage)) {
        if (cmsStageType(stage) == cmsSigNamedColorElemType) {
            return nullptr;
        }
        table = table || cmsStageType(stage) == cmsSigCLutElemType;
    }
    if (!table) {
        return nullptr;
    }

    auto samples = std::make_unique<Samples>();
    samples->inputs = cmsPipelineInputChannels(lut);
    samples->outputs = cmsPipelineOutputChannels(lut);
    samples->grid = _cmsReasonableGridpointsByColorspace(space, flags);
    if (samples->inputs == 0 || samples->inputs > 8 || samples->outputs == 0 ||
        samples->outputs >= cmsMAXCHANNELS || samples->grid < 2 || samples->grid > 255) {
        return nullptr;
    }
    std::size_t points = 1;
    for (cmsUInt32Number t = 0; t < samples->inputs; ++t) {
        points *= samples->grid;
        if (points * samples->outputs > kMostValues) {
            return nullptr;
        }
    }
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(UsableCores(), points / kShare));
    if (points < kFewestPoints || threads < 2) {
        return nullptr;
    }
    samples->nodes.resize(samples->grid);
    for (cmsUInt32Number k = 0; k < samples->grid; ++k) {
        // The library's own sampler makes its input this way.
        samples->nodes[k] = static_cast<float>(
            _cmsQuantizeVal(static_cast<cmsFloat64Number>(k), samples->grid) / 65535.0);
    }
    samples->valueCount = points * samples->outputs;
    samples->values = std::make_unique_for_overwrite<float[]>(samples->valueCount);

    // The conversion is only read while it converts: the library's own
    // transforms share theirs between threads the same way.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t first = next.fetch_add(kShare); first < points;
             first = next.fetch_add(kShare)) {
            SamplePoints(lut, *samples, first, std::min(points, first + kShare));
        }
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                // Fewer threads sample the same points.
                break;
            }
        }
        work();
    }
    g_sampledAhead.fetch_add(points, std::memory_order_relaxed);
    return samples;
}

// The hook. It never optimises by itself (false): it only puts the stand-in in
// place of the conversion, and the library's own optimisations follow.
cmsBool SampleGridAhead(cmsPipeline** lut, cmsUInt32Number /*intent*/, cmsUInt32Number* inputFormat,
                        cmsUInt32Number* outputFormat, cmsUInt32Number* flags) noexcept {
    try {
        if (lut == nullptr || *lut == nullptr || inputFormat == nullptr ||
            outputFormat == nullptr || flags == nullptr) {
            return FALSE;
        }
        std::unique_ptr<Samples> samples = SampleAhead(*lut, *inputFormat, *outputFormat, *flags);
        if (!samples) {
            return FALSE;
        }
        const cmsContext context = cmsGetPipelineContextID(*lut);
        cmsPipeline* standIn = cmsPipelineAlloc(context, samples->inputs, samples->outputs);
        if (standIn == nullptr) {
            return FALSE;
        }
        cmsStage* stage =
            _cmsStageAllocPlaceholder(context, kStandInType, samples->inputs, samples->outputs,
                                      ConvertSampled, DuplicateSampled, FreeSampled, samples.get());
        if (stage == nullptr) {
            cmsPipelineFree(standIn);
            return FALSE;
        }
        Samples* held = samples.release();
        if (!cmsPipelineInsertStage(standIn, cmsAT_END, stage)) {
            cmsStageFree(stage);
            cmsPipelineFree(standIn);
            return FALSE;
        }
        // The stand-in owns the conversion from here on.
        held->original = *lut;
        *lut = standIn;
    } catch (...) {
        // The library builds the transform alone.
    }
    return FALSE;
}

cmsPluginOptimization g_hook = {
    {cmsPluginMagicNumber, LCMS_VERSION, cmsPluginOptimizationSig, nullptr}, SampleGridAhead};

}  // namespace

void InstallGridSampling() {
    static std::once_flag once;
    std::call_once(once, [] { cmsPlugin(&g_hook); });
}

GridSamplingCounts GridSamplingCountsSoFar() {
    return {g_sampledAhead.load(std::memory_order_relaxed),
            g_convertedAgain.load(std::memory_order_relaxed)};
}

}  // namespace orv
