/*
 * Exercises the http client against an in-process FakeChatServer: what goes on the wire, how
 * status, headers and bodies come back whole or streamed, redirect limits with their method and
 * credential rules, allowed schemes, certificate checks, time-outs, proxies, threads and
 * connection reuse. Each HttpTest owns a fresh server and a NoProxyEnv made before it; tests
 * script replies in order per path with reply and reply_at, send, then inspect the requests the
 * server recorded. Transport failures are checked by kind through transport_failure. The last
 * group checks the fake server's own defaults, reply order and event frames.
 */
#include "http.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/scoped_env.hpp"

namespace http = zovane::platform::http;
using zovane::test::FakeChatServer;
using zovane::test::Gate;
using zovane::test::NoProxyEnv;
using zovane::test::ScopedEnv;
using Reply = zovane::test::FakeChatServer::Reply;
namespace sse = zovane::test::sse;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

namespace {

// Runs f, expecting a TransportError of the given kind; returns its message.
template <class F>
std::string transport_failure(http::Failure expected, F&& f) {
    try {
        f();
    } catch (const http::TransportError& e) {
        // Compared as ints so a mismatch prints plain numbers; the message is returned for
        // substring checks.
        EXPECT_EQ(static_cast<int>(e.failure()), static_cast<int>(expected)) << e.what();
        return e.what();
    }
    // Reached only when f returned normally; the empty message makes the caller's substring checks
    // fail as well.
    ADD_FAILURE() << "no TransportError";
    return {};
}

class HttpTest : public ::testing::Test {
protected:
    // Declared before server, so it is made before the server starts and destroyed after it stops.
    NoProxyEnv no_proxy_;
    FakeChatServer server;

    // url() carries no path prefix; base_url() adds /v1, as the path recorded in the first test
    // shows.
    std::string at(std::string_view path) const { return server.url() + std::string(path); }
};

}  // namespace

