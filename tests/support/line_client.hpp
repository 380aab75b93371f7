#pragma once
// A line client for the ACP server in tests and benchmarks: writes request lines and reads
// response lines, with a generous deadline against a server that hangs.
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tcp.hpp"

namespace zovane::test {

class LineClient {
public:
    explicit LineClient(std::uint16_t port) : stream_(platform::tcp::connect("127.0.0.1", port)) {}

    void send(std::string_view bytes) { stream_.write_all(bytes); }
    void send_line(std::string_view line) { send(std::string(line) + "\n"); }
    void close_write() { stream_.shutdown_write(); }

    // The next line without its "\n"; none once the server has closed the connection.
    std::optional<std::string> read_line() {
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (closed_) return std::nullopt;
            pollfd p{stream_.fd(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.count())) == 0)
                throw std::runtime_error("no answer from the server within the deadline");
            char buffer[65536];
            std::size_t n = 0;
            try {
                n = stream_.read_some(buffer, sizeof buffer);
            } catch (const std::exception&) {
                n = 0;  // reset by the server: closed as well
            }
            if (n == 0) {
                closed_ = true;
                if (!pending_.empty()) throw std::runtime_error("connection closed inside a line: " + pending_);
            } else {
                pending_.append(buffer, n);
            }
        }
    }

    // One request line and its answer line ("" when the connection closed instead).
    std::string call(std::string_view line) {
        send_line(line);
        return read_line().value_or("");
    }

    static constexpr std::chrono::milliseconds deadline{60000};

private:
    platform::tcp::Stream stream_;
    std::string pending_;
    bool closed_ = false;
};

}  // namespace zovane::test
