/*
 * Sends HTTP requests through libcurl, which is loaded at run time on the first request or by
 * load_in_background. Each request builds its URL and header list, borrows the calling thread's
 * reused handle, and runs one exchange whose callbacks share a Transfer that collects the final
 * reply's headers and either buffers the body or passes it, chunk by chunk, to the caller. Idle
 * time is tracked by the progress callback, and libcurl failures become TransportError with a
 * Failure kind. When a url_check is set, redirects are followed here hop by hop so every target is
 * checked, and credentials are dropped once a hop leaves the first origin.
 */
#include "http.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "shared_library.hpp"

namespace zovane::platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// ASCII-only case folding: bytes outside A–Z, including every non-ASCII byte, must be equal
// exactly, so the locale never changes the result.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
               return lower(x) == lower(y);
           });
}

// Only the back also loses CR and LF, because header lines reach on_header_line with their line
// ending still attached.
std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// libcurl is opened on first use, so that commands that make no request never load it and the
// dozens of libraries it needs.
constexpr const char* curl_library = "libcurl.so.4";

// The libcurl functions this client uses. Plain pointers: nothing to destroy at exit.
struct Curl {
    // Each pointer has the exact type of the libcurl declaration it stands for, so every call
    // through it is type-checked as a direct call would be.
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_strerror) url_strerror;
    decltype(&::curl_free) free;
};

// Binds every function first, then runs curl_global_init; a missing library or symbol and a
// failing global init both become a TransportError of kind Other.
Curl load_curl() {
    Curl c{};
    try {
        const SharedLibrary library(curl_library);
        library.bind(c.global_init, "curl_global_init");
        library.bind(c.easy_init, "curl_easy_init");
        library.bind(c.easy_reset, "curl_easy_reset");
        library.bind(c.easy_cleanup, "curl_easy_cleanup");
        library.bind(c.easy_setopt, "curl_easy_setopt");
        library.bind(c.easy_getinfo, "curl_easy_getinfo");
        library.bind(c.easy_perform, "curl_easy_perform");
        library.bind(c.easy_strerror, "curl_easy_strerror");
        library.bind(c.slist_append, "curl_slist_append");
        library.bind(c.slist_free_all, "curl_slist_free_all");
        library.bind(c.url, "curl_url");
        library.bind(c.url_set, "curl_url_set");
        library.bind(c.url_get, "curl_url_get");
        library.bind(c.url_cleanup, "curl_url_cleanup");
        library.bind(c.url_strerror, "curl_url_strerror");
        library.bind(c.free, "curl_free");
    } catch (const Error& e) {
        throw TransportError(Failure::Other, fmt::format("HTTP requests are unavailable: {}", e.what()));
    }
    const CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw TransportError(Failure::Other, fmt::format("failed to initialise libcurl: {}", c.easy_strerror(rc)));
    return c;
}

// Loaded once; a thread that asks while another loads waits for it. A failed load is tried again
// by the next request.
const Curl& lib() {
    static const Curl curl = load_curl();
    return curl;
}

void global_init() { (void)lib(); }

