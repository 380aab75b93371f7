/*
 * Tests the browser tools: HTML-to-text conversion, selector-based fragment extraction, the
 * session store, and the four tools browser.open, navigate, snapshot and extract, run against a
 * local fake page server. open and navigate fetch a page and store a session holding URL, status,
 * title, capped HTML and capped text. snapshot and extract only read that stored session and never
 * fetch again. The fixture enables browser network access and sets a home URL that appears in the
 * User-Agent. Some tests install a different network policy to check blocking and the host
 * allow-list.
 */
#include "tools/browser/mod.hpp"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_page_server.hpp"
#include "tools/web/mod.hpp"
#include "web_fixture.hpp"

namespace browser = zovane::runtime::tools::browser;
using zovane::test::FakePageServer;
using zovane::test::ScopedEnv;
using zovane::test::thrown_by;
using Reply = zovane::test::FakeChatServer::Reply;
using Tree = zovane::platform::json::Tree;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Each tag becomes a blank and everything else is kept: entities stay encoded and script bodies
// stay in the text. A '<' with no closing '>' drops the rest of the input. collapse_whitespace
// treats the ideographic space and the no-break space as whitespace and trims both ends.
TEST(BrowserText, TagsBecomeBlanksAndNothingElseChanges) {
    EXPECT_EQ(browser::html_to_text("<p>a &amp; b</p><script>var x = 1;</script>"), "a &amp; b var x = 1;");
    EXPECT_EQ(browser::html_to_text("keep < this and lose the rest"), "keep");
    EXPECT_EQ(browser::html_to_text(""), "");
    EXPECT_EQ(browser::collapse_whitespace("\u3000 a\u00a0\n b  "), "a b");
}

// Fragments are found by plain text search, not by parsing. The selector is trimmed and folded to
// ASCII lower case. "#id" searches for a double-quoted id attribute, ".cls" for a class attribute
// in either quote style, and a bare name for an opening tag. The element ends at the first closing
// tag of that name.
TEST(BrowserText, SelectorsPickFragmentsByPlainSearch) {
    const std::string page =
        "<div id=\"main\"><p>First</p><p>Second</p></div>"
        "<div id='quoted'>single</div>"
        "<span class='note'>noted</span>"
        "<ul><li>outer<ul><li>inner</li></ul></li></ul>"
        "<DIVIDER data-id=\"x\">d</DIVIDER>"
        "<img src=a.png>";
    // A fragment of nullopt means the selector is expected not to match.
    struct Case {
        std::string selector;
        std::optional<std::string> fragment;
    };
    // Notes on the table: '#quoted' fails because id is searched only with double quotes. "li"
    // stops at the inner </li>, so nesting is cut. "#x" matches data-id="x" because id="x" is a
    // substring of it. "img" has no closing tag and so gives nothing.
    for (const Case& c : std::vector<Case>{
             {"#main", "<div id=\"main\"><p>First</p><p>Second</p></div>"},
             {"  #MAIN ", "<div id=\"main\"><p>First</p><p>Second</p></div>"},
             {"#quoted", std::nullopt},
             {".note", "<span class='note'>noted</span>"},
             {"p", "<p>First</p>"},
             {"li", "<li>outer<ul><li>inner</li>"},
             {"#x", "<DIVIDER data-id=\"x\">d</DIVIDER>"},
             {"img", std::nullopt},
             {"   ", std::nullopt},
             {"table", std::nullopt},
         })
        EXPECT_EQ(browser::extract_fragment(page, c.selector), c.fragment) << "selector: " << c.selector;

    // The tag form finds longer names too; the first closing tag of the name ends the element.
    EXPECT_EQ(browser::extract_fragment("<divider>x</divider><div>y</div>", "div"), "<divider>x</divider><div>y</div>");
    // A class attribute that lists two classes is not found by either.
    EXPECT_EQ(browser::extract_fragment("<b class=\"a b\">x</b>", ".a"), std::nullopt);
    // The double-quoted form, when present anywhere, wins even if it leads nowhere.
    EXPECT_EQ(browser::extract_fragment("class=\"c\" <i class='c'>x</i>", ".c"), std::nullopt);
    // Case folding is ASCII only, so a fragment cut from a text with other letters stays whole.
    EXPECT_EQ(browser::extract_fragment("<P>\u00c9t\u00e9 \u0130</p>", "p"), "<P>\u00c9t\u00e9 \u0130</p>");
}