TEST_F(HttpTest, SendsMethodHeadersBearerAndBodyBytesAsGiven) {
    server.reply(Reply::completion("hi"));
    // The explicit length keeps the embedded NUL, where a plain C-string constructor would stop.
    const std::string body = std::string("{\"k\":\"\xE4\xBD\xA0\"}\0tail\xFF", 15);
    http::Request req = http::Request::post_json(server.base_url() + "/chat/completions", body);
    req.bearer("sk-test").header("X-Extra", "one");
    http::Response res = http::send(req);
    EXPECT_EQ(res.status, 200);

    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/v1/chat/completions");
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    // Content-Length counts bytes, the NUL and the non-ASCII bytes included.
    EXPECT_EQ(got[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(got[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(got[0].header("X-Extra"), "one");
    // bearer sets a single Authorization header.
    EXPECT_EQ(got[0].header_count("Authorization"), 1u);
    // No Expect header, so the body goes out without waiting for a 100 Continue answer.
    EXPECT_FALSE(got[0].header("Expect"));
}

TEST_F(HttpTest, BearerHeaderOnlyWhenATokenIsGiven) {
    server.handle("/echo", [](const auto&) { return Reply::text(200, "ok"); });
    // Without bearer no Authorization is sent; with an empty token the header is still sent.
    http::send(http::Request::get(at("/echo")));
    http::Request empty = http::Request::get(at("/echo"));
    empty.bearer("");
    http::send(empty);

    auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].header("Authorization"));
    // Sent as "Bearer " on the wire; the server drops the trailing blank as HTTP allows.
    EXPECT_THAT(got[1].header("Authorization"), ::testing::Optional(::testing::StartsWith("Bearer")));
}

TEST_F(HttpTest, MethodsGoOutAsNamed) {
    server.handle("/m", [](const auto&) { return Reply::text(200, "done"); });
    struct Case {
        http::Method method;
        std::optional<std::string> body;
        const char* name;
    };
    const Case cases[] = {
        {http::Method::Get, std::nullopt, "GET"},       {http::Method::Post, std::nullopt, "POST"},
        {http::Method::Put, std::string("p"), "PUT"},   {http::Method::Patch, std::string("q"), "PATCH"},
        {http::Method::Delete, std::nullopt, "DELETE"}, {http::Method::Head, std::nullopt, "HEAD"},
    };
    for (const Case& c : cases) {
        http::Request req = http::Request::get(at("/m"));
        req.method = c.method;
        req.body = c.body;
        http::Response res = http::send(req);
        EXPECT_EQ(res.status, 200) << c.name;
        // A HEAD reply carries no body even though the handler returns one.
        EXPECT_EQ(res.body, c.method == http::Method::Head ? "" : "done") << c.name;
        auto got = server.requests().back();
        EXPECT_EQ(got.method, c.name);
        // A body goes out only when one is set, whatever the method.
        EXPECT_EQ(got.body, c.body.value_or("")) << c.name;
    }
}

TEST_F(HttpTest, QueryParametersArePercentEncodedAndAppended) {
    server.handle("/q", [](const auto&) { return Reply::text(200, ""); });
    struct Case {
        std::string url;
        std::vector<std::pair<std::string, std::string>> params;
        std::string target;
    };
    // Space becomes %20 rather than +, and &, =, + and / are escaped so values cannot split into
    // other parameters; -._~ stay and each non-ASCII byte is escaped on its own. Parameters join
    // an existing query with &, a bare ? or trailing & adds no empty pair, the fragment is
    // dropped, and no parameters leave the target as it is.
    const std::vector<Case> cases = {
        {"/q", {{"q", "a b&c=d"}, {"n", "1+1/2"}}, "/q?q=a%20b%26c%3Dd&n=1%2B1%2F2"},
        {"/q", {{"k y", "\xE4\xBD\xA0-._~"}}, "/q?k%20y=%E4%BD%A0-._~"},
        {"/q", {{"empty", ""}}, "/q?empty="},
        {"/q?a=1", {{"b", "2"}}, "/q?a=1&b=2"},
        {"/q?", {{"b", "2"}}, "/q?b=2"},
        {"/q?a=1&", {{"b", "2"}}, "/q?a=1&b=2"},
        {"/q#part", {{"b", "#"}}, "/q?b=%23"},
        {"/q", {}, "/q"},
    };
    for (const Case& c : cases) {
        http::Request req = http::Request::get(at(c.url));
        req.query = c.params;
        http::send(req);
        // target is the request line's target, query included.
        EXPECT_EQ(server.requests().back().target, c.target) << c.url;
    }
}

TEST_F(HttpTest, StatusComesBackWithItsStandardReasonAndBody) {
    struct Case {
        int status;
        const char* reason;
    };
    const Case cases[] = {{200, "OK"},
                          {201, "Created"},
                          {400, "Bad Request"},
                          {401, "Unauthorized"},
                          {404, "Not Found"},
                          {429, "Too Many Requests"},
                          {500, "Internal Server Error"},
                          {503, "Service Unavailable"},
                          {599, ""}};
    for (const Case& c : cases) {
        // The server's own wording is not what the client reports.
        server.reply_at("/s", Reply::json(c.status, "{\"n\":" + std::to_string(c.status) + "}"));
        http::Response res = http::send(http::Request::get(at("/s")));
        EXPECT_EQ(res.status, c.status);
        // reason comes from the client's own table; 599 has no entry, so it is empty.
        EXPECT_EQ(res.reason, c.reason) << c.status;
        EXPECT_EQ(res.body, "{\"n\":" + std::to_string(c.status) + "}");
        // success() is true only for 2xx.
        EXPECT_EQ(res.success(), c.status / 100 == 2);
        // The header is found under its lower-case name.
        EXPECT_EQ(res.header("content-type"), "application/json");
    }
    // reason_phrase covers codes beyond the cases; unknown ones such as 299 and 0 give an empty
    // string.
    EXPECT_EQ(http::reason_phrase(418), "I'm a teapot");
    EXPECT_EQ(http::reason_phrase(308), "Permanent Redirect");
    EXPECT_EQ(http::reason_phrase(299), "");
    EXPECT_EQ(http::reason_phrase(0), "");
}

TEST_F(HttpTest, WholeBodyArrivesComplete) {
    std::string big;
    // About 3 MiB of counting numbers, so a dropped, repeated or reordered piece changes the body.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += std::to_string(i) + ",";
    // Two replies queued on one path are used in order: a whole reply in 64 KiB writes, then a
    // stream in 1000-byte writes.
    server.reply_at("/big", Reply::text(200, big).split(64 * 1024));
    server.reply_at("/big", Reply::stream(200, "text/plain", {big}).split(1000));
    EXPECT_EQ(http::send(http::Request::get(at("/big"))).body, big);
    EXPECT_EQ(http::send(http::Request::get(at("/big"))).body, big);
}

TEST_F(HttpTest, StreamedBodyReachesTheCallbackWhileItArrives) {
    // The server sends the rest only after the gate opens, and only the callback opens it, so a
    // client that held chunks back until the end would wait until the idle time-out.
    Gate seen_first;
    server.reply(Reply::sse({sse::content("Hel")}).wait(seen_first).write(sse::content("lo")).write(sse::done()));

    std::string received;
    int calls = 0;
    http::Request req = http::Request::post_json(server.base_url() + "/chat/completions", "{}");
    req.idle_timeout = milliseconds(5000);
    http::Response res = http::stream(req, [&](std::string_view chunk) {
        ++calls;
        received += chunk;
        // The rest is only sent once the first frame was seen here.
        if (received == sse::content("Hel")) seen_first.open();
        return true;
    });
    EXPECT_TRUE(seen_first.is_open());
    EXPECT_EQ(received, sse::content("Hel") + sse::content("lo") + sse::done());
    EXPECT_GE(calls, 2);
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.streamed);
    // A streamed body goes only to the callback; res.body stays empty.
    EXPECT_TRUE(res.body.empty());
    EXPECT_EQ(res.header("Content-Type"), "text/event-stream");
}

TEST_F(HttpTest, FailedStatusBodyIsCollectedUnlessTheHeadAsksForIt) {
    server.reply(Reply::stream(429, "application/json", {"{\"error\":", "\"slow down\"}"}));
    server.reply(Reply::stream(500, "text/plain", {"a", "b"}));
    const std::string url = server.base_url() + "/chat/completions";

    std::string seen;
    auto collect = [&](std::string_view c) {
        seen += c;
        return true;
    };
    // Without a head callback a failed status is collected into body and the chunk callback is
    // never called.
    http::Response res = http::stream(http::Request::post_json(url, "{}"), collect);
    EXPECT_EQ(res.status, 429);
    EXPECT_EQ(res.reason, "Too Many Requests");
    EXPECT_EQ(res.body, "{\"error\":\"slow down\"}");
    EXPECT_FALSE(res.streamed);
    EXPECT_EQ(seen, "");

    int heads = 0;
    // A head callback returning true asks for streaming even for a 500, so the chunks reach
    // collect.
    res = http::stream(http::Request::post_json(url, "{}"), collect, [&](const http::Response& head) {
        ++heads;
        EXPECT_EQ(head.status, 500);
        EXPECT_EQ(head.header("Content-Type"), "text/plain");
        return true;
    });
    EXPECT_EQ(heads, 1);
    EXPECT_TRUE(res.streamed);
    EXPECT_EQ(seen, "ab");
}

TEST_F(HttpTest, CallbackCanStopTheTransfer) {
    // stall keeps the connection open, so only the callback's false can end this transfer.
    server.reply_at("/s", Reply::sse({"one", "two"}).stall());
    http::Request req = http::Request::get(at("/s"));
    std::string seen;
    http::Response res = http::stream(req, [&](std::string_view c) {
        seen += c;
        return false;
    });
    // Stopping is reported as aborted, not thrown, with the status already read.
    EXPECT_TRUE(res.aborted);
    EXPECT_EQ(res.status, 200);
    // Only the first bytes are checked, since the first chunk may hold more than one frame.
    EXPECT_EQ(seen.substr(0, 3), "one");
}

TEST_F(HttpTest, ExceptionFromTheCallbackLeavesUnchanged) {
    struct Stop : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    server.reply_at("/s", Reply::sse({"one"}).stall());
    // The callback's own exception type comes out of stream, not wrapped in a transport error.
    EXPECT_THROW(http::stream(http::Request::get(at("/s")), [](std::string_view) -> bool { throw Stop("bad frame"); }),
                 Stop);
    // The client is still usable afterwards, on the same thread.
    server.reply_at("/s", Reply::text(200, "fine"));
    EXPECT_EQ(http::send(http::Request::get(at("/s"))).body, "fine");
}

TEST_F(HttpTest, RedirectsAreFollowedUpToTheLimit) {
    server.handle("/target", [](const auto&) { return Reply::text(200, "arrived"); });
    // Scripts hops replies on /hop: each redirects to /hop again, the last to /target.
    auto script_hops = [&](int hops) {
        for (int i = 0; i < hops; ++i) server.reply_at("/hop", Reply::redirect(302, i + 1 < hops ? "/hop" : "/target"));
    };

    script_hops(3);
    http::Request req = http::Request::get(at("/hop"));
    req.max_redirects = 3;
    http::Response res = http::send(req);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "arrived");
    EXPECT_EQ(res.url, at("/target"));
    // Three redirects and the final request: four in all.
    EXPECT_EQ(server.request_count(), 4u);

    script_hops(3);
    req.max_redirects = 2;
    // The two allowed hops plus the refused third redirect make three more requests; the target is
    // not asked.
    transport_failure(http::Failure::TooManyRedirects, [&] { http::send(req); });
    EXPECT_EQ(server.request_count(), 4u + 3u);
    // All three scripted hops were used, so the next part starts from an empty script.
    EXPECT_EQ(server.pending_replies(), 0u);

    server.reply_at("/hop", Reply::redirect(301, "/target"));
    // With following off, the redirect itself comes back as the response, Location included.
    req.follow_redirects = false;
    res = http::send(req);
    EXPECT_EQ(res.status, 301);
    EXPECT_EQ(res.reason, "Moved Permanently");
    EXPECT_EQ(res.header("Location"), "/target");
}

