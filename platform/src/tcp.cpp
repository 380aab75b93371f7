/*
 * Blocking TCP over POSIX sockets. Address wraps a sockaddr_storage and reads it by family.
 * Listener::bind and connect resolve with getaddrinfo and try each result in order, and when none
 * works they report the errno of the last attempt. Stream and Listener each own one descriptor and
 * close it when destroyed, and the reads, writes and accepts retry after EINTR. socket_owner
 * matches two addresses against the local and remote columns of /proc/net/tcp or /proc/net/tcp6
 * and returns the uid of the matching row.
 */
#include "tcp.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "error.hpp"

namespace zovane::platform::tcp {

namespace {

// The strerror text with the number appended, so a message such as "No such file or directory (os
// error N)" keeps the raw code.
Error os_error(int code) { return Error::format("{} (os error {})", std::strerror(code), code); }

const sockaddr* raw(const Address& a) { return reinterpret_cast<const sockaddr*>(&a.storage); }
const sockaddr_in& v4(const Address& a) { return *reinterpret_cast<const sockaddr_in*>(&a.storage); }
const sockaddr_in6& v6(const Address& a) { return *reinterpret_cast<const sockaddr_in6*>(&a.storage); }

// Copies at most sizeof storage bytes but records `length` as given, so a caller's length larger
// than the storage is kept unchanged.
Address from_raw(const sockaddr* addr, socklen_t length) {
    Address a;
    std::memcpy(&a.storage, addr, std::min<std::size_t>(length, sizeof a.storage));
    a.length = length;
    return a;
}

// The IPv4 address inside an IPv4-mapped IPv6 one.
std::optional<Address> unmapped(const Address& a) {
    if (a.storage.ss_family != AF_INET6 || !IN6_IS_ADDR_V4MAPPED(&v6(a).sin6_addr)) return std::nullopt;
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = v6(a).sin6_port;
    std::memcpy(&in.sin_addr, &v6(a).sin6_addr.s6_addr[12], 4);
    return from_raw(reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

// -1 for any character that is not a hex digit, which makes the caller reject the whole column.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One "ADDR:PORT" column of the socket tables: the address as the kernel's 32-bit words, each
// printed in host order, and the port in host order.
bool parse_column(std::string_view column, int family, std::array<unsigned char, 16>& bytes, std::uint16_t& port) {
    // The address part must be exactly 8 hex digits per word and the port exactly 4:
    // "0100007F:1F40" has its colon at 8 and size 13 = 8 + 5, giving word 0x0100007F and port
    // 0x1F40 = 8000.
    const std::size_t colon = column.find(':');
    const std::size_t words = family == AF_INET ? 1 : 4;
    if (colon != words * 8 || column.size() != colon + 5) return false;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t value = 0;
        for (char c : column.substr(w * 8, 8)) {
            const int digit = hex_digit(c);
            if (digit < 0) return false;
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        // Storing each word in host order reproduces the kernel's in-memory bytes, which are the
        // address in network order, so `same` can compare them directly with sin_addr or
        // sin6_addr.
        std::memcpy(&bytes[w * 4], &value, 4);
    }
    std::uint32_t p = 0;
    for (char c : column.substr(colon + 1)) {
        const int digit = hex_digit(c);
        if (digit < 0) return false;
        p = p << 4 | static_cast<std::uint32_t>(digit);
    }
    port = static_cast<std::uint16_t>(p);
    return true;
}

// The port is compared in host order, as port() gives it; the family of `a` decides whether 4 or
// 16 bytes are compared.
bool same(const Address& a, const std::array<unsigned char, 16>& bytes, std::uint16_t port) {
    if (a.port() != port) return false;
    if (a.storage.ss_family == AF_INET) return std::memcmp(&v4(a).sin_addr, bytes.data(), 4) == 0;
    return std::memcmp(&v6(a).sin6_addr, bytes.data(), 16) == 0;
}

// The first row whose local and remote columns match decides the result. A table that cannot be
// opened yields no lines and so nullopt. Rows with too few fields or columns of the wrong width
// for `owner`'s family are skipped.
std::optional<uid_t> lookup(const char* table, const Address& owner, const Address& other) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    const int family = owner.storage.ss_family;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        // Listening sockets and the kernel's time-wait remnants (inode 0) belong to no process.
        if (state == "0A" || inode == "0") continue;
        std::array<unsigned char, 16> a{}, b{};
        std::uint16_t pa = 0, pb = 0;
        if (!parse_column(local, family, a, pa) || !parse_column(remote, family, b, pb)) continue;
        if (same(owner, a, pa) && same(other, b, pb)) {
            try {
                // A uid column that is not a number ends the search with nullopt instead of trying
                // later rows.
                return static_cast<uid_t>(std::stoul(uid));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// 0 for any family other than IPv4 and IPv6.
std::uint16_t Address::port() const {
    if (storage.ss_family == AF_INET) return ntohs(v4(*this).sin_port);
    if (storage.ss_family == AF_INET6) return ntohs(v6(*this).sin6_port);
    return 0;
}

// The buffer starts zeroed, so an unknown family gives an empty string.
std::string Address::ip() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) inet_ntop(AF_INET, &v4(*this).sin_addr, text, sizeof text);
    if (storage.ss_family == AF_INET6) inet_ntop(AF_INET6, &v6(*this).sin6_addr, text, sizeof text);
    return text;
}

bool Address::is_loopback() const {
    if (const auto inner = unmapped(*this)) return inner->is_loopback();
    if (storage.ss_family == AF_INET) return (ntohl(v4(*this).sin_addr.s_addr) >> 24) == 127;
    if (storage.ss_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&v6(*this).sin6_addr);
    return false;
}

std::string to_string(const Address& address) {
    // Brackets keep the colons of an IPv6 address apart from the port's colon.
    if (address.storage.ss_family == AF_INET6) return fmt::format("[{}]:{}", address.ip(), address.port());
    return fmt::format("{}:{}", address.ip(), address.port());
}

Stream::~Stream() {
    if (fd_ >= 0) ::close(fd_);
}

// The self-check keeps `release` from handing back a descriptor this object has just closed.
Stream& Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Only EINTR is retried; any other failure throws, and 0 means the peer has finished sending.
std::size_t Stream::read_some(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw os_error(errno);
    }
}

// MSG_NOSIGNAL turns a vanished peer into an EPIPE error rather than SIGPIPE. A partial send drops
// the bytes already sent and loops; a send of 0 bytes throws so the loop cannot spin.
void Stream::write_all(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw os_error(errno);
        if (n == 0) throw Error("failed to write whole buffer");
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Only shuts the connection down; the descriptor stays open until the destructor closes it.
void Stream::shutdown_both() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Stream::shutdown_write() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

Address Stream::local_address() const {
    Address a;
    // The length is in and out: the room available going in, and the address's real size coming
    // back.
    a.length = sizeof a.storage;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0) throw os_error(errno);
    return a;
}

Address Stream::peer_address() const {
    Address a;
    a.length = sizeof a.storage;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0) throw os_error(errno);
    return a;
}

// SO_REUSEADDR lets a port with connections still in TIME_WAIT be bound again; its failure is
// ignored. getsockname records the port the system chose when 0 was asked for.
Listener Listener::bind(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        if (rc == EAI_SYSTEM) throw os_error(errno);
        throw Error::format("failed to lookup address information: {}", gai_strerror(rc));
    }
    // The error reported when getaddrinfo returns an empty list.
    int last_error = EADDRNOTAVAIL;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            Address bound;
            bound.length = sizeof bound.storage;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length);
            ::freeaddrinfo(found);
            return Listener(fd, bound);
        }
        last_error = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    // Reached only when every resolved address failed at socket, bind or listen.
    throw os_error(last_error);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

