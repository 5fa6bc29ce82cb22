// The script commands that speak for the world outside the window, in the
// real window against the local host, offscreen: the position source, the
// addresses handed to the desktop and the native iOS web view's reports.
//
// The machine may have no position source of its own, so the window is
// given one that QtPositioning finds like a desktop's (a test plugin that
// reports nothing and notes what the app asks of it); the positions come
// from the script. A stand-in `xdg-open` early on the PATH notes anything
// the window hands to the desktop.
//
// Real time: every wait is for a condition, with a deadline.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

using nlohmann::json;
using windowe2e::Host;
using windowe2e::Window;

const std::string FOLLOW = "toolbarContainer/toolbar/searchToolbar/followme_btn";
const std::string IPHONE = "iPhone OS 7.0.4 iPhone5,2";

QString readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class WindowScriptE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        qtApp();
        ASSERT_TRUE(dir_.isValid());
        host_ = std::make_unique<Host>(dir_.filePath("host"));
        ASSERT_FALSE(host_->url.empty()) << "the host did not start";
        // Anything handed to the desktop would go through xdg-open.
        QDir(dir_.path()).mkdir("path");
        QFile opener(dir_.filePath("path/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(("#!/bin/sh\necho \"$@\" >> '" + handedFile() + "'\n").toUtf8());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString positionLog() const { return dir_.filePath("position.log"); }
    QString handedFile() const { return dir_.filePath("handed"); }
    QString shot(const char* name) const { return dir_.filePath(name); }

    // The window with the test's position source on this machine;
    // offscreen, or on the display given.
    std::unique_ptr<Window> window(const QStringList& extra = {}, const QString& display = {}) {
        const QString path = dir_.filePath("path") + ":" + qEnvironmentVariable("PATH");
        std::vector<std::pair<QString, QString>> env{
            {"QT_PLUGIN_PATH", TORMELLO_TEST_PLUGINS},
            {"TORMELLO_POSITION_LOG", positionLog()},
            {"PATH", path},
        };
        if (!display.isEmpty()) {
            env.emplace_back("QT_QPA_PLATFORM", "xcb");
            env.emplace_back("DISPLAY", display);
        }
        return std::make_unique<Window>(host_->url, dir_.filePath("storage"), extra, env);
    }

    QTemporaryDir dir_;
    std::unique_ptr<Host> host_;
};

TEST_F(WindowScriptE2E, PositionsReachFollowMeThroughTheWindowsOwnSource) {
    auto w = window();
    std::string onTheWay;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(*w, onTheWay));
    ASSERT_TRUE(w->run("tap " + FOLLOW).value("ok", false));
    json s = w->state();
    EXPECT_EQ(s["isFollowing"], true);
    EXPECT_EQ(s["geoActive"], true) << "a device with a source: no fixed point";
    EXPECT_EQ(s["lastPoint"], nullptr);
    EXPECT_EQ(readAll(positionLog()), "interval 5000\nstart\n")
        << "the app started the machine's source, every 5 s";

    // Not a number: dropped by the app, as a real update would be.
    EXPECT_EQ(w->run("position NaN 10.6"), json({{"ok", true}}));
    EXPECT_EQ(w->state()["lastPoint"], nullptr);

    w->statements();
    EXPECT_EQ(w->run("position 44.7 10.6 3"), json({{"ok", true}}));
    s = w->state();
    EXPECT_EQ(s["lastPoint"], json::array({44.7, 10.6}));
    EXPECT_DOUBLE_EQ(s["lastSpeed"].get<double>(), 3 * 3.6) << "m/s in, km/h kept";
    std::string sent = w->statements();
    EXPECT_EQ(sent.find("marker1.setPosition("), std::string::npos)
        << "the marker made at the first position sends nothing: " << sent;
    // The follow timer pans there at its next tick.
    EXPECT_TRUE(w->until([&] {
        sent += w->statements();
        return sent.find("mapinstance.panTo(new google.maps.LatLng(44.7, 10.6") !=
               std::string::npos;
    })) << sent;
    EXPECT_TRUE(w->screenshot(shot("following.png")).width() > 0);

    // Without a speed the source stands still; the marker moves there.
    w->run("position 44.71 10.61");
    EXPECT_EQ(w->state()["lastSpeed"], 0);
    sent = w->statements();
    EXPECT_NE(sent.find("marker1.setPosition(new google.maps.LatLng(44.71, 10.61"), std::string::npos)
        << sent;

    // The window has no native web view to speak for.
    EXPECT_EQ(w->run("native FINISH_LOAD"), json({{"ok", false}, {"error", "no native web view"}}));

    // Off again: the source is stopped; a position still reaches the app.
    w->run("tap " + FOLLOW);
    s = w->state();
    EXPECT_EQ(s["isFollowing"], false);
    EXPECT_EQ(s["geoActive"], false);
    EXPECT_TRUE(readAll(positionLog()).endsWith("stop\n")) << readAll(positionLog()).toStdString();
}

