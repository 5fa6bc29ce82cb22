#pragma once
// tormello-host: every service the app reaches outside itself, on one
// loopback HTTP server. Routes sit at the paths the app uses:
//
//   app-services/config_112.xml   the remote configuration
//   app-services/mappa-11.php     the map page from web/map (and its files)
//   app-services/leaflet/...      the page's drawing library (npm leaflet's dist/)
//   app-services/register.xml     registration (form POST, XML reply)
//   app-services/support.php      feedback (GET, JSON reply)
//   app-services/basemap.json     the land under the roads: water, parks, built-up land, place names
//   proxy/search.php              fleet proxy: passages of a street, snowplow of a zone
//   proxy/lastreport.php          fleet proxy: the service's last report
//   fusiontables/v1/query         the Fusion Tables v1 query API
//   esterni/MeteoComuniGen/<name>_comuni.xml   the weather feed
//
// The server owns its stores; handlers run on the HTTP server's workers and
// only read shared state, except the account store and the rate limits,
// which lock. Registration (a password hash) and feedback (a stored row)
// are limited per client address.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Fleet.h"
#include "HostTime.h"
#include "HttpServer.h"
#include "RateLimiter.h"

namespace host {

class RoadStore;
class Accounts;
class WeatherFeed;
struct Scenario;

constexpr const char* DEFAULT_API_KEY = "tormello-local-key";
constexpr const char* DEFAULT_TABLE_ID = "1tormelloRoadNetworkLocalTable00000000001";
constexpr int DEFAULT_PORT = 8112;

struct HostSettings {
    std::string listen = "127.0.0.1";
    int port = DEFAULT_PORT;  // 0: any free port
    std::string dataDir;
    std::string webDir;
    // Leaflet's files for the map page, from the npm install at the repo root.
    std::string leafletDir;
    std::string assetsDir;
    std::string apiKey = DEFAULT_API_KEY;
    std::string tableId = DEFAULT_TABLE_ID;
    std::optional<std::string> scenarioPath;
    std::optional<TimeMs> clock;
    std::optional<double> speed;
    std::optional<ServiceSchedule> schedule;
    // A storm under way when the host starts: the service began this many
    // hours before the clock's start and runs for a day, in place of the
    // daily schedule.
    std::optional<double> stormHours;
    std::uint64_t seed = 0;  // 0: the default seed
    size_t maxBodyBytes = 64 * 1024;
    int pbkdf2Iterations = 60000;
    bool log = false;
    // Off, every query is parsed and run again; the load benchmark measures
    // that path, which the cache otherwise hides after the first request.
    bool replyCache = true;
    // Connection bounds and deadlines; maxBodyBytes above wins over its own.
    HttpLimits http;
    // Per client address: registrations and feedbacks a minute, after a burst.
    int registrationsPerMinute = 6;
    int registrationBurst = 6;
    int feedbacksPerMinute = 30;
    int feedbackBurst = 10;
    // Milliseconds of a steady clock for deadlines and rate limits; tests
    // give their own.
    std::function<std::int64_t()> steadyClock;
};

// The generated road database in `dataDir`, made first when missing.
std::optional<std::string> ensureRoadDatabase(const std::string& dataDir, std::uint64_t seed,
                                              std::string& error);

class HostServer {
  public:
    // Loads (or generates) the data and reads the scenario; nothing on a
    // fault, with `error` telling it. A test may hand in its own clock.
    static std::unique_ptr<HostServer> create(const HostSettings& settings, std::string& error,
                                              std::shared_ptr<HostClock> clock = nullptr);
    ~HostServer();

    // Binds; returns the port, or -1.
    int bind();
    // Serves until stop(); returns false when it could not serve.
    bool serve();
    void stop();

    std::string baseUrl() const;
    const HostClock& clock() const { return *clock_; }
    Accounts& accounts() { return *accounts_; }
    RoadStore& roads() { return *roads_; }
    const Fleet& fleet() const { return *fleet_; }
    const HttpLimits& limits() const { return http_->limits(); }

  private:
    HostServer() = default;
    void routes();

    HostSettings settings_;
    int port_ = -1;
    int stopDelayHours_ = 12;
    std::map<std::string, int> failures_;
    std::shared_ptr<HostClock> clock_;
    std::unique_ptr<RoadStore> roads_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<WeatherFeed> weather_;
    std::unique_ptr<Fleet> fleet_;
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<RateLimiter> registrations_;
    std::unique_ptr<RateLimiter> feedbacks_;
    std::once_flag basemapOnce_;
    std::string basemap_;
};

}  // namespace host
