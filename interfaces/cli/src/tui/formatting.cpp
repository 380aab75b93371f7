/*
 * Text helpers for the UI: character counts, middle truncation, a short workspace path, durations,
 * local time stamps and session ids.
 */
#include "tui/formatting.hpp"

#include <fmt/format.h>

#include <vector>

#include "text.hpp"
#include "time.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

std::size_t char_count(std::string_view s) { return text::char_count(s); }

std::string truncate_middle(std::string_view s, std::size_t max_chars) {
    const std::size_t n = text::char_count(s);
    if (n <= max_chars) return std::string(s);
    if (max_chars == 0) return {};
    // One character goes to the ellipsis and the head gets the smaller half: "abcdefghij" cut to 5
    // keeps 2 and 2, giving "ab…ij". With max_chars 1 the result is just "…".
    const std::size_t head = (max_chars - 1) / 2;
    const std::size_t tail = max_chars - 1 - head;
    std::string out(text::take_chars(s, head));
    out += "…";
    // The tail starts after the first n - tail characters.
    std::string_view rest = s.substr(text::take_chars(s, n - tail).size());
    out += rest;
    return out;
}

std::string shorten_path(const std::filesystem::path& workspace) {
    std::string shown = workspace.string();
    for (char& c : shown)
        if (c == '\\') c = '/';
    std::vector<std::string_view> pieces;
    std::string_view rest = shown;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // A path with no pieces, such as "/", is shown as it is, cut to 24.
    if (pieces.empty()) return truncate_middle(shown, 24);
    // The last piece is always kept. Earlier pieces are added while their lengths plus one each
    // stay within 22: /home/user/projects/app adds up 4, 13, 18, then 23 stops, giving
    // "~/user/projects/app".
    std::size_t total = pieces.back().size() + 1;
    std::size_t first = pieces.size() - 1;
    while (first > 0) {
        total += pieces[first - 1].size() + 1;
        if (total > 22) break;
        --first;
    }
    std::string joined = "~/";
    for (std::size_t i = first; i < pieces.size(); ++i) {
        if (i > first) joined += '/';
        joined += pieces[i];
    }
    return truncate_middle(joined, 24);
}

std::string duration_text(std::uint64_t ms) {
    // For example 999 gives "999ms", 1500 gives "1.5s" and 125000 gives "2m 5s", with leftover
    // milliseconds dropped.
    if (ms >= 60000) return fmt::format("{}m {}s", ms / 60000, (ms % 60000) / 1000);
    if (ms < 1000) return fmt::format("{}ms", ms);
    return fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
}

std::string minute_stamp() { return platform::time::format_local(platform::time::now(), "%Y-%m-%d %H:%M"); }
std::string second_stamp() { return platform::time::format_local(platform::time::now(), "%Y-%m-%d %H:%M:%S"); }
// "session-" followed by the 14 digits of t's local time to the second.
std::string new_session_id(std::chrono::system_clock::time_point t) {
    return "session-" + platform::time::format_local(t, "%Y%m%d%H%M%S");
}

}  // namespace zovane::cli::tui
