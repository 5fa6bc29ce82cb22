#pragma once
// Pages for the web engine tests, served over loopback HTTP as the map page
// is (the engine treats file pages differently), a shown window to lay
// views over, and a bounded wait for what the engine does in its own time.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "QtApp.h"

class WebPages {
  public:
    WebPages() {
        dir_ = std::filesystem::temp_directory_path() /
               ("qtweb-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                std::to_string(counter()++));
        std::filesystem::create_directories(dir_ / "app-services");
        server_.set_mount_point("/", dir_.string());
        // A page whose answer waits until the test lets it go.
        server_.Get("/held/page.html", [this](const httplib::Request&, httplib::Response& res) {
            while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(heldHtml_, "text/html");
        });
        // The engine keeps connections open; one request each lets the
        // server stop at once.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the server runs would be lost, and its thread never
        // end.
        while (!server_.is_running()) std::this_thread::yield();
        window.resize(640, 960);
        window.show();
    }
    ~WebPages() {
        released_ = true;
        server_.stop();
        thread_.join();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes a page under app-services/ and answers its address.
    std::string page(const std::string& name, const std::string& html) {
        std::ofstream(dir_ / "app-services" / name) << html;
        return base() + name;
    }
    // A page answered only after releaseHeld().
    std::string heldPage(const std::string& html) {
        heldHtml_ = html;
        released_ = false;
        return "http://127.0.0.1:" + std::to_string(port_) + "/held/page.html";
    }
    void releaseHeld() { released_ = true; }
    std::string base() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/app-services/";
    }

    // Runs the event loop until cond holds or timeoutMs passed.
    static bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 15000) {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > timeoutMs) return false;
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    QApplication& app = qtApp();  // before any widget
    QWidget window;

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    httplib::Server server_;
    std::string heldHtml_;
    std::atomic<bool> released_{true};
    int port_ = 0;
    std::thread thread_;
};
