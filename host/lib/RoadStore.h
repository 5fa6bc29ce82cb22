#pragma once
// The road network in SQLite and the Fusion Tables v1 query engine over it.
//
// The database file is written once by the generator and opened read-only
// by the server; each server thread borrows a connection from a small pool,
// so queries run side by side. Tracks that a scenario adds live in a private
// copy of the file made for that run, so the generated data never changes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RoadTrack.h"

struct sqlite3;

namespace host {

class RoadStore {
  public:
    struct Reply {
        int status = 200;
        std::string body;  // JSON
    };

    // Writes a complete database at `path` (through a temporary file and a
    // rename, so a reader never sees half of it).
    static bool writeDatabase(const std::string& path, const std::vector<RoadTrack>& tracks,
                              std::string& error);

    // Opens `path`; queries must name `tableId`. With `extraTracks` the
    // store works on a private copy that holds them too.
    static std::unique_ptr<RoadStore> open(const std::string& path, std::string tableId,
                                           const std::vector<RoadTrack>& extraTracks,
                                           std::string& error);
    ~RoadStore();
    RoadStore(const RoadStore&) = delete;
    RoadStore& operator=(const RoadStore&) = delete;

    const std::string& tableId() const { return tableId_; }

    // Runs one Fusion SQL statement; a refusal is a 400 with the Fusion
    // error body. Safe to call from many threads.
    Reply query(std::string_view sql);
    // The same, the answer shared with the cache rather than copied.
    struct SharedReply {
        int status = 200;
        std::shared_ptr<const std::string> body;
    };
    SharedReply queryShared(std::string_view sql);
    // The same without the answer cache: parse, SQLite, JSON every time.
    Reply queryUncached(std::string_view sql) { return run(sql); }

    // Every track, in table order, with its length and only its two end
    // points (the simulator needs no more).
    std::vector<RoadTrack> loadTracks();

    // The street list exactly as the app's own query gives it: (type, name).
    std::vector<std::pair<std::string, std::string>> streetNames();

    static Reply errorReply(int status, const std::string& reason, const std::string& message);

    // What one query may cost. A query over a bound is refused whole with
    // a 400 that says which; no partial reply is ever sent.
    struct Limits {
        size_t maxSelectItems = 16;
        size_t maxRepeats = 2;  // times one column may be selected
        size_t maxInValues = 1000;
        std::uint64_t maxCells = 2'000'000;  // rows times selected items
        size_t maxReplyBytes = 32 * 1024 * 1024;
        // SQLite steps, counted a hundred at a time.
        std::uint64_t maxSteps = 500'000'000;
        // Replies being built by all queries at once; past it a query is
        // told to come back (503) rather than grow the host further.
        size_t maxBytesInFlight = 256 * 1024 * 1024;
    };
    void setLimits(const Limits& limits) { limits_ = limits; }
    // On by default; off, queryShared runs every statement as queryUncached.
    void setReplyCache(bool on) { replyCache_ = on; }
    const Limits& limits() const { return limits_; }

  private:
    struct Connection;
    RoadStore() = default;
    Connection* acquire(std::string& error);
    void release(Connection* c);

    std::string path_;
    std::string tableId_;
    Limits limits_;
    std::atomic<size_t> bytesInFlight_{0};
    bool privateCopy_ = false;
    std::mutex poolMutex_;
    std::vector<Connection*> idle_;
    std::vector<std::unique_ptr<Connection>> all_;

    // The table never changes while the store is open, so an answer can be
    // given again to the same statement text.
    Reply run(std::string_view sql);
    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> cache_;
    size_t cacheBytes_ = 0;
    bool replyCache_ = true;
};

}  // namespace host
