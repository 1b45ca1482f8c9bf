// A console reporter that also keeps each benchmark's time, so that a
// benchmark program can print its figures as ratios against a baseline
// measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    double Time(const std::string& name) const
    {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }
    // Prints "label: subject / baseline = ratio" and returns the ratio.
    double PrintRatio(const char* label, const std::string& subject, const std::string& baseline) const
    {
        double s = Time(subject), b = Time(baseline);
        double ratio = b > 0 ? s / b : 0;
        std::printf("%s: %s / %s = %.3f\n", label, subject.c_str(), baseline.c_str(), ratio);
        return ratio;
    }

private:
    std::map<std::string, double> times_;
};

#define RATIO_BENCHMARK_MAIN(body)                           \
    int main(int argc, char** argv)                          \
    {                                                        \
        benchmark::Initialize(&argc, argv);                  \
        RatioReporter reporter;                              \
        benchmark::RunSpecifiedBenchmarks(&reporter);        \
        body;                                                \
        benchmark::Shutdown();                               \
        return 0;                                            \
    }
