#pragma once
// What the app keeps of the fleet service's replies in its database, so that
// it can say how old a value is, show the last known value without a
// connection, ask again conditionally, and remember the passes it saw and the
// streets the user saved. Tables of its own beside the app's schema, made on
// first use. Event thread only; without an open database it keeps nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/time/Date.h"

class SqlDb;

struct StoredReply {
    std::string body;
    rt::Date receivedAt;
    std::string etag;
    std::string lastModified;
};

struct SavedStreet {
    std::string street;
    std::string streetType;
    std::string zoneCode;
    std::string frequency;
    // The newest serviceEnd seen for it, "" before any.
    std::string lastSeen;
    std::string label() const { return streetType + " " + street; }
};

class FreshStore {
public:
    // The kinds of reply kept; the key names the request within its kind.
    static constexpr const char* REPORT = "report";      // key ""
    static constexpr const char* PASSAGE = "passage";    // key: the `via` value
    static constexpr const char* POSITION = "position";  // key: the zone code
    static constexpr const char* ROADS = "roads";        // key: the query
    // Passage replies kept, the most recently received.
    int maxPassageReplies = 2000;
    // Passes older than this are let go when new ones come.
    static constexpr std::int64_t HISTORY_KEEP_MS = 7LL * 24 * 3600 * 1000;

    explicit FreshStore(std::shared_ptr<SqlDb> db);

    std::optional<StoredReply> reply(const std::string& kind, const std::string& key);
    void keepReply(const std::string& kind, const std::string& key, const StoredReply& reply);
    // A reply that the service confirmed unchanged: only its time moves.
    void confirmReply(const std::string& kind, const std::string& key, const rt::Date& at);

    // Distinct passes of a street (serviceEnd texts, as the service wrote them).
    void addPassages(const std::string& street, const std::string& streetType,
                     const std::vector<std::string>& serviceEnds, const rt::Date& seenAt);
    // The passes at or after `since`, newest first, each once.
    std::vector<rt::Date> passagesSince(const std::string& street, const std::string& streetType,
                                        const rt::Date& since);

    bool isSaved(const std::string& street, const std::string& streetType);
    void saveStreet(const SavedStreet& street, const rt::Date& at);
    void removeStreet(const std::string& street, const std::string& streetType);
    // Oldest saved first.
    std::vector<SavedStreet> savedStreets();
    void setLastSeen(const std::string& street, const std::string& streetType, const std::string& serviceEnd);

private:
    bool ready();
    std::shared_ptr<SqlDb> db_;
    bool schema_ = false;
};
