/*
 * Exercises the web.fetch and web.search tools end to end through the built-in registry. Fetch
 * tests run against a local page server; search tests run against a fake search service whose
 * address is placed in ZOVANE_WEB_SEARCH_URL for each test. Tests read the tool's data tree with
 * data_of, which fails the test when a run is unsuccessful, or take the message of a thrown error
 * with thrown_by. Policy is changed per test through install or allow_hosts.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_page_server.hpp"
#include "tools/web/fetch.hpp"
#include "tools/web/mod.hpp"
#include "tools/web/search.hpp"
#include "web_fixture.hpp"

namespace web = zovane::runtime::tools::web;
using zovane::test::FakePageServer;
using zovane::test::FakeSearchServer;
using zovane::test::ScopedEnv;
using zovane::test::thrown_by;
using Reply = zovane::test::FakeChatServer::Reply;
using Tree = zovane::platform::json::Tree;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// fetch passes the tool an absolute URL on the local server and returns the data of a successful
// run.
class WebFetchTest : public zovane::test::WebToolTest {
protected:
    FakePageServer pages;

    Tree fetch(std::string path) { return data_of("web.fetch", Tree{{"url", pages.url(path)}}); }
};

}  // namespace

// Title and text are both entity-decoded. text drops script and style blocks but keeps the title's
// words, and final_text is the title, a blank line, then the text. body is the raw page, and the
// dumped object begins with the body key. The request sends the fixed User-Agent and an Accept
// header that prefers HTML.
TEST_F(WebFetchTest, HtmlPageGivesTitleTextAndCombinedText) {
    pages.page("/a", "<html><head><title>The &amp; Page</title><style>p{}</style></head>"
                     "<body><p>Hello <b>world</b></p><script>x()</script></body></html>",
               "text/html; charset=utf-8");
    Tree d = fetch("/a");
    EXPECT_EQ(d["status"], 200);
    EXPECT_EQ(d["content_type"], "text/html; charset=utf-8");
    EXPECT_EQ(d["title"], "The & Page");
    EXPECT_EQ(d["text"], "The & Page Hello world");
    EXPECT_EQ(d["final_text"], "The & Page\n\nThe & Page Hello world");
    EXPECT_EQ(d["url"], pages.url("/a"));
    EXPECT_THAT(d["body"].get<std::string>(), HasSubstr("<script>x()</script>"));
    EXPECT_EQ(zovane::platform::json::dump(d).substr(0, 8), "{\"body\":");

    auto r = pages.requests().at(0);
    EXPECT_EQ(r.header("User-Agent"), "ZoVane/0.1 web-tools");
    EXPECT_EQ(r.header("Accept"), "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.8");
}

// The HTML path is chosen by a case-sensitive search for html in the content type. xhtml matches,
// but TEXT/HTML does not, and neither does a missing type, which is sent here as empty and
// reported as an empty string. Outside the HTML path, title is null, and text and final_text are
// the body as sent. Each case uses its own path so replies do not mix.
TEST_F(WebFetchTest, OnlyAContentTypeContainingHtmlTakesTheHtmlPath) {
    const std::string page = "<title>T</title><p>x</p>";
    struct Case {
        std::optional<std::string> content_type;
        bool html;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{{"application/xhtml+xml", true},
                                           {"TEXT/HTML", false},
                                           {"application/json", false},
                                           {std::nullopt, false}}) {
        std::string path = "/t" + std::to_string(n++);
        Reply reply = Reply::text(200, page, c.content_type.value_or(""));
        pages.always(path, reply);
        Tree d = fetch(path);
        EXPECT_EQ(d["content_type"], c.content_type.value_or("")) << path;
        EXPECT_EQ(d["title"].is_null(), !c.html) << path;
        EXPECT_EQ(d["text"], c.html ? "T x" : page) << path;
        if (!c.html) {
            EXPECT_EQ(d["final_text"], d["text"]);
        }
    }
}

// When script removal leaves only the title, text holds the title, so final_text is title, blank
// line, title. When the title sits inside a script, text is empty and final_text is the bare title
// with no separator.
TEST_F(WebFetchTest, TitleAloneWhenTheTextIsEmpty) {
    pages.page("/t", "<title>Only</title><script>hidden</script>");
    EXPECT_EQ(fetch("/t")["final_text"], "Only\n\nOnly");
    // The title is found inside a script, which the text leaves out.
    pages.page("/e", "<script><title>Hidden title</title></script>");
    Tree d = fetch("/e");
    EXPECT_EQ(d["text"], "");
    EXPECT_EQ(d["final_text"], "Hidden title");
}

// A 404 is still a successful tool run: the status is reported and the page is processed as usual.
TEST_F(WebFetchTest, ErrorStatusesAreReportedNotFailed) {
    pages.page("/missing", "<title>Not here</title>gone", "text/html", 404);
    Tree d = fetch("/missing");
    EXPECT_EQ(d["status"], 404);
    EXPECT_EQ(d["final_text"], "Not here\n\nNot here gone");
}

// body keeps 20000 characters and text keeps 8000 before the dots are added, and exactly 20000 is
// left untouched. With two-byte characters, text holds 8000 characters, which is 16000 bytes plus
// the three dots.
TEST_F(WebFetchTest, BodyAndTextAreCutByCharacters) {
    pages.page("/20000", std::string(20000, 'a'), "text/plain");
    pages.page("/20001", std::string(20001, 'a'), "text/plain");
    EXPECT_EQ(fetch("/20000")["body"], std::string(20000, 'a'));
    EXPECT_EQ(fetch("/20001")["body"], std::string(20000, 'a') + "...");
    EXPECT_EQ(fetch("/20001")["text"], std::string(8000, 'a') + "...");

    std::string wide;
    for (int i = 0; i < 8001; ++i) wide += "\u00e9";
    pages.page("/wide", wide, "text/plain");
    std::string text = fetch("/wide")["text"];
    EXPECT_THAT(text, EndsWith("..."));
    EXPECT_EQ(text.size(), 8000u * 2 + 3);
}

// A byte that is not valid UTF-8 becomes U+FFFD even though the charset parameter names Latin-1.
TEST_F(WebFetchTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    pages.page("/latin1", "caf\xe9", "text/plain; charset=iso-8859-1");
    EXPECT_EQ(fetch("/latin1")["body"], "caf\ufffd");
}

// The url field is the one requested, not the address the redirect reached; the content comes from
// the final page.
TEST_F(WebFetchTest, RedirectsReportTheRequestedUrl) {
    pages.redirect("/from", "/to").page("/to", "<title>Arrived</title>", "text/html");
    Tree d = fetch("/from");
    EXPECT_EQ(d["url"], pages.url("/from"));
    EXPECT_EQ(d["title"], "Arrived");
}

// Reading stops at page_body_cap, so END, which lies beyond the cap, never appears in text. body
// shows 20000 characters plus dots. In the second page, the attribute quote opens before the
// filler and closes after the cap. The unclosed tag therefore swallows the rest, leaving only
// short, and the dots come from the truncated read.
TEST_F(WebFetchTest, HugeBodiesAreReadUpToTheCapAndShownCut) {
    pages.huge("/huge", 2 * web::page_body_cap);
    Tree d = fetch("/huge");
    EXPECT_EQ(d["body"].get<std::string>().size(), 20000u + 3);
    EXPECT_THAT(d["text"].get<std::string>(), EndsWith("..."));
    EXPECT_THAT(d["text"].get<std::string>(), Not(HasSubstr("END")));

    // A page that keeps little text still shows that something was dropped.
    pages.huge("/markup", 2 * web::page_body_cap, "<p>short</p><div data-x='", "'>tail</div>");
    EXPECT_EQ(fetch("/markup")["text"], "short...");
}

// The page arrives in 37-byte pieces with 10 ms pauses between them. The reader keeps going to the
// end, so body matches byte for byte and text ends with the last paragraph.
TEST_F(WebFetchTest, SlowBodiesArriveWhole) {
    std::string body = "<title>Slow</title>";
    for (int i = 0; i < 40; ++i) body += "<p>part " + std::to_string(i) + "</p>";
    pages.slow("/slow", body, 37, std::chrono::milliseconds(10));
    Tree d = fetch("/slow");
    EXPECT_EQ(d["body"], body);
    EXPECT_THAT(d["text"].get<std::string>(), EndsWith("part 39"));
}

// With fetch turned off, the registry throws before the tool runs. Called directly, execute checks
// policy before reading its arguments. So an integer or an empty object gets the same failure
// output with null data, and no request is made. After the unchanged build policy is reinstalled,
// argument errors are thrown, and a one-element array is accepted as url by position.
TEST_F(WebFetchTest, PolicyAndArgumentFailures) {
    install([](Policy& p) { p.network.fetch_allowed = false; });
    // The registry's guard refuses first; the body itself answers with a failure output, whatever
    // the arguments.
    EXPECT_EQ(thrown_by([&] { run("web.fetch", Tree{{"url", pages.url("/x")}}); }),
              "network access blocked by sandbox policy");
    for (Tree args : {Tree{{"url", pages.url("/x")}}, Tree(42), Tree::object()}) {
        auto out = web::fetch::execute(args);
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.message, "network access blocked by sandbox policy");
        EXPECT_TRUE(out.data.is_null());
    }
    EXPECT_EQ(pages.request_count(), 0u);

    install([](Policy&) {});
    EXPECT_EQ(thrown_by([&] { run("web.fetch", Tree::object()); }), "missing field `url`");
    EXPECT_EQ(thrown_by([&] { run("web.fetch", Tree{{"url", 5}}); }),
              "invalid type: integer `5`, expected a string");
    pages.page("/arr", "from an array", "text/plain");
    EXPECT_EQ(data_of("web.fetch", Tree::array({pages.url("/arr")}))["text"], "from an array");
}

TEST_F(WebFetchTest, HostAllowListRefusesOtherHostsAndRedirectsToThem) {
    pages.page("/ok", "fine", "text/plain");
    pages.redirect("/leave", "http://localhost:" + std::to_string(pages.server().port()) + "/ok");
    allow_hosts({"127.0.0.1"});
    EXPECT_EQ(fetch("/ok")["text"], "fine");
    EXPECT_EQ(thrown_by([&] { run("web.fetch", Tree{{"url", pages.url("/leave")}}); }),
              "network access blocked by sandbox policy");
    EXPECT_EQ(pages.request_count(), 2u);
}

TEST_F(WebFetchTest, SchemeLessUrlsAreRequestedOverHttps) {
    // The fake server speaks plain HTTP, so the https attempt fails, three times over.
    std::string message = thrown_by(
        [&] { run("web.fetch", Tree{{"url", "  127.0.0.1:" + std::to_string(pages.server().port()) + "/x "}}); });
    EXPECT_THAT(message, ::testing::StartsWith("web request failed after 3 attempts: "));
    EXPECT_EQ(pages.request_count(), 0u);
}

namespace {

// endpoint_ is declared after search because members are built in declaration order, and it reads
// search's address. The variable is restored when the test ends.
class WebSearchTest : public zovane::test::WebToolTest {
protected:
    FakeSearchServer search;
    ScopedEnv endpoint_{"ZOVANE_WEB_SEARCH_URL", search.endpoint()};

    Tree find(Tree args) { return data_of("web.search", std::move(args)); }
};

}  // namespace

// The query is form-encoded: spaces become +, and & and + become %26 and %2B. It is followed by
// the fixed format, no_html and skip_disambig parameters and sent to the endpoint's root path.
TEST_F(WebSearchTest, SendsTheFourParametersFormEncoded) {
    search.answer("", "");
    find(Tree{{"query", "rust & c++ lang"}});
    auto r = search.requests().at(0);
    EXPECT_EQ(r.path, "/");
    EXPECT_EQ(r.query, "q=rust+%26+c%2B%2B+lang&format=json&no_html=1&skip_disambig=1");
    EXPECT_EQ(r.header("User-Agent"), "ZoVane/0.1 web-tools");
}

TEST_F(WebSearchTest, AbstractThenTopicsDepthFirstUpToFive) {
    Tree topics = Tree::array({
        FakeSearchServer::topic("One &amp; only", "a.test/1"),
        FakeSearchServer::group("Group", Tree::array({FakeSearchServer::topic("Two", "https://a.test/2"),
                                                      FakeSearchServer::topic("Three", "https://a.test/3")})),
        Tree{{"Text", "no url"}},
        FakeSearchServer::topic("Four", "https://a.test/4"),
        FakeSearchServer::topic("Five", "https://a.test/5"),
    });
    search.answer("The abstract", "https://wiki.test/A", topics);
    Tree d = find(Tree{{"query", "q &lt;x&gt;"}});
    EXPECT_EQ(d["count"], 5);
    EXPECT_EQ(d["provider"], "duckduckgo");
    EXPECT_EQ(d["query"], "q &lt;x&gt;");
    const Tree& r = d["results"];
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], (Tree{{"snippet", "The abstract"}, {"title", "q <x>"}, {"url", "https://wiki.test/A"}}));
    EXPECT_EQ(r[1], (Tree{{"snippet", "One & only"}, {"title", "One & only"}, {"url", "https://a.test/1"}}));
    EXPECT_EQ(r[2]["title"], "Two");
    EXPECT_EQ(r[3]["title"], "Three");
    EXPECT_EQ(r[4]["title"], "Four");
    EXPECT_THAT(d["final_text"].get<std::string>(),
                ::testing::StartsWith("1. q <x>\nURL: https://wiki.test/A\nThe abstract\n\n2. One & only\nURL: "
                                      "https://a.test/1\nOne & only\n\n3. Two"));
}

// An abstract made only of whitespace adds no result. A 450-character topic gives a title cut at
// 160 characters and a snippet cut at 400, each with dots. A null provider is accepted as the
// default.
TEST_F(WebSearchTest, BlankAbstractAndLongTopics) {
    std::string long_text(450, 'w');
    search.answer(" \n\t ", "", Tree::array({FakeSearchServer::topic(long_text, "https://t.test")}));
    Tree d = find(Tree{{"query", "x"}, {"provider", nullptr}});
    ASSERT_EQ(d["count"], 1);
    EXPECT_EQ(d["results"][0]["title"], std::string(160, 'w') + "...");
    EXPECT_EQ(d["results"][0]["snippet"], std::string(400, 'w') + "...");
    EXPECT_EQ(d["final_text"],
              "1. " + std::string(160, 'w') + "...\nURL: https://t.test\n" + std::string(400, 'w') + "...");
}

// A blank query is sent as is, as three + signs. An empty reply is still a success, with count 0,
// an empty results array and an empty final_text.
TEST_F(WebSearchTest, NoResultsIsASuccess) {
    search.answer("", "");
    Tree d = find(Tree{{"query", "   "}});
    EXPECT_EQ(d["count"], 0);
    EXPECT_EQ(d["final_text"], "");
    EXPECT_EQ(d["results"], Tree::array());
    EXPECT_EQ(search.requests().at(0).query.substr(0, 6), "q=+++&");
}

// The provider name must match duckduckgo exactly, with no case folding or trimming. A rejection
// is a failure output rather than a throw, and it happens before any request. The array form reads
// query and provider by position and needs both elements.
TEST_F(WebSearchTest, OnlyDuckDuckGoIsSupported) {
    search.answer("", "");
    for (const char* provider : {"DuckDuckGo", " duckduckgo", "bing"}) {
        auto out = run("web.search", Tree{{"query", "x"}, {"provider", provider}});
        EXPECT_FALSE(out.success);
        EXPECT_EQ(out.message, std::string("unsupported search provider: ") + provider);
    }
    EXPECT_TRUE(search.requests().empty());
    EXPECT_EQ(data_of("web.search", Tree::array({"x", nullptr}))["count"], 0);
    EXPECT_EQ(thrown_by([&] { run("web.search", Tree::array({"x"})); }), "invalid length 1, expected struct SearchInput with 2 elements");
    EXPECT_EQ(thrown_by([&] { run("web.search", Tree{{"provider", "duckduckgo"}}); }), "missing field `query`");
}

// Each once reply serves a single request. Replies that are not JSON of the expected shape throw:
// plain HTML, a null abstract and a missing RelatedTopics all fail.
TEST_F(WebSearchTest, RepliesThatAreNotTheServicesFail) {
    search.once(Reply::text(200, "<html>not json</html>", "text/html"));
    EXPECT_THAT(thrown_by([&] { run("web.search", Tree{{"query", "x"}}); }), HasSubstr("expected value"));
    search.once(Reply::json(200, R"({"AbstractText":null,"AbstractURL":"","RelatedTopics":[]})"));
    EXPECT_THAT(thrown_by([&] { run("web.search", Tree{{"query", "x"}}); }), HasSubstr("invalid type: null"));
    search.once(Reply::json(200, R"({"AbstractText":"","AbstractURL":""})"));
    EXPECT_THAT(thrown_by([&] { run("web.search", Tree{{"query", "x"}}); }), HasSubstr("missing field `RelatedTopics`"));
}

// Called directly with search turned off, execute returns a failure output and sends nothing.
TEST_F(WebSearchTest, PolicyOff) {
    install([](Policy& p) { p.network.search_allowed = false; });
    auto out = web::search::execute(Tree{{"query", "x"}});
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.message, "network access blocked by sandbox policy");
    EXPECT_TRUE(search.requests().empty());
}
