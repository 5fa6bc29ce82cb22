#include "platform/qt/WindowScript.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <iostream>

#include "platform/common/ScriptInterpreter.h"
#include "platform/qt/WebSurfaceQt.h"

namespace qtfront {

WindowScript::WindowScript(common::ScriptInterpreter& interpreter, std::ostream& out)
    : interpreter_(interpreter), out_(out) {}

WindowScript::~WindowScript() {
    // A reader blocked on standard input cannot be woken; it ends with the
    // process.
    if (reader_.joinable()) reader_.detach();
}

bool WindowScript::start(const std::string& file, std::string& error) {
    if (file != "-") {
        std::ifstream in(file);
        if (!in) {
            error = "cannot read script " + file;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) lines_.push_back(line);
        ended_ = true;
        QTimer::singleShot(0, this, [this] { pump(); });
        return true;
    }
    // The detached reader can outlive this object, so it carries a guarded pointer and tests it
    // only inside the queued calls, on the GUI thread.
    QPointer<WindowScript> self(this);
    reader_ = std::thread([self] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, line] {
                    if (self) self->push(line);
                },
                Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->end();
            },
            Qt::QueuedConnection);
    });
    return true;
}

void WindowScript::push(std::string line) {
    lines_.push_back(std::move(line));
    pump();
}

void WindowScript::end() {
    ended_ = true;
    pump();
}

void WindowScript::pump() {
    // Inside a command (its wait runs the event loop) or inside the app
    // waiting for the page, the next line waits its turn.
    if (running_ || pending_.valid()) return;
    if (WebSurfaceQt::nestedWaits() > 0) {
        QTimer::singleShot(10, this, [this] { pump(); });
        return;
    }
    running_ = true;
    while (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        const auto started = std::chrono::steady_clock::now();
        nlohmann::json reply = interpreter_.execute(line);
        if (takePending_) pending_ = takePending_();
        if (pending_.valid()) {
            held_ = std::move(reply);
            // What the command cost the event thread, its work elsewhere aside.
            if (held_.is_object())
                held_["eventThreadMs"] =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              started)
                        .count();
            running_ = false;
            finishHeld();
            return;
        }
        if (!reply.is_null()) out_ << common::ScriptInterpreter::dumpLine(reply) << std::endl;
    }
    running_ = false;
    if (ended_) QCoreApplication::quit();
}

void WindowScript::finishHeld() {
    if (pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        QTimer::singleShot(2, this, [this] { finishHeld(); });
        return;
    }
    const std::string error = pending_.get();
    pending_ = {};
    if (!error.empty()) held_ = {{"ok", false}, {"error", error}};
    if (!held_.is_null()) out_ << common::ScriptInterpreter::dumpLine(held_) << std::endl;
    held_ = nullptr;
    pump();
}

}  // namespace qtfront
