// The instrument's stop while the simulated spectrophotometer streams
// readings, against the worker's 100 ms button poll measured in the same run
// (the stop should take no more than two polls); and a 24 MB picture from the
// scripted camera in shuffled 1 MiB blocks, against writing it with one write.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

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

class CountingOwner : public orv::IMeasureOwner {
public:
    void OnMeasureResult(const orv::MeasurementBatch&) override { Count(); }
    void OnScanMismatch(int, int) override { Count(); }
    void WaitFor(int n) {
        std::unique_lock lock(m_mutex);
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

void BM_ButtonPoll(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_StopWhileStreaming(benchmark::State& state) {
    orv::test::ScriptedInstrumentPrompter prompter;
    orv::Context ctx;
    ctx.SetProfile(std::make_shared<CProfile>());
    for (auto _ : state) {
        auto& sim = orv::test::EyeOneSim::Get();
        sim.Reset();
        orv::test::SimPatch patch;
        CountingOwner owner;
        auto device = std::make_unique<orv::CEyeOneDevice>(
            ctx, std::make_shared<orv::CEyeOneApi>(orv::test::EyeOneSimTable()));
        device->SetOwner(&owner);
        if (!device->Connect("Eye_One", "")) {
            state.SkipWithError("the simulated instrument did not connect");
            return;
        }
        sim.StreamPresses(patch);
        owner.WaitFor(3);
        const auto start = Clock::now();
        device.reset();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

const std::vector<std::uint8_t>& Picture() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> v(kPictureBytes);
        std::mt19937 rng(7);
        for (auto& b : v) {
            b = static_cast<std::uint8_t>(rng());
        }
        return v;
    }();
    return bytes;
}

std::filesystem::path Target(const char* name) {
    return std::filesystem::temp_directory_path() /
           ("orv_bench_" + std::to_string(::getpid()) + "_" + name);
}

void BM_PictureOneWrite(benchmark::State& state) {
    const auto target = Target("one.jpg");
    Picture();  // made before the clock runs
    for (auto _ : state) {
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
    std::unique_ptr<orv::CRemoteCamera> camera;
    for (auto _ : state) {
        // Making and dropping the scripted camera (it holds a copy of the
        // picture) is not the transfer.
        state.PauseTiming();
        camera.reset();
        camera =
            std::make_unique<orv::CRemoteCamera>(std::make_unique<orv::test::CameraSim>(script));
        if (!camera->StartSdk() || camera->Connect() != 1) {
            state.SkipWithError("the scripted camera did not connect");
            return;
        }
        state.ResumeTiming();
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

BENCHMARK_MAIN();
