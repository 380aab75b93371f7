// fs.search against the system's grep on a small workspace, and against a stand-in grep for the
// argument vector and the parsing of its output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fake_program.hpp"
#include "fs_tool_fixture.hpp"
#include "json/tree.hpp"
#include "tools/fs/search.hpp"

namespace json = zovane::platform::json;
namespace search = zovane::runtime::tools::fs::search;
namespace stdfs = std::filesystem;
using zovane::test::FakeProgram;
using zovane::test::put_file;
using ::testing::ElementsAre;

namespace {

//   s/a.txt  s/b.rs  s/colon/c:d.txt  s/bad.txt  many/120.txt  fifty/50.txt
class FsSearchTest : public zovane::test::FsToolTest {
protected:
    // Each file targets a parser or grep edge case: a line starting with a dash, colons in text, a
    // CRLF ending, a colon in a file name, a byte that is not UTF-8, 120 hits, and 50 hits
    // interleaved with misses.
    FsSearchTest() {
        put_file(w / "s" / "a.txt", "alpha\n-dash line\nkey: value: more\n");
        put_file(w / "s" / "b.rs", "fn alpha() {}\r\n");
        put_file(w / "s" / "colon" / "c:d.txt", "x\nalpha:12:here\n");
        put_file(w / "s" / "bad.txt", "omega \xff\n");
        std::string many, fifty;
        for (int i = 1; i <= 120; ++i) many += fmt::format("hit {}\n", i);
        for (int i = 1; i <= 50; ++i) fifty += fmt::format("hit {}\nmiss\n", i);
        put_file(w / "many" / "120.txt", many);
        put_file(w / "fifty" / "50.txt", fifty);
    }
};

// The rendering expected when nothing matches: a marker text in front of the zero-count data.
constexpr const char* none_found = R"([no matches found] {"count":0,"matches":[]})";

}  // namespace

