#pragma once
// The application's SQLite database and its preference store.
//
// One ordinary connection serves every synchronous call on the event thread.
// At a start that finds the weather symbol tables empty, a second connection
// on a worker thread loads them from the packaged text tables in a single
// transaction: the tables are parsed a slice per frame, the rows go in one by
// one through one prepared statement, each result coming back to the event
// thread as an event before the next row is sent. Where the process has a
// single processor the event thread runs the rows after the first itself;
// their results still come back as events. A failed insert rolls the whole
// load back, so the next start tries again from the beginning.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/events/EventDispatcher.h"

class SqlDb : public rt::EventDispatcher {
  public:
    static constexpr const char* END_UPDATE_DB = "end_update_db";
    using Record = std::map<std::string, std::string>;

    // Knobs of the bulk load; the defaults are the application's.
    struct LoadSettings {
        double pauseMs = 100;
        int insertsBeforePause = 300;  // a pause follows every (n + 1)th insert
        // On a clock driven by real time: event-thread time the load may take
        // between two frames before its next row waits for a frame (0: no
        // limit). On the virtual clock real time costs nothing, so the load
        // takes the time its frames and pauses give, on any machine.
        double sliceMs = 3;
        std::string csvPath = "data/";
        std::string symbolsFile = "3bmeteo_simbolizz.csv";
        std::string descriptionsFile = "3bmeteo_simbolidesczz.csv";
        // Called on the event thread after each insert of the load, with the
        // number of rows inserted so far (progress displays, tests).
        std::function<void(int)> onInsert;
    };

    SqlDb();
    ~SqlDb() override;

    void createDb();
    std::optional<std::string> readUserData(const std::string& key);
    void saveUserData(const std::string& key, const std::string& value);
    std::vector<Record> selectQuery(const std::string& sql);
    // The same with values bound to the statement's "?" parameters, in order.
    std::vector<Record> selectQuery(const std::string& sql, const std::vector<std::string>& params);
    // A statement that returns no rows (CREATE, INSERT, DELETE), values bound
    // as in selectQuery; false when it failed.
    bool execute(const std::string& sql, const std::vector<std::string>& params = {});
    nlohmann::json readPrefsValue(const std::string& key);
    void writePrefsValue(const std::string& key, const nlohmann::json& value);

    // The file name in the storage directory: "data" + Globals::dbFileName.
    static std::string fileName();

    void setLoadSettings(const LoadSettings& settings);
    // The dispatcher whose ENTER_FRAME drives the reader; without one, the
    // clock's own frame ticks do, the same 60 a second.
    void setFrameSource(rt::EventDispatcher* source);
    bool isOpen() const;
    bool isLoading() const;
    // True while a statement of the load runs on its worker and its answer
    // has not been posted yet (drivers that wait on background work).
    bool waitingForWorker() const;
    // Whether the last bulk load of this run failed and was rolled back.
    bool loadFailed() const;
    // Whether saveUserData's last call reached the database. A write that
    // meets the load's transaction is kept, in memory and on disk, and
    // written when the load ends (or at the next start, should the run end
    // first); readUserData sees it meanwhile.
    bool lastWriteOk() const;
    int deferredWrites() const;

    // Beside the database: the writes kept back during the load, until
    // they reach it.
    static std::string pendingFileName();

    // Damaged files set aside this run (as "<file>.corrupt"), at the start
    // or when a statement met the damage.
    int filesSetAside() const;

  private:
    // After a statement failed with rc: when the file is damaged, sets it
    // aside and opens a new one; true when that happened and it is open.
    bool recoverFrom(int rc);
    void writeBack(const std::vector<std::pair<std::string, std::string>>& writes);
    void replayPendingWrites();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