TEST_F(HttpTest, RedirectKeepsOrDropsThePostAsHttpSays) {
    server.handle("/target", [](const auto&) { return Reply::text(200, "ok"); });
    server.reply_at("/r", Reply::redirect(307, "/target"));
    server.reply_at("/r", Reply::redirect(303, "/target"));
    http::Request req = http::Request::post_json(at("/r"), "{\"a\":1}");
    http::send(req);
    http::send(req);
    auto got = server.requests();
    // Order: /r, /target as POST after the 307, /r, /target as GET after the 303.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].method, "POST");
    EXPECT_EQ(got[1].body, "{\"a\":1}");
    EXPECT_EQ(got[3].method, "GET");
    EXPECT_EQ(got[3].body, "");
}

TEST_F(HttpTest, AuthorisationIsNotForwardedToAnotherServer) {
    FakeChatServer other;
    other.handle("/landing", [](const auto&) { return Reply::text(200, "elsewhere"); });
    // The other server shares the host but not the port, and still counts as another server.
    server.reply_at("/away", Reply::redirect(302, other.url() + "/landing"));
    http::Request req = http::Request::get(at("/away"));
    req.bearer("secret");
    EXPECT_EQ(http::send(req).body, "elsewhere");
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer secret");
    // The bearer reached the first server but was dropped for the other one.
    EXPECT_FALSE(other.requests().at(0).header("Authorization"));
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreAllowed) {
    // Other schemes fail as Protocol before anything is sent.
    for (const char* url : {"ftp://127.0.0.1/file", "file:///etc/passwd", "gopher://127.0.0.1/", "dict://127.0.0.1/"}) {
        transport_failure(http::Failure::Protocol, [&] { http::send(http::Request::get(url)); });
    }
    // A path without scheme and host, an empty string and a scheme with no host are InvalidUrl.
    for (const char* url : {"/chat/completions", "", "http://"}) {
        transport_failure(http::Failure::InvalidUrl, [&] { http::send(http::Request::get(url)); });
    }
    // A redirect to such a scheme is refused after the first request.
    for (const char* location : {"file:///etc/passwd", "ftp://127.0.0.1/x", "scp://127.0.0.1/x"}) {
        server.reply_at("/r", Reply::redirect(302, location));
        transport_failure(http::Failure::Protocol, [&] { http::send(http::Request::get(at("/r"))); });
    }
    // Only the three redirecting requests reached the server.
    EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(HttpTest, CertificatesAreChecked) {
    // The client rejects this server's certificate, so the handshake fails before any request.
    FakeChatServer tls(FakeChatServer::Options{.tls = true});
    tls.handle("/x", [](const auto&) { return Reply::text(200, "should not be read"); });
    std::string message = transport_failure(http::Failure::Tls, [&] { http::send(http::Request::get(tls.url() + "/x")); });
    EXPECT_THAT(message, HasSubstr("certificate"));
    EXPECT_EQ(tls.request_count(), 0u);
}

TEST_F(HttpTest, RefusedConnectionIsATransportFailure) {
    std::string url;
    {
        // The server is destroyed when this block ends, leaving a closed port at a known address.
        FakeChatServer gone;
        url = gone.url() + "/x";
    }
    std::string message = transport_failure(http::Failure::Connect, [&] { http::send(http::Request::get(url)); });
    // The message names the host that could not be reached.
    EXPECT_THAT(message, HasSubstr("127.0.0.1"));
}

TEST_F(HttpTest, ConnectionLostMidBodyIsATransportFailure) {
    // Content-Length promises more than is sent.
    server.reply_at("/cut", Reply::json(200, "{\"partial\":").disconnect().write("true}"));
    // Fewer body bytes than Content-Length before the close is a Transfer failure.
    transport_failure(http::Failure::Transfer, [&] { http::send(http::Request::get(at("/cut"))); });

    // A chunked stream that ends without its last chunk; what came before was handed out.
    server.reply_at("/cut", Reply::sse({sse::content("x")}).disconnect());
    std::string seen;
    transport_failure(http::Failure::Transfer, [&] {
        http::stream(http::Request::get(at("/cut")), [&](std::string_view c) {
            seen += c;
            return true;
        });
    });
    // Chunks that arrived before the cut were already handed to the callback.
    EXPECT_EQ(seen, sse::content("x"));
}

TEST_F(HttpTest, HeaderValuesCannotSmuggleLines) {
    server.handle("/x", [](const auto&) { return Reply::text(200, ""); });
    http::Request bad_token = http::Request::get(at("/x"));
    // CR LF in the token would start a new header line; the request is refused before any byte is
    // sent.
    bad_token.bearer("key\r\nX-Injected: 1");
    EXPECT_THROW(http::send(bad_token), zovane::platform::Error);
    http::Request bad_name = http::Request::get(at("/x"));
    // A space is not allowed in a header name.
    bad_name.header("Bad Name", "v");
    EXPECT_THROW(http::send(bad_name), zovane::platform::Error);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpTest, SilenceLongerThanTheIdleTimeoutFails) {
    http::Request req = http::Request::post_json(server.base_url() + "/chat/completions", "{}");
    // A 300 ms idle bound serves all three stalls below.
    req.idle_timeout = milliseconds(300);

    // Silent after the first frame: what came before was handed out, then the time-out.
    server.reply(Reply::sse({sse::content("partial")}).stall());
    std::string seen;
    std::string message = transport_failure(http::Failure::Timeout, [&] {
        http::stream(req, [&](std::string_view c) {
            seen += c;
            return true;
        });
    });
    EXPECT_THAT(message, HasSubstr("timed out"));
    EXPECT_EQ(seen, sse::content("partial"));

    // No status line at all.
    server.reply(Reply::completion("late").stall_head());
    transport_failure(http::Failure::Timeout, [&] { http::send(req); });

    // A whole body that stops halfway.
    server.reply(Reply::json(200, "{\"choices\":").stall().write("[]}"));
    transport_failure(http::Failure::Timeout, [&] { http::send(req); });
}

TEST_F(HttpTest, SteadyStreamOutlastingTheIdleTimeoutIsNotCut) {
    // Every gap is well inside the idle time-out, the whole reply well beyond it.
    std::string body;
    for (int i = 0; i < 40; ++i) body += sse::content(std::to_string(i));
    body += sse::done();
    // 40 pieces, one every 40 ms: about 1.6 s in all against an idle bound of 800 ms.
    server.reply(Reply::sse().drip(body, body.size() / 40, milliseconds(40)));
    // The second reply's head comes after 100 ms, within the idle bound, so a late head is not cut
    // either.
    server.reply(Reply::sse({sse::content("late start")}).delay_head(milliseconds(100)));

    http::Request req = http::Request::post_json(server.base_url() + "/chat/completions", "{}");
    req.idle_timeout = milliseconds(800);
    std::string seen;
    http::Response res = http::stream(req, [&](std::string_view c) {
        seen += c;
        return true;
    });
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(seen, body);
    EXPECT_EQ(http::send(req).body, sse::content("late start"));
}

TEST_F(HttpTest, TotalTimeoutBoundsTheWholeExchangeWhenSet) {
    // 200 bytes at one per 20 ms take about 4 s; each gap is short, so only the 300 ms total bound
    // can end it.
    server.reply(Reply::sse().drip(std::string(200, 'x'), 1, milliseconds(20)));
    http::Request req = http::Request::post_json(server.base_url() + "/chat/completions", "{}");
    req.total_timeout = milliseconds(300);
    transport_failure(http::Failure::Timeout, [&] { http::stream(req, [](std::string_view) { return true; }); });
}

TEST_F(HttpTest, ProxyIsTakenFromTheEnvironment) {
    // A proxy gets the absolute URL as the request target.
    server.handle("http://upstream.invalid/page", [](const auto&) { return Reply::text(200, "via proxy"); });
    {
        // The fake server stands in as the proxy, and the .invalid host only appears in the
        // request line.
        ScopedEnv proxy("http_proxy", server.url());
        // Both spellings of NO_PROXY are unset so no inherited value sends the host past the
        // proxy.
        ScopedEnv no_proxy("NO_PROXY", std::nullopt);
        ScopedEnv no_proxy_lower("no_proxy", std::nullopt);
        http::Response res = http::send(http::Request::get("http://upstream.invalid/page"));
        EXPECT_EQ(res.body, "via proxy");
        EXPECT_EQ(server.requests().at(0).target, "http://upstream.invalid/page");
    }
    {
        // NO_PROXY sends a host past a proxy that does not exist.
        std::string dead;
        {
            FakeChatServer gone;
            dead = gone.url();
        }
        ScopedEnv proxy("http_proxy", dead);
        // The proxy points at a closed port, so a body arriving proves the request went direct.
        ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");
        server.handle("/direct", [](const auto&) { return Reply::text(200, "direct"); });
        EXPECT_EQ(http::send(http::Request::get(at("/direct"))).body, "direct");
    }
}

TEST_F(HttpTest, RequestsFromSeveralThreadsAndFromInsideACallback) {
    // The handler echoes the query, so each reply can be matched to the request that asked for it.
    server.handle("/n", [](const zovane::test::RecordedRequest& r) { return Reply::text(200, r.query); });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                std::string q = std::to_string(t) + "-" + std::to_string(i);
                if (http::send(http::Request::get(at("/n")).param("i", q)).body == "i=" + q) ++good;
            }
        });
    }
    for (auto& th : threads) th.join();
    // Four threads of five requests each.
    EXPECT_EQ(good.load(), 20);

    server.reply_at("/outer", Reply::sse({"a", "b"}));
    std::string inner;
    http::stream(http::Request::get(at("/outer")), [&](std::string_view) {
        // A second request made inside the stream callback, on the same thread, while the first
        // transfer is still open.
        inner += http::send(http::Request::get(at("/n")).param("k", "v")).body;
        return true;
    });
    EXPECT_THAT(inner, HasSubstr("k=v"));
}