// save_session replaces by id, and get_session hands back a copy: a copy taken earlier keeps the
// old text after a later save. An unknown id throws with the id in the message.
TEST(BrowserStore, SavedSessionsReplaceAndCopiesStayPut) {
    browser::BrowserSession s{"browser-test-a", "http://x.test/", 200, "T", "<p>x</p>", "x"};
    browser::save_session(s);
    browser::BrowserSession copy = browser::get_session("browser-test-a");
    EXPECT_EQ(copy, s);
    s.text = "changed";
    s.title.reset();
    browser::save_session(s);
    EXPECT_EQ(copy.text, "x");
    EXPECT_EQ(browser::get_session("browser-test-a").text, "changed");
    EXPECT_EQ(browser::get_session("browser-test-a").title, std::nullopt);
    EXPECT_EQ(thrown_by([] { browser::get_session("nope"); }), "browser session not found: nope");
}

// Two threads draw 2000 ids at the same time. All must be distinct and of the form
// browser-<digits>.
TEST(BrowserStore, SessionIdsNeverCollide) {
    std::vector<std::string> ids(2000);
    std::thread other([&] {
        for (std::size_t i = 1000; i < 2000; ++i) ids[i] = browser::new_session_id();
    });
    for (std::size_t i = 0; i < 1000; ++i) ids[i] = browser::new_session_id();
    other.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    for (const auto& id : ids) EXPECT_THAT(id, MatchesRegex("browser-[0-9]+"));
}

namespace {

// Tool fixture. pages serves fixed responses on a local port, and the constructor enables browser
// network access in the sandbox policy.
class BrowserToolTest : public zovane::test::WebToolTest {
protected:
    FakePageServer pages;
    // Its value appears in the User-Agent that OpenFetchesIntoANewSession checks.
    ScopedEnv home_page_{"ZOVANE_BROWSER_HOME_URL", "https://home.test/zovane"};

    BrowserToolTest() {
        install([](Policy& p) { p.network.browser_allowed = true; });
    }

    // Runs browser.open on the URL and returns the data of the tool output.
    Tree open(const std::string& url) { return data_of("browser.open", Tree{{"url", url}}); }
};

}  // namespace

// open trims the URL. The title is the text of the <TITLE> element, matched in any case, with
// whitespace collapsed. The title text also shows up in the page text because tags only become
// blanks. A snapshot defaults to the text format and has six keys.
TEST_F(BrowserToolTest, OpenFetchesIntoANewSession) {
    pages.page("/a", "<html><TITLE>  A \n  page </TITLE><p>Hello</p></html>");
    Tree d = open("  " + pages.url("/a") + "  ");
    EXPECT_THAT(d["session_id"].get<std::string>(), MatchesRegex("browser-[0-9]+"));
    EXPECT_EQ(d["status"], 200);
    EXPECT_EQ(d["title"], "A page");
    EXPECT_EQ(d["text"], "A page Hello");
    EXPECT_EQ(d["url"], pages.url("/a"));
    EXPECT_EQ(pages.requests().at(0).header("User-Agent"), "ZoVaneBrowser/0.1 (+https://home.test/zovane)");

    Tree snap = data_of("browser.snapshot", Tree{{"session_id", d["session_id"]}});
    EXPECT_EQ(snap["content"], "A page Hello");
    EXPECT_EQ(snap["format"], "text");
    EXPECT_EQ(snap.size(), 6u);
}

// Only a bare <title> tag counts, so one with attributes gives a null title. An empty or blank
// title is also null. A 404 page still opens a session and records its status and text.
TEST_F(BrowserToolTest, PagesWithoutATitleAndErrorPages) {
    pages.page("/attr", "<title lang=en>Not found this way</title>x");
    EXPECT_TRUE(open(pages.url("/attr"))["title"].is_null());
    pages.page("/empty", "");
    Tree empty = open(pages.url("/empty"));
    EXPECT_TRUE(empty["title"].is_null());
    EXPECT_EQ(empty["text"], "");
    pages.page("/blank", "<title>   </title>");
    EXPECT_TRUE(open(pages.url("/blank"))["title"].is_null());
    pages.page("/404", "<title>Missing</title>no such page", "text/html", 404);
    Tree missing = open(pages.url("/404"));
    EXPECT_EQ(missing["status"], 404);
    EXPECT_EQ(missing["text"], "Missing no such page");
}

// The body is decoded with the charset from Content-Type, which may be quoted. Invalid UTF-8 bytes
// become U+FFFD, and an unknown charset is read as UTF-8.
TEST_F(BrowserToolTest, BodiesAreDecodedWithTheirCharset) {
    pages.page("/latin1", "<title>Caf\xe9</title>", "text/html; charset=ISO-8859-1");
    EXPECT_EQ(open(pages.url("/latin1"))["title"], "Caf\u00e9");
    pages.page("/sjis", "<p>\x93\xfa\x96\x7b</p>", "text/html; charset=\"Shift_JIS\"");
    EXPECT_EQ(open(pages.url("/sjis"))["text"], "\u65e5\u672c");
    pages.page("/utf8", "<p>\u00e9\xff</p>", "text/html");
    EXPECT_EQ(open(pages.url("/utf8"))["text"], "\u00e9\ufffd");
    pages.page("/unknown", "<p>\u00e9</p>", "text/html; charset=no-such-charset");
    EXPECT_EQ(open(pages.url("/unknown"))["text"], "\u00e9");
}

