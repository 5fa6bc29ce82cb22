// tormello-host: the maker's services, emulated on this machine.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "HostOptions.h"
#include "HostServer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = host::parseHostOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "tormello-host: %s\n%s", error.c_str(), host::HOST_USAGE);
        return 2;
    }
    if (options->help) {
        std::fputs(host::HOST_USAGE, stdout);
        return 0;
    }
    host::HostSettings& s = options->settings;
    if (s.dataDir.empty()) {
        // Beside the build's bin/ folder, so every build keeps its own copy.
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        s.dataDir = ec ? "host-data" : (exe.parent_path().parent_path() / "host-data").string();
    }

    // Signals are taken by one thread with sigwait, so that the server's
    // workers never run a handler in the middle of a request.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto server = host::HostServer::create(s, error);
    if (!server) {
        std::fprintf(stderr, "tormello-host: %s\n", error.c_str());
        return 2;
    }
    if (server->bind() < 0) {
        std::fprintf(stderr, "tormello-host: cannot listen on %s port %d\n", s.listen.c_str(),
                     s.port);
        return 1;
    }
    std::printf("tormello-host listening on %s\n", server->baseUrl().c_str());
    std::fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server->stop();
    });
    const bool served = server->serve();
    // serve() also ends when the socket fails; wake the waiter then.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::fprintf(stderr, "tormello-host: stopped\n");
    return served ? 0 : 1;
}
