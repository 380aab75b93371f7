/*
 * Fetches a page over HTTP into a BrowserSession record, keeps records in one process-wide,
 * mutex-guarded map keyed by id, and reads them back as text, capped HTML or a fragment.
 * fetch_session streams the body up to a byte cap, decodes it to UTF-8 by the Content-Type
 * charset, and derives the title, HTML and text from it. create_session and save_session put the
 * result in the store. The tag and attribute searches run on an ASCII-lowercased copy and slice
 * the original at the same offsets, so letter case is ignored while the returned text keeps its
 * case.
 */
#include "tools/browser/mod.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "http.hpp"
#include "text.hpp"
#include "tools/web/allowlist.hpp"
#include "tools/web/mod.hpp"

namespace zovane::runtime::tools::browser {

namespace http = platform::http;
namespace text = platform::text;

namespace {

// Used when ZOVANE_BROWSER_HOME_URL is unset or empty.
constexpr std::string_view default_home_page = "https://github.com/zovane/zovane";
// One value serves as the connect, idle and total timeout of each fetch.
constexpr std::chrono::seconds fetch_timeout{20};

// ASCII letters only: every position in the folded copy is the same position in the page, and
// a cut there never splits a character.
std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

// Holds every session in one map. Each call takes the mutex, refuses to work once poisoned, and
// runs its map work through guarded.
class SessionStore {
public:
    // Returns a copy, so a caller's later changes never reach the store. A missing id throws
    // platform::Error, which leaves the store usable.
    BrowserSession get(std::string_view id) {
        std::lock_guard lock(mutex_);
        check_poisoned();
        return guarded([&] {
            auto it = sessions_.find(std::string(id));
            if (it == sessions_.end()) throw platform::Error(fmt::format("browser session not found: {}", id));
            return it->second;
        });
    }

    void save(BrowserSession session) {
        std::lock_guard lock(mutex_);
        check_poisoned();
        guarded([&] {
            // The id is copied out first because the order in which the two arguments are
            // evaluated is unspecified, and session could already be moved from when its id is
            // read.
            std::string id = session.id;
            sessions_.insert_or_assign(std::move(id), std::move(session));
            return 0;
        });
    }

private:
    // Once the flag is set, every later get and save throws, and nothing clears it.
    void check_poisoned() const {
        if (poisoned_) throw platform::Error("browser session store poisoned");
    }

