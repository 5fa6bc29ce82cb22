#pragma once
// The weather provider's town feed, made up: for each of the next days one
// `localita` with four `previsione` (morning, afternoon, evening, night).
// Each day's figures come from a hash of the seed, the province and the date,
// so the feed changes from one day to the next and never within a day.

#include <cstdint>
#include <string>
#include <vector>

#include "HostTime.h"
#include "SampleData.h"

namespace host {

class WeatherFeed {
  public:
    WeatherFeed(std::vector<int> symbolCodes, std::uint64_t seed);

    // The symbol codes of the packaged table (";"-separated, a header line,
    // codes in the id_simbolo column or else the first one); codes 1 to 30
    // when the file is missing or holds none.
    static std::vector<int> loadSymbolCodes(const std::string& csvPath);

    std::string feedXml(const ProvinceInfo& province, TimeMs now, int days = 7) const;

    const std::vector<int>& symbolCodes() const { return codes_; }

  private:
    std::vector<int> codes_;
    std::uint64_t seed_;
};

}  // namespace host
