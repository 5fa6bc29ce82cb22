#pragma once
// The shell's state for the freshness, saved-street and live-snowplow
// features, and the small helper that lays their text lines.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/display/DisplayObjectContainer.h"
#include "runtime/display/TextField.h"
#include "runtime/time/Date.h"
#include "Tormello.h"
#include "zz/fresh/FreshStore.h"

namespace rt {
class Timer;
}

struct Tormello::FreshState {
    bool deactivated = false;
    std::shared_ptr<rt::Timer> footerTicker;
    // The stored report standing in for one that never came this run.
    std::optional<rt::Date> reportFromStoreAt;
    bool storedReportTried = false;
    // The status request's back-off after failures.
    double statusBackoffMs = 0;
    std::int64_t statusRetryAt = 0;

    // Saved streets: the round in progress, one request at a time.
    std::vector<SavedStreet> round;
    std::size_t roundIndex = 0;
    bool roundFailed = false;
    std::uint64_t bannerTimer = 0;

    // The time of the live snowplow's last report.
    std::optional<rt::Date> tormelloReportAt;
    // The marker stands on a stored position: its popup says its age.
    bool positionFromStore = false;
    // Lets timers that outlive the shell fall silent.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~FreshState() { *alive = false; }
};

namespace FreshUi {
// A one-style text line of the app's own, made under `parent` on first use
// and found by name after; it grows downwards from (x, y).
rt::TextFieldPtr line(const std::shared_ptr<rt::DisplayObjectContainer>& parent, const std::string& name,
                      double x, double y, double width, double size, std::uint32_t colour, rt::TextAlign align);
rt::Date now();
}  // namespace FreshUi
