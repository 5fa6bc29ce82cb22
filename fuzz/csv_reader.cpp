// The sliced CSV reader against a reading of the same rules in one pass: for
// any text and separator both give the same rows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/events/EventTypes.h"
#include "zz/Utils/CSVToArrayAsync.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The only state carried between characters is whether a quote is open. Rows starts with one row,
// so empty text gives one row holding one empty field.
Rows onePass(const std::string& text, char sep) {
    Rows rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool nextIsQuote = i + 1 < text.size() && text[i + 1] == '"';
        // Inside quotes a doubled quote stands for one, and stepping over the second keeps it from
        // closing the field: "a""b" reads as a"b.
        if (quoted && c == '"' && nextIsQuote) {
            field += '"';
            ++i;
        } else if (quoted && c != '"') {
            field += c;
        } else if (!quoted && c != '"') {
            // The separator is tested before the line break and the dropped characters, so a tab
            // or newline chosen as separator still splits fields.
            if (c == sep) {
                rows.back().push_back(field);
                field.clear();
            } else if (c == '\n') {
                rows.back().push_back(field);
                field.clear();
                rows.emplace_back();
            } else if (c != '\t' && c != '\r') {
                field += c;
            }
        } else {
            quoted = !quoted;
        }
    }
    rows.back().push_back(field);
    // A final line break leaves a last row of one empty field: a;b\n drops it as shorter than the
    // first row, while a\n keeps it.
    if (rows.size() > 1 && rows.back().size() < rows.front().size()) rows.pop_back();
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char separators[] = {';', '|', ',', '\t', '"', '\n'};
    const char sep = separators[data[0] % sizeof separators];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    rt::EventDispatcher frames;
    CSVToArrayAsync csv(frames);
    int done = 0;
    csv.addEventListener(CSVToArrayAsync::PARSE_COMPLETE_EVENT, [&](rt::Event&) { ++done; });
    csv.startParse(text, sep);
    if (done != 0) std::abort();  // never complete inside startParse
    // The bound turns a parse that never completes into an abort below instead of an endless loop.
    const std::size_t frameLimit = text.size() / CSVToArrayAsync::charLimitPerFrame + 2;
    for (std::size_t n = 0; done == 0 && n < frameLimit; ++n)
        frames.dispatchEvent(rt::EventType::ENTER_FRAME);
    if (done != 1) std::abort();
    frames.dispatchEvent(rt::EventType::ENTER_FRAME);
    if (done != 1) std::abort();  // once per startParse
    if (csv.finalData != onePass(text, sep)) std::abort();
    return 0;
}