// The real grep shows that the pattern is a basic regex ("a.p.a" finds alpha) and is
// case-sensitive. An invalid regex, an empty file_pattern or a missing path give the no-matches
// result rather than a failure. The CR of a CRLF line is stripped. A missing or non-string pattern
// fails, and a path outside the workspace is blocked.
TEST_F(FsSearchTest, RealGrep) {
    const struct {
        const char* arguments;
        std::string expected;
    } cases[] = {
        {R"({"pattern":"alpha","path":"s/a.txt"})",
         R"({"count":1,"matches":[{"content":"alpha","file":"B/w/s/a.txt","line":1}],"returned":1,"truncated":false})"},
        {R"({"pattern":"-dash","path":"s/a.txt"})",
         R"({"count":1,"matches":[{"content":"-dash line","file":"B/w/s/a.txt","line":2}],"returned":1,"truncated":false})"},
        {R"({"pattern":"value:","path":"s"})",
         R"({"count":1,"matches":[{"content":"key: value: more","file":"B/w/s/a.txt","line":3}],"returned":1,)"
         R"("truncated":false})"},
        // A file name holding ":", and a line whose text looks like a further "name:number:".
        {R"({"pattern":"here","path":"s"})",
         R"({"count":1,"matches":[{"content":"alpha:12:here","file":"B/w/s/colon/c:d.txt","line":2}],)"
         R"("returned":1,"truncated":false})"},
        {R"({"pattern":"alpha","path":"s","file_pattern":"*.rs"})",
         R"({"count":1,"matches":[{"content":"fn alpha() {}","file":"B/w/s/b.rs","line":1}],"returned":1,)"
         R"("truncated":false})"},
        // grep takes text that is not UTF-8 for binary: it matches, but prints no line.
        {R"({"pattern":"omega","path":"s"})", R"({"count":0,"matches":[],"returned":0,"truncated":false})"},
        {R"({"pattern":"a.p.a","path":"s/a.txt"})",
         R"({"count":1,"matches":[{"content":"alpha","file":"B/w/s/a.txt","line":1}],"returned":1,"truncated":false})"},
        {R"({"pattern":"hit 5$","path":"fifty"})",
         R"({"count":1,"matches":[{"content":"hit 5","file":"B/w/fifty/50.txt","line":9}],"returned":1,"truncated":false})"},
        {R"({"pattern":"zzz","path":"s"})", none_found},
        {R"({"pattern":"ALPHA","path":"s"})", none_found},
        {R"({"pattern":"[","path":"s"})", none_found},
        {R"({"pattern":"alpha","path":"s","file_pattern":""})", none_found},
        {R"({"pattern":"alpha","path":"nope"})", none_found},
        {R"({"pattern":""})", R"(failure {"error":"pattern is required"})"},
        {R"({"pattern":5,"path":"s"})", R"(failure {"error":"pattern is required"})"},
        {R"({"pattern":"x","path":"../other"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"pattern":"x","path":"link"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"pattern":"x","path":"dead"})", R"(error {"error":"No such file or directory"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(seen(search::execute, c.arguments), c.expected) << c.arguments;
}

// 120 lines match but only the first 50 are returned, in line order. count keeps the full total,
// and truncated is set.
TEST_F(FsSearchTest, MatchesBeyondTheCapAreCountedNotReturned) {
    const auto many = search::execute(json::parse_tree(R"({"pattern":"^hit","path":"many"})"));
    ASSERT_TRUE(many.success);
    EXPECT_EQ(many.message, std::nullopt);
    EXPECT_EQ(many.data["count"], 120);
    EXPECT_EQ(many.data["returned"], 50);
    EXPECT_EQ(many.data["truncated"], true);
    ASSERT_EQ(many.data["matches"].size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(many.data["matches"][i]["line"], i + 1);
        EXPECT_EQ(many.data["matches"][i]["content"], fmt::format("hit {}", i + 1));
    }

    const auto fifty = search::execute(json::parse_tree(R"({"pattern":"hit","path":"fifty"})"));
    EXPECT_EQ(fifty.data["count"], 50);
    EXPECT_EQ(fifty.data["returned"], 50);
    EXPECT_EQ(fifty.data["truncated"], false);
    EXPECT_EQ(fifty.data["matches"][49]["line"], 99);
}

// With no path given, the search runs in the current directory, yet the file is still reported by
// its full path.
TEST_F(FsSearchTest, DefaultPathIsTheWorkingDirectory) {
    zovane::test::ScopedCwd cwd(w / "s" / "colon");
    EXPECT_EQ(seen(search::execute, R"({"pattern":"^x$"})"),
              R"({"count":1,"matches":[{"content":"x","file":"B/w/s/colon/c:d.txt","line":1}],"returned":1,)"
              R"("truncated":false})");
}

TEST_F(FsSearchTest, GrepGetsAnArgumentVectorAndNoShell) {
    FakeProgram grep("grep", "", 1);
    EXPECT_EQ(seen(search::execute, R"({"pattern":"-e x; $(touch y) *","file_pattern":"*.rs","path":"s"})"),
              none_found);
    EXPECT_THAT(grep.args(), ElementsAre("-n", "-r", "-H", "--null", "--line-buffered", "--include", "*.rs", "--",
                                         "-e x; $(touch y) *", (w / "s").string()));
    EXPECT_FALSE(stdfs::exists(w / "y"));
}

TEST_F(FsSearchTest, PathRefusedBeforeGrepStarts) {
    FakeProgram grep("grep", "");
    EXPECT_EQ(seen(search::execute, R"({"pattern":"x","path":"../other"})"),
              R"(error {"error":"path is blocked by sandbox policy"})");
    EXPECT_FALSE(grep.started());
}

TEST_F(FsSearchTest, OutputRecordsThatDoNotParseAreLeftOut) {
    using namespace std::string_literals;
    const std::string out = "/w/f.rs\0"s + "12:text: with colon\n" + "/w/g\0"s + "no colon\r\n" + "/w/h\0"s +
                            "ab:x\n" + "/w/i\0"s + "+7:plus\n" + "/w/j\0"s + "18446744073709551616:too big\n" +
                            "/w/k\0"s + ":empty number\n" + "/w/\xffm\0"s + "1:not \xff UTF-8\n" + "/w/l\0"s +
                            "18446744073709551615:largest";
    // Exit status 2 (a file could not be read) with output: the matches still count.
    FakeProgram grep("grep", out, 2);
    EXPECT_EQ(seen(search::execute, R"({"pattern":"x"})"),
              R"({"count":5,"matches":[{"content":"text: with colon","file":"/w/f.rs","line":12},)"
              R"({"content":"no colon","file":"/w/g","line":0},{"content":"plus","file":"/w/i","line":7},)"
              R"({"content":"not � UTF-8","file":"/w/�m","line":1},)"
              R"({"content":"largest","file":"/w/l","line":18446744073709551615}],"returned":5,"truncated":false})");
}

// With exit status 0 and no NUL separator there are no records, so the result is a plain zero
// count without the no-matches marker that status 1 gave above.
TEST_F(FsSearchTest, OutputWithoutRecordsIsAnEmptyResult) {
    FakeProgram grep("grep", "garbage without the separator\n");
    EXPECT_EQ(seen(search::execute, R"({"pattern":"x"})"),
              R"({"count":0,"matches":[],"returned":0,"truncated":false})");
}

// With only an empty folder on PATH, grep cannot be started, and the call fails with the system's
// error text.
TEST_F(FsSearchTest, WithoutGrepTheCallFails) {
    zovane::test::TempDir empty;
    zovane::test::ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(seen(search::execute, R"({"pattern":"x"})"),
              R"(failure {"error":"grep execution failed: No such file or directory"})");
}
