#include "platform/headless/HeadlessRunner.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iostream>

#include "platform/common/AssetsDir.h"
#include "platform/common/DeviceInfoExtensionEmulated.h"
#include "platform/common/ExtensionFactoryEmulated.h"
#include "platform/common/ScreenSize.h"
#include "platform/common/ScriptInterpreter.h"
#include "platform/headless/ScriptDeviceHeadless.h"
#include "runtime/services/KeyValueStoreFile.h"

namespace headless {

using nlohmann::json;

HeadlessRunner::HeadlessRunner(common::RunnerOptions options, Parts parts)
    : options_(std::move(options)), parts_(std::move(parts)) {
    TestServicesOptions so;
    so.appDir = options_.appDir;
    so.storageDir = options_.storageDir;
    so.device = options_.device;
    so.wallStartMs = options_.wallStartMs;
    if (!so.wallStartMs) {
        so.wallStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    }
    services_ = std::make_unique<TestServices>(so);
    const common::StageSize size = common::stageSizeFor(options_.device);
    services_->stage().setSize(size.width, size.height);
    services_->stage().setFullScreenSize(options_.device.screenResolutionX,
                                         options_.device.screenResolutionY);
    if (parts_.http) http_ = parts_.http(services_->clock());
    recorder_ = std::make_unique<common::HttpClientRecorder>(http_ ? *http_ : services_->http());
    services_->setHttp(recorder_.get());
    prefs_ =
        std::make_unique<rt::KeyValueStoreFile>(services_->files().storagePath(common::PREFS_FILE));
    services_->setPrefs(prefs_.get());
    if (parts_.decoder) services_->images().setDecoder(parts_.decoder);
    services_->webViews().autoCompleteClock = &services_->clock();
    services_->geolocation().supported = options_.positionSource;
    // What the device presents has the extensions such a device has; the
    // test ones stay behind them.
    extensions_ = std::make_unique<common::ExtensionFactoryEmulated>(&services_->extensions());
    if (parts_.app)
        common::DeviceInfoExtensionEmulated::offer(*extensions_, services_->clock(), *parts_.app,
                                                   options_.device);
    rt::Runtime::services().extensions = extensions_.get();
    device_ = std::make_unique<ScriptDeviceHeadless>(*services_, *recorder_, parts_.app.get(),
                                                     parts_.screenshots, parts_.networkWaitMs);
    interpreter_ =
        std::make_unique<common::ScriptInterpreter>(*device_, parts_.app.get(), recorder_.get());
}

HeadlessRunner::~HeadlessRunner() {
    // Teardown runs from the top layer down: the interpreter was built on the device, and the
    // device on the services, recorder and app.
    interpreter_.reset();
    device_.reset();
    // The app goes while every service it may call on its way out remains.
    parts_.app.reset();
    // The services hold plain pointers, so each is cleared before the object behind it goes.
    services_->setHttp(nullptr);
    recorder_.reset();
    http_.reset();
    services_->setPrefs(nullptr);
    // extensions_ still exists here; the runtime is turned back to the test factory before the
    // members are destroyed.
    rt::Runtime::services().extensions = &services_->extensions();
}

bool HeadlessRunner::start(std::string* error) {
    // Calling again after a successful start does nothing, so run can call it too. After refused
    // options started_ stays false and the next call tries again.
    if (started_ || !parts_.app) return true;
    std::string why;
    if (!common::applyStartOptions(options_, *parts_.app, why)) {
        if (error) *error = why;
        return false;
    }
    started_ = true;
    parts_.app->start(services_->stage());
    return true;
}

std::string HeadlessRunner::dumpLine(const json& j) {
    return common::ScriptInterpreter::dumpLine(j);
}

json HeadlessRunner::execute(const std::string& line) {
    return interpreter_->execute(line);
}

void HeadlessRunner::run(std::istream& in, std::ostream& out) {
    start();
    std::string line;
    while (std::getline(in, line)) {
        json reply = execute(line);
        // Blank lines and "#" lines get no output, so replies match commands one to one.
        if (reply.is_null()) continue;
        // Flushed per reply, so a program driving the runner through a pipe can wait for it before
        // sending the next command.
        out << dumpLine(reply) << '\n' << std::flush;
    }
}

namespace {

// An output stream buffer on a file descriptor, flushed at every line.
class FdBuffer : public std::streambuf {
  public:
    // No put area is set, so characters arrive through overflow or xsputn and gather in pending_.
    // The descriptor stays the caller's to close.
    explicit FdBuffer(int fd) : fd_(fd) {}
    ~FdBuffer() override { sync(); }

  protected:
    int_type overflow(int_type ch) override {
        // An eof here carries no character to store; the reply must differ from eof to mean
        // success.
        if (ch == traits_type::eof()) return traits_type::not_eof(ch);
        pending_ += static_cast<char>(ch);
        if (ch == '\n') sync();
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        // One newline anywhere sends all the pending text, including what follows it.
        if (pending_.find('\n') != std::string::npos) sync();
        return n;
    }
    int sync() override {
        size_t done = 0;
        while (done < pending_.size()) {
            // write may take fewer bytes than offered, so the loop goes on from done: 10 bytes
            // with 4 taken leaves 6 for the next round.
            ssize_t w = ::write(fd_, pending_.data() + done, pending_.size() - done);
            if (w < 0) {
                // A signal came before anything was written, so the same bytes are tried again.
                if (errno == EINTR) continue;
                // Any other failure drops the text, so a later sync doesn't send it again.
                pending_.clear();
                return -1;
            }
            done += static_cast<size_t>(w);
        }
        pending_.clear();
        return 0;
    }

  private:
    int fd_;
    std::string pending_;
};

}  // namespace

// Returns 2 when the script could not begin, and 0 once it has been read to its end, whatever the
// replies said.
int runHeadless(const std::vector<std::string>& args, HeadlessRunner::Parts parts) {
    std::string error;
    auto options = common::RunnerOptions::parse(args, error);
    if (!options) {
        std::cerr << "tormello --headless: " << error << "\n";
        return 2;
    }
    std::ifstream file;
    std::istream* in = &std::cin;
    // A script named "-" is read from standard input.
    if (options->script != "-") {
        file.open(options->script);
        if (!file) {
            std::cerr << "tormello --headless: cannot read script " << options->script << "\n";
            return 2;
        }
        in = &file;
    }
    if (options->appDir.empty()) options->appDir = common::findAssetsDir();
    // Replies own standard output: whatever else the process prints there
    // goes to standard error, so every line of output stays one reply.
    std::cout.flush();
    // The copy has to come before dup2 points descriptor 1 at standard error, or the original
    // output would be lost. The flush ahead of it sends text already buffered to the old target.
    int replies = ::dup(1);
    if (replies < 0 || ::dup2(2, 1) < 0) {
        std::cerr << "tormello --headless: cannot set up the output\n";
        return 2;
    }
    FdBuffer buffer(replies);
    std::ostream out(&buffer);
    HeadlessRunner runner(*options, std::move(parts));
    if (!runner.start(&error)) {
        std::cerr << "tormello --headless: " << error << "\n";
        ::close(replies);
        return 2;
    }
    runner.run(*in, out);
    // Must precede the close: the buffer outlives the descriptor, and its destructor syncs once
    // more, by then with nothing pending.
    out.flush();
    ::close(replies);
    return 0;
}

}  // namespace headless
