// The insight store: layout and seeds, the record file, the page and the rules file.
#include <gtest/gtest.h>

#include <string>

#include "cli/insight_fixture.hpp"
#include "cmd/insight/store.hpp"
#include "error.hpp"
#include "fs.hpp"
#include "json/codec.hpp"

namespace zovane::test {
namespace {

using namespace cli::cmd::insight;
using platform::fs::read_file;

// Expected contents that ensure_layout seeds into a fresh root for the user AGENTS file, the user
// MEMORY file and the rules file; the layout test compares them byte for byte, so any change to
// the seeding text has to be repeated here.
const std::string agents_seed = "# 用户级 AGENTS\n\n本文件用于记录跨项目长期生效的协作规则。\n";
const std::string memory_seed = "# 用户级 MEMORY\n\n本文件用于记录跨项目长期生效的用户偏好和经验。\n";
const std::string rules_seed = "# Insight Rules\n\n本文件记录由 /insight 生成的长期规则建议。\n";

// Builds one fully filled record whose strings carry HTML and JSON specials (angle brackets,
// ampersands, double quotes, apostrophes), so the golden files pin escaping. Each save test calls
// it again and compares against a fresh call, which relies on InsightArtifacts having value
// equality.
InsightArtifacts sample() {
    InsightArtifacts a;
    a.insight.task_types = {"Bug修复", "代码重构"};
    a.insight.tech_stack = {"Rust"};
    a.insight.keywords = {"a<b", "\"q\""};
    a.insight.generated_at = "2026-01-31 09:05:07";
    a.insight.update_count = 3;
    // The braced values fill the stats fields in declaration order.
    a.report.stats = {2, 1, 0, 0, 2, 0, 0};
    a.report.habits_summary = {"高频任务集中在：Bug修复、代码重构"};
    a.report.insights = {"x & y", "it's <b>"};
    a.report.optimizations = {"use \"quotes\" & <tags>"};
    // Each repair instruction is four strings in field order, and the targets reuse the three user
    // paths set at the end of this function.
    a.report.repair_instructions = {
        {"T1", "/h/.zovane/AGENTS.md", "R1", "## Insight Rules\n- a < b"},
        {"T2", "/h/.zovane/MEMORY.md", "R2", "c2"},
        {"T3", "/h/.zovane/rules/insight-rules.md", "R3", "c3"},
    };
    a.generated_at = a.insight.generated_at;
    a.html_path = "/h/.zovane/insight/report.html";
    a.json_path = "/h/.zovane/insight/insights.json";
    a.user_agents_path = "/h/.zovane/AGENTS.md";
    a.user_memory_path = "/h/.zovane/MEMORY.md";
    a.user_rules_path = "/h/.zovane/rules/insight-rules.md";
    return a;
}

// Reads an expected file from the test data tree whose root the build passes in as
// ZOVANE_TEST_DATA; callers compare the result byte for byte.
std::string golden(const std::string& name) {
    return read_file(stdfs::path(ZOVANE_TEST_DATA) / "cli" / "insight" / name);
}

// Each case sets or unsets HOME and USERPROFILE for one loop pass only. HOME wins whenever it is
// set, even to an empty string, which gives the bare relative path .zovane with no leading ./;
// with neither variable set the root falls back to ./.zovane.
TEST(InsightRoot, FollowsHomeThenUserProfileThenCurrentDirectory) {
    struct Case {
        std::optional<std::string> home, profile;
        std::string root;
    } cases[] = {
        {"/h", "/p", "/h/.zovane"},
        {std::nullopt, "/p", "/p/.zovane"},
        {std::nullopt, std::nullopt, "./.zovane"},
        {"", "/p", ".zovane"},  // set but empty still counts
    };
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        ScopedEnv profile("USERPROFILE", c.profile);
        EXPECT_EQ(user_zovane_dir().string(), c.root);
    }
}

// The second check proves ampersands are escaped before the other characters: an existing entity
// gets its & turned into &amp; rather than being kept. List items are joined by one newline with
// none after the last, and an empty list still gives the ul pair.
TEST(InsightHtml, EscapesAmpersandFirstAndRendersLists) {
    EXPECT_EQ(escape_html("a<b"), "a&lt;b");
    EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
    EXPECT_EQ(escape_html("\"it's\" > 'x' &"), "&quot;it&#39;s&quot; &gt; &#39;x&#39; &amp;");
    EXPECT_EQ(render_html_list({"x", "y"}), "<ul><li>x</li>\n<li>y</li></ul>");
    EXPECT_EQ(render_html_list({"<&>"}), "<ul><li>&lt;&amp;&gt;</li></ul>");
    EXPECT_EQ(render_html_list({}), "<ul></ul>");
}

// Backslashes become forward slashes, and a byte that is not valid UTF-8 (0xff here) becomes
// U+FFFD while the bytes around it stay as they are.
TEST(InsightHtml, DisplayPathTurnsBackslashesAndBadBytes) {
    EXPECT_EQ(display_path("C:\\Users\\u\\.zovane"), "C:/Users/u/.zovane");
    EXPECT_EQ(display_path(std::string("/a/\xff") + "b"), "/a/\uFFFDb");
}

// The fixture's without_times swaps each timestamp for @NOW@, so the whole string reducing to that
// marker shows now_text returns one date-and-seconds stamp and nothing more.
TEST(InsightTime, NowTextIsLocalSecondsWithDate) {
    const std::string now = now_text();
    EXPECT_EQ(without_times(now), "@NOW@") << now;
}

using InsightStoreTest = InsightHome;

// ensure_layout creates the insight folder and writes each seed only when its file is absent; the
// second call after an edit proves existing content is never overwritten.
TEST_F(InsightStoreTest, LayoutSeedsOnceAndLeavesEditedFilesAlone) {
    const InsightStore store{root};
    store.ensure_layout();
    EXPECT_TRUE(stdfs::is_directory(root / "insight"));
    EXPECT_EQ(read_file(root / "AGENTS.md"), agents_seed);
    EXPECT_EQ(read_file(root / "MEMORY.md"), memory_seed);
    EXPECT_EQ(read_file(store.rules_path()), rules_seed);

    platform::fs::write_atomic(root / "AGENTS.md", "mine");
    store.ensure_layout();
    EXPECT_EQ(read_file(root / "AGENTS.md"), "mine");
}

// A directory at the file's path counts as present, so ensure_file neither throws nor replaces it.
TEST_F(InsightStoreTest, EnsureFileTakesAFolderAsPresent) {
    stdfs::create_directories(root / "MEMORY.md");
    ensure_file(root / "MEMORY.md", "x");
    EXPECT_TRUE(stdfs::is_directory(root / "MEMORY.md"));
}

// With no record, load returns nullopt, and root itself still not existing afterwards shows that
// load creates no directories.
TEST_F(InsightStoreTest, LoadWithoutRecordIsNothing) {
    EXPECT_EQ(InsightStore{root}.load(), std::nullopt);
    EXPECT_FALSE(stdfs::exists(root)) << "loading creates nothing";
}

// Round trip: the loaded record equals the saved one, and saving it again reproduces the same
// bytes, so writing is deterministic and loses no field.
TEST_F(InsightStoreTest, SavedRecordLoadsEqualAndSavesByteIdentical) {
    const InsightStore store{root};
    store.save(sample());
    const std::string first = read_file(store.json_path());
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, sample());
    store.save(*loaded);
    EXPECT_EQ(read_file(store.json_path()), first);
}

