/*
 * Reads settings files either strictly or with lossy UTF-8 repair, reads instruction files only
 * where they resolve inside a given root, and writes through the atomic writer. Every read error
 * is rethrown as its root cause alone.
 */
#include "settings/store.hpp"

#include <cstdio>
#include <mutex>
#include <set>

#include "error.hpp"
#include "fs.hpp"
#include "path.hpp"
#include "text.hpp"

namespace zovane::runtime::settings {

namespace {

// Rewraps any reader error as its root cause, so no path or context is put in front of the
// system's message.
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
    // The conversion runs only on invalid input, so valid text comes back unchanged.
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

std::optional<std::string> read_text_lossy_inside(const stdfs::path& root, const stdfs::path& path) {
    namespace pth = platform::path;
    // A link without a target counts as no file, as a missing one does.
    if (!pth::exists(path)) return std::nullopt;
    stdfs::path canonical_root, canonical;
    try {
        canonical_root = pth::canonical(root);
        canonical = pth::canonical(path);
    } catch (const platform::Error&) {
        return std::nullopt;  // gone since it was looked at
    }
    // Both sides are canonical, so a link that points into the root passes and one that points out
    // of it fails, wherever the link itself lies.
    if (!pth::starts_with(canonical, canonical_root)) {
        // The set and the mutex are shared by the whole process, so each offending path string is
        // warned about once, even across concurrent callers.
        static std::mutex mutex;
        static std::set<std::string> warned;
        const std::lock_guard lock(mutex);
        if (warned.insert(path.string()).second)
            std::fprintf(stderr, "warning: not reading %s: it resolves outside %s\n", path.string().c_str(),
                         canonical_root.string().c_str());
        return std::nullopt;
    }
    std::optional<std::string> text;
    try {
        // Reading opens the resolved path beneath the root again, so a link swapped in after the
        // check is refused.
        text = platform::fs::read_regular_beneath(canonical_root, canonical);
    } catch (const platform::Error& e) {
        throw platform::Error(e.root_cause());
    }
    // No text means the entry is not a regular file: a folder gets a short system-style message,
    // and anything else names the given path.
    if (!text) {
        if (pth::is_directory(canonical)) throw platform::Error("Is a directory");
        throw platform::Error::format("{} is not a regular file", path.string());
    }
    if (!platform::text::is_valid_utf8(*text)) *text = platform::text::lossy_utf8(*text);
    return text;
}

void write_text(const stdfs::path& path, std::string_view text, std::optional<unsigned> mode) {
    platform::fs::write_atomic(path, text, mode);
}

}  // namespace zovane::runtime::settings