// `peer` is reset on every attempt so a retried call never leaves stale bytes from an earlier one.
Stream Listener::accept(Address& peer) {
    for (;;) {
        peer = Address{};
        peer.length = sizeof peer.storage;
        const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer.storage), &peer.length, SOCK_CLOEXEC);
        if (fd >= 0) return Stream(fd);
        // A connection that was reset before it was taken is not the listener's failure.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        throw os_error(errno);
    }
}

void Listener::shut_down() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// When both addresses are IPv4-mapped, the IPv4 table is searched first with their IPv4 forms;
// otherwise, or when that finds nothing, the table is chosen by the owner's family.
std::optional<uid_t> socket_owner(const Address& owner_side, const Address& other_side) {
    const auto a = unmapped(owner_side), b = unmapped(other_side);
    if (a && b) {
        if (auto uid = lookup("/proc/net/tcp", *a, *b)) return uid;
    }
    return lookup(owner_side.storage.ss_family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6", owner_side, other_side);
}

// Unlike bind, an EAI_SYSTEM result is not turned into the errno message; the first address that
// connects wins, and ECONNREFUSED is reported when the list is empty.
Stream connect(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw Error::format("failed to lookup address information: {}", gai_strerror(rc));
    int last_error = ECONNREFUSED;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            ::freeaddrinfo(found);
            return Stream(fd);
        }
        last_error = errno;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    throw os_error(last_error);
}

}  // namespace zovane::platform::tcp
