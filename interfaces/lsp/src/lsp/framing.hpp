#pragma once
// The base protocol's framing: "Content-Length: N" and other header lines, a blank line, then N
// bytes of body. Used on standard input and output.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zovane::lsp::framing {

// "Content-Length: {size}\r\n\r\n{body}"
std::string frame(std::string_view body);

// Reads framed bodies from a descriptor. A header block without a usable Content-Length is
// skipped (logged), so one bad message does not end the stream.
class MessageReader {
public:
    // Header blocks and bodies beyond these are refused rather than buffered.
    static constexpr std::size_t max_header_bytes = 64 * 1024;
    static constexpr std::size_t max_body_bytes = std::size_t{1} << 30;

    explicit MessageReader(int fd) : fd_(fd) {}

    // The next body; none at the end of input. Throws Error on a read failure.
    std::optional<std::string> next();

private:
    // More bytes into the buffer; false at the end of input.
    bool fill();

    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;  // unread bytes begin here
};

// Writes whole frames to a descriptor, one writer at a time.
class MessageWriter {
public:
    explicit MessageWriter(int fd) : fd_(fd) {}
    // Throws Error when the frame cannot be written whole.
    void write(std::string_view body);

private:
    int fd_;
    std::mutex mutex_;
};

}  // namespace zovane::lsp::framing