struct EasyCleanup {
    // These deleters go through lib(), which has already loaded, since anything they free was made
    // through it.
    void operator()(CURL* h) const { lib().easy_cleanup(h); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;

struct ListCleanup {
    void operator()(curl_slist* l) const { lib().slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListCleanup>;

struct UrlCleanup {
    void operator()(CURLU* u) const { lib().url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const { lib().free(p); }
};

// One handle per thread, kept between requests so that its connection cache, TLS sessions and
// DNS cache are reused. A request made from inside a callback of another gets its own handle.
class Easy {
public:
    // A free slot lends the thread's handle, creating it on first use; a slot already in use (a
    // request from inside a callback) gets a private handle that own_ frees.
    Easy() {
        global_init();
        Slot& slot = slot_();
        if (!slot.busy) {
            // Reset drops the options of the previous request, such as its callbacks and an error
            // buffer that pointed into a finished stack frame, while the connection, TLS and DNS
            // caches stay.
            if (!slot.handle) slot.handle.reset(lib().easy_init());
            else lib().easy_reset(slot.handle.get());
            handle_ = slot.handle.get();
            // When easy_init fails the slot stays free and borrowed_ stays false, so the throw
            // below leaves no slot marked busy.
            slot.busy = handle_ != nullptr;
            borrowed_ = slot.busy;
        } else {
            own_.reset(lib().easy_init());
            handle_ = own_.get();
        }
        if (!handle_) throw TransportError(Failure::Other, "failed to create a libcurl handle");
    }
    // Only a borrowed handle gives its slot back; a private handle is freed by own_.
    ~Easy() {
        if (borrowed_) slot_().busy = false;
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    CURL* get() const { return handle_; }

private:
    struct Slot {
        EasyPtr handle;
        bool busy = false;
    };
    // thread_local: each thread has one slot, and its handle is cleaned up when the thread ends.
    static Slot& slot_() {
        thread_local Slot slot;
        return slot;
    }

    CURL* handle_ = nullptr;
    EasyPtr own_;
    bool borrowed_ = false;
};

// ASCII only, whatever the locale.
bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The unreserved set of RFC 3986; every other byte is percent-encoded, a space as "%20", never
// "+".
bool is_unreserved(unsigned char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Works on bytes, so multibyte UTF-8 is encoded byte by byte: "a b/é" becomes "a%20b%2F%C3%A9".
void percent_encode(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

using UrlPtr = std::unique_ptr<CURLU, UrlCleanup>;

// Parses an absolute URL and checks that its scheme is http or https.
UrlPtr parse_checked(const std::string& text) {
    // The checks run in order: a scheme libcurl does not know, a string with no "://" (such as
    // "example.com/x"), any other parse error, then the scheme itself, because libcurl accepts
    // schemes besides http and https that are refused here.
    UrlPtr url(lib().url());
    if (!url) throw TransportError(Failure::Other, "failed to create a libcurl URL handle");
    CURLUcode rc = lib().url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
    if (rc == CURLUE_UNSUPPORTED_SCHEME) {
        throw TransportError(Failure::Protocol, "unsupported URL scheme: only http and https are allowed");
    }
    if (rc != CURLUE_OK && text.find("://") == std::string::npos)
        throw TransportError(Failure::InvalidUrl, "invalid URL: not an absolute URL");
    if (rc != CURLUE_OK) throw TransportError(Failure::InvalidUrl, fmt::format("invalid URL: {}", lib().url_strerror(rc)));
    char* raw_scheme = nullptr;
    if (lib().url_get(url.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK)
        throw TransportError(Failure::InvalidUrl, "invalid URL: no scheme");
    std::unique_ptr<char, CurlFree> scheme(raw_scheme);
    if (!iequals(scheme.get(), "http") && !iequals(scheme.get(), "https")) {
        throw TransportError(Failure::Protocol,
                             fmt::format("unsupported URL scheme \"{}\": only http and https are allowed", scheme.get()));
    }
    return url;
}

// Gives an empty string when the part is missing or cannot be read; CURLU_DEFAULT_PORT fills in
// the scheme's port when none is written.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* raw = nullptr;
    if (lib().url_get(url, part, &raw, flags) != CURLUE_OK || !raw) return {};
    std::unique_ptr<char, CurlFree> owned(raw);
    return std::string(raw);
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
}

// Scheme, host and port: what decides whether credentials may follow a redirect.
std::string origin_of(const std::string& text) {
    UrlPtr url = parse_checked(text);
    return ascii_lower(url_part(url.get(), CURLUPART_SCHEME)) + "://" + ascii_lower(url_part(url.get(), CURLUPART_HOST)) +
           ":" + url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// Checks that the URL is absolute with an allowed scheme, then appends the query parameters
// (before any fragment).
std::string prepare_url(const Request& request) {
    // The parse only validates; the query is then spliced into the caller's text as written.
    parse_checked(request.url);

    if (request.query.empty()) return request.url;
    std::string encoded;
    for (const auto& [name, value] : request.query) {
        if (!encoded.empty()) encoded += '&';
        percent_encode(encoded, name);
        encoded += '=';
        percent_encode(encoded, value);
    }
    std::string out = request.url;
    std::size_t end = std::min(out.find('#'), out.size());
    std::size_t question = out.find('?');
    if (question == std::string::npos || question > end) {
        encoded.insert(0, 1, '?');
    } else if (end > question + 1 && out[end - 1] != '&') {
        encoded.insert(0, 1, '&');
    }
    out.insert(end, encoded);
    return out;
}

// The token characters of RFC 9110, which are all a header name may hold.
bool is_token_char(unsigned char c) {
    return is_alnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

void check_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); }))
        throw Error(fmt::format("invalid HTTP header name \"{}\"", name));
    // A CR or LF would end one header line and start another, and a NUL would cut the C string
    // libcurl receives.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw Error(fmt::format("invalid value for HTTP header \"{}\": line breaks are not allowed", name));
}

// Whenever the list is not empty, libcurl returns the same head pointer, so ownership is released
// before reset; resetting to the same pointer would free the list just extended.
void append_line(ListPtr& list, const std::string& line) {
    curl_slist* next = lib().slist_append(list.get(), line.c_str());
    if (!next) throw Error("out of memory building HTTP headers");
    (void)list.release();
    list.reset(next);
}

void append_header(ListPtr& list, std::string_view name, std::string_view value) {
    check_header(name, value);
    // libcurl drops "Name:" with nothing after it; "Name;" sends the header empty.
    append_line(list, value.empty() ? fmt::format("{};", name) : fmt::format("{}: {}", name, value));
}

// Caller headers come first, then Authorization from the bearer token, then Content-Type only when
// a body is sent and none was given, then "Expect:" to remove libcurl's own.
ListPtr build_headers(const Request& request) {
    ListPtr list;
    bool has_content_type = false;
    for (const Header& h : request.headers) {
        append_header(list, h.name, h.value);
        if (iequals(h.name, "Content-Type")) has_content_type = true;
    }
    // The token goes through append_header, so a line break inside it is refused like any other
    // header value.
    if (request.bearer_token) append_header(list, "Authorization", "Bearer " + *request.bearer_token);
    if (request.body && !has_content_type) {
        // Without one, libcurl would label the body a form.
        check_header("Content-Type", request.content_type);
        // An empty content_type sends "Content-Type:", which by the rule above makes libcurl send
        // no Content-Type at all.
        append_line(list, request.content_type.empty() ? "Content-Type:" : "Content-Type: " + request.content_type);
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    append_line(list, "Expect:");
    return list;
}

// Any code not listed, including CURLE_ABORTED_BY_CALLBACK, maps to Other.
Failure classify(CURLcode rc) {
    switch (rc) {
        case CURLE_UNSUPPORTED_PROTOCOL: return Failure::Protocol;
        case CURLE_URL_MALFORMAT: return Failure::InvalidUrl;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Resolve;
        case CURLE_COULDNT_CONNECT: return Failure::Connect;
        case CURLE_OPERATION_TIMEDOUT: return Failure::Timeout;
        case CURLE_TOO_MANY_REDIRECTS: return Failure::TooManyRedirects;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED: return Failure::Tls;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
        case CURLE_BAD_CONTENT_ENCODING: return Failure::Transfer;
        default: return Failure::Other;
    }
}

// State of one exchange, shared with libcurl's callbacks. Callbacks must not throw into C, so an
// exception is parked here and rethrown once curl_easy_perform has returned.
struct Transfer {
    CURL* curl = nullptr;
    // Null for send, which buffers the body; whenever it is set, on_head is set as well, since
    // finish_head dereferences it.
    const BodyChunkCallback* on_chunk = nullptr;
    const HeadCallback* on_head = nullptr;
    Response response;
    bool head_done = false;
    // Decided once, in finish_head, and fixed for the rest of the body.
    bool to_callback = false;
    bool aborted = false;
    std::exception_ptr failure;

    Clock::duration idle{};
    Clock::time_point last_activity = Clock::now();
    bool idle_expired = false;
    // The byte counts last reported to on_progress; any change in them counts as activity.
    curl_off_t seen_down = 0;
    curl_off_t seen_up = 0;

    void touch() { last_activity = Clock::now(); }

    // Runs at the first body chunk, or after the transfer when no body came, so status and
    // effective URL are those of the final reply.
    void finish_head() {
        head_done = true;
        long status = 0;
        lib().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        response.reason = std::string(reason_phrase(response.status));
        char* effective = nullptr;
        if (lib().easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            response.url = effective;
        // An empty head callback falls back to streaming only successful replies; streamed tells
        // the caller that the body did not go into response.body.
        if (on_chunk) to_callback = *on_head ? (*on_head)(response) : response.success();
        response.streamed = to_callback;
    }
};

// Returning n lets libcurl go on; returning 0 makes it abort the transfer with an error, which is
// used only to park an exception.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        t.touch();
        if (t.head_done) return n;  // trailers
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            // A new reply begins (after an interim reply or a redirect): only the final one counts.
            t.response.headers.clear();
            return n;
        }
        // A folded continuation line joins the previous value after one space; one that comes
        // before any header is ignored.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (!t.response.headers.empty()) {
                std::string& value = t.response.headers.back().value;
                std::string_view more = trim_ows(line);
                if (!more.empty()) value += (value.empty() ? "" : " ") + std::string(more);
            }
            return n;
        }
        std::size_t colon = line.find(':');
        // The blank line that ends the head, and any line without a colon, adds no header.
        if (colon == std::string_view::npos) return n;
        t.response.headers.push_back(
            Header{std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
        return n;
    } catch (...) {
        t.failure = std::current_exception();
        return 0;
    }
}

// CURL_WRITEFUNC_ERROR stops the transfer; aborted separates a stop asked for by the caller from a
// failure.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        t.touch();
        if (!t.head_done) t.finish_head();
        if (t.to_callback) {
            bool go_on = (*t.on_chunk)(std::string_view(data, n));
            // Time spent in the caller's callback is not the server's silence.
            t.touch();
            if (!go_on) {
                t.aborted = true;
                t.response.aborted = true;
                return CURL_WRITEFUNC_ERROR;
            }
        } else {
            t.response.body.append(data, n);
        }
        return n;
    } catch (...) {
        t.failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK; perform then uses
// idle_expired to report it as an idle time-out.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto& t = *static_cast<Transfer*>(user);
    Clock::time_point now = Clock::now();
    if (down != t.seen_down || up != t.seen_up) {
        t.seen_down = down;
        t.seen_up = up;
        t.last_activity = now;
        return 0;
    }
    // With an idle of 30 seconds and counters unchanged for 31, the transfer is aborted; header
    // and body callbacks also move last_activity.
    if (now - t.last_activity > t.idle) {
        t.idle_expired = true;
        return 1;
    }
    return 0;
}

// A template so each value reaches the variadic easy_setopt with its own type.
template <class T>
void set(CURL* h, CURLoption option, T value) {
    CURLcode rc = lib().easy_setopt(h, option, value);
    if (rc != CURLE_OK)
        throw TransportError(Failure::Other, fmt::format("failed to set up the HTTP request: {}", lib().easy_strerror(rc)));
}

// Clamped to at least 1 ms, because libcurl reads 0 as no time-out (or its default) rather than an
// immediate one: 0 ms and negative values both become 1.
long millis(std::chrono::milliseconds d) {
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(d.count(), 1));
}

// One exchange. With `redirect_url`, where a redirect reply would lead is stored there.
Response perform(const Request& request, const BodyChunkCallback* on_chunk, const HeadCallback* on_head,
                 std::string* redirect_url = nullptr) {
    // url_check sees the final URL, query included, before any connection is made, and refuses it
    // by throwing.
    std::string url = prepare_url(request);
    if (request.url_check) request.url_check(url);
    Easy easy;
    CURL* h = easy.get();
    ListPtr headers = build_headers(request);
    // libcurl writes its detailed message here; the buffer lives until perform returns, and the
    // next easy_reset clears libcurl's pointer to it.
    char error_text[CURL_ERROR_SIZE] = {};

    // Lives on this stack frame for the whole perform; every callback reaches it through the user
    // pointer.
    Transfer t;
    t.curl = h;
    t.on_chunk = on_chunk;
    t.on_head = on_head;
    t.idle = request.idle_timeout;

    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    set(h, CURLOPT_MAXREDIRS, request.max_redirects);
    set(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set(h, CURLOPT_SSL_VERIFYHOST, 2L);
    set(h, CURLOPT_ERRORBUFFER, error_text);
    set(h, CURLOPT_HTTPHEADER, headers.get());
    // Threads share this client: libcurl must not swap the process-wide SIGPIPE handler around
    // each transfer. The program ignores SIGPIPE once at start-up instead.
    set(h, CURLOPT_NOSIGNAL, 1L);
    // A time-out must not wait for a name lookup that is still running: libcurl would otherwise
    // join its resolver thread, for as long as the system resolver takes.
    set(h, CURLOPT_QUICK_EXIT, 1L);

    set(h, CURLOPT_CONNECTTIMEOUT_MS, millis(request.connect_timeout));
    if (request.total_timeout) set(h, CURLOPT_TIMEOUT_MS, millis(*request.total_timeout));
    set(h, CURLOPT_NOPROGRESS, 0L);
    set(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(h, CURLOPT_XFERINFODATA, static_cast<void*>(&t));

    set(h, CURLOPT_HEADERFUNCTION, &on_header_line);
    set(h, CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(h, CURLOPT_WRITEFUNCTION, &on_body);
    set(h, CURLOPT_WRITEDATA, static_cast<void*>(&t));

    // GET and HEAD refuse a body; POST, PUT and PATCH without one send an empty body; DELETE sends
    // one only when given.
    const std::string* body = request.body ? &*request.body : nullptr;
    // Static, so the pointer handed to CURLOPT_POSTFIELDS stays valid through the transfer.
    static const std::string empty;
    switch (request.method) {
        case Method::Get:
        case Method::Head:
            if (body) throw Error(fmt::format("an HTTP {} request carries no body", method_name(request.method)));
            if (request.method == Method::Head) set(h, CURLOPT_NOBODY, 1L);
            else set(h, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
            set(h, CURLOPT_POST, 1L);
            if (!body) body = &empty;
            break;
        case Method::Put:
        case Method::Patch:
            if (!body) body = &empty;
            [[fallthrough]];
        case Method::Delete:
            set(h, CURLOPT_CUSTOMREQUEST, method_name(request.method).data());
            break;
    }
    if (body) {
        set(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        set(h, CURLOPT_POSTFIELDS, body->data());
    }

    // Restarts the idle clock, so time spent setting up does not count as server silence.
    t.touch();
    CURLcode rc = lib().easy_perform(h);
    // A parked exception goes first, being the real cause behind the write or header error in rc;
    // a caller's stop returns the partial response before rc is examined.
    if (t.failure) std::rethrow_exception(t.failure);
    if (t.aborted) return std::move(t.response);
    if (rc == CURLE_ABORTED_BY_CALLBACK && t.idle_expired) {
        throw TransportError(Failure::Timeout,
                             fmt::format("Operation timed out: nothing received for {} milliseconds",
                                         std::chrono::duration_cast<std::chrono::milliseconds>(t.idle).count()));
    }
    if (rc != CURLE_OK) {
        // libcurl's detailed message is preferred over the generic text of the code.
        std::string message = error_text[0] ? std::string(error_text) : std::string(lib().easy_strerror(rc));
        while (!message.empty() && message.back() == '\n') message.pop_back();
        throw TransportError(classify(rc), std::move(message));
    }
    // A reply with no body bytes, such as HEAD or 204, never reached on_body.
    if (!t.head_done) t.finish_head();
    if (redirect_url) {
        char* next = nullptr;
        // With redirects off, libcurl reports here where a redirect reply would lead; nothing is
        // stored for other replies.
        if (lib().easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) *redirect_url = next;
    }
    return std::move(t.response);
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Follows redirects hop by hop so that url_check sees every target before it is requested.
// libcurl's own rules are kept: a 303 (and a 301 or 302 after a POST) goes on as a GET without
// the body, and credentials never go to another origin.
Response perform_checked(const Request& request, const BodyChunkCallback* on_chunk, const HeadCallback* on_head) {
    // Without a url_check, or with redirects off, libcurl handles any redirects itself.
    if (!request.url_check || !request.follow_redirects) return perform(request, on_chunk, on_head);

    Request hop = request;
    hop.follow_redirects = false;
    // Every hop is compared with the first origin, not the previous one; since hop keeps its
    // changes, credentials once dropped stay dropped.
    const std::string first_origin = origin_of(prepare_url(request));
    // One deadline for all hops together; each hop gets only what is left of it.
    const auto deadline = request.total_timeout ? std::optional(Clock::now() + *request.total_timeout) : std::nullopt;
    // Redirect replies are read whole, never streamed.
    HeadCallback hop_head = [&](const Response& head) {
        if (is_redirect(head.status) && head.header("Location")) return false;
        return *on_head ? (*on_head)(head) : head.success();
    };
    for (long redirects = 0;; ++redirects) {
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) throw TransportError(Failure::Timeout, "Operation timed out: the redirects took too long");
            hop.total_timeout = left;
        }
        std::string next;
        Response response = perform(hop, on_chunk, on_chunk ? &hop_head : nullptr, &next);
        if (next.empty() || !is_redirect(response.status)) return response;
        // With max_redirects 3, three redirects are followed and a fourth redirect reply throws.
        if (redirects >= request.max_redirects)
            throw TransportError(Failure::TooManyRedirects, fmt::format("Maximum ({}) redirects followed", request.max_redirects));
        if (origin_of(next) != first_origin) {
            hop.bearer_token.reset();
            std::erase_if(hop.headers, [](const Header& h) { return iequals(h.name, "Authorization") || iequals(h.name, "Cookie"); });
        }
        // A 303 turns any method but HEAD into GET; a 301 or 302 does so only after a POST, and
        // the body goes with the change.
        if ((response.status == 303 && hop.method != Method::Head) ||
            ((response.status == 301 || response.status == 302) && hop.method == Method::Post)) {
            hop.method = Method::Get;
            hop.body.reset();
        }
        hop.url = std::move(next);
        // The Location already holds the full target, so the query would otherwise be appended
        // again.
        hop.query.clear();
    }
}

}  // namespace

std::string url_host(std::string_view url) {
    UrlPtr parsed = parse_checked(std::string(url));
    std::string host = ascii_lower(url_part(parsed.get(), CURLUPART_HOST));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host;
}

std::string_view method_name(Method method) {
    switch (method) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Patch: return "PATCH";
        case Method::Delete: return "DELETE";
        case Method::Head: return "HEAD";
    }
    // Reached only with a value outside the enum.
    return "GET";
}

// The first header with that name, case-insensitive; later duplicates are not seen.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const Header& h : headers)
        if (iequals(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

Request Request::get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
}

Request Request::post_json(std::string url, std::string json_text) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.json_body(std::move(json_text));
    return r;
}

Request& Request::header(std::string name, std::string value) {
    headers.push_back(Header{std::move(name), std::move(value)});
    return *this;
}

Request& Request::bearer(std::string token) {
    bearer_token = std::move(token);
    return *this;
}

Request& Request::param(std::string name, std::string value) {
    query.emplace_back(std::move(name), std::move(value));
    return *this;
}

Request& Request::json_body(std::string json_text) {
    body = std::move(json_text);
    content_type = "application/json";
    return *this;
}

void load_in_background() {
    // call_once starts at most one loader thread; a static jthread is joined when static objects
    // are destroyed.
    static std::once_flag once;
    std::call_once(once, [] {
        // Joined at exit, so that the process never ends in the middle of loading.
        static std::jthread loader([] {
            try {
                global_init();
            } catch (const std::exception&) {
                // The first request reports it.
            }
        });
    });
}

// No callbacks, so the whole body is buffered in the response.
Response send(const Request& request) { return perform_checked(request, nullptr, nullptr); }

// Chunks go to on_chunk only when the head callback, or success() when it is empty, accepts the
// reply.
Response stream(const Request& request, const BodyChunkCallback& on_chunk, const HeadCallback& on_head) {
    return perform_checked(request, &on_chunk, &on_head);
}

}  // namespace zovane::platform::http