TEST_F(HttpTest, ConnectionsAreReused) {
    // keep_alive lets the server hold the connection open between requests.
    FakeChatServer kept(FakeChatServer::Options{.keep_alive = true});
    kept.handle("/x", [](const auto&) { return Reply::text(200, "x"); });
    http::send(http::Request::get(kept.url() + "/x"));
    http::send(http::Request::get(kept.url() + "/x"));
    auto got = kept.requests();
    ASSERT_EQ(got.size(), 2u);
    // The same client port on both means the same TCP connection was used again.
    EXPECT_EQ(got[0].remote_port, got[1].remote_port);
}

// ---- the fake chat server itself ----

namespace json = zovane::platform::json;

TEST_F(HttpTest, FakeServerAnswersUnscriptedRequestsPlainly) {
    // Unscripted /models lists the names given here.
    server.set_models({"m-1", "m-2"});
    http::Response models = http::send(http::Request::get(server.base_url() + "/models"));
    EXPECT_EQ(models.status, 200);
    json::Tree list = json::parse_tree(models.body);
    ASSERT_EQ(list["data"].size(), 2u);
    EXPECT_EQ(list["data"][1]["id"], "m-2");

    http::Response chat = http::send(http::Request::post_json(server.base_url() + "/chat/completions", "{}"));
    // A chat request with no scripted reply left gets a 500 with an error message.
    EXPECT_EQ(chat.status, 500);
    EXPECT_THAT(json::parse_tree(chat.body)["error"]["message"].get<std::string>(), HasSubstr("no scripted reply left"));

    http::Response other = http::send(http::Request::get(at("/elsewhere")));
    EXPECT_EQ(other.status, 404);
    // Unknown paths get a 404 naming the method and path.
    EXPECT_THAT(other.body, HasSubstr("GET /elsewhere"));
    // chat_requests counts only the chat endpoint, request_count all three.
    EXPECT_EQ(server.chat_requests().size(), 1u);
    EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(HttpTest, FakeServerRepliesInScriptOrder) {
    // reply returns the server, so the script can be chained in order.
    server.reply(Reply::completion("first", zovane::test::Usage{1, 2, 3}))
        .reply(Reply::error(401, "bad key"))
        .reply(Reply::sse({sse::content("third")}));
    const std::string url = server.base_url() + "/chat/completions";
    json::Tree first = json::parse_tree(http::send(http::Request::post_json(url, "{}")).body);
    EXPECT_EQ(first["choices"][0]["message"]["content"], "first");
    // Usage{1, 2, 3} comes back with total_tokens 3.
    EXPECT_EQ(first["usage"]["total_tokens"], 3);
    http::Response second = http::send(http::Request::post_json(url, "{}"));
    EXPECT_EQ(second.status, 401);
    EXPECT_EQ(json::parse_tree(second.body)["error"]["message"], "bad key");
    EXPECT_EQ(http::send(http::Request::post_json(url, "{}")).body, sse::content("third"));
    EXPECT_EQ(server.pending_replies(), 0u);
}

TEST_F(HttpTest, FakeServerFramesAreOpenAiChunks) {
    auto payload = [](const std::string& frame) {
        EXPECT_TRUE(frame.starts_with("data: ")) << frame;
        EXPECT_TRUE(frame.ends_with("\n\n")) << frame;
        // Skips the six-byte data: prefix and the two trailing newlines.
        return json::parse_tree(frame.substr(6, frame.size() - 8));
    };
    EXPECT_EQ(payload(sse::content("a\"b"))["choices"][0]["delta"]["content"], "a\"b");
    EXPECT_EQ(payload(sse::reasoning("hm"))["choices"][0]["delta"]["reasoning_content"], "hm");
    // A first tool-call frame carries id, name, type and the opening argument text.
    json::Tree start = payload(sse::tool_call_start(1, "call_1", "fs.read", "{\"pa"))["choices"][0]["delta"];
    EXPECT_EQ(json::dump(start["tool_calls"]),
              R"([{"function":{"arguments":"{\"pa","name":"fs.read"},"id":"call_1","index":1,"type":"function"}])");
    json::Tree more = payload(sse::tool_call_arguments(1, "th\"}"))["choices"][0]["delta"];
    // A later frame carries only the index and more argument text.
    EXPECT_EQ(json::dump(more["tool_calls"]), R"([{"function":{"arguments":"th\"}"},"index":1}])");
    EXPECT_EQ(payload(sse::finish("tool_calls"))["choices"][0]["finish_reason"], "tool_calls");
    json::Tree usage = payload(sse::usage(5, 6, 11));
    // A usage frame has an empty choices list.
    EXPECT_TRUE(usage["choices"].empty());
    EXPECT_EQ(json::dump(usage["usage"]), R"({"completion_tokens":6,"prompt_tokens":5,"total_tokens":11})");
    EXPECT_EQ(json::dump(payload(sse::error("boom"))), R"({"error":{"message":"boom","type":"server_error"}})");
    EXPECT_EQ(json::dump(payload(sse::delta(R"({"content":[{"text":"p"}]})"))["choices"][0]["delta"]),
              R"({"content":[{"text":"p"}]})");
    EXPECT_EQ(sse::done(), "data: [DONE]\n\n");

    // split cuts the joined frames into pieces of at most 7 bytes that rejoin to the original.
    auto pieces = sse::split({sse::content("x"), sse::done()}, 7);
    std::string joined;
    for (const auto& p : pieces) {
        EXPECT_LE(p.size(), 7u);
        joined += p;
    }
    EXPECT_EQ(joined, sse::content("x") + sse::done());
}

