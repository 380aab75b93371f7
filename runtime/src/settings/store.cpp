#include "settings/store.hpp"

#include "error.hpp"
#include "fs.hpp"
#include "text.hpp"

namespace zovane::runtime::settings {

namespace {

std::optional<std::string> read_bytes(const stdfs::path& path) {
    try {
        return platform::fs::read_file_if_exists(path);
    } catch (const platform::Error& e) {
        // Callers show the system's reason alone, as the stores' errors are documented.
        throw platform::Error(e.root_cause());
    }
}

}  // namespace

std::optional<std::string> read_text_lossy(const stdfs::path& path) {
    std::optional<std::string> text = read_bytes(path);
    if (text && !platform::text::is_valid_utf8(*text)) *text = platform::text::lossy_utf8(*text);
    return text;
}

std::optional<std::string> read_text(const stdfs::path& path) {
    std::optional<std::string> text = read_bytes(path);
    if (text && !platform::text::is_valid_utf8(*text)) {
        throw platform::Error("stream did not contain valid UTF-8");
    }
    return text;
}

void write_text(const stdfs::path& path, std::string_view text, std::optional<unsigned> mode) {
    platform::fs::write_atomic(path, text, mode);
}

}  // namespace zovane::runtime::settings
