#pragma once
// Runs a script of runner commands in the window, one line at a time, on
// the event loop: a line is taken up only when the one before has been
// answered (a `wait` runs the event loop inside it, so later lines must not
// start inside it). Lines come from a file, or from standard input on a
// reader thread so the window never blocks on it. Each reply is one line of
// JSON on standard output. At the end of the script the window closes.
#include <deque>
#include <functional>
#include <future>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QObject>
#include <nlohmann/json.hpp>

namespace common {
class ScriptInterpreter;
}

namespace qtfront {

class WindowScript : public QObject {
    Q_OBJECT
  public:
    // file "-" is standard input. Not owned: the interpreter and out.
    WindowScript(common::ScriptInterpreter& interpreter, std::ostream& out);
    ~WindowScript() override;

    // false, with a reason, when the file cannot be read.
    bool start(const std::string& file, std::string& error);
    // Where a command's work goes on off the event thread (a screenshot's
    // file): the reply waits for it, and so does the next line, while the
    // window goes on. The future's value is an error, or empty. Such a
    // reply tells the event thread's share in "eventThreadMs".
    void setPendingWork(std::function<std::shared_future<std::string>()> take) {
        takePending_ = std::move(take);
    }
    // Gives the reader's next line; called on the GUI thread.
    void push(std::string line);
    void end();

  private:
    void pump();
    // Prints the held reply once its work is done, then goes on.
    void finishHeld();

    common::ScriptInterpreter& interpreter_;
    std::ostream& out_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    bool running_ = false;
    std::thread reader_;
    std::function<std::shared_future<std::string>()> takePending_;
    std::shared_future<std::string> pending_;
    nlohmann::json held_;
};

}  // namespace qtfront
