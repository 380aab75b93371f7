/*
 * Checks the web tools' text helpers against tables of input and expected output, then checks the
 * retrying sender against a local page server. Each retry test builds its request through `get`, a
 * builder that captures the fixture's server, so `send_with_retries` can call it once per attempt.
 * The server's request count then shows how many attempts were made. Policies set through
 * `allow_hosts` last only for one test, because the fixture puts the sandbox slots back
 * afterwards.
 */
#include "tools/web/mod.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_chat_server.hpp"
#include "support/fake_page_server.hpp"
#include "web_fixture.hpp"

namespace web = zovane::runtime::tools::web;
namespace http = zovane::platform::http;
using zovane::test::FakePageServer;
using zovane::test::thrown_by;
using Reply = zovane::test::FakeChatServer::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One row of a table test: the input and the exact string the helper must return. The input also
// serves as the failure label.
struct TextCase {
    std::string in;
    std::string out;
};

}  // namespace

TEST(WebHelpers, NormalizeUrl) {
    for (const auto& c : std::vector<TextCase>{
             {"  https://a.test/x \n", "https://a.test/x"},
             {"http://a.test", "http://a.test"},
             {"a.test/path", "https://a.test/path"},
             {"//a.test", "https://a.test"},
             {"///a.test", "https://a.test"},
             // A scheme in capitals is a scheme, as the guard reads it; the rest keeps its case.
             {"HTTPS://a.test/Path", "https://a.test/Path"},
             {" Http://A.test", "http://A.test"},
             {"HTTPSX://a.test", "https://HTTPSX://a.test"},
             {"ftp://a.test", "https://ftp://a.test"},
             {"\u00a0a.test\u00a0", "https://a.test"},
             {"", "https://"},
         })
        EXPECT_EQ(web::normalize_url(c.in), c.out) << c.in;
}

