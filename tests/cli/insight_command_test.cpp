// The prompt instruction, the reading of stored sessions, and the `insight` command run as the
// built binary.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "cli/insight_fixture.hpp"
#include "cmd/insight/mod.hpp"
#include "fs.hpp"
#include "json/codec.hpp"
#include "support/run_binary.hpp"

namespace zovane::test {
namespace {

using namespace cli::cmd::insight;
using platform::fs::read_file;
using platform::fs::write_atomic;

using InsightInstruction = InsightHome;

// Every list holds more entries than the instruction shows, so each line's cap is visible: seven
// tech items, five tasks and four optimizations.
InsightArtifacts stored_profile() {
    InsightArtifacts a;
    a.insight.tech_stack = {"A", "B", "C", "D", "E", "F", "G"};
    a.insight.task_types = {"t1", "t2", "t3", "t4", "t5"};
    a.insight.code_styles = {"s1"};
    a.report.optimizations = {"o1", "o2", "o3", "o4"};
    return a;
}

// Without a stored profile there is no instruction, even when AGENTS.md has text, and reading
// creates no folders.
TEST_F(InsightInstruction, NothingWithoutAStoredProfile) {
    write_atomic(root / "AGENTS.md", "always be brief");
    EXPECT_EQ(insight_instruction(), std::nullopt);
    EXPECT_FALSE(stdfs::exists(root / "insight")) << "the layout is not created here";
}

// A profile that fails to parse yields no instruction rather than an error.
TEST_F(InsightInstruction, NothingWhenTheProfileIsCorrupt) {
    InsightStore{root}.ensure_layout();
    write_atomic(root / "insight" / "insights.json", "{\"insight\": 1}");
    EXPECT_EQ(insight_instruction(), std::nullopt);
}

// ensure_layout seeds the three user files with the headers shown. An empty profile adds no list
// lines, so only the file block sits between the opening and closing lines.
TEST_F(InsightInstruction, EmptyProfileWithSeededFilesGivesTheFileBlockOnly) {
    const InsightStore store{root};
    store.ensure_layout();
    write_atomic(store.json_path(), platform::json::to_text(InsightArtifacts{}));
    EXPECT_EQ(insight_instruction(),
              "用户级 insight 洞察：\n"
              "用户级规则与记忆:\n"
              "[AGENTS]\n# 用户级 AGENTS\n\n本文件用于记录跨项目长期生效的协作规则。\n\n"
              "[MEMORY]\n# 用户级 MEMORY\n\n本文件用于记录跨项目长期生效的用户偏好和经验。\n\n"
              "[RULES]\n# Insight Rules\n\n本文件记录由 /insight 生成的长期规则建议。\n"
              "请在后续所有项目中参考这些长期规则和偏好。");
}

// Whitespace-only files count as empty, and with all three empty the file block and its heading
// are left out. The lists keep their first five, four, one and three items, and optimizations are
// joined by "；" instead of ", ".
TEST_F(InsightInstruction, ListEntriesTakeTheirFirstItems) {
    InsightStore{root}.save(stored_profile());
    for (const char* f : {"AGENTS.md", "MEMORY.md", "rules/insight-rules.md"}) write_atomic(root / f, " \n\t");
    EXPECT_EQ(insight_instruction(),
              "用户级 insight 洞察：\n"
              "常见技术栈: A, B, C, D, E\n"
              "常见任务: t1, t2, t3, t4\n"
              "代码风格偏好: s1\n"
              "长期优化项: o1；o2；o3\n"
              "请在后续所有项目中参考这些长期规则和偏好。");
}

// The cut counts characters, not bytes: each "字" is three UTF-8 bytes, and 1200 of them remain.
// The empty MEMORY.md is left out, and "  r  " is trimmed to "r".
TEST_F(InsightInstruction, LongFilesAreCutToTwelveHundredCharacters) {
    InsightArtifacts a;
    a.report.optimizations = {"only"};
    InsightStore{root}.save(a);
    std::string long_text;
    for (int i = 0; i < 2000; ++i) long_text += "字";
    write_atomic(root / "AGENTS.md", long_text);
    write_atomic(root / "MEMORY.md", "");
    write_atomic(root / "rules" / "insight-rules.md", "  r  ");
    std::string expected_agents;
    for (int i = 0; i < 1200; ++i) expected_agents += "字";
    EXPECT_EQ(insight_instruction(), "用户级 insight 洞察：\n长期优化项: only\n用户级规则与记忆:\n[AGENTS]\n" +
                                         expected_agents + "\n\n[RULES]\nr\n请在后续所有项目中参考这些长期规则和偏好。");
}

// A directory where AGENTS.md should be cannot be read as a file. The whole file block is then
// dropped, MEMORY included, while the profile lines stay.
TEST_F(InsightInstruction, AnUnreadableFileDropsTheWholeFileBlock) {
    InsightStore{root}.save(stored_profile());
    stdfs::remove(root / "AGENTS.md");
    stdfs::create_directories(root / "AGENTS.md");
    const auto text = insight_instruction();
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("常见技术栈: A, B, C, D, E"), std::string::npos);
    EXPECT_EQ(text->find("用户级规则与记忆"), std::string::npos);
    EXPECT_EQ(text->find("[MEMORY]"), std::string::npos);