// After a redirect the session records the final URL, not the one requested.
TEST_F(BrowserToolTest, RedirectsRecordTheFinalUrl) {
    pages.redirect("/r", "/final").page("/final", "<p>here</p>");
    Tree d = open(pages.url("/r"));
    EXPECT_EQ(d["url"], pages.url("/final"));
    EXPECT_EQ(d["text"], "here");
}

// Stored HTML is capped at 50000 characters. A body of exactly 50000 is kept whole, while 50001
// becomes 50000 plus "...". The text is built from the whole body and then capped separately.
TEST_F(BrowserToolTest, LongPagesAreStoredCut) {
    std::string body(50000, 'a');
    pages.page("/exact", body, "text/plain");
    Tree exact = open(pages.url("/exact"));
    auto stored = [&](const Tree& d) { return browser::get_session(d["session_id"].get<std::string>()); };
    EXPECT_EQ(stored(exact).html, body);
    pages.page("/over", body + "b", "text/plain");
    EXPECT_EQ(stored(open(pages.url("/over"))).html, body + "...");

    // The text comes from the whole body: words past the 50000th character are in it.
    std::string long_page = "<p>" + std::string(49990, 'x') + "</p><p>beyond</p>";
    pages.page("/long", long_page);
    browser::BrowserSession s = stored(open(pages.url("/long")));
    EXPECT_THAT(s.html, EndsWith("..."));
    EXPECT_THAT(s.text, EndsWith("..."));
    // 49990 x's plus "beyond" exceed the 20000-character text cap, so the text is 20000 characters
    // plus "...", which is 20003.
    EXPECT_EQ(s.text.size(), 20003u);

    // The 60000 trailing spaces collapse away, so "beyond" stays inside the text cap although the
    // HTML is cut.
    std::string short_tail = "<p>" + std::string(10, 'x') + " beyond</p>" + std::string(60000, ' ');
    pages.page("/tail", short_tail);
    EXPECT_THAT(stored(open(pages.url("/tail"))).text, HasSubstr("beyond"));

    // Past the cap nothing more is read, and both forms show the cut.
    pages.huge("/huge", 2 * zovane::runtime::tools::web::page_body_cap, "<p>", "END</p>");
    browser::BrowserSession huge = stored(open(pages.url("/huge")));
    EXPECT_EQ(huge.html.size(), 50003u);
    EXPECT_THAT(huge.text, EndsWith("..."));
}

// navigate trims the session id and overwrites the existing session with the new page. An id that
// has no session yet creates one under exactly that id.
TEST_F(BrowserToolTest, NavigateReplacesOrCreatesTheSession) {
    pages.page("/one", "<title>One</title>").page("/two", "<title>Two</title><p>second</p>");
    Tree first = open(pages.url("/one"));
    std::string id = first["session_id"];
    Tree nav = data_of("browser.navigate", Tree{{"session_id", " " + id + " "}, {"url", pages.url("/two")}});
    EXPECT_EQ(nav["session_id"], id);
    EXPECT_EQ(nav["title"], "Two");
    EXPECT_EQ(data_of("browser.snapshot", Tree{{"session_id", id}})["title"], "Two");

    Tree fresh = data_of("browser.navigate", Tree{{"session_id", "chosen-id"}, {"url", pages.url("/one")}});
    EXPECT_EQ(fresh["session_id"], "chosen-id");
    EXPECT_EQ(data_of("browser.snapshot", Tree{{"session_id", "chosen-id"}})["content"], "One");
}

// Only the exact lower-case "html" returns the stored HTML. Any other string returns text but
// echoes the format as given, and a non-string format is reported as "text".
TEST_F(BrowserToolTest, SnapshotFormats) {
    pages.page("/f", "<title>F</title><p>text</p>");
    std::string id = open(pages.url("/f"))["session_id"];
    Tree html = data_of("browser.snapshot", Tree{{"session_id", id}, {"format", "html"}});
    EXPECT_EQ(html["content"], "<title>F</title><p>text</p>");
    for (const char* other : {"HTML", "markdown", ""}) {
        Tree d = data_of("browser.snapshot", Tree{{"session_id", id}, {"format", other}});
        EXPECT_EQ(d["content"], "F text") << other;
        EXPECT_EQ(d["format"], other);
    }
    EXPECT_EQ(data_of("browser.snapshot", Tree{{"session_id", id}, {"format", 7}})["format"], "text");
}

