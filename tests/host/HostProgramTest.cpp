// The real tormello-host program: it prints where it serves, answers, and
// stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "HostTestData.h"

namespace {

std::string hostBinary() {
    return hosttest::binDir() + "/tormello-host";
}

// A spawned program with the read ends of its two output pipes. The pid stays -1 when a pipe or
// the fork fails, so the tests check it first; they also close out and errFd themselves.
struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;
    int errFd = -1;
};

Child spawn(const std::vector<std::string>& args) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        // From here the child's standard output and error go into the pipes, and execv keeps both
        // descriptors open.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv;
        std::string bin = hostBinary();
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffers copied from the
        // test process.
        _exit(127);
    }
    // The parent must drop its write ends, or a read would not see end of file when the child
    // ends.
    close(outPipe[1]);
    close(errPipe[1]);
    c.out = fdopen(outPipe[0], "r");
    c.errFd = errPipe[0];
    return c;
}

// Waits at most ~10 s: the program is expected to end at once.
int waitExit(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child runs. Death by a signal gives -1, so it
        // cannot pass for exit code 0.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The second waitpid reaps the killed child so that no zombie stays; -2 marks the timeout.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
}

class HostProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(hostBinary()))
            GTEST_SKIP() << "no tormello-host at " << hostBinary();
    }
};

TEST_F(HostProgramTest, ServesAScenarioAndStopsOnSigterm) {
    const std::string scenario = hosttest::writeFile(
        hosttest::scratchDir() + "/program.json",
        R"({"clock": "2015-02-05 11:00", "speed": 0, "positions": [{"zone": "Z3", "street": "ROMA", "type": "VIA", "trunk": "77"}]})");
    Child c = spawn({"--port", "0", "--data", hosttest::sampleDataDir(), "--scenario", scenario});
    ASSERT_GT(c.pid, 0);
    char line[256] = {};
    // Blocks until the program prints its address, so the request below is not sent too early.
    ASSERT_TRUE(std::fgets(line, sizeof line, c.out));
    const std::string first = line;
    const std::string prefix = "tormello-host listening on http://127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    // stoi stops at the first character that is not a digit, so whatever ends the line does not
    // matter.
    const int port = std::stoi(first.substr(prefix.size()));

    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/proxy/search.php", httplib::Params{{"zonecod", "Z3"}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("idAddress=\"77\""), std::string::npos) << res->body;

    kill(c.pid, SIGTERM);
    EXPECT_EQ(waitExit(c.pid), 0);
    fclose(c.out);
    close(c.errFd);
}

TEST_F(HostProgramTest, TheStormOptionStartsTheHostInsideARunningService) {
    // At 03:50 the day's service stopped at 23:00; three hours into a storm
    // it is running.
    Child c = spawn({"--port", "0", "--data", hosttest::sampleDataDir(), "--clock",
                     "2015-02-05T03:50:00", "--speed", "0", "--storm", "3"});
    ASSERT_GT(c.pid, 0);
    char line[256] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, c.out));
    const std::string first = line;
    const std::string prefix = "tormello-host listening on http://127.0.0.1:";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    httplib::Client client("127.0.0.1", std::stoi(first.substr(prefix.size())));
    auto res = client.Post("/proxy/lastreport.php", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("start=\"2015-02-05 00:50:00\" stop=\"\""), std::string::npos)
        << res->body;
    EXPECT_NE(res->body.find("<Event "), std::string::npos) << res->body;
    kill(c.pid, SIGTERM);
    EXPECT_EQ(waitExit(c.pid), 0);
    fclose(c.out);
    close(c.errFd);
}

TEST_F(HostProgramTest, ABadScenarioEndsWithAMessage) {
    const std::string scenario = hosttest::writeFile(hosttest::scratchDir() + "/broken.json",
                                                     R"({"service": {"start": "presto"}})");
    Child c = spawn({"--port", "0", "--data", hosttest::sampleDataDir(), "--scenario", scenario});
    ASSERT_GT(c.pid, 0);
    EXPECT_EQ(waitExit(c.pid), 2);
    char buf[512] = {};
    // The pipe still holds the message after the program has ended. Reading one byte less than the
    // buffer keeps a final zero.
    const ssize_t n = read(c.errFd, buf, sizeof buf - 1);
    EXPECT_GT(n, 0);
    EXPECT_NE(std::string(buf).find("service.start"), std::string::npos) << buf;
    fclose(c.out);
    close(c.errFd);
}

}  // namespace
