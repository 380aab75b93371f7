#pragma once
// The one way settings and state files are read and written. A missing file reads as nothing
// (the caller's defaults) and is never created by reading; a read or parse failure is an Error
// whose message is the reader's own text, with no context added, and nothing is written then.
// Writes are two-space pretty JSON without a final line feed, through the atomic writer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace zovane::runtime::settings {

namespace stdfs = std::filesystem;

// The file's text, or nothing when nothing exists at the path. A failure to read (a folder in
// its place, no permission, invalid UTF-8) is an Error with the system's message alone.
std::optional<std::string> read_text(const stdfs::path& path);
// The same for texts that go into a model's prompt (instruction files, skills, knowledge): bytes
// that are not UTF-8 become U+FFFD instead of failing, so a request body is always UTF-8.
std::optional<std::string> read_text_lossy(const stdfs::path& path);
// As read_text_lossy, for an instruction file (AGENTS.md, prompt.md, a skill) that must lie
// inside `root`: the workspace, or the user's folder for user-level files. One that resolves
// elsewhere (a link out of `root`) reads as nothing and is named once in a warning line on
// standard error; it is read through its resolved path opened beneath `root`, so a link
// swapped in meanwhile is refused. A folder or FIFO in its place is an Error naming it.
std::optional<std::string> read_text_lossy_inside(const stdfs::path& root, const stdfs::path& path);
// Writes `text` through platform::fs::write_atomic (parent folders created). The file gets
// `mode` (such as 0600) when one is given; without one, an existing file keeps its own.
void write_text(const stdfs::path& path, std::string_view text, std::optional<unsigned> mode = std::nullopt);

// Reads the record stored at `path`; nothing when the file does not exist.
template <class T>
std::optional<T> load(const stdfs::path& path) {
    auto text = read_text(path);
    if (!text) return std::nullopt;
    return platform::json::from_text<T>(*text);
}

// Reads the record, or `defaults` when the file does not exist.
template <class T>
T load_or(const stdfs::path& path, T defaults) {
    auto loaded = load<T>(path);
    return loaded ? std::move(*loaded) : std::move(defaults);
}

template <class T>
void save(const stdfs::path& path, const T& value, std::optional<unsigned> mode = std::nullopt) {
    write_text(path, platform::json::to_text(value, platform::json::Layout::Pretty), mode);
}

// Files holding API keys are created readable and writable by their owner only.
inline constexpr unsigned private_file_mode = 0600;

}  // namespace zovane::runtime::settings