TEST(WebHelpers, StripTagsDecodeAndCollapse) {
    // A tag runs from any < to the next >, even a bare one. So the text between a lone < and > is
    // lost, a > inside a quoted attribute ends the tag early, and an unclosed < drops the rest.
    // Each tag becomes a space. Entities are decoded after stripping, so &lt;b&gt; survives as
    // text. Whitespace runs are collapsed and trimmed.
    for (const auto& c : std::vector<TextCase>{
             {"a<b>b</b>c", "a b c"},
             {"one < two and three > four", "one four"},
             {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
             {"x<a title=\"1>2\">y</a>", "x 2\" y"},
             {"before <unclosed and the rest", "before"},
             {"  lots \n\t of\u00a0 space  ", "lots of space"},
             {"", ""},
         })
        EXPECT_EQ(web::strip_html_tags(c.in), c.out) << c.in;
}

TEST(WebHelpers, DecodesSixEntitiesInOrder) {
    // Each of the six entities is replaced in its own pass, in a fixed order. &nbsp; comes before
    // &amp;, so &amp;nbsp; stays &nbsp;. &amp; comes before &lt; and &quot;, so &amp;lt; decodes
    // twice, to <. Upper-case names, other numeric references and other named entities are left as
    // they are.
    for (const auto& c : std::vector<TextCase>{
             {"a&nbsp;b&amp;c&lt;d&gt;e&quot;f&#39;g", "a b&c<d>e\"f'g"},
             {"&amp;lt;", "<"},
             {"&amp;nbsp;", "&nbsp;"},
             {"&amp;quot;", "\""},
             {"&AMP; &#60; &#x27; &copy;", "&AMP; &#60; &#x27; &copy;"},
         })
        EXPECT_EQ(web::decode_html_entities(c.in), c.out) << c.in;
}

TEST(WebHelpers, HtmlToTextDropsScriptAndStyleBlocks) {
    // Script and style blocks are matched without regard to case. They are removed with their
    // content only when a closing tag follows. A tag whose name merely begins with script is
    // treated as an ordinary tag. Non-ASCII text passes through unchanged.
    for (const auto& c : std::vector<TextCase>{
             {"a<script>var x = 1;</script>b", "a b"},
             {"a<SCRIPT type=x>code</Script>b<STYLE>p{}</STYLE>c", "a b c"},
             {"a<script>never closed b", "a never closed b"},
             {"a<scripted>kept</scripted>b", "a kept b"},
             {"a<script>x</script>mid<script>y</script>end", "a mid end"},
             {"<p>caf\u00e9 &amp; cr\u00e8me</p>", "caf\u00e9 & cr\u00e8me"},
         })
        EXPECT_EQ(web::html_to_text(c.in), c.out) << c.in;
    // A script start with no close stays, and only its tag goes.
    EXPECT_EQ(web::html_to_text("x <script src=a> tail"), "x tail");
}

TEST(WebHelpers, ExtractTagText) {
    // The tag is found without regard to case and may carry attributes. Its inner text goes
    // through the same stripping, decoding and collapsing. If the result is empty after that, or
    // the tag is never closed, the function returns nullopt.
    EXPECT_EQ(web::extract_tag_text("<html><TITLE> The  Page </TITLE></html>", "title"), "The Page");
    EXPECT_EQ(web::extract_tag_text("<title lang=en>A &amp; B</title>", "title"), "A & B");
    EXPECT_EQ(web::extract_tag_text("<title></title>", "title"), std::nullopt);
    EXPECT_EQ(web::extract_tag_text("<title> <b></b> </title>", "title"), std::nullopt);
    EXPECT_EQ(web::extract_tag_text("<title>never closed", "title"), std::nullopt);
    EXPECT_EQ(web::extract_tag_text("no title here", "title"), std::nullopt);
}

// Limits count code points, not bytes, so two three-byte CJK characters are kept whole. The three
// dots are added only when something was cut, which is why a zero limit on an empty string gives
// an empty string. truncate_capped adds the dots whenever its flag is true, even when the text
// fits.
TEST(WebHelpers, TruncateCharsCountsCharacters) {
    EXPECT_EQ(web::truncate_chars("abc", 3), "abc");
    EXPECT_EQ(web::truncate_chars("abcd", 3), "abc...");
    EXPECT_EQ(web::truncate_chars("a", 0), "...");
    EXPECT_EQ(web::truncate_chars("", 0), "");
    EXPECT_EQ(web::truncate_chars("\u4f60\u597d\u4e16\u754c", 2), "\u4f60\u597d...");
    EXPECT_EQ(web::truncate_capped("short", 10, true), "short...");
    EXPECT_EQ(web::truncate_capped("short", 10, false), "short");
}

// Adds a local page server whose request log counts the attempts.
class WebRetryTest : public zovane::test::WebToolTest {
protected:
    FakePageServer pages;

    // Returns a builder rather than a response so the sender can run it again on each attempt. The
    // path is captured by value because the builder outlives this call.
    web::RequestBuilder get(std::string path) {
        return [this, path](const web::WebClient& client) { return client.get(pages.url(path)); };
    }
};

// A 503 on every attempt comes back as the final response after three requests; it is not thrown.
// On /flaky, the two one-shot replies (429, then 502) are used first, and the third attempt
// reaches the standing page. That takes the count from 3 to 6.
TEST_F(WebRetryTest, RetryableStatusesAreTriedThreeTimes) {
    pages.page("/busy", "busy", "text/plain", 503);
    web::WebResponse res = web::send_with_retries(15, get("/busy"));
    EXPECT_EQ(res.status, 503);
    EXPECT_EQ(res.body, "busy");
    EXPECT_EQ(pages.request_count(), 3u);

    pages.once("/flaky", Reply::text(429, "slow down")).once("/flaky", Reply::text(502, "gateway"));
    pages.page("/flaky", "fine", "text/plain");
    res = web::send_with_retries(15, get("/flaky"));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "fine");
    EXPECT_EQ(pages.request_count(), 6u);
}

// Measured against the count before each call, 501, 404, 400 and 301 each cost exactly one
// request, so none of them is retried.
TEST_F(WebRetryTest, OtherStatusesComeBackAtOnce) {
    for (int status : {501, 404, 400, 301}) {
        std::string path = "/s" + std::to_string(status);
        pages.page(path, "x", "text/plain", status);
        std::size_t before = pages.request_count();
        EXPECT_EQ(web::send_with_retries(15, get(path)).status, status);
        EXPECT_EQ(pages.request_count(), before + 1) << status;
    }
}