TEST_F(WindowScriptE2E, WithoutAPositionSourceTheFixedPointAndNoPositions) {
    auto w = window({"--no-position-source"});
    std::string onTheWay;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(*w, onTheWay));
    w->statements();
    ASSERT_TRUE(w->run("tap " + FOLLOW).value("ok", false));
    json s = w->state();
    EXPECT_EQ(s["isFollowing"], true);
    EXPECT_EQ(s["geoActive"], false);
    EXPECT_EQ(s["lastPoint"], json::array({44.69277931, 10.62931454}));
    const std::string sent = w->statements();
    EXPECT_NE(sent.find("mapinstance.panTo(new google.maps.LatLng(44.69277931, 10.62931454"),
              std::string::npos)
        << "panned to the fixed point at once: " << sent;
    EXPECT_EQ(sent.find("marker1."), std::string::npos) << "the marker sends nothing when made";
    EXPECT_EQ(w->run("position 44.7 10.6 3"),
              json({{"ok", false}, {"error", "this device has no position source"}}));
    EXPECT_EQ(w->state()["lastPoint"], json::array({44.69277931, 10.62931454}));
    EXPECT_EQ(readAll(positionLog()), "") << "the machine's source is never asked";

    // A screenshot's file is written off the event thread, and there when
    // its reply comes; a file that cannot be written is an error reply, and
    // the script goes on.
    const std::string file = shot("still.png").toStdString();
    const json reply = w->run("screenshot " + file);
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    EXPECT_TRUE(reply.contains("eventThreadMs")) << reply.dump();
    const QImage picture(QString::fromStdString(file));
    EXPECT_EQ(picture.size(), QSize(reply.value("width", 0), reply.value("height", 0)))
        << "on disk with the reply";
    EXPECT_GT(picture.width(), 0);
    EXPECT_EQ(w->run("screenshot /proc/no-such-place/shot.png"),
              json({{"ok", false}, {"error", "could not write /proc/no-such-place/shot.png"}}));
    EXPECT_EQ(w->state()["isFollowing"], true) << "the next command is answered";
}

// On a real desktop platform (offscreen hands nothing to the desktop, so
// only there could a leak show).
TEST_F(WindowScriptE2E, ContactsAreRecordedNotHandedToTheDesktop) {
    windowe2e::XServer x;
    ASSERT_FALSE(x.display.isEmpty()) << "no Xvfb";
    auto w = window({}, x.display);
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheLegend(*w));
    const json s = w->state();
    std::string number = s.value("callCenterNumber", "");
    number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
    ASSERT_FALSE(number.empty());
    ASSERT_TRUE(w->run("tap \"Contattaci\"").value("ok", false)) << w->texts();
    ASSERT_TRUE(w->until([&] { return w->texts().find("Inviaci una mail") != std::string::npos; }))
        << w->texts();
    EXPECT_EQ(w->run("opened"), json({{"opened", json::array()}}));

    struct Case {
        const char* button;
        const char* confirm;  // the popup's button, if one comes
        std::string address;
    } cases[] = {
        {"Chiama il numero verde", "Chiama", "tel:" + number},
        {"Inviaci una mail", nullptr,
         "mailto:" + s.value("callCenterEmail", "") + "?subject=Da App Tormello"},
        {"Seguici su Facebook", nullptr, s.value("facebookOfficialPage", "")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(w->run(std::string("tap \"") + c.button + "\"").value("ok", false)) << c.button;
        if (c.confirm) {
            ASSERT_TRUE(w->until([&] { return w->state().value("popupsOpen", 0) == 1; }));
            EXPECT_EQ(w->run("opened"), json({{"opened", json::array()}})) << "not before Chiama";
            ASSERT_TRUE(w->run(std::string("tap \"") + c.confirm + "\"").value("ok", false));
        }
        EXPECT_EQ(w->run("opened"), json({{"opened", {c.address}}})) << c.button;
    }
    EXPECT_EQ(w->run("opened"), json({{"opened", json::array()}})) << "each address once";
    EXPECT_TRUE(w->screenshot(shot("contacts.png")).width() > 0);
    w->run("wait 500");
    EXPECT_FALSE(QFile::exists(handedFile()))
        << "handed to the desktop: " << readAll(handedFile()).toStdString();
}

// The emulated extension's reports reach the native map as the page's own
// would: a finished load is a new ready event, a page event opens its card.
TEST_F(WindowScriptE2E, NativeReportsReachTheIosMap) {
    auto w = window({"--device", QString::fromStdString(IPHONE)});
    std::string onTheWay;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(*w, onTheWay));
    struct Case {
        const char* command;
        const char* statement;  // sent to the page after the report
        const char* text;       // shown after the report
    } cases[] = {
        {"native FINISH_LOAD", "new google.maps.FusionTablesLayer", nullptr},
        {"native JS_TRIGGER_AS3 layer_clicked_event_901|Neve|prova|7|Via|Z77", nullptr,
         "Informazioni sul \n passaggio"},
    };
    for (const auto& c : cases) {
        w->statements();
        EXPECT_EQ(w->run(c.command), json({{"ok", true}})) << c.command;
        std::string sent;
        if (c.statement)
            EXPECT_TRUE(w->until([&] {
                sent += w->statements();
                return sent.find(c.statement) != std::string::npos;
            })) << c.command
                << ": " << sent;
        if (c.text)
            EXPECT_TRUE(w->until([&] { return w->texts().find(c.text) != std::string::npos; }))
                << c.command << ": " << w->texts();
    }
    EXPECT_NE(w->texts().find("Via Neve"), std::string::npos) << w->texts();
    EXPECT_TRUE(w->screenshot(shot("native-card.png")).width() > 0);
    EXPECT_FALSE(w->run("native").value("ok", true));
}

}  // namespace