TEST_F(HttpTest, FakeServerStopsPromptlyWhileAStreamStalls) {
    auto stalled = std::make_unique<FakeChatServer>();
    // One reply stalls after a frame, the other before its head.
    stalled->reply(Reply::sse({sse::content("x")}).stall());
    stalled->reply_at("/head", Reply::completion("never").stall_head());
    const std::string url = stalled->base_url() + "/chat/completions";
    const std::string head_url = stalled->url() + "/head";

    // With no idle time-out to speak of, only the server's stop can end these two.
    std::optional<std::string> stream_error;
    std::optional<std::string> head_error;
    Gate streaming;
    std::thread client([&] {
        http::Request req = http::Request::post_json(url, "{}");
        // Ten minutes of idle bound, so the client's own time-out cannot end these during the
        // test.
        req.idle_timeout = std::chrono::minutes(10);
        try {
            http::stream(req, [&](std::string_view) {
                streaming.open();
                return true;
            });
        } catch (const http::TransportError& e) {
            stream_error = e.what();
        }
    });
    std::thread head_client([&] {
        http::Request req = http::Request::get(head_url);
        req.idle_timeout = std::chrono::minutes(10);
        try {
            http::Response res = http::send(req);
            head_error = "status " + std::to_string(res.status);
        } catch (const http::TransportError& e) {
            head_error = e.what();
        }
    });
    while (!streaming.is_open() || stalled->request_count() < 2) std::this_thread::sleep_for(milliseconds(5));
    // Destroying the server must end both stalled exchanges; the joins below hang if it does not.
    stalled.reset();
    client.join();
    head_client.join();
    EXPECT_TRUE(stream_error.has_value());
    // Each thread recorded either an error or a status.
    EXPECT_TRUE(head_error.has_value());
}

