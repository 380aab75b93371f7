#pragma once
// The one HTTP client: blocking requests over libcurl (loaded on first use), with the whole reply body in memory or
// delivered chunk by chunk as it arrives.
//
// Fixed for every request: certificate checks on, only http and https (redirects included),
// proxies from the standard environment variables as libcurl reads them (http_proxy,
// HTTPS_PROXY, ALL_PROXY, NO_PROXY, ...), connections reused per thread. An HTTP status is never
// an error: 4xx and 5xx come back as a Response. Failures before or while the reply arrives
// (address, connection, TLS, time-out, broken transfer) throw TransportError.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace zovane::platform::http {

enum class Method { Get, Post, Put, Patch, Delete, Head };
std::string_view method_name(Method method);

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

// The value of the first header called `name` (matched case-insensitively).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
    Method method = Method::Get;
    // Absolute http or https URL.
    std::string url;
    // Appended to the URL's query in order, each name and value percent-encoded.
    std::vector<std::pair<std::string, std::string>> query;
    // Sent as given; a header the client would add itself (Accept, Host, ...) is replaced.
    Headers headers;
    // Sent as "Authorization: Bearer {token}"; an empty token sends "Bearer " alone.
    std::optional<std::string> bearer_token;
    std::optional<std::string> body;
    // Content-Type sent with the body; empty sends none.
    std::string content_type;

    // Bounds establishing the connection (TLS included).
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
    // Bounds every silence: from the start until the first byte of the reply, then between any
    // two pieces of it. A reply that keeps arriving is never cut.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
    // Bounds the whole exchange when set.
    std::optional<std::chrono::milliseconds> total_timeout;
    bool follow_redirects = true;
    long max_redirects = 10;
    // Called with every URL before it is requested: the request's own (query included) and each
    // redirect target. An exception it throws refuses that URL and leaves send or stream
    // unchanged, with nothing sent there.
    std::function<void(const std::string& url)> url_check;

    static Request get(std::string url);
    // POST with `json_text` as body and the content type "application/json".
    static Request post_json(std::string url, std::string json_text);

    Request& header(std::string name, std::string value);
    Request& bearer(std::string token);
    Request& param(std::string name, std::string value);
    Request& json_body(std::string json_text);
};

// The host of an absolute http or https URL, in lower case, IPv6 addresses without brackets.
// Throws TransportError (InvalidUrl, Protocol) for a URL that send would refuse.
std::string url_host(std::string_view url);

// The standard reason phrase of a status ("Not Found"); empty for a status that has none.
// Looked up rather than taken from the wire, since HTTP/2 carries no reason phrase.
std::string_view reason_phrase(int status);

struct Response {
    int status = 0;
    // reason_phrase(status).
    std::string reason;
    // Of the final reply (after redirects), in the order received.
    Headers headers;
    // The whole body, or empty when the body went to a chunk callback.
    std::string body;
    // The URL that gave this reply, after redirects.
    std::string url;
    // The body went to the chunk callback rather than into `body`.
    bool streamed = false;
    // A callback returned false and the transfer stopped early.
    bool aborted = false;

    bool success() const noexcept { return status >= 200 && status <= 299; }
    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

enum class Failure {
    InvalidUrl,        // not an absolute URL
    Protocol,          // a scheme other than http or https, also as a redirect target
    Resolve,           // the host or proxy name did not resolve
    Connect,           // no connection
    Tls,               // handshake or certificate check failed
    Timeout,           // connect, idle or total time-out
    TooManyRedirects,  // more than max_redirects redirects
    Transfer,          // the connection broke or the reply was malformed
    Other,
};

// A failure of the transport rather than an HTTP status; its message is libcurl's (or ours for
// the checks made before sending).
class TransportError : public Error {
public:
    TransportError(Failure failure, std::string message) : Error(std::move(message)), failure_(failure) {}
    Failure failure() const noexcept { return failure_; }

private:
    Failure failure_;
};

// Starts loading libcurl on a thread of its own, for a command that will soon make requests: the
// first request then finds it loaded. Without it the first request loads it. libcurl is loaded
// only when needed; a library that cannot be loaded fails each request with a TransportError
// (Failure::Other) naming it.
void load_in_background();

// Sends the request and reads the whole reply.
Response send(const Request& request);

// Gets each piece of the body as it arrives; returning false stops the transfer.
using BodyChunkCallback = std::function<bool(std::string_view chunk)>;
// Gets the final reply's status and headers (no body yet) once, before the first chunk (for an
// empty body, when the transfer ends). Returning true sends the body to the chunk callback; false
// collects it whole into Response::body.
using HeadCallback = std::function<bool(const Response& head)>;

// Sends the request and hands the body to `on_chunk` as it arrives. Without `on_head` only a
// successful (2xx) body is streamed; any other is collected whole, as callers report it.
// An exception thrown by a callback stops the transfer and leaves this function unchanged.
Response stream(const Request& request, const BodyChunkCallback& on_chunk, const HeadCallback& on_head = {});

}  // namespace zovane::platform::http
