// The analysis: keyword tables, topic words, sorting and caps, and the whole run that saves
// the store and opens the page.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "cli/insight_fixture.hpp"
#include "cmd/insight/analysis.hpp"
#include "error.hpp"
#include "fs.hpp"

namespace zovane::test {
namespace {

using namespace cli::cmd::insight;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using Lines = std::vector<std::string>;
using platform::fs::read_file;

// Applies merge_messages to a copy of start and returns it, so each test sees only its own
// messages plus any stored entries it passes in; the default empty start keeps results from
// carrying over between cases.
CodingInsight merged(std::vector<InsightMessage> messages, CodingInsight start = {}) {
    merge_messages(start, messages);
    return start;
}

CodingInsight merged_user(const std::string& content) { return merged({{"user", content}}); }

// Each case picks the list to check through a member pointer. The cases show that labels come from
// substrings: "good" and "algorithm" both hold "go", "decision" holds "ci", "rapid" holds "api",
// and "login" and "catalog" hold "log".
TEST(InsightAnalysis, TablesMatchSubstringsOfTheLowerCasedText) {
    struct Case {
        std::string content;
        Lines CodingInsight::*list;
        std::string label;
    } cases[] = {
        {"Use DOCKER here", &CodingInsight::tech_stack, "Docker"},
        {"that is good", &CodingInsight::tech_stack, "Go"},
        {"an algorithm", &CodingInsight::tech_stack, "Go"},
        {"a decision", &CodingInsight::tech_stack, "CI/CD"},
        {"rapid", &CodingInsight::tech_stack, "API"},
        {"login page", &CodingInsight::error_handling, "日志记录"},
        {"catalog", &CodingInsight::error_handling, "日志记录"},
        {"C++ code", &CodingInsight::tech_stack, "C++"},
        // Full case mapping: KELVIN SIGN lowers to an ASCII k.
        {"\u212AUBERNETES", &CodingInsight::tech_stack, "Kubernetes"},
        {"ΣΦΑΛΜΑ 类型错误", &CodingInsight::common_issues, "类型错误"},
        {"什么是 RAII", &CodingInsight::task_types, "概念解释"},
        {"How To start", &CodingInsight::task_types, "方法询问"},
        {"Try Catch it", &CodingInsight::error_handling, "Try-Catch 模式"},
        {"测试驱动 with TDD", &CodingInsight::code_styles, "测试驱动"},
        {"构建失败了", &CodingInsight::common_issues, "构建错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // Contains rather than ElementsAre, since the same text may add other labels to that list
        // as well.
        EXPECT_THAT(merged_user(c.content).*(c.list), Contains(c.label));
    }
}

// One keyword can add labels to two lists at once; each list is checked whole, so no other label
// may appear in it.
TEST(InsightAnalysis, OneWordFeedsSeveralLists) {
    const auto test = merged_user("test");
    EXPECT_THAT(test.task_types, ElementsAre("编写测试"));
    EXPECT_THAT(test.tech_stack, ElementsAre("测试"));

    const auto perf = merged_user("performance");
    EXPECT_THAT(perf.task_types, ElementsAre("性能优化"));
    EXPECT_THAT(perf.common_issues, ElementsAre("性能问题"));

    const auto timeout = merged_user("timeout");
    EXPECT_THAT(timeout.common_issues, ElementsAre("超时"));
    EXPECT_THAT(timeout.error_handling, ElementsAre("超时处理"));

    const auto debug = merged_user("debug");
    EXPECT_THAT(debug.task_types, ElementsAre("Bug修复", "问题调试"));  // "bug" is inside "debug"
    EXPECT_THAT(debug.error_handling, ElementsAre("调试日志"));

    const auto async = merged_user("async");
    EXPECT_THAT(async.tech_stack, ElementsAre("异步编程"));
    EXPECT_THAT(async.code_styles, ElementsAre("异步编程"));
}

// The role must equal "assistant" exactly: "Assistant", "user" and "system" carry the same text
// yet add no help patterns.
TEST(InsightAnalysis, HelpPatternsOnlyFromAssistantMessages) {
    const std::string text = "Here is an example; step by step we fix it";
    // The labels come back sorted, not in the order their words appear in the text.
    EXPECT_THAT(merged({{"assistant", text}}).help_patterns, ElementsAre("提供代码示例", "提供修复方案", "给出操作步骤"));
    EXPECT_THAT(merged({{"Assistant", text}}).help_patterns, IsEmpty());
    EXPECT_THAT(merged({{"user", text}}).help_patterns, IsEmpty());
    EXPECT_THAT(merged({{"system", text}}).help_patterns, IsEmpty());
    // Chinese keywords match too; 原理, 最佳 and 改进 give three labels, listed in byte order.
    EXPECT_THAT(merged({{"assistant", "原理 与 最佳 改进"}}).help_patterns,
                ElementsAre("提供优化建议", "提供最佳实践建议", "解释概念原理"));
}

// Topic words are the pieces between whitespace, including the ideographic space U+3000,
// lower-cased and sorted, with stop words and pieces under three bytes dropped. "慢" survives
// because it is three UTF-8 bytes, while "go" and "me" do not.
TEST(InsightAnalysis, TopicWords) {
    struct Case {
        std::string content;
        Lines keywords;
    } cases[] = {
        {"go to me", {}},                               // two letters are never topic words
        {"慢 的 是", {"慢"}},                           // one Chinese character is three bytes; stop words drop
        {"Note: Fixed. THE And", {"fixed.", "note:"}},  // lower-cased, punctuation kept, stop words dropped
        {"  tabs\tand\u3000wide  spaces ", {"spaces", "tabs", "wide"}},
        {"zebra zebra", {"zebra"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(merged_user(c.content).keywords, c.keywords);
    }

    // Fifty stop words fill the window, so "zebra", the fifty-first piece, is never read and the
    // list stays empty.
    std::string long_text;
    for (int i = 0; i < 50; ++i) long_text += "the ";
    long_text += "zebra";
    EXPECT_THAT(merged_user(long_text).keywords, IsEmpty()) << "only the first 50 pieces count";
}

TEST(InsightAnalysis, ListsAreSortedDeduplicatedAndCapped) {
    // Fourteen technology words give more labels than fit; byte order puts "C++" first, and
    // everything after "Rust" is cut.
    const auto p = merged_user("rust typescript javascript node python java go c++ ruby php vue react web frontend");
    // ASCII labels sort before the Chinese ones, which the cap of ten then cuts.
    EXPECT_THAT(p.tech_stack, ElementsAre("C++", "Go", "Java", "JavaScript", "Node.js", "PHP", "Python", "React",
                                          "Ruby", "Rust"));

    // A stored profile alone is re-sorted, deduplicated and capped on merge. Its twelve task
    // entries hold eleven distinct values, and because sorting puts a through j ahead of "z", the
    // cap of ten drops "z".
    CodingInsight stored;
    stored.task_types = {"z", "b", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    stored.keywords = {"k"};
    const auto again = merged({}, stored);
    EXPECT_THAT(again.task_types, ElementsAre("a", "b", "c", "d", "e", "f", "g", "h", "i", "j"));
    EXPECT_THAT(again.keywords, ElementsAre("k"));

    // A stored entry and a new one compete alike.
    stored.task_types = {"代码重构", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"};
    // Ten stored entries plus the new "Bug修复" make eleven; sorting puts the stored Chinese "代码重构"
    // last, so it is the one cut, not the newcomer.
    EXPECT_THAT(merged({{"user", "fix it"}}, stored).task_types,
                ElementsAre("Bug修复", "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9"));

    std::string words;
    for (char c = 'a'; c <= 'z'; ++c) words += std::string(3, c) + " ";
    // Twenty-six three-letter words, each long enough to count, show that topic words have their
    // own cap of fifteen rather than ten.
    EXPECT_EQ(merged_user(words).keywords.size(), 15u);
}

TEST(InsightAnalysis, PageUrlHasThreeSlashes) {
    TempDir dir;
    const auto page = dir.path() / "report.html";
    platform::fs::write_atomic(page, "x");
    EXPECT_EQ(page_url(page.string()), "file://" + page.string());
    EXPECT_EQ(page_url(page.string()).rfind("file:///", 0), 0u);
    EXPECT_EQ(page_url(page.string()).find("file:////"), std::string::npos);
}

using InsightRun = InsightHome;

// Even with no messages, a run counts one update, saves the store, builds the fallback report and
// passes the page URL to the opener.
TEST_F(InsightRun, EmptyHistoryStillSavesCountsAndOpens) {
    install_fake_opener(bin);
    const auto a = analyze_messages({});
    EXPECT_EQ(a.insight.update_count, 1u);
    // without_times turns one full timestamp into "@NOW@", so this equality means generated_at is
    // exactly one such stamp with nothing around it.
    EXPECT_EQ(without_times(a.generated_at), "@NOW@");
    EXPECT_EQ(a.insight.generated_at, a.generated_at);
    EXPECT_THAT(a.report.insights, ElementsAre("当前样本还不足以提炼稳定洞察。"));
    EXPECT_EQ(a.html_path, (root / "insight" / "report.html").string());
    EXPECT_EQ(a.json_path, (root / "insight" / "insights.json").string());
    EXPECT_EQ(a.user_agents_path, (root / "AGENTS.md").string());
    EXPECT_EQ(a.user_memory_path, (root / "MEMORY.md").string());
    EXPECT_EQ(a.user_rules_path, (root / "rules" / "insight-rules.md").string());
    // What the run returns is exactly what a fresh store reads back from disk.
    EXPECT_EQ(InsightStore{root}.load(), a);
    EXPECT_EQ(opened(bin), "file://" + a.html_path + "\n");
}

// The second run starts from the saved profile: its count rises to 2, and its lists hold Rust from
// the first run next to Python and 测试 from the second.
TEST_F(InsightRun, ProfileAccumulatesAcrossRuns) {
    analyze_messages(std::vector<InsightMessage>{{"user", "refactor the rust code"}});
    const auto second = analyze_messages(std::vector<InsightMessage>{{"user", "add a python test"}});
    EXPECT_EQ(second.insight.update_count, 2u);
    EXPECT_THAT(second.insight.tech_stack, ElementsAre("Python", "Rust", "测试"));
    EXPECT_THAT(second.insight.task_types, ElementsAre("代码重构", "新功能开发", "编写测试"));
    EXPECT_THAT(second.report.insights, Contains("这份洞察已经累计更新 2 次，适合作为长期用户级偏好来源。"));
}

// PATH holds only the empty bin folder, so no opener exists, yet the run completes and the page is
// written.
TEST_F(InsightRun, WithoutAnOpenerTheRunSucceeds) {
    const auto a = analyze_messages(std::vector<InsightMessage>{{"user", "hello"}});
    EXPECT_TRUE(stdfs::exists(a.html_path));
}

// This opener sleeps for ten minutes; the run is still expected to return and record its update.
TEST_F(InsightRun, AnOpenerThatNeverReturnsIsLetGo) {
    platform::fs::write_atomic(bin / "xdg-open", "#!/bin/sh\nexec /bin/sleep 600\n", 0755);
    const auto a = analyze_messages(std::vector<InsightMessage>{{"user", "hello"}});
    EXPECT_EQ(a.insight.update_count, 1u);
}

// A store whose JSON lacks the insight field stops the run before anything is written or opened.
TEST_F(InsightRun, CorruptStoreFailsAndOpensNothing) {
    install_fake_opener(bin);
    platform::fs::write_atomic(root / "insight" / "insights.json", "{}");
    try {
        analyze_messages({});
        ADD_FAILURE() << "succeeded";
    } catch (const platform::Error& e) {
        const std::string expected =
            "failed to parse " + (root / "insight" / "insights.json").string() + ": missing field `insight`";
        // rfind with position 0 is a prefix test, so the parser may add detail after the expected
        // text.
        EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
    // The unreadable file stays as it was; it is not replaced by a new store.
    EXPECT_EQ(read_file(root / "insight" / "insights.json"), "{}");
    EXPECT_FALSE(stdfs::exists(root / "insight" / "report.html"));
    EXPECT_FALSE(stdfs::exists(bin / "opened"));
}

// One history through the whole chain, checked against the three stored files.
TEST_F(InsightRun, FixtureHistoryMatchesGoldens) {
    // The system message holds "example" too, but it must add no help pattern, since only
    // assistant messages feed that list.
    const std::vector<InsightMessage> history = {
        {"user", "Please refactor the Rust parser & add a unit test for \"null\" <input> handling"},
        {"assistant", "Here is an example with clean code: return a Result and log the error; step 1 fixes the "
                      "compile error."},
        {"user", "为什么 docker 构建失败？要 模块化 的 'readable' 写法"},
        {"system", "ignored for help: example"},
    };
    const auto a = analyze_messages(history);
    const InsightStore store{root};
    const auto golden = [](const std::string& name) {
        return read_file(stdfs::path(ZOVANE_TEST_DATA) / "cli" / "insight" / name);
    };
    // Timestamps and the temporary root path are replaced with fixed marks, so the stored files
    // can be compared with goldens wherever the test runs.
    const auto norm = [&](const std::string& text) {
        return replace_all(without_times(text), root.string(), "@ROOT@");
    };
    EXPECT_EQ(norm(read_file(store.json_path())), golden("history_insights.json"));
    EXPECT_EQ(norm(read_file(store.html_path())), golden("history_report.html"));
    EXPECT_EQ(norm(read_file(store.rules_path())), golden("history_insight-rules.md"));
    EXPECT_EQ(a.report.repair_instructions.size(), 3u);
}

}  // namespace
}  // namespace zovane::test
