#pragma once
// Plain blocking TCP for the editor servers: a listener bound to a host (an IP literal or a name,
// every resolved address tried in turn), accepted streams with whole writes, and the owner of the
// other end of a loopback connection, found in /proc/net/tcp and /proc/net/tcp6.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zovane::platform::tcp {

// One socket address, IPv4 or IPv6.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;

    std::uint16_t port() const;
    // The IP address alone: "127.0.0.1", "::1".
    std::string ip() const;
    bool is_loopback() const;
};

// "127.0.0.1:9527", "[::1]:9527".
std::string to_string(const Address& address);

// An open stream; closed when the object goes.
class Stream {
public:
    Stream() = default;
    explicit Stream(int fd) : fd_(fd) {}
    ~Stream();
    Stream(Stream&& other) noexcept : fd_(other.release()) {}
    Stream& operator=(Stream&& other) noexcept;

    int fd() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Up to `size` bytes; 0 at the end of input. Throws Error on a read failure.
    std::size_t read_some(char* data, std::size_t size);
    // All of `data`, or Error (a peer that has gone away included; never SIGPIPE).
    void write_all(std::string_view data);
    // Wakes a thread blocked reading or writing this stream; the descriptor stays open.
    void shutdown_both();
    void shutdown_write();

    Address local_address() const;
    Address peer_address() const;

private:
    int fd_ = -1;
};

class Listener {
public:
    // Binds and listens on the first address of `host` that takes `port` (0: the system picks).
    // Throws Error with the system's message when the name resolves to nothing or none binds.
    static Listener bind(const std::string& host, std::uint16_t port);

    Listener(Listener&& other) noexcept : fd_(other.fd_), address_(other.address_) { other.fd_ = -1; }
    ~Listener();

    // The address actually bound (with the system's port when 0 was asked).
    const Address& address() const { return address_; }

    // The next connection and its peer. Throws Error when accepting fails, shut_down included.
    Stream accept(Address& peer);
    // Makes a blocked or later accept fail; safe from another thread.
    void shut_down();

private:
    Listener(int fd, Address address) : fd_(fd), address_(address) {}
    int fd_ = -1;
    Address address_;
};

// The uid owning the socket whose own address is `owner_side` and whose other end is
// `other_side`, read from the kernel's socket tables (an IPv4-mapped address is looked up in both
// forms). None when no live socket matches.
std::optional<uid_t> socket_owner(const Address& owner_side, const Address& other_side);

// Connects to `host`:`port` (for clients in tests and benchmarks). Throws Error on failure.
Stream connect(const std::string& host, std::uint16_t port);

}  // namespace zovane::platform::tcp
