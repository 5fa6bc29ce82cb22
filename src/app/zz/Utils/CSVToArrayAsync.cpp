#include "zz/Utils/CSVToArrayAsync.h"

#include <algorithm>

#include "runtime/events/EventTypes.h"

CSVToArrayAsync::CSVToArrayAsync(rt::EventDispatcher& frameSource) : frameSource_(frameSource) {}

CSVToArrayAsync::~CSVToArrayAsync() { stopListening(); }

void CSVToArrayAsync::startParse(std::string text, char separator) {
    stopListening();
    text_ = std::move(text);
    csvSeparator = separator;
    finalData.assign(1, {});
    inQuotes_ = false;
    field_.clear();
    row_ = 0;
    position_ = 0;
    frameListener_ =
        frameSource_.addEventListener(rt::EventType::ENTER_FRAME, [this](rt::Event&) { onFrame(); });
}

void CSVToArrayAsync::stopListening() {
    if (frameListener_ != 0) {
        frameSource_.removeEventListener(frameListener_);
        frameListener_ = 0;
    }
}

void CSVToArrayAsync::onFrame() {
    const std::size_t length = text_.size();
    const std::size_t end = std::min(length, position_ + charLimitPerFrame);
    // Locals keep the inner loop out of memory; they go back at the end.
    std::string field = std::move(field_);
    bool inQuotes = inQuotes_;
    std::vector<std::string>* row = &finalData[row_];
    const char* s = text_.data();
    for (std::size_t i = position_; i < end; ++i) {
        const char c = s[i];
        if (inQuotes) {
            if (c != '"') {
                field.push_back(c);
                continue;
            }
            // A doubled quote gives one quote; the toggles of the pair cancel
            // out, so the part stays quoted.
            if (i + 1 < length && s[i + 1] == '"') field.push_back('"');
            inQuotes = false;
            continue;
        }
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
        } else if (c != '\t' && c != '\r') {
            field.push_back(c);
        }
    }
    inQuotes_ = inQuotes;
    field_ = std::move(field);
    if (end < length) {
        position_ += charLimitPerFrame;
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
