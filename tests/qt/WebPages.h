#pragma once
// Pages on disk for the web engine tests, a shown window to lay views over,
// and a bounded wait for what the engine does in its own time.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "QtApp.h"

class WebPages {
  public:
    WebPages() {
        dir_ = std::filesystem::temp_directory_path() /
               ("qtweb-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        window.resize(640, 960);
        window.show();
    }
    ~WebPages() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Writes a page and answers its file address.
    std::string page(const std::string& name, const std::string& html) {
        std::ofstream(dir_ / name) << html;
        return QUrl::fromLocalFile(QString::fromStdString((dir_ / name).string()))
            .toString(QUrl::FullyEncoded)
            .toStdString();
    }
    std::string base() const {
        return QUrl::fromLocalFile(QString::fromStdString(dir_.string() + "/"))
            .toString(QUrl::FullyEncoded)
            .toStdString();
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
};