    // A failure other than a missing session while the lock is held leaves the map in doubt.
    template <class F>
    auto guarded(F&& f) -> decltype(f()) {
        // platform::Error is rethrown untouched, so a not-found lookup does not poison the store.
        // Any other exception, such as an allocation failure inside the map, sets poisoned_ first.
        try {
            return f();
        } catch (const platform::Error&) {
            throw;
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    std::mutex mutex_;
    bool poisoned_ = false;
    std::map<std::string, BrowserSession, std::less<>> sessions_;
};

SessionStore& store() {
    // Built on first use; the language makes that single initialization thread-safe.
    static SessionStore s;
    return s;
}

// The value of the charset parameter of a Content-Type, unquoted.
std::optional<std::string> charset_of(std::string_view content_type) {
    // Semicolons are found in the folded copy but parameters are read from the original, so the
    // value keeps its case: "text/html; Charset=\"ISO-8859-1\"" yields ISO-8859-1.
    std::string lower = fold(content_type);
    std::size_t at = 0;
    while ((at = lower.find(';', at)) != std::string::npos) {
        ++at;
        std::string_view param = text::trim(std::string_view(content_type).substr(at));
        std::size_t end = param.find(';');
        param = param.substr(0, end);
        std::size_t eq = param.find('=');
        // `at` already points past this semicolon, so continuing scans the next parameter.
        if (eq == std::string_view::npos) continue;
        if (fold(text::trim(param.substr(0, eq))) != "charset") continue;
        std::string_view value = text::trim(param.substr(eq + 1));
        // Only a value quoted at both ends loses its quotes; a lone quote stays.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // An empty charset= ends the search with no result, even if a later parameter names a
        // charset.
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

// The body as UTF-8 text, by the charset the content type names (UTF-8 when it names none or
// one that is unknown).
std::string decode_body(std::string_view body, std::optional<std::string_view> content_type) {
    if (content_type) {
        if (auto charset = charset_of(*content_type)) {
            std::string name = fold(*charset);
            // A UTF-8 name skips decode_charset. A charset that decode_charset cannot handle also
            // falls through to lossy_utf8, like a body with no charset.
            if (name != "utf-8" && name != "utf8") {
                if (auto decoded = text::decode_charset(body, *charset)) return std::move(*decoded);
            }
        }
    }
    return text::lossy_utf8(body);
}

std::optional<std::string> page_title(const std::string& body, const std::string& folded) {
    std::size_t open = folded.find("<title>");
    if (open == std::string::npos) return std::nullopt;
    // 7 is the length of "<title>". Offsets in folded equal those in body, so the slice is taken
    // from body to keep the title's case.
    std::size_t start = open + 7;
    std::size_t close = folded.find("</title>", start);
    if (close == std::string::npos) return std::nullopt;
    // For example, "<TITLE>  My\n Page </TITLE>" gives "My Page".
    std::string_view inner = text::trim(std::string_view(body).substr(start, close - start));
    if (inner.empty()) return std::nullopt;
    return collapse_whitespace(inner);
}

// From the "<" before the attribute text at `at` to the end of the first closing tag of the
// element's name after it.
std::optional<std::string> element_around(std::string_view html, const std::string& folded, std::size_t at) {
    // The nearest "<" before the match opens the start tag; a match at offset 0 has none before
    // it.
    std::size_t lt = at == 0 ? std::string::npos : folded.rfind('<', at - 1);
    if (lt == std::string::npos) return std::nullopt;
    std::size_t gt = folded.find('>', at);
    if (gt == std::string::npos) return std::nullopt;
    // The first word inside the tag is its name, e.g. "div" in <div id="main">, with any leading
    // or trailing slashes stripped.
    auto words = text::split_whitespace(std::string_view(folded).substr(lt + 1, gt - lt - 1));
    if (words.empty()) return std::nullopt;
    std::string_view name = words.front();
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    std::string closing = fmt::format("</{}>", name);
    // The closing tag is searched from the end of the start tag, so the result runs from "<"
    // through "</name>" and is taken from the original html.
    std::size_t close = folded.find(closing, gt);
    if (close == std::string::npos) return std::nullopt;
    return std::string(html.substr(lt, close + closing.size() - lt));
}

}  // namespace

std::string home_page_url() {
    const char* env = std::getenv("ZOVANE_BROWSER_HOME_URL");
    // An empty variable counts as unset.
    return env && *env ? std::string(env) : std::string(default_home_page);
}

std::string user_agent() { return fmt::format("ZoVaneBrowser/0.1 (+{})", home_page_url()); }

std::string new_session_id() {
    static std::atomic<std::uint64_t> last{0};
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock reading before the epoch counts as 0 ms.
    auto ms = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    std::uint64_t want = static_cast<std::uint64_t>(ms);
    std::uint64_t prev = last.load();
    std::uint64_t next;
    // If the clock has not moved past the last id, the next number is taken instead: two calls in
    // millisecond 1000 give 1000 then 1001. On a failed exchange, prev is reloaded and next is
    // recomputed.
    do {
        next = want > prev ? want : prev + 1;
    } while (!last.compare_exchange_weak(prev, next));
    return fmt::format("browser-{}", next);
}

BrowserSession get_session(std::string_view id) { return store().get(id); }

void save_session(BrowserSession session) { store().save(std::move(session)); }

BrowserSession fetch_session(std::optional<std::string> id, std::string_view url) {
    http::Request request = http::Request::get(std::string(url));
    request.header("User-Agent", user_agent());
    request.connect_timeout = fetch_timeout;
    request.idle_timeout = fetch_timeout;
    request.total_timeout = fetch_timeout;
    request.follow_redirects = true;
    request.max_redirects = 10;
    web::apply_host_allowlist(request);

    std::string raw;
    bool truncated = false;
    http::Response response = http::stream(
        request,
        [&](std::string_view chunk) {
            // The chunk that crosses the cap is appended, then cut back to page_body_cap by
            // text::cut_bytes. truncated is set and false is returned; every earlier chunk returns
            // true.
            if (raw.size() + chunk.size() > web::page_body_cap) {
                raw.append(chunk);
                raw.resize(text::cut_bytes(raw, web::page_body_cap).size());
                truncated = true;
                return false;
            }
            raw.append(chunk);
            return true;
        },
        [](const http::Response&) { return true; });

    // Decoding runs on the possibly cut raw bytes. A missing Content-Type header means UTF-8.
    const std::string body = decode_body(raw, response.header("Content-Type"));
    const std::string folded = fold(body);

    BrowserSession session;
    // navigate passes the existing id here, so the new record replaces the old one when it is
    // saved.
    session.id = id ? std::move(*id) : new_session_id();
    session.url = response.url;
    session.status = static_cast<std::uint16_t>(response.status);
    session.title = page_title(body, folded);
    // Both caps receive the body-truncation flag. The text is made from the whole decoded body,
    // not from the capped HTML.
    session.html = web::truncate_capped(body, session_html_chars, truncated);
    session.text = web::truncate_capped(html_to_text(body), session_text_chars, truncated);
    return session;
}

BrowserSession create_session(std::string_view url) {
    // Saving happens only after a fetch returns; a throw from the fetch stores nothing.
    BrowserSession session = fetch_session(std::nullopt, url);
    save_session(session);
    return session;
}

std::string html_to_text(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    bool in_tag = false;
    // For example, "<b>Hi</b>there" becomes " Hi  there" and then "Hi there". The blanks keep the
    // words of neighbouring elements apart.
    for (char c : html) {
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
    return collapse_whitespace(out);
}

std::string collapse_whitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Joining words with single blanks drops white space at both ends and turns an all-blank input
    // into "".
    for (std::string_view word : text::split_whitespace(s)) {
        if (!out.empty()) out += ' ';
        out.append(word);
    }
    return out;
}

// "..." is the marker passed to text::truncate_chars.
std::string truncate_chars(std::string_view s, std::size_t max) { return text::truncate_chars(s, max, "..."); }

std::optional<std::string> extract_tag_with_attr(std::string_view html, std::string_view name, std::string_view value) {
    const std::string folded = fold(html);
    // Only the double-quoted form is sought, and the whole value must match, e.g. id="main".
    std::size_t at = folded.find(fold(fmt::format("{}=\"{}\"", name, value)));
    if (at == std::string::npos) return std::nullopt;
    return element_around(html, folded, at);
}

std::optional<std::string> extract_fragment(std::string_view html, std::string_view selector_in) {
    std::string_view selector = text::trim(selector_in);
    if (selector.empty()) return std::nullopt;
    // "#main" looks for id="main".
    if (selector.front() == '#') return extract_tag_with_attr(html, "id", selector.substr(1));
    const std::string folded = fold(html);
    if (selector.front() == '.') {
        std::string_view cls = selector.substr(1);
        // The value must equal the whole class attribute, in double or then single quotes; ".a"
        // does not match class="a b".
        std::size_t at = folded.find(fold(fmt::format("class=\"{}\"", cls)));
        if (at == std::string::npos) at = folded.find(fold(fmt::format("class='{}'", cls)));
        if (at == std::string::npos) return std::nullopt;
        return element_around(html, folded, at);
    }
    const std::string tag = fold(selector);
    // A tag selector takes the first "<tag" and the first "</tag>" after it, ignoring case.
    std::size_t open = folded.find("<" + tag);
    if (open == std::string::npos) return std::nullopt;
    const std::string closing = fmt::format("</{}>", tag);
    std::size_t close = folded.find(closing, open);
    if (close == std::string::npos) return std::nullopt;
    return std::string(html.substr(open, close + closing.size() - open));
}

}  // namespace zovane::runtime::tools::browser
