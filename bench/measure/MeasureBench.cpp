// The instrument's stop while the simulated spectrophotometer streams
// readings, against the worker's 100 ms button poll measured in the same run
// (the stop should take no more than two polls); and a 24 MB picture from the
// scripted camera in shuffled 1 MiB blocks, against writing it with one write.
// After the runs the ratios are printed (medians with --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bench/support/RatioReporter.h"
#include "measure/EyeOneApi.h"
#include "measure/EyeOneDevice.h"
#include "measure/RemoteCamera.h"
#include "platform/Context.h"
#include "platform/Profile.h"
#include "support/CameraSim.h"
#include "support/EyeOneSim.h"
#include "support/ScriptedInstrumentPrompter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPictureBytes = 24u << 20;

// Counts both kinds of callback alike under one mutex, so a benchmark thread can sleep in WaitFor
// while another thread delivers readings.
class CountingOwner : public orv::IMeasureOwner {
public:
    void OnMeasureResult(const orv::MeasurementBatch&) override { Count(); }
    void OnScanMismatch(int, int) override { Count(); }
    void WaitFor(int n) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before sleeping, so readings that came before the call count
        // too. There is no timeout: with fewer than n callbacks this blocks for good.
        m_cv.wait(lock, [&] { return m_count >= n; });
    }

private:
    void Count() {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
};

// Times the sleep as it really ran, at least 100 ms plus any late wake-up, so the stop is compared
// with a poll under the same machine load.
void BM_ButtonPoll(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// Each iteration connects a new device and gets it streaming, but only the span handed to
// SetIterationTime counts, so the setup and the wait for readings stay out of the result.
void BM_StopWhileStreaming(benchmark::State& state) {
    orv::test::ScriptedInstrumentPrompter prompter;
    orv::Context ctx;
    ctx.SetProfile(std::make_shared<CProfile>());
    for (auto _ : state) {
        auto& sim = orv::test::EyeOneSim::Get();
        sim.Reset();
        orv::test::SimPatch patch;
        // Declared before the device so that it is destroyed after it, on the early return as
        // well: the device is given a plain pointer to this local.
        CountingOwner owner;
        auto device = std::make_unique<orv::CEyeOneDevice>(
            ctx, std::make_shared<orv::CEyeOneApi>(orv::test::EyeOneSimTable()));
        device->SetOwner(&owner);
        if (!device->Connect("Eye_One", "")) {
            state.SkipWithError("the simulated instrument did not connect");
            return;
        }
        sim.StreamPresses(patch);
        // Three callbacks prove that the stream is running before the clock starts; otherwise the
        // stop could be timed on an idle device.
        owner.WaitFor(3);
        const auto start = Clock::now();
        // The stop being timed is the device's destruction; reset() returns once the destructor
        // has finished.
        device.reset();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

const std::vector<std::uint8_t>& Picture() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> v(kPictureBytes);
        // A fixed seed gives the same bytes in every run, so results from separate runs compare
        // like with like.
        std::mt19937 rng(7);
        for (auto& b : v) {
            b = static_cast<std::uint8_t>(rng());
        }
        return v;
    }();
    return bytes;
}

std::filesystem::path Target(const char* name) {
    // The process id keeps two runs at the same time from writing to each other's files.
    return std::filesystem::temp_directory_path() /
           ("orv_bench_" + std::to_string(::getpid()) + "_" + name);
}

void BM_PictureOneWrite(benchmark::State& state) {
    const auto target = Target("one.jpg");
    Picture();  // made before the clock runs
    for (auto _ : state) {
        // The stream is opened and closed inside the loop, so each iteration pays for truncating
        // the file and for the flush on closing, not just for the write call.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Picture().data()),
                  static_cast<std::streamsize>(Picture().size()));
    }
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPictureBytes));
}

void BM_PictureShuffledBlocks(benchmark::State& state) {
    const auto target = Target("shuffled.jpg");
    orv::test::CameraScript script;
    script.picture = Picture();
    script.shuffleBlocks = true;
    // One session takes every shot, as at the print table: making the
    // scripted camera (a copy of the picture) is not the transfer.
    auto camera = std::make_unique<orv::CRemoteCamera>(
        std::make_unique<orv::test::CameraSim>(std::move(script)));
    if (!camera->StartSdk() || camera->Connect() != 1) {
        state.SkipWithError("the scripted camera did not connect");
        return;
    }
    for (auto _ : state) {
        if (camera->Capture(target) != orv::kCamOk) {
            state.SkipWithError("the capture failed");
            return;
        }
    }
    camera.reset();
    std::filesystem::remove(target);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPictureBytes));
}

}  // namespace

BENCHMARK(BM_ButtonPoll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StopWhileStreaming)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PictureOneWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PictureShuffledBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The time of a benchmark: the median when it ran repeatedly.
double Time(const orv::bench::RatioReporter& reporter, const std::string& name) {
    // Aggregates such as the median are reported only for repeated runs, so that key is tried
    // first and the plain name second. The 0 below stands for a benchmark that has no result, for
    // instance one left out by a filter.
    for (const auto& key : {name + "_median", name}) {
        if (const auto it = reporter.seconds.find(key); it != reporter.seconds.end()) {
            return it->second;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    orv::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Google Benchmark builds these names from the registrations: Iterations(5) adds
    // "/iterations:5" and UseManualTime adds "/manual_time". Changing either one there without
    // changing the key here makes Time return 0, and the ratio silently goes unprinted.
    const double poll = Time(reporter, "BM_ButtonPoll/iterations:5/manual_time");
    const double stop = Time(reporter, "BM_StopWhileStreaming/iterations:5/manual_time");
    const double one = Time(reporter, "BM_PictureOneWrite/iterations:10/real_time");
    const double shuffled = Time(reporter, "BM_PictureShuffledBlocks/iterations:10/real_time");
    // A ratio needs both of its times. A stop of 0.15 s against a poll of 0.1 s prints 1.500,
    // within the aim of 2.
    if (poll > 0 && stop > 0) {
        std::printf("\nStop while streaming: %.3f x the button poll (aim <= 2)\n", stop / poll);
    }
    if (one > 0 && shuffled > 0) {
        std::printf("Picture in shuffled blocks: %.2f x one write (aim <= 1.5)\n", shuffled / one);
    }
    benchmark::Shutdown();
    return 0;
}