TEST_F(InsightStoreTest, ThreeFilesMatchTheirGoldens) {
    const InsightStore store{root};
    store.save(sample());
    EXPECT_EQ(read_file(store.json_path()), golden("sample_insights.json"));
    // The page embeds the absolute temporary root, which differs on every run, so it is swapped
    // for @ROOT@ before the golden comparison.
    EXPECT_EQ(replace_all(read_file(store.html_path()), root.string(), "@ROOT@"), golden("sample_report.html"));
    EXPECT_EQ(read_file(store.rules_path()), golden("sample_insight-rules.md"));
}

// A default record with only its timestamp set: the habits section keeps an empty ul, the repair
// section holds no list at all, the page ends in </html> with no trailing newline, and the rules
// file ends right after its last heading.
TEST_F(InsightStoreTest, EmptyListsLeaveEmptySlots) {
    const InsightStore store{root};
    InsightArtifacts a;
    a.generated_at = "2026-01-31 09:05:07";
    store.save(a);
    const std::string page = read_file(store.html_path());
    EXPECT_NE(page.find("<section><h2>习惯说明</h2><ul></ul></section>"), std::string::npos);
    EXPECT_NE(page.find("<section><h2>修复指令</h2></section>"), std::string::npos);
    EXPECT_EQ(page.substr(page.size() - 7), "</html>");
    EXPECT_EQ(read_file(store.rules_path()),
              "# Insight Rules\n生成时间: 2026-01-31 09:05:07\n\n## 优化项\n\n## 修复指令");
    EXPECT_NE(read_file(store.json_path()).find("\"task_types\": [],"), std::string::npos);
}

// Each case corrupts the saved record one way and expects a platform::Error whose message starts
// with the record's path and the decoder's reason. rfind at position 0 is a prefix test; the
// trailing-text case passes an empty reason, so only the path prefix is checked there.
TEST_F(InsightStoreTest, LoadRefusesBadRecordsNamingTheFile) {
    const InsightStore store{root};
    store.save(sample());
    const std::string good = read_file(store.json_path());
    const std::string shown = store.json_path().string();

    struct Case {
        std::string name, text, message;
    } cases[] = {
        {"missing update_count", replace_all(good, ",\n    \"update_count\": 3", ""),
         "missing field `update_count`"},
        {"repeated key", replace_all(good, "\"generated_at\": \"2026-01-31 09:05:07\",\n  \"html_path\"",
                                     "\"generated_at\": \"a\",\n  \"generated_at\": \"b\",\n  \"html_path\""),
         "duplicate field `generated_at`"},
        {"wrong type", replace_all(good, "\"update_count\": 3", "\"update_count\": \"3\""), "invalid type"},
        {"trailing text", good + " x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards against a replace_all that matched nothing, which would otherwise quietly test
        // the good record.
        ASSERT_NE(c.text, good);
        platform::fs::write_atomic(store.json_path(), c.text);
        try {
            store.load();
            ADD_FAILURE() << "loaded";
        } catch (const platform::Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("failed to parse " + shown + ": " + c.message, 0), 0u) << e.what();
        }
    }
}

// An unknown top-level key is skipped and the rest still decodes to the same record.
TEST_F(InsightStoreTest, LoadSkipsUnknownKeys) {
    const InsightStore store{root};
    store.save(sample());
    const std::string good = read_file(store.json_path());
    platform::fs::write_atomic(store.json_path(), replace_all(good, "{\n  \"insight\"", "{\n  \"extra\": [1],\n  \"insight\""));
    EXPECT_EQ(store.load(), sample());
}

// A directory at the record's path exists but cannot be read as a file, so load throws instead of
// returning nullopt.
TEST_F(InsightStoreTest, UnreadableRecordIsAnError) {
    const InsightStore store{root};
    stdfs::create_directories(store.json_path());
    EXPECT_THROW(store.load(), platform::Error);
}

}  // namespace
}  // namespace zovane::test
