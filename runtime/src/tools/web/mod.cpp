/*
 * Shared helpers for the web tools. WebClient builds GET requests with common timeouts, redirect
 * settings and the host allow-list. send_with_retries streams a reply into a capped body, retrying
 * transient statuses and transport failures with growing pauses. The HTML helpers remove script
 * and style blocks, strip tags, decode a few entities and collapse white space; texts are then cut
 * by character count.
 */
#include "tools/web/mod.hpp"

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text.hpp"
#include "tools/web/allowlist.hpp"

namespace zovane::runtime::tools::web {

namespace http = platform::http;
namespace text = platform::text;

namespace {

// Statuses treated as transient: timeout, rate limit and the server errors that may clear on a
// later attempt.
bool retryable_status(int status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// Timeouts and resolve, connect, TLS and transfer failures are retried. A bad URL, protocol error,
// redirect loop or other failure would fail the same way again.
bool retryable_failure(http::Failure failure) {
    switch (failure) {
        case http::Failure::Timeout:
        case http::Failure::Resolve:
        case http::Failure::Connect:
        case http::Failure::Tls:
        case http::Failure::Transfer: return true;
        case http::Failure::InvalidUrl:
        case http::Failure::Protocol:
        case http::Failure::TooManyRedirects:
        case http::Failure::Other: return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

// The pause grows with each attempt: 250 ms after the first, 500 ms after the second.
void pause_after(int attempt) { std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt)); }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// ASCII lowering keeps every byte in place, so positions found in the lowered copy are
// positions in the text itself.
std::size_t find_ci(const std::string& lower_text, std::string_view lower_needle, std::size_t from) {
    // Both arguments must already be lowered by the caller.
    return lower_text.find(lower_needle, from);
}

// Replaces non-overlapping matches from left to right. The output is built in a separate string,
// so inserted text is never searched again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    while (true) {
        std::size_t hit = s.find(from, at);
        if (hit == std::string::npos) break;
        out.append(s, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    // No match was found, so s stays as it was.
    if (at == 0) return;
    out.append(s, at, std::string::npos);
    s = std::move(out);
}

}  // namespace

// One value serves as the connect, idle and total time-out. The allow-list is applied last, on the
// finished request.
http::Request WebClient::get(std::string url) const {
    http::Request r = http::Request::get(std::move(url));
    r.header("User-Agent", std::string(user_agent));
    r.connect_timeout = timeout;
    r.idle_timeout = timeout;
    r.total_timeout = timeout;
    r.follow_redirects = true;
    r.max_redirects = max_redirects;
    apply_host_allowlist(r);
    return r;
}

WebClient build_http_client(std::uint64_t timeout_secs) {
    return WebClient{std::chrono::seconds(static_cast<std::chrono::seconds::rep>(timeout_secs))};
}

// Each attempt builds a fresh request through `build`, so no state carries over from a failed one.
WebResponse send_with_retries(std::uint64_t timeout_secs, const RequestBuilder& build, std::size_t body_cap) {
    const WebClient client = build_http_client(timeout_secs);
    for (int attempt = 1;; ++attempt) {
        // On the last attempt a retryable status is not dropped; its reply is read and returned.
        const bool last = attempt == max_attempts;
        http::Request request = build(client);
        WebResponse out;
        bool head_seen = false;
        // Set by the head callback; the body callback then returns false to stop reading.
        bool drop = false;
        try {
            http::Response res = http::stream(
                request,
                [&](std::string_view chunk) {
                    if (drop) return false;
                    // Example: cap 100, 90 bytes held and a 20-byte chunk: the body grows to 110,
                    // is cut back to at most 100 bytes at a character boundary, is marked
                    // truncated, and reading stops.
                    if (out.body.size() + chunk.size() > body_cap) {
                        // Cut at a character boundary, which the byte after the cap tells.
                        out.body.append(chunk);
                        out.body.resize(text::cut_bytes(out.body, body_cap).size());
                        out.truncated = true;
                        return false;
                    }
                    out.body.append(chunk);
                    return true;
                },
                [&](const http::Response& head) {
                    head_seen = true;
                    // A retryable status before the last attempt means the body is discarded and
                    // the request is sent again.
                    drop = retryable_status(head.status) && !last;
                    return true;
                });
            // The reply was dropped, so after a pause the loop starts the next attempt.
            if (drop) {
                pause_after(attempt);
                continue;
            }
            out.status = res.status;
            out.headers = std::move(res.headers);
            out.url = std::move(res.url);
            return out;
        } catch (const http::TransportError& e) {
            // The reply had begun: its body could not be read, which no new attempt repeats.
            if (head_seen && !drop) throw;
            // A retryable failure before the reply began, or during a dropped reply, leads to
            // another attempt; anything else, or the last attempt, is reported with the number of
            // attempts made.
            if (!retryable_failure(e.failure()) || last)
                throw platform::Error(fmt::format("web request failed after {} attempts: {}", attempt, e.what()));
            pause_after(attempt);
        }
    }
}

std::string normalize_url(std::string_view url) {
    std::string_view s = text::trim(url);
    // A scheme in capitals is still one (the guard reads it so): written in lower case, never
    // taken for a host name.
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (s.size() >= scheme.size() && text::to_lower(s.substr(0, scheme.size())) == scheme)
            return std::string(scheme) + std::string(s.substr(scheme.size()));
    }
    while (s.starts_with('/')) s.remove_prefix(1);
    return fmt::format("https://{}", s);
}

std::string html_to_text(std::string_view html) {
    // Script and style blocks go before tags are stripped, so their contents never appear as text.
    std::string without = remove_html_block(std::string(html), "script");
    without = remove_html_block(std::move(without), "style");
    return strip_html_tags(without);
}

std::string strip_html_tags(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool in_tag = false;
    // '<' and '>' never occur inside a multi-byte sequence, so a byte walk is a character walk.
    for (char c : html) {
        // Each tag leaves a space, so "a<br>b" becomes "a b" rather than "ab".
        if (c == '<') {
            out += ' ';
            in_tag = true;
        } else if (c == '>') {
            out += ' ';
            in_tag = false;
        } else if (!in_tag) {
            out += c;
        }
    }
    // Entities are decoded after tags are stripped, so "&lt;b&gt;" survives as the literal text
    // "<b>".
    std::string decoded = decode_html_entities(out);
    std::string joined;
    joined.reserve(decoded.size());
    // Runs of white space become single spaces, with none at either end.
    for (std::string_view word : text::split_whitespace(decoded)) {
        if (!joined.empty()) joined += ' ';
        joined.append(word);
    }
    return joined;
}

// Matches are found in a lowered copy, whose positions equal the original's. Blocks are replaced
// from the back so earlier offsets stay valid. An opening tag without a closing one ends the
// search and leaves the rest of the text as it was.
std::string remove_html_block(std::string text, std::string_view tag) {
    const std::string lower = ascii_lower(text);
    const std::string open = "<" + ascii_lower(tag);
    const std::string close = "</" + ascii_lower(tag) + ">";
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    std::size_t at = 0;
    while (true) {
        std::size_t start = find_ci(lower, open, at);
        if (start == std::string::npos) break;
        std::size_t end = find_ci(lower, close, start);
        if (end == std::string::npos) break;
        end += close.size();
        blocks.emplace_back(start, end);
        at = end;
    }
    // Each removed block becomes one space.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) text.replace(it->first, it->second - it->first, " ");
    return text;
}

// Only the first occurrence is used. Attributes of the opening tag are skipped up to its first
// '>'. A result empty after stripping gives nothing, so "<title> </title>" yields no title.
std::optional<std::string> extract_tag_text(std::string_view html, std::string_view tag) {
    const std::string lower = ascii_lower(html);
    std::size_t open = find_ci(lower, "<" + ascii_lower(tag), 0);
    if (open == std::string::npos) return std::nullopt;
    std::size_t gt = lower.find('>', open);
    if (gt == std::string::npos) return std::nullopt;
    std::size_t content = gt + 1;
    std::size_t close = find_ci(lower, "</" + ascii_lower(tag) + ">", content);
    if (close == std::string::npos) return std::nullopt;
    std::string out = strip_html_tags(html.substr(content, close - content));
    if (out.empty()) return std::nullopt;
    return out;
}

// Only these six named or numbered entities are decoded; any others are left as written.
std::string decode_html_entities(std::string_view input) {
    std::string s(input);
    replace_all(s, "&nbsp;", " ");
    replace_all(s, "&amp;", "&");
    replace_all(s, "&lt;", "<");
    replace_all(s, "&gt;", ">");
    replace_all(s, "&quot;", "\"");
    replace_all(s, "&#39;", "'");
    return s;
}

std::string truncate_chars(std::string_view text_in, std::size_t max) { return text::truncate_chars(text_in, max, "..."); }

}  // namespace zovane::runtime::tools::web

namespace zovane::runtime::tools::web {

// Example: a body capped during transfer at 500 characters with max 20000 gives the body plus
// "...". Text over max is cut by truncate_chars, which adds its own marker.
std::string truncate_capped(std::string_view text_in, std::size_t max, bool capped) {
    if (capped && text::char_count(text_in) <= max) return std::string(text_in) + "...";
    return truncate_chars(text_in, max);
}

}  // namespace zovane::runtime::tools::web
