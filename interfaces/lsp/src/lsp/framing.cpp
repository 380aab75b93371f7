/*
 * Reads and writes base-protocol messages on raw descriptors. MessageReader keeps one growing
 * buffer and a start offset: header lines are parsed in place, fill() appends reads, and a body is
 * copied out and then completed with direct reads. MessageWriter sends header and body in one
 * writev loop under a mutex, so frames from concurrent threads never interleave.
 */
#include "lsp/framing.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "error.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace zovane::lsp::framing {

using platform::Error;

std::string frame(std::string_view body) {
    std::string out = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    out += body;
    return out;
}

bool MessageReader::fill() {
    // Drops consumed bytes only once they make up at least half the buffer, so the cost of erasing
    // is spread over many reads.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    for (;;) {
        // Returns after the first successful read, however short; EINTR retries and any other
        // error throws.
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) return false;
        if (errno != EINTR) throw Error::format("failed to read standard input: {}", std::strerror(errno));
    }
}

std::optional<std::string> MessageReader::next() {
    for (;;) {
        // One header block: lines up to a blank one.
        std::size_t length = 0;
        bool has_length = false;
        bool bad_length = false;
        for (;;) {
            const std::size_t eol = buffer_.find('\n', start_);
            if (eol == std::string::npos) {
                // Unread bytes with no newline beyond 64 KiB are all thrown away and reading goes
                // on, so an endless header line cannot grow the buffer without bound.
                if (buffer_.size() - start_ > max_header_bytes) {
                    platform::logging::warn("LSP header too long; dropped");
                    buffer_.clear();
                    start_ = 0;
                }
                if (!fill()) return std::nullopt;
                continue;
            }
            std::string_view line(buffer_.data() + start_, eol - start_);
            start_ = eol + 1;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.empty()) {
                // A blank line ends the block only after a Content-Length line, good or bad; blank
                // lines before any header are skipped.
                if (has_length || bad_length) break;
                continue;  // blank lines between messages
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            if (!platform::text::eq_ignore_ascii_case(line.substr(0, colon), "Content-Length")) continue;
            const auto value = platform::text::parse_unsigned_word(platform::text::trim(line.substr(colon + 1)),
                                                                   max_body_bytes);
            // A later Content-Length line overrides an earlier one; a value parse_unsigned_word
            // rejects, given max_body_bytes as its limit, marks the block bad and it is skipped
            // whole.
            has_length = value.has_value();
            bad_length = !has_length;
            length = value ? static_cast<std::size_t>(*value) : 0;
        }
        if (!has_length) {
            platform::logging::warn("LSP message without a usable Content-Length; skipped");
            continue;
        }
        // The body goes straight into its own string: a large document is copied once.
        std::string body(length, '\0');
        // Example: length 100 with 30 bytes buffered copies those 30 and reads the other 70 from
        // the descriptor.
        const std::size_t buffered = std::min(length, buffer_.size() - start_);
        std::memcpy(body.data(), buffer_.data() + start_, buffered);
        start_ += buffered;
        for (std::size_t have = buffered; have < body.size();) {
            const ssize_t n = ::read(fd_, body.data() + have, body.size() - have);
            // End of input in the middle of a body returns no message; the partial body is lost.
            if (n == 0) return std::nullopt;
            if (n < 0) {
                if (errno == EINTR) continue;
                throw Error::format("failed to read standard input: {}", std::strerror(errno));
            }
            have += static_cast<std::size_t>(n);
        }
        return body;
    }
}

void MessageWriter::write(std::string_view body) {
    const std::string header = fmt::format("Content-Length: {}\r\n\r\n", body.size());
    iovec parts[2] = {{const_cast<char*>(header.data()), header.size()}, {const_cast<char*>(body.data()), body.size()}};
    std::lock_guard lock(mutex_);
    std::size_t part = 0;
    while (part < 2) {
        const ssize_t n = ::writev(fd_, parts + part, static_cast<int>(2 - part));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Error::format("failed to write standard output: {}", std::strerror(n < 0 ? errno : EIO));
        // Move past what was written, which may end inside either part.
        auto left = static_cast<std::size_t>(n);
        while (part < 2 && left >= parts[part].iov_len) left -= parts[part++].iov_len;
        if (part < 2) {
            parts[part].iov_base = static_cast<char*>(parts[part].iov_base) + left;
            parts[part].iov_len -= left;
        }
    }
}

}  // namespace zovane::lsp::framing
