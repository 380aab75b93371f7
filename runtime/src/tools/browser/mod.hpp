#pragma once
// A script-free browser: a page is fetched once into a session held in memory under an id, and
// read again as text, HTML or a fragment picked by a simple selector. The four browser tools
// (open, navigate, snapshot, extract) stand on this.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zovane::runtime::tools::browser {

struct BrowserSession {
    std::string id;
    // Where the page was finally read from, after redirects.
    std::string url;
    std::uint16_t status = 0;
    std::optional<std::string> title;
    // The body cut to 50000 characters.
    std::string html;
    // The readable text of the whole body, cut to 20000 characters.
    std::string text;

    bool operator==(const BrowserSession&) const = default;
};

inline constexpr std::size_t session_html_chars = 50000;
inline constexpr std::size_t session_text_chars = 20000;

// The project's home page named in the User-Agent; ZOVANE_BROWSER_HOME_URL replaces it.
std::string home_page_url();
// "ZoVaneBrowser/0.1 (+{home page})".
std::string user_agent();
// "browser-{milliseconds since the epoch}", never the same twice in one process.
std::string new_session_id();

// A copy of the session stored under `id`; "browser session not found: {id}" otherwise.
BrowserSession get_session(std::string_view id);
// Stores the session under its id, replacing one stored there.
void save_session(BrowserSession session);
// Fetches `url` as given (no rewriting) into a new record, not stored; with `id` the record
// carries it, otherwise a new one. An HTTP error status is no failure.
BrowserSession fetch_session(std::optional<std::string> id, std::string_view url);
// fetch_session with a new id, then saved.
BrowserSession create_session(std::string_view url);

// Tags become blanks, then collapse_whitespace; entities and script text stay as they are.
std::string html_to_text(std::string_view html);
// Runs of white space (Unicode White_Space) become one blank, none at either end.
std::string collapse_whitespace(std::string_view text);
std::string truncate_chars(std::string_view text, std::size_t max);
// "#id", ".class" or a tag name; the HTML of the element it picks.
std::optional<std::string> extract_fragment(std::string_view html, std::string_view selector);
// The first element whose start tag carries name="value" (ASCII letter case ignored).
std::optional<std::string> extract_tag_with_attr(std::string_view html, std::string_view name, std::string_view value);

}  // namespace zovane::runtime::tools::browser