// The redirect is followed within a single attempt, and the response's url is the final one. Every
// logged request, on both hops, carries the client's User-Agent.
TEST_F(WebRetryTest, RequestsCarryTheUserAgentAndFollowRedirects) {
    pages.redirect("/old", "/new").page("/new", "moved here", "text/plain");
    web::WebResponse res = web::send_with_retries(15, get("/old"));
    EXPECT_EQ(res.body, "moved here");
    EXPECT_EQ(res.url, pages.url("/new"));
    for (const auto& r : pages.requests()) EXPECT_EQ(r.header("User-Agent"), "ZoVane/0.1 web-tools");
}

// The first failure comes from a URL the client refuses outright, which costs one attempt. The
// second server is destroyed at the end of its block, so its known port refuses connections; those
// failures are retried up to three times.
TEST_F(WebRetryTest, FailuresCountTheirAttempts) {
    // A URL the client refuses is not tried again.
    std::string once = thrown_by([&] {
        web::send_with_retries(15, [](const web::WebClient& c) { return c.get("ftp://127.0.0.1/x"); });
    });
    EXPECT_THAT(once, StartsWith("web request failed after 1 attempts: "));

    // A refused connection is tried three times.
    int port;
    {
        FakePageServer gone;
        port = gone.server().port();
    }
    std::string thrice = thrown_by([&] {
        web::send_with_retries(15, [&](const web::WebClient& c) {
            return c.get("http://127.0.0.1:" + std::to_string(port) + "/x");
        });
    });
    EXPECT_THAT(thrice, StartsWith("web request failed after 3 attempts: "));
}

// With a one-second timeout and a server that stalls before sending its headers, every attempt
// times out. Three requests reach the server, and the error reports three attempts.
TEST_F(WebRetryTest, TimeOutsAreTriedThreeTimes) {
    pages.always("/stuck", Reply::text(200, "late").stall_head());
    std::string message = thrown_by([&] { web::send_with_retries(1, get("/stuck")); });
    EXPECT_THAT(message, StartsWith("web request failed after 3 attempts: "));
    EXPECT_EQ(pages.request_count(), 3u);
}

// Under a 5-byte cap, the third two-byte character would end at byte 6, so the body stops at 4
// bytes and is flagged as truncated. A body three times the default cap is read to exactly
// page_body_cap bytes.
TEST_F(WebRetryTest, BodiesStopAtTheCapOnACharacterBoundary) {
    // "é" is two bytes; a cap of 5 bytes would split the third.
    pages.page("/accents", "\u00e9\u00e9\u00e9\u00e9", "text/plain");
    web::WebResponse res = web::send_with_retries(15, get("/accents"), 5);
    EXPECT_TRUE(res.truncated);
    EXPECT_EQ(res.body, "\u00e9\u00e9");

    pages.huge("/huge", 3 * web::page_body_cap);
    res = web::send_with_retries(15, get("/huge"));
    EXPECT_TRUE(res.truncated);
    EXPECT_EQ(res.body.size(), web::page_body_cap);
}

TEST_F(WebRetryTest, HostAllowListIsCheckedOnEveryHop) {
    pages.page("/here", "ok", "text/plain");
    pages.redirect("/away", "http://localhost:" + std::to_string(pages.server().port()) + "/here");

    allow_hosts({"example.test"});
    EXPECT_EQ(thrown_by([&] { web::send_with_retries(15, get("/here")); }), "network access blocked by sandbox policy");
    EXPECT_EQ(pages.request_count(), 0u);

    allow_hosts({"127.0.0.1"});
    EXPECT_EQ(web::send_with_retries(15, get("/here")).body, "ok");
    EXPECT_EQ(thrown_by([&] { web::send_with_retries(15, get("/away")); }), "network access blocked by sandbox policy");
    EXPECT_EQ(pages.request_count(), 2u);

    allow_hosts({"LOCALHOST", "127.0.0.1"});
    EXPECT_EQ(web::send_with_retries(15, get("/away")).body, "ok");
}