TEST_F(HttpTest, UrlCheckSeesEveryHopBeforeItIsRequested) {
    FakeChatServer other;
    other.handle("/landing", [](const auto&) { return Reply::text(200, "elsewhere"); });
    server.reply_at("/first", Reply::redirect(302, "/second"));
    server.reply_at("/second", Reply::redirect(307, other.url() + "/landing"));

    std::vector<std::string> seen;
    http::Request req = http::Request::get(at("/first"));
    req.param("q", "a b");
    // url_check is called with each URL before it is requested, the first with its encoded query.
    req.url_check = [&](const std::string& url) { seen.push_back(url); };
    http::Response res = http::send(req);
    EXPECT_EQ(res.body, "elsewhere");
    EXPECT_EQ(res.url, other.url() + "/landing");
    EXPECT_THAT(seen, ::testing::ElementsAre(at("/first?q=a%20b"), at("/second"), other.url() + "/landing"));

    // A refused hop is never requested, and the refusal comes back as thrown.
    server.reply_at("/first", Reply::redirect(302, other.url() + "/landing"));
    req.url_check = [&](const std::string& url) {
        // Refuses only the landing URL on the other server.
        if (http::url_host(url) == "127.0.0.1" && url.find("/landing") != std::string::npos)
            throw zovane::platform::Error("refused " + url);
    };
    try {
        http::send(req);
        ADD_FAILURE() << "no refusal";
    } catch (const http::TransportError& e) {
        ADD_FAILURE() << "transport error instead of the refusal: " << e.what();
    } catch (const zovane::platform::Error& e) {
        // The check's own Error comes back unchanged, not as a transport error.
        EXPECT_EQ(std::string(e.what()), "refused " + other.url() + "/landing");
    }
    // other still has only the request from the first part.
    EXPECT_EQ(other.request_count(), 1u);

    // Refusing the first URL sends nothing at all.
    std::size_t before = server.request_count();
    req.url_check = [](const std::string&) { throw zovane::platform::Error("no"); };
    EXPECT_THROW(http::send(req), zovane::platform::Error);
    // Nothing reached the server.
    EXPECT_EQ(server.request_count(), before);
}

