#pragma once
// A relay between the app and the host that sees each request's bytes as
// they are sent, and may drop or answer it instead.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Stands between the app and the host, one request a connection. Each
// request is first shown to `intercept`, which lets it through, drops the
// connection unanswered (the host died while it was being asked), or answers
// it with a body of its own (a proxy that replies what the host never would).
class Relay {
  public:
    struct Verdict {
        enum Kind { Forward, Drop, Answer } kind = Forward;
        std::string body;
    };
    // The request line and the request's body.
    using Intercept = std::function<Verdict(const std::string& line, const std::string& body)>;

    Relay(int upstreamPort, Intercept intercept)
        : upstreamPort_(upstreamPort), intercept_(std::move(intercept)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 16) != 0)
            return;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        loop_ = std::thread([this] { serve(); });
    }
    ~Relay() {
        done_ = true;
        if (loop_.joinable()) loop_.join();
        for (auto& t : workers_) t.join();
        close(listen_);
    }
    std::string url() const {
        return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" : "";
    }

  private:
    static bool readSome(int fd, std::string& into) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        char chunk[8192];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        into.append(chunk, n);
        return true;
    }
    static void writeAll(int fd, const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += n;
        }
    }

    void serve() {
        while (!done_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int client = accept(listen_, nullptr, nullptr);
            if (client >= 0) workers_.emplace_back([this, client] { relay(client); });
        }
    }

    void relay(int client) {
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos)
            if (!readSome(client, request)) return (void)close(client);
        std::size_t headEnd = request.find("\r\n\r\n") + 4;
        std::string head = request.substr(0, headEnd);
        std::size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "})
            if (auto at = head.find(name); at != std::string::npos)
                length = std::stoul(head.substr(at + 16));
        while (request.size() < headEnd + length)
            if (!readSome(client, request)) return (void)close(client);
        std::string firstLine = head.substr(0, head.find("\r\n"));
        Verdict verdict = intercept_(firstLine, request.substr(headEnd));
        if (verdict.kind == Verdict::Drop) return (void)close(client);
        if (verdict.kind == Verdict::Answer) {
            writeAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(verdict.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + verdict.body);
            return (void)close(client);
        }
        // One request a connection keeps the relay from having to read replies.
        std::string forwarded = firstLine + "\r\nConnection: close\r\n";
        std::size_t line = head.find("\r\n") + 2;
        while (line < headEnd - 2) {
            std::size_t next = head.find("\r\n", line);
            std::string h = head.substr(line, next - line);
            if (h.rfind("Connection:", 0) != 0 && h.rfind("connection:", 0) != 0)
                forwarded += h + "\r\n";
            line = next + 2;
        }
        forwarded += "\r\n" + request.substr(headEnd);
        int up = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(upstreamPort_);
        if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            writeAll(up, forwarded);
            std::string reply;
            while (readSome(up, reply)) {
            }
            writeAll(client, reply);
        }
        close(up);
        close(client);
    }

    int upstreamPort_;
    Intercept intercept_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> done_{false};
    std::thread loop_;
    std::vector<std::thread> workers_;
};

}  // namespace e2e
