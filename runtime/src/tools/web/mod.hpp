#pragma once
// What web.fetch and web.search share: requests with fixed settings, one GET exchange with a
// bounded retry, the URL a model wrote made requestable, and HTML reduced to plain text.
// The browser tools have their own page reading (tools/browser/mod.hpp).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http.hpp"

namespace zovane::runtime::tools::web {

inline constexpr std::string_view user_agent = "ZoVane/0.1 web-tools";
inline constexpr long max_redirects = 10;
inline constexpr int max_attempts = 3;
// Bytes of a reply body read at most; the rest is dropped unread.
inline constexpr std::size_t page_body_cap = 5 * 1024 * 1024;

// The fixed request settings of one exchange; requests made from it carry them.
struct WebClient {
    std::chrono::seconds timeout;

    // GET `url` with the User-Agent, the time-out, the redirect limit and the sandbox's host
    // allow-list (checked on every hop).
    platform::http::Request get(std::string url) const;
};

WebClient build_http_client(std::uint64_t timeout_secs);

// A reply with its body read, at most `body_cap` bytes of it.
struct WebResponse {
    int status = 0;
    platform::http::Headers headers;
    // Raw bytes, cut at a character boundary when the cap was reached.
    std::string body;
    // The body was longer than the cap.
    bool truncated = false;
    // Where the reply came from, after redirects.
    std::string url;

    std::optional<std::string_view> header(std::string_view name) const {
        return platform::http::find_header(headers, name);
    }
};

using RequestBuilder = std::function<platform::http::Request(const WebClient&)>;

// Up to three attempts: a time-out or transport failure, or a 408, 429, 500, 502, 503 or 504
// reply, is tried again after 250 ms, then 500 ms; the third reply is returned whatever its
// status. Failures end in "web request failed after {n} attempts: {reason}". A failure while
// the body of a returned reply is read is passed up unchanged, as is a refusal of the sandbox.
WebResponse send_with_retries(std::uint64_t timeout_secs, const RequestBuilder& build,
                              std::size_t body_cap = page_body_cap);

// Trimmed; "http://" or "https://" in any letter case is written in lower case; without one,
// leading slashes are dropped and "https://" is put in front.
std::string normalize_url(std::string_view url);

// Script and style blocks removed, then strip_html_tags.
std::string html_to_text(std::string_view html);
// Tags become blanks, six entities are decoded, runs of white space become one blank.
std::string strip_html_tags(std::string_view html);
// Each "<{tag}" ... "</{tag}>" block (ASCII letter case ignored) replaced by one blank.
std::string remove_html_block(std::string text, std::string_view tag);
// The plain text of the first `tag` element; nothing when it is missing, unclosed or empty.
std::optional<std::string> extract_tag_text(std::string_view html, std::string_view tag);
// &nbsp; &amp; &lt; &gt; &quot; &#39;, in this order, each over the whole text.
std::string decode_html_entities(std::string_view text);
// The first `max` characters, with "..." appended when the text was longer.
std::string truncate_chars(std::string_view text, std::size_t max);
// truncate_chars, and when the body the text came from was cut at the cap, the mark even if the
// text itself is short enough.
std::string truncate_capped(std::string_view text, std::size_t max, bool capped);

}  // namespace zovane::runtime::tools::web
