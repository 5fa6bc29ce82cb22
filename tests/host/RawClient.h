#pragma once
// A bare loopback TCP client for the host tests: it can connect from any
// address of 127.0.0.0/8, send bytes exactly as given (a head cut short,
// two requests at once) and read replies one at a time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace hosttest {

struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
    std::string header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const size_t at = head.find(key);
        if (at == std::string::npos) return {};
        const size_t from = at + key.size();
        return head.substr(from, head.find("\r\n", from) - from);
    }
};

enum class Bodiless { No, Yes };  // Yes: the reply to a HEAD request

class RawClient {
  public:
    // A receive buffer of `receiveBuffer` bytes (0: the system's) makes a
    // client that reads nothing hold the server's reply back early.
    RawClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // True when the server closed the connection within `waitMs`.
    bool closedWithin(int waitMs) {
        for (;;) {
            if (!fill(waitMs)) return eof_;
        }
    }

    // Nothing arrived and the connection is still open after `waitMs`.
    bool quietFor(int waitMs) {
        const size_t before = in_.size();
        fill(waitMs);
        return in_.size() == before && !eof_;
    }

    // The next reply (by Content-Length, chunks or the end of the stream).
    std::optional<RawReply> reply(int waitMs = 5000, Bodiless bodiless = Bodiless::No) {
        size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(waitMs)) return std::nullopt;
        RawReply r;
        r.head = in_.substr(0, end + 2);
        r.status = std::atoi(r.head.c_str() + 9);
        size_t at = end + 4;
        if (bodiless == Bodiless::Yes || r.status == 304 || r.status == 204) {
            in_.erase(0, at);
            return r;
        }
        const std::string length = r.header("Content-Length");
        if (!length.empty()) {
            const size_t n = std::stoull(length);
            while (in_.size() < at + n)
                if (!fill(waitMs)) return std::nullopt;
            r.body = in_.substr(at, n);
            in_.erase(0, at + n);
            return r;
        }
        if (r.header("Transfer-Encoding") == "chunked") {
            for (;;) {
                size_t nl;
                while ((nl = in_.find("\r\n", at)) == std::string::npos)
                    if (!fill(waitMs)) return std::nullopt;
                const size_t n = std::stoull(in_.substr(at, nl - at), nullptr, 16);
                while (in_.size() < nl + 2 + n + 2)
                    if (!fill(waitMs)) return std::nullopt;
                r.body += in_.substr(nl + 2, n);
                at = nl + 2 + n + 2;
                if (n == 0) break;
            }
            in_.erase(0, at);
            return r;
        }
        while (fill(waitMs)) {
        }
        r.body = in_.substr(at);
        in_.clear();
        return r;
    }

  private:
    // Reads what arrives within `waitMs`; false on a time-out or the end.
    bool fill(int waitMs) {
        if (eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        in_.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string in_;
};

}  // namespace hosttest