TEST_F(HttpTest, CheckedRedirectsKeepTheLimitMethodAndCredentialRules) {
    auto no_check = [](const std::string&) {};
    server.handle("/target", [](const auto&) { return Reply::text(200, "ok"); });
    // Three hops against a limit of two.
    for (int i = 0; i < 3; ++i) server.reply_at("/hop", Reply::redirect(302, i < 2 ? "/hop" : "/target"));
    http::Request get = http::Request::get(at("/hop"));
    get.url_check = no_check;
    get.max_redirects = 2;
    transport_failure(http::Failure::TooManyRedirects, [&] { http::send(get); });
    // Three requests, the same as without a check.
    EXPECT_EQ(server.request_count(), 3u);

    server.reply_at("/r", Reply::redirect(307, "/target"));
    server.reply_at("/r", Reply::redirect(303, "/target"));
    http::Request post = http::Request::post_json(at("/r"), "{\"a\":1}");
    post.url_check = no_check;
    http::send(post);
    http::send(post);
    auto got = server.requests();
    // Indices 3 to 6 are /r, /target as POST, /r, /target as GET.
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4].method, "POST");
    EXPECT_EQ(got[4].body, "{\"a\":1}");
    EXPECT_EQ(got[6].method, "GET");
    EXPECT_EQ(got[6].body, "");

    FakeChatServer other;
    other.handle("/landing", [](const auto&) { return Reply::text(200, "elsewhere"); });
    server.reply_at("/away", Reply::redirect(302, other.url() + "/landing"));
    http::Request auth = http::Request::get(at("/away"));
    auth.url_check = no_check;
    auth.bearer("secret");
    auth.header("Authorization", "Basic x");
    EXPECT_EQ(http::send(auth).body, "elsewhere");
    // Both the bearer and an explicitly set Authorization are dropped for the other server.
    EXPECT_FALSE(other.requests().at(0).header("Authorization"));

    // A streamed reply still streams after the hops; the redirect bodies never reach the callback.
    server.reply_at("/s", Reply::redirect(302, "/target"));
    http::Request streamed = http::Request::get(at("/s"));
    streamed.url_check = no_check;
    std::string body;
    http::Response res = http::stream(streamed, [&](std::string_view c) {
        body += c;
        return true;
    });
    EXPECT_TRUE(res.streamed);
    // The redirect body is not passed to the callback; only the target's reply streams.
    EXPECT_EQ(body, "ok");
}

TEST(HttpUrlHost, HostsComeOutLowerCasedWithoutBrackets) {
    struct Case {
        const char* url;
        const char* host;
    };
    // Scheme and host are lower-cased; user info, port and IPv6 brackets are removed.
    for (const Case& c : std::vector<Case>{{"https://Example.COM/a?b", "example.com"},
                                           {"http://user:pw@host.test:8080/", "host.test"},
                                           {"http://[::1]:9/x", "::1"},
                                           {"HTTPS://127.0.0.1", "127.0.0.1"}})
        EXPECT_EQ(http::url_host(c.url), c.host) << c.url;
    // No scheme gives InvalidUrl; a scheme other than http or https gives Protocol.
    transport_failure(http::Failure::InvalidUrl, [] { http::url_host("example.com/path"); });
    transport_failure(http::Failure::Protocol, [] { http::url_host("ftp://example.com/"); });
}
