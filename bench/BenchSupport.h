#pragma once
// Small pieces the benchmark programs share: reading the packaged tables,
// growing them to a benchmark's size, and a reporter that keeps each run's
// time so a program can print its ratio against the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace benchsupport {

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The table's header, then its data rows repeated to `rows` rows.
inline std::string grown(const std::string& table, int rows) {
    const std::size_t headerEnd = table.find('\n') + 1;
    std::vector<std::string> lines;
    std::stringstream body(table.substr(headerEnd));
    for (std::string line; std::getline(body, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    std::string out = table.substr(0, headerEnd);
    for (int i = 0; i < rows; ++i) out += lines[static_cast<std::size_t>(i) % lines.size()] + "\n";
    return out;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal: run-all.sh keeps each benchmark's output.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    // A benchmark run with repetitions is known by the median of them,
    // under its own name; one run once is known by that run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            // The bare name: no "/repeats:N" or "/iterations:N" suffix.
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name != "median") continue;
                medianOf.insert(name);
            } else if (medianOf.count(name)) {
                continue;
            }
            seconds[name] = r.GetAdjustedRealTime();
            cpuSeconds[name] = r.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> seconds;
    // Processor time of the benchmark's thread: on a busy machine it says
    // what the work costs while the wall time says what waiting added.
    std::map<std::string, double> cpuSeconds;

  private:
    std::set<std::string> medianOf;
};

}  // namespace benchsupport
