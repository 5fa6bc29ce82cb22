// The sliced CSV reader against libcsv on the same text.
//
// Both build the same result (rows of field strings) from the packaged
// symbol table repeated to a few megabytes. The reader is driven by frame
// events dispatched back to back, so the figure is its parsing cost alone,
// not the 60 frames a second it is paced by in the app.
#include <benchmark/benchmark.h>
#include <csv.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "runtime/events/EventTypes.h"
#include "zz/Utils/CSVToArrayAsync.h"

#include "BenchSupport.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Builds the text once, on the first call. main() makes that call for its comparison, before the
// benchmarks start, so neither side is timed while the file is read.
const std::string& sampleText() {
    static const std::string text = [] {
        std::ifstream in(std::string(TORMELLO_SOURCE_DIR) + "/assets/data/3bmeteo_simbolizz.csv",
                         std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string table = ss.str();
        // The + 1 keeps the newline with the header, so the body starts exactly at the first data
        // row and can be appended over and over.
        const std::string header = table.substr(0, table.find('\n') + 1);
        const std::string body = table.substr(header.size());
        std::string out = header;
        while (out.size() < 4u << 20) out += body;
        return out;
    }();
    return text;
}

// The reader works only while a frame is dispatched, and the listener sets `done` from inside that
// dispatch, so the loop stops at the first frame after which parsing is complete. The listener
// goes on before startParse() so that the completion event cannot be missed.
Rows parseOurs(const std::string& text) {
    rt::EventDispatcher frames;
    CSVToArrayAsync reader(frames);
    bool done = false;
    reader.addEventListener(CSVToArrayAsync::PARSE_COMPLETE_EVENT,
                            [&](rt::Event&) { done = true; });
    reader.startParse(text, ';');
    rt::Event frame(rt::EventType::ENTER_FRAME);
    while (!done) frames.dispatchEvent(frame);
    // finalData is a member of the local reader, so without the move the return would copy every
    // field into the measured time.
    return std::move(reader.finalData);
}

// Starts with one empty row, because onField() appends to the last row and the first field arrives
// before any onRow().
struct LibcsvSink {
    Rows rows{1};
};

// The field is not a C string: libcsv gives its length, which must be used.
void onField(void* data, size_t len, void* sink) {
    auto* s = static_cast<LibcsvSink*>(sink);
    s->rows.back().emplace_back(static_cast<const char*>(data), len);
}
// Closes a row by opening the next one, so after a final line ending one empty row is left over.
void onRow(int, void* sink) {
    // The same reservation as ours: rows as wide as the first one.
    auto& rows = static_cast<LibcsvSink*>(sink)->rows;
    rows.emplace_back();
    rows.back().reserve(rows.front().size());
}

Rows parseLibcsv(const std::string& text) {
    csv_parser p;
    csv_init(&p, 0);
    csv_set_delim(&p, ';');
    LibcsvSink sink;
    csv_parse(&p, text.data(), text.size(), onField, onRow, &sink);
    // Delivers a last field and row that no line ending closed.
    csv_fini(&p, onField, onRow, &sink);
    csv_free(&p);
    // Drops the row that onRow() opened after the last line; left in, it would make the comparison
    // in main() fail.
    if (sink.rows.back().empty()) sink.rows.pop_back();
    return std::move(sink.rows);
}

void BM_CSVToArrayAsync(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) benchmark::DoNotOptimize(parseOurs(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// One run is not a verdict on a shared machine: each side is run REPEATS
// times and known by its median.
constexpr int REPEATS = 9;
BENCHMARK(BM_CSVToArrayAsync)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

void BM_libcsv(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) benchmark::DoNotOptimize(parseLibcsv(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_libcsv)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(REPEATS)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Same result first, or the comparison means nothing.
    const Rows a = parseOurs(sampleText());
    const Rows b = parseLibcsv(sampleText());
    if (a != b) {
        std::fprintf(stderr, "results differ: %zu rows against %zu\n", a.size(), b.size());
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (a[i] != b[i]) {
                std::fprintf(stderr, "first at row %zu: %zu fields against %zu\n", i, a[i].size(),
                             b[i].size());
                for (std::size_t j = 0; j < std::min(a[i].size(), b[i].size()); ++j)
                    if (a[i][j] != b[i][j])
                        std::fprintf(stderr, "  field %zu: [%s] [%s]\n", j, a[i][j].c_str(),
                                     b[i][j].c_str());
                break;
            }
        }
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.seconds["BM_CSVToArrayAsync"];
    const double peer = reporter.seconds["BM_libcsv"];
    const double oursCpu = reporter.cpuSeconds["BM_CSVToArrayAsync"];
    const double peerCpu = reporter.cpuSeconds["BM_libcsv"];
    if (ours <= 0 || peer <= 0) {
        std::fprintf(stderr, "csv_reader: a side measured nothing\n");
        return 1;
    }
    {
        const double ratio = peer / ours;
        std::printf(
            "\nCSV reader throughput against libcsv (both keep rows as wide as the first), %.1f MB "
            "of text, medians of %d runs each: %.2fx in wall time, %.2fx in processor time (goal: "
            "at least 1.0x in wall time): %s\n",
            sampleText().size() / 1048576.0, REPEATS, ratio, oursCpu > 0 ? peerCpu / oursCpu : 0.0,
            ratio >= 1.0 ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
