#pragma once
// Small text rules of the UI: middle truncation, the shortened workspace path, durations and
// the local time stamps that transcript entries and session files carry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zovane::cli::tui {

// At most `max_chars` characters: the head, "…" and the tail.
std::string truncate_middle(std::string_view text, std::size_t max_chars);
// "~/" and the last path pieces that fit in 22 bytes, middle-truncated to 24 characters.
std::string shorten_path(const std::filesystem::path& workspace);
// "2m 5s", "1.2s", "999ms".
std::string duration_text(std::uint64_t ms);

// Local time, "%Y-%m-%d %H:%M" (transcript entries).
std::string minute_stamp();
// Local time, "%Y-%m-%d %H:%M:%S" (session files).
std::string second_stamp();
// "session-" and the local time "%Y%m%d%H%M%S".
std::string new_session_id(std::chrono::system_clock::time_point t);

// Unicode scalar values of `text`.
std::size_t char_count(std::string_view text);

}  // namespace zovane::cli::tui
