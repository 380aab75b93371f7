#include "lsp/framing.hpp"

#include <unistd.h>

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
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    for (;;) {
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
        std::optional<std::size_t> length;
        bool bad_length = false;
        for (;;) {
            const std::size_t eol = buffer_.find('\n', start_);
            if (eol == std::string::npos) {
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
                if (length || bad_length) break;
                continue;  // blank lines between messages
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            if (!platform::text::eq_ignore_ascii_case(line.substr(0, colon), "Content-Length")) continue;
            const auto value = platform::text::parse_unsigned_word(platform::text::trim(line.substr(colon + 1)),
                                                                   max_body_bytes);
            if (value) {
                length = static_cast<std::size_t>(*value);
                bad_length = false;
            } else {
                bad_length = true;
                length.reset();
            }
        }
        if (!length) {
            platform::logging::warn("LSP message without a usable Content-Length; skipped");
            continue;
        }
        while (buffer_.size() - start_ < *length) {
            if (!fill()) return std::nullopt;
        }
        std::string body = buffer_.substr(start_, *length);
        start_ += *length;
        return body;
    }
}

void MessageWriter::write(std::string_view body) {
    const std::string bytes = frame(body);
    std::lock_guard lock(mutex_);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Error::format("failed to write standard output: {}", std::strerror(n < 0 ? errno : EIO));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace zovane::lsp::framing