// The selector is trimmed and echoed back. The text format converts the fragment with whitespace
// collapsed and caps it at 10000 characters plus "...". The html format caps at 20000 plus "...",
// which is 20003.
TEST_F(BrowserToolTest, ExtractPicksFromTheStoredHtml) {
    std::string long_div = "<div id=\"big\">" + std::string(25000, 'y') + "</div>";
    pages.page("/x", "<p>one</p><p>two</p>" + long_div);
    std::string id = open(pages.url("/x"))["session_id"];
    Tree p = data_of("browser.extract", Tree{{"session_id", id}, {"selector", " p "}});
    EXPECT_EQ(p, (Tree{{"content", "one"}, {"format", "text"}, {"selector", "p"}, {"session_id", id}}));
    Tree html = data_of("browser.extract", Tree{{"session_id", id}, {"selector", "p"}, {"format", "html"}});
    EXPECT_EQ(html["content"], "<p>one</p>");
    Tree big = data_of("browser.extract", Tree{{"session_id", id}, {"selector", "#big"}});
    EXPECT_EQ(big["content"], std::string(10000, 'y') + "...");
    Tree big_html = data_of("browser.extract", Tree{{"session_id", id}, {"selector", "#big"}, {"format", "html"}});
    EXPECT_EQ(big_html["content"].get<std::string>().size(), 20003u);

    // A selector that matches nothing is an unsuccessful output, not an exception.
    auto out = run("browser.extract", Tree{{"session_id", id}, {"selector", "table"}});
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.message, "selector not found: table");

    // Only what the session stored can be found.
    std::string far = "<p>" + std::string(50000, 'z') + "</p><section>late</section>";
    pages.page("/far", far);
    std::string far_id = open(pages.url("/far"))["session_id"];
    EXPECT_FALSE(run("browser.extract", Tree{{"session_id", far_id}, {"selector", "section"}}).success);
}

// Missing, blank or non-string arguments, and non-object argument trees, give an unsuccessful
// output with null data. An unknown session or a URL that is not absolute throws instead.
TEST_F(BrowserToolTest, RefusalsAndErrors) {
    struct Case {
        const char* tool;
        Tree args;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"browser.open", Tree::object(), "url is required"},
             {"browser.open", Tree{{"url", "   "}}, "url is required"},
             {"browser.open", Tree::array({"http://x.test"}), "url is required"},
             {"browser.navigate", Tree{{"url", "http://x.test"}}, "session_id is required"},
             {"browser.navigate", Tree{{"session_id", "s"}}, "url is required"},
             {"browser.snapshot", Tree{{"session_id", 3}}, "session_id is required"},
             {"browser.extract", Tree{{"selector", "p"}}, "session_id is required"},
             {"browser.extract", Tree{{"session_id", "s"}, {"selector", " "}}, "selector is required"},
         }) {
        auto out = run(c.tool, c.args);
        EXPECT_FALSE(out.success) << c.tool;
        EXPECT_EQ(out.message, c.message) << c.tool;
        EXPECT_TRUE(out.data.is_null());
    }
    EXPECT_EQ(thrown_by([&] { run("browser.snapshot", Tree{{"session_id", "never-opened"}}); }),
              "browser session not found: never-opened");
    EXPECT_EQ(thrown_by([&] { run("browser.extract", Tree{{"session_id", "never-opened"}, {"selector", "p"}}); }),
              "browser session not found: never-opened");
    EXPECT_EQ(thrown_by([&] { run("browser.open", Tree{{"url", "127.0.0.1/x"}}); }), "invalid URL: not an absolute URL");
}

TEST_F(BrowserToolTest, PolicyAndAllowList) {
    pages.page("/p", "<p>x</p>");
    pages.redirect("/out", "http://localhost:" + std::to_string(pages.server().port()) + "/p");
    install([](Policy& p) { p.network.browser_allowed = false; });
    EXPECT_EQ(thrown_by([&] { open(pages.url("/p")); }), "network access blocked by sandbox policy");
    EXPECT_EQ(thrown_by([&] { run("browser.navigate", Tree{{"session_id", "s"}, {"url", pages.url("/p")}}); }),
              "network access blocked by sandbox policy");
    EXPECT_EQ(pages.request_count(), 0u);

    install([](Policy& p) {
        p.network.browser_allowed = true;
        p.network.host_allowlist = {"127.0.0.1"};
    });
    EXPECT_EQ(open(pages.url("/p"))["text"], "x");
    EXPECT_EQ(thrown_by([&] { run("browser.open", Tree{{"url", pages.url("/out")}}); }),
              "network access blocked by sandbox policy");
    EXPECT_EQ(pages.request_count(), 2u);
}
