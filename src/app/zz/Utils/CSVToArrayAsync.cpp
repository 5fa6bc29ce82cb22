#include "zz/Utils/CSVToArrayAsync.h"

#include <algorithm>
#include <cstring>

#include "runtime/events/EventTypes.h"

CSVToArrayAsync::CSVToArrayAsync(rt::EventDispatcher& frameSource) : frameSource_(frameSource) {}

CSVToArrayAsync::~CSVToArrayAsync() {
    stopListening();
}

void CSVToArrayAsync::startParse(std::string text, char separator) {
    stopListening();
    text_ = std::move(text);
    csvSeparator = separator;
    finalData.assign(1, {});
    inQuotes_ = false;
    field_.clear();
    row_ = 0;
    position_ = 0;
    frameListener_ = frameSource_.addEventListener(rt::EventType::ENTER_FRAME,
                                                   [this](rt::Event&) { onFrame(); });
}

void CSVToArrayAsync::stopListening() {
    if (frameListener_ != 0) {
        frameSource_.removeEventListener(frameListener_);
        frameListener_ = 0;
    }
}

void CSVToArrayAsync::onFrame() {
    const std::size_t length = text_.size();
    const char* s = text_.data();
    // The slice is 1800 characters, not bytes: a letter of several bytes
    // counts once, and the slice never ends inside one.
    std::size_t end = position_;
    for (std::size_t n = 0; end < length && n < charLimitPerFrame; ++n) {
        ++end;
        while (end < length && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    }
    // Locals keep the inner loop out of memory; they go back at the end.
    std::string field = std::move(field_);
    bool inQuotes = inQuotes_;
    std::vector<std::string>* row = &finalData[row_];
    // Runs of plain characters are copied in one go; only the characters that
    // the rules name stop the scan.
    bool special[256] = {};
    for (unsigned char c : {static_cast<unsigned char>(csvSeparator),
                            static_cast<unsigned char>('\n'), static_cast<unsigned char>('"'),
                            static_cast<unsigned char>('\t'), static_cast<unsigned char>('\r')}) {
        special[c] = true;
    }
    std::size_t i = position_;
    while (i < end) {
        if (inQuotes) {
            const char* q = static_cast<const char*>(std::memchr(s + i, '"', end - i));
            const std::size_t stop = q ? static_cast<std::size_t>(q - s) : end;
            field.append(s + i, stop - i);
            i = stop;
            if (i == end) break;
            // A doubled quote gives one quote; the toggles of the pair cancel
            // out, so the part stays quoted.
            if (i + 1 < length && s[i + 1] == '"') field.push_back('"');
            inQuotes = false;
            ++i;
            continue;
        }
        std::size_t stop = i;
        while (stop < end && !special[static_cast<unsigned char>(s[stop])]) ++stop;
        field.append(s + i, stop - i);
        i = stop;
        if (i == end) break;
        const char c = s[i++];
        if (c == '"') {
            inQuotes = true;
        } else if (c == csvSeparator) {
            row->push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            row->push_back(std::move(field));
            field.clear();
            finalData.emplace_back();
            ++row_;
            row = &finalData[row_];
            // Rows are as wide as the first one, nearly always.
            row->reserve(finalData.front().size());
        }
        // A tab or a carriage return outside quotes is dropped.
    }
    inQuotes_ = inQuotes;
    field_ = std::move(field);
    if (end < length) {
        position_ = end;
        return;
    }
    finalData[row_].push_back(std::move(field_));
    field_.clear();
    if (finalData.size() > 1 && finalData.back().size() < finalData.front().size()) {
        finalData.pop_back();
    }
    stopListening();
    text_.clear();
    text_.shrink_to_fit();
    dispatchEvent(PARSE_COMPLETE_EVENT);
}
