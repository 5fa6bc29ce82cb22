#pragma once
// Splits a delimited text into rows of fields, 1800 characters per frame of
// its frame source, so a long table is read while the interface keeps
// drawing. "parse_complete" is dispatched once per startParse.
#include <string>
#include <vector>

#include "runtime/events/EventDispatcher.h"

class CSVToArrayAsync : public rt::EventDispatcher {
  public:
    static constexpr const char* PARSE_COMPLETE_EVENT = "parse_complete";
    static constexpr std::size_t charLimitPerFrame = 1800;

    explicit CSVToArrayAsync(rt::EventDispatcher& frameSource);
    ~CSVToArrayAsync() override;

    void startParse(std::string text, char separator = '|');

    std::vector<std::vector<std::string>> finalData;
    char csvSeparator = '|';

  private:
    void onFrame();
    void stopListening();

    rt::EventDispatcher& frameSource_;
    rt::ListenerId frameListener_ = 0;
    std::string text_;
    std::size_t position_ = 0;
    bool inQuotes_ = false;
    std::string field_;
    std::size_t row_ = 0;
};
