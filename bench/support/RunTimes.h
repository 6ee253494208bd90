#pragma once
// A console reporter that also keeps each benchmark's real and CPU time and
// counters by name, so a program can print ratios of its runs at the end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace orv::bench {

class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            cpuSeconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
            for (const auto& [name, counter] : run.counters) {
                counters[run.benchmark_name()][name] = counter.value;
            }
        }
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> cpuSeconds;
    std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace orv::bench
