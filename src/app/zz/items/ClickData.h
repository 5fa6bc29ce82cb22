#pragma once
// The click data of a road track, as the map page puts it in its location:
// six fields joined by "|", escaped as the page's script escaped them.
#include <string>
#include <vector>

class ClickData {
  public:
    // Every %XX and %uXXXX escape replaced by its character; a "%" that
    // starts no escape stays as it is.
    static std::string decode(const std::string& location);
    // The texts between the bars, in order; at least one.
    static std::vector<std::string> fields(const std::string& decoded);
    // The decoded fields of click data as the page sent it: split at its
    // bars, written "|" or "%7C" (the browser escapes them so), then each
    // field decoded. A bar inside a value comes as %u007C and stays in it.
    static std::vector<std::string> read(const std::string& location);
};