    stdfs::remove(root / "AGENTS.md");
    // A byte that is not valid UTF-8 drops the block the same way.
    write_atomic(root / "AGENTS.md", "bad \xff byte");
    EXPECT_EQ(insight_instruction()->find("用户级规则与记忆"), std::string::npos);
}

// Session files live under .zovane/sessions in a temporary workspace; put writes one of them by
// name.
struct SessionFiles : ::testing::Test {
    TempDir workspace;
    stdfs::path sessions = workspace.path() / ".zovane" / "sessions";
    void put(const std::string& name, const std::string& text) { write_atomic(sessions / name, text); }
};

// A missing sessions folder gives an empty list, not an error.
TEST_F(SessionFiles, NoSessionsFolderGivesNoMessages) {
    EXPECT_TRUE(collect_session_messages(workspace.path()).empty());
}

// Only files directly in the folder whose names end in lower-case ".json" are read, in path order,
// so a.json comes first. Roles are matched without regard to case and stored lower-cased; system
// and tool messages and entries without a string role are skipped, and non-string content becomes
// empty text. Broken JSON or a missing messages array adds nothing.
TEST_F(SessionFiles, ReadsUserAndAssistantMessagesOfJsonFilesInPathOrder) {
    put("b.json", R"({"id": "x", "messages": [
        {"role": "User", "content": "u1", "timestamp": 1},
        {"role": "assistant", "content": "a1"},
        {"role": "system", "content": "s"},
        {"role": "tool", "content": "t"},
        {"role": "Assistant", "content": ["parts"]},
        {"role": "user", "content": 5},
        {"role": 7, "content": "no role"},
        "not an object"
    ]})");
    put("a.json", R"({"messages": [{"role": "user", "content": "first"}]})");
    put("c.JSON", R"({"messages": [{"role": "user", "content": "capital extension"}]})");
    put("d.json.bak", R"({"messages": [{"role": "user", "content": "other extension"}]})");
    put("deeper/e.json", R"({"messages": [{"role": "user", "content": "subfolder"}]})");
    put("f.json", R"({"messages": {"role": "user"}})");
    put("g.json", "{broken");
    put("h.json", R"([{"role": "user", "content": "top-level array"}])");

    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& m : collect_session_messages(workspace.path())) got.emplace_back(m.role, m.content);
    EXPECT_THAT(got, ::testing::ElementsAre(std::pair{"user", "first"}, std::pair{"user", "u1"},
                                            std::pair{"assistant", "a1"}, std::pair{"assistant", ""},
                                            std::pair{"user", ""}));
}

// The command through the built binary, in a workspace with one stored session.
struct InsightCommand : InsightHome {
    // Working folder for the child process; home, bin and root come from InsightHome.
    TempDir workspace;

    // Runs the built binary as "insight" from the workspace, with HOME at the temporary home and
    // PATH holding only bin, so the only opener it can find is one placed in bin.
    RunResult insight() {
        RunOptions o;
        o.args = {"insight"};
        o.cwd = workspace.path();
        o.env = {{"HOME", home.string()}, {"USERPROFILE", std::nullopt}, {"PATH", bin.string()},
                 {"SPDLOG_LEVEL", std::nullopt}};
        return run_zovane(o);
    }
    // One user and one assistant message, which give the Rust tech label and the code-example help
    // pattern checked below.
    void put_session() {
        write_atomic(workspace.path() / ".zovane" / "sessions" / "current.json",
                     R"({"messages": [{"role": "user", "content": "fix the rust build"},
                                      {"role": "assistant", "content": "here is an example"}]})");
    }
    // The exact stdout of a successful run, listing the five file paths under the insight root.
    std::string success_text() const {
        return "Insight 网页报告已生成并尝试自动打开。\n"
               "HTML: " + (root / "insight" / "report.html").string() + "\n"
               "JSON: " + (root / "insight" / "insights.json").string() + "\n"
               "用户级 AGENTS: " + (root / "AGENTS.md").string() + "\n"
               "用户级 MEMORY: " + (root / "MEMORY.md").string() + "\n"
               "用户级规则: " + (root / "rules" / "insight-rules.md").string() + "\n"
               "可在网页中复制修复指令后写入对应文件。\n";
    }
};

// With an opener present, the command exits 0, prints the success text, leaves stderr empty and
// hands the opener a file URL for the report.
TEST_F(InsightCommand, OpensThePageWithAFileUrl) {
    install_fake_opener(bin);
    put_session();
    const auto r = insight();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, success_text());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(opened(bin), "file://" + (root / "insight" / "report.html").string() + "\n");
    const auto stored = InsightStore{root}.load();
    ASSERT_TRUE(stored);
    EXPECT_THAT(stored->insight.help_patterns, ::testing::ElementsAre("提供代码示例"));
    EXPECT_THAT(stored->insight.tech_stack, ::testing::ElementsAre("Rust"));
}

// A missing opener changes nothing visible: the exit code and text are the same, and stderr stays
// empty.
TEST_F(InsightCommand, SucceedsWithoutAnOpener) {
    put_session();
    const auto r = insight();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, success_text());
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(stdfs::exists(root / "insight" / "report.html"));
}

// Without sessions, the command prints a notice and exits 0 without creating the insight root at
// all.
TEST_F(InsightCommand, NoConversationsIsNotAnError) {
    install_fake_opener(bin);
    const auto r = insight();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "当前没有可分析的对话记录。请先在 TUI 或 REPL 中积累一些消息。\n");
    EXPECT_FALSE(stdfs::exists(root)) << "nothing is written";
}

// A store holding a JSON array makes the command exit 1, with nothing on stdout and an error on
// stderr that starts with the file's path.
TEST_F(InsightCommand, CorruptProfileFailsNamingTheFile) {
    put_session();
    write_atomic(root / "insight" / "insights.json", "[]");
    const auto r = insight();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("failed to parse " + (root / "insight" / "insights.json").string() + ": ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace zovane::test
