#pragma once
// The set-up of the benchmark programs that print ratios of their runs: every
// benchmark repeated, and of its repetitions the best one counts, the run
// least disturbed by other work on the machine.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orv::bench {

// benchmark::Initialize with `repetitions` repetitions of each benchmark,
// unless the command line gives its own --benchmark_repetitions.
inline void InitializeRepeated(int argc, char** argv, int repetitions) {
    std::vector<char*> args(argv, argv + argc);
    std::string flag = "--benchmark_repetitions=" + std::to_string(repetitions);
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    }
    if (!given) {
        args.push_back(flag.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

// A console reporter that keeps, by benchmark name, the best of the
// repetitions: the fastest real time and the highest items_per_second.
class BestRunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const std::string name = run.benchmark_name();
            const double t = run.GetAdjustedRealTime();
            const auto fastest = m_fastest.find(name);
            if (fastest == m_fastest.end() || t < fastest->second) {
                m_fastest[name] = t;
            }
            const auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) {
                double& best = m_rates[name];
                if (items->second.value > best) {
                    best = items->second.value;
                    m_cpuAtBestRate[name] = run.GetAdjustedCPUTime();
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Real time per iteration, in the benchmark's time unit; 0 when it did not run.
    double FastestRealTime(const std::string& name) const { return Find(m_fastest, name); }
    // Items per second; 0 when the benchmark did not run or counts no items.
    double BestRate(const std::string& name) const { return Find(m_rates, name); }
    // CPU time per iteration of the repetition with the best rate.
    double CpuTimeAtBestRate(const std::string& name) const { return Find(m_cpuAtBestRate, name); }

private:
    static double Find(const std::map<std::string, double>& values, const std::string& name) {
        const auto it = values.find(name);
        return it == values.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_fastest;
    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_cpuAtBestRate;
};

}  // namespace orv::bench
