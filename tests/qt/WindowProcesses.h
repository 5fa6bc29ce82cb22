#pragma once
// The real programs for the window's end-to-end tests: the local host on a
// free port, serving a scenario, and the window reading commands on
// standard input, offscreen. Real time: every wait is for a condition,
// with a deadline.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace windowe2e {

using nlohmann::json;
namespace fs = std::filesystem;

inline fs::path binDir() {
    if (const char* env = std::getenv("TORMELLO_BIN"); env && *env) return env;
    return fs::path(TORMELLO_SOURCE_DIR) / "build/bin";
}

// The local host on a free port, serving the scenario.
class Host {
  public:
    // scenario: a file under tests/qt/scenarios; port: "0" lets the host
    // pick a free one, a number brings a host back where one stopped.
    Host(const QString& dataDir, const std::string& scenario = "window-map.json", const QString& port = "0")
        : Host(Options{{"--port", port, "--data", dataDir, "--scenario",
                        QString::fromStdString(
                            (fs::path(TORMELLO_SOURCE_DIR) / "tests/qt/scenarios" / scenario).string())}}) {}
    // The host with options of its own: the sample network as the demo
    // serves it, in a storm, say; a first start makes its road table.
    struct Options {
        QStringList args;
    };
    explicit Host(const Options& o) {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(QString::fromStdString((binDir() / "tormello-host").string()), o.args);
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        while (t.elapsed() < 60000 && proc_.state() != QProcess::NotRunning) {
            proc_.waitForReadyRead(200);
            seen += proc_.readAll();
            int at = seen.indexOf("listening on ");
            int end = at < 0 ? -1 : seen.indexOf('\n', at);
            if (end > at) {
                url = seen.mid(at + 13, end - at - 13).trimmed().toStdString();
                return;
            }
        }
    }
    ~Host() {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    std::string url;

  private:
    QProcess proc_;
};

// A display of its own (Xvfb), for a window that must run on a real
// desktop platform rather than offscreen; gone with the object.
class XServer {
  public:
    XServer() {
        // The server writes its display number once it takes connections.
        proc_.start("Xvfb",
                    {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QElapsedTimer t;
        t.start();
        QByteArray seen;
        while (t.elapsed() < 20000 && proc_.state() != QProcess::NotRunning) {
            proc_.waitForReadyRead(200);
            seen += proc_.readAllStandardOutput();
            if (seen.endsWith('\n')) {
                display = ":" + QString::fromUtf8(seen.trimmed());
                return;
            }
        }
    }
    ~XServer() {
        proc_.terminate();
        if (!proc_.waitForFinished(5000)) proc_.kill(), proc_.waitForFinished(5000);
    }
    QString display;  // empty: none could be started

  private:
    QProcess proc_;
};

// The window, reading commands on standard input.
class Window {
  public:
    // env: variables set for the window on top of this process's own.
    Window(const std::string& hostUrl, const QString& storage, const QStringList& extra,
           const std::vector<std::pair<QString, QString>>& env = {}) {
        auto vars = QProcessEnvironment::systemEnvironment();
        vars.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : env) vars.insert(name, value);
        proc_.setProcessEnvironment(vars);
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.setStandardErrorFile(QProcess::nullDevice());
        QStringList args{"--host",    QString::fromStdString(hostUrl),
                         "--storage", storage,
                         "--now",     "2015-02-05T11:00",
                         "--script",  "-"};
        args += extra;
        proc_.start(QString::fromStdString((binDir() / "tormello").string()), args);
        proc_.waitForStarted(10000);
    }
    ~Window() {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(10000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

    json run(const std::string& command) {
        proc_.write((command + "\n").c_str());
        proc_.waitForBytesWritten(5000);
        QElapsedTimer t;
        t.start();
        while (!proc_.canReadLine()) {
            if (t.elapsed() > 60000 || proc_.state() == QProcess::NotRunning)
                return {{"ok", false}, {"error", "no reply to " + command}};
            proc_.waitForReadyRead(100);
        }
        return json::parse(proc_.readLine().toStdString(), nullptr, false);
    }

    // Runs `probe` after short waits in the window until it gives a value.
    template <typename T>
    std::optional<T> until(const std::function<std::optional<T>()>& probe, int timeoutMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (auto v = probe()) return v;
            run("wait 200");
        }
        return std::nullopt;
    }
    bool until(const std::function<bool()>& probe, int timeoutMs = 30000) {
        return until<bool>(
                   [&]() -> std::optional<bool> {
                       if (probe()) return true;
                       return std::nullopt;
                   },
                   timeoutMs)
            .has_value();
    }

    std::string texts() {
        std::string all;
        json reply = run("texts");
        for (const auto& t : reply.value("texts", json::array())) all += t.get<std::string>() + "|";
        return all;
    }
    json state() { return run("state").value("state", json::object()); }
    qint64 pid() const { return proc_.processId(); }
    std::string statements() {
        std::string all;
        for (const auto& s : run("statements").value("statements", json::array()))
            all += s.get<std::string>() + "\n";
        return all;
    }
    QImage screenshot(const QString& file) {
        run("screenshot " + file.toStdString());
        return QImage(file);
    }

  private:
    QProcess proc_;
};

// First start: on without registering, up to the legend over the map.
inline void toTheLegend(Window& w) {
    ASSERT_TRUE(w.until([&] { return w.texts().find("Prosegui") != std::string::npos; }));
    w.run("tap \"Prosegui\"");
    w.run("tap \"Prosegui\"");
    ASSERT_TRUE(w.until([&] { return w.state().value("mapIsReady", false); })) << "no map ready";
    ASSERT_TRUE(
        w.until([&] { return w.texts().find("Copertura del servizio") != std::string::npos; }));
}

// Then the legend's way to the live map, until the road layer has been sent
// to the page (what was sent on the way is added to sent).
inline void toTheMap(Window& w, std::string& sent) {
    ASSERT_NO_FATAL_FAILURE(toTheLegend(w));
    w.run("tap \"Copertura del servizio\"");
    ASSERT_TRUE(w.until([&] { return !w.state().value("mapIsOnBitmapMode", true); }));
    ASSERT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("new google.maps.FusionTablesLayer") != std::string::npos;
    }));
}

}  // namespace windowe2e
