// The `memory` and `wiki` commands run as the built binary on fixture wikis.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/command_fixture.hpp"
#include "cmd/wiki.hpp"
#include "memory/memory.hpp"
#include "text.hpp"

namespace zovane::test {
namespace {

namespace mem = runtime::memory;
using mem::MemoryKind;
using mem::MemoryScope;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// User memory lives under home/.zovane/wiki and project memory under root/.zovane/wiki. The
// helpers build index entries and paths for the expected output.
class MemoryCommand : public CommandTest {
protected:
    stdfs::path user_wiki() const { return ws.home() / ".zovane" / "wiki"; }
    stdfs::path project_wiki() const { return ws.root() / ".zovane" / "wiki"; }

    // Every fixture entry has context "fixture" and the file name its kind maps to. Status keeps
    // its default, which prints as "active".
    static mem::MemoryIndexEntry entry(std::string id, MemoryKind kind, MemoryScope scope, std::string content,
                                       std::string created_at, std::optional<float> confidence = 1.0f) {
        mem::MemoryIndexEntry e;
        e.id = std::move(id);
        e.kind = kind;
        e.scope = scope;
        e.confidence = confidence;
        e.content = std::move(content);
        e.context = "fixture";
        e.file_name = std::string(mem::kind_file_name(kind));
        e.created_at = std::move(created_at);
        return e;
    }
    // Two user entries and three project entries, one of which is archived.
    void fixture_indexes() const {
        // Creation dates are distinct within each level, so the listing order can be checked. The
        // project archived entry also lets search and archive show how they treat archived
        // entries.
        mem::save_memory_index(user_wiki(), {{entry("u-old", MemoryKind::Preference, MemoryScope::User, "Prefer tabs",
                                                    "2026-01-01", 0.7f),
                                              entry("u-new", MemoryKind::General, MemoryScope::User, "Likes short replies",
                                                    "2026-03-01", std::nullopt)}});
        auto archived = entry("p-arch", MemoryKind::Decision, MemoryScope::Project, "Old decision", "2026-02-02");
        archived.status = mem::MemoryStatus::Archived;
        mem::save_memory_index(project_wiki(),
                               {{entry("p-dec", MemoryKind::Decision, MemoryScope::Project, "Use CMake presets",
                                       "2026-02-01"),
                                 archived,
                                 entry("p-wf", MemoryKind::Workflow, MemoryScope::Project, "Run ctest before commit",
                                       "2026-02-03")}});
    }
    // Absolute path as printed for user-level files. Project files print relative, as
    // "./.zovane/wiki/...".
    std::string path_of(const stdfs::path& dir, MemoryKind kind) const {
        return mem::memory_file_path(dir, kind).string();
    }
};

// Bare `memory` creates every kind's file at both levels and prints them. The user level comes
// first, then the project level, each file trimmed under its kind label, with one final newline.
// `show` with extra words gives the same output.
TEST_F(MemoryCommand, ShowCreatesTheEightFilesAndShowsThem) {
    const std::string out = out_of({"memory"});
    std::string expected = "# 生效记忆\n\n## 用户级";
    for (MemoryKind kind : mem::all_kinds) {
        const auto path = mem::memory_file_path(user_wiki(), kind);
        ASSERT_TRUE(stdfs::exists(path));
        const std::string text = TempWorkspace::read(path);
        EXPECT_THAT(text, HasSubstr("## 条目"));
        expected += fmt::format("\n\n### {}\n{}", mem::kind_label(kind), platform::text::trim(text));
    }
    expected += "\n\n## 项目级";
    for (MemoryKind kind : mem::all_kinds) {
        const auto path = mem::memory_file_path(project_wiki(), kind);
        ASSERT_TRUE(stdfs::exists(path));
        expected += fmt::format("\n\n### {}\n{}", mem::kind_label(kind), platform::text::trim(TempWorkspace::read(path)));
    }
    EXPECT_EQ(out, expected + "\n");
    EXPECT_EQ(out_of({"memory", "show", "ignored"}), out);
}

// User paths print in full, while project paths print relative to the working directory. The
// capitalised "Show" is not a subcommand, so the usage line goes to stdout.
TEST_F(MemoryCommand, PathsAndUnknownWords) {
    std::string expected = "Memory Paths\n\n用户级:\n";
    for (MemoryKind kind : mem::all_kinds)
        expected += fmt::format("- {}: {}\n", mem::kind_id_word(kind), path_of(user_wiki(), kind));
    expected += "\n项目级:\n";
    for (MemoryKind kind : mem::all_kinds)
        expected += fmt::format("- {}: ./.zovane/wiki/{}\n", mem::kind_id_word(kind), mem::kind_file_name(kind));
    expect_out({"memory", "path"}, expected);
    expect_out({"memory", "Show"},
               "/memory [show|list [--type memory|preference|workflow|decision] [--scope user|project]|summary|path|"
               "search <关键词>|append <内容> [--type memory|preference|workflow|decision] [--global|-g]|promote "
               "<entry_id>|archive <entry_id>]\n");
    // Even `path` and the usage branch create the files, so later tests may assume they exist.
    EXPECT_TRUE(stdfs::exists(project_wiki() / "decisions.md")) << "every call creates the files";
}

// Within each level, entries are listed newest `created_at` first: u-new (03-01) before u-old
// (01-01), then p-wf, p-arch, p-dec. Archived entries are listed too. An empty level prints "-
// 无条目".
TEST_F(MemoryCommand, ListFiltersByKindAndScope) {
    fixture_indexes();
    expect_out({"memory", "list"},
               "记忆索引\n\n用户级:\n"
               "- u-new [memory] active | memory.md | confidence=n/a | Likes short replies\n"
               "- u-old [preference] active | preferences.md | confidence=0.70 | Prefer tabs\n"
               "\n项目级:\n"
               "- p-wf [workflow] active | workflows.md | confidence=1.00 | Run ctest before commit\n"
               "- p-arch [decision] archived | decisions.md | confidence=1.00 | Old decision\n"
               "- p-dec [decision] active | decisions.md | confidence=1.00 | Use CMake presets\n");
    const std::string decisions = "记忆索引\n\n用户级:\n- 无条目\n\n项目级:\n"
                                  "- p-arch [decision] archived | decisions.md | confidence=1.00 | Old decision\n"
                                  "- p-dec [decision] active | decisions.md | confidence=1.00 | Use CMake presets\n";
    // `--type` accepts the plural word. `-s` and `-t` are short forms, and flag order does not
    // matter.
    expect_out({"memory", "list", "--type", "decisions"}, decisions);
    expect_out({"memory", "list", "-s", "project", "-t", "decision"}, decisions);
    expect_out({"memory", "list", "-t", "decision", "--scope", "project"}, decisions);
    expect_out({"memory", "list", "--scope", "user", "-t", "memory"},
               "记忆索引\n\n用户级:\n- u-new [memory] active | memory.md | confidence=n/a | Likes short replies\n"
               "\n项目级:\n- 无条目\n");

    // Type names are case-sensitive. An unknown scope, a flag without a value and an unknown flag
    // are errors, unlike the usage hints of `append`.
    expect_error({"memory", "list", "--type", "Decision"}, "支持的类型: memory, preference, workflow, decision");
    expect_error({"memory", "list", "--scope", "all"}, "支持的范围: user, project");
    expect_error({"memory", "list", "--type"},
                 "用法: /memory list [--type memory|preference|workflow|decision] [--scope user|project]");
    expect_error({"memory", "list", "--color", "red"}, "不支持的参数: --color");

    // A broken index lists as empty.
    TempWorkspace::put(project_wiki() / "index.json", "{broken");
    // A broken project index lists as empty instead of failing the command.
    EXPECT_THAT(out_of({"memory", "list"}), HasSubstr("\n项目级:\n- 无条目\n"));
}

// Each hint case prints its usage or type hint on stdout: missing content, flags only, a dangling
// `--type` or a bad type name.
TEST_F(MemoryCommand, AppendWritesTheEntryOnce) {
    const struct {
        Words args;
        const char* out;
    } hints[] = {
        {{"memory", "append"}, "用法: /memory append <内容> [--type memory|preference|workflow|decision] [--global|-g]"},
        {{"memory", "append", "-t", "workflow"},
         "用法: /memory append <内容> [--type memory|preference|workflow|decision] [--global|-g]"},
        {{"memory", "append", "-g"},
         "用法: /memory append <内容> [--type memory|preference|workflow|decision] [--global|-g]"},
        {{"memory", "append", "x", "--type"},
         "用法: /memory append <内容> [--type memory|preference|workflow|decision] [--global|-g]"},
        {{"memory", "append", "x", "--type", "Workflow"}, "支持的类型: memory, preference, workflow, decision"},
    };
    // `expect_out` compares all of stdout, so the newline is added here.
    for (const auto& h : hints) expect_out(h.args, std::string(h.out) + "\n");

    // The content words are joined with spaces into "使用 pnpm", and `-g` selects the user level.
    const Words add{"memory", "append", "使用", "pnpm", "--type", "workflow", "-g"};
    expect_out(add, "已追加用户级工作流记忆到 " + path_of(user_wiki(), MemoryKind::Workflow) + "\n");
    EXPECT_THAT(TempWorkspace::read(user_wiki() / "workflows.md"), HasSubstr("使用 pnpm"));
    const auto index = mem::load_memory_index(user_wiki());
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(index.entries[0].content, "使用 pnpm");
    EXPECT_EQ(index.entries[0].kind, MemoryKind::Workflow);
    EXPECT_EQ(index.entries[0].scope, MemoryScope::User);
    EXPECT_EQ(index.entries[0].context, "用户通过 /memory append 手动追加");
    // Appending the same content again is detected as a duplicate and writes nothing.
    expect_out(add, "检测到重复内容，已跳过追加。\n");

    // Without `-g` the entry goes to the project level, shown by relative path. The plural
    // "preferences" is accepted as a type.
    expect_out({"memory", "append", "prefer", "tabs", "-t", "preferences"},
               "已追加项目级偏好记忆到 ./.zovane/wiki/preferences.md\n");
}

// `path` runs first so every file exists with its template. Only the two overwritten files then
// add to the counts: the project memory file counts 2 and the user decisions file counts 1, giving
// a total of 3.
TEST_F(MemoryCommand, SummaryCountsEntryMarkerLines) {
    out_of({"memory", "path"});
    TempWorkspace::put(project_wiki() / "memory.md", "# t\n[记忆条目]\r\n  [记忆条目]\n[记忆条目] more\n[x]\n");
    TempWorkspace::put(user_wiki() / "decisions.md", "[a]\n");
    expect_out({"memory", "summary"},
               "记忆摘要\n用户级条目: 1\n项目级条目: 2\n总条目: 3\n用户级: \n- memory: 0 条\n- preference: 0 条\n"
               "- workflow: 0 条\n- decision: 1 条\n项目级: \n- memory: 2 条\n- preference: 0 条\n- workflow: 0 条\n"
               "- decision: 0 条\n");
}

// The index is searched first, without regard to case, so "cmake" finds p-dec and marks "CMake".
// The query words are joined, so "old decision" is one phrase.
TEST_F(MemoryCommand, SearchUsesTheIndexThenTheFiles) {
    fixture_indexes();
    expect_out({"memory", "search"}, "用法: /memory search <关键词>\n");
    expect_out({"memory", "search", "cmake"},
               "[项目级] decisions.md\nKind: decision\nStatus: active\nConfidence: 1.00\nContext: fixture\nContent:\n"
               "Use <<CMake>> presets\n");
    // Archived entries are not searched; the files are, when the index finds nothing.
    out_of({"memory"});
    // Bare `memory` ran first so the files exist. This file is the only one containing the phrase,
    // and p-arch is archived, so the result comes from the file search under a "[kind] path"
    // header.
    TempWorkspace::put(project_wiki() / "decisions.md", "# d\n\n[记忆条目]\n- Content:\n  - Old decision kept\n");
    expect_out({"memory", "search", "old", "decision"},
               "[decision] ./.zovane/wiki/decisions.md\n[记忆条目]\n- Content:\n  - <<Old decision>> kept\n");
    expect_out({"memory", "search", "zzz"}, "未找到与 `zzz` 相关的记忆。\n");
}

// Archiving marks the user entry archived in place. An entry that is already archived or has
// already been archived cannot be archived again. Promoting copies a project entry into the user
// index, which grows from 2 to 3 entries, and a second copy of the same content is refused. A user
// entry cannot be promoted. A blank id prints usage.
TEST_F(MemoryCommand, ArchiveAndPromote) {
    fixture_indexes();
    expect_out({"memory", "archive"}, "用法: /memory archive <entry_id>\n");
    expect_out({"memory", "archive", "u-old"}, "已归档记忆条目: u-old\n");
    // `entries[0]` is u-old because the index keeps the order the fixture saved.
    EXPECT_EQ(mem::load_memory_index(user_wiki()).entries[0].status, mem::MemoryStatus::Archived);
    expect_out({"memory", "archive", "u-old"}, "未找到可归档的记忆条目: u-old\n");
    expect_out({"memory", "archive", "p-arch"}, "未找到可归档的记忆条目: p-arch\n");

    expect_out({"memory", "promote", " "}, "用法: /memory promote <entry_id>\n");
    expect_out({"memory", "promote", "p-dec"}, "已提升记忆条目到用户级: p-dec\n");
    EXPECT_EQ(mem::load_memory_index(user_wiki()).entries.size(), 3u);
    expect_out({"memory", "promote", "p-dec"}, "未找到可提升的记忆条目，或用户级中已存在相同内容: p-dec\n");
    expect_out({"memory", "promote", "u-new"}, "未找到可提升的记忆条目，或用户级中已存在相同内容: u-new\n");

    // Unlike `list`, `archive` on a broken index exits 1.
    TempWorkspace::put(project_wiki() / "index.json", "{broken");
    const RunResult r = zovane({"memory", "archive", "p-dec"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, StartsWith("invalid memory index"));
}

class WikiCommand : public CommandTest {};

// In a fresh workspace every source is reported missing. User paths print in full and project
// paths print relative, and the trailing words are ignored.
TEST_F(WikiCommand, FreshWorkspaceShowsEverySourceMissing) {
    const std::string home = (ws.home() / ".zovane").string();
    const std::string out = out_of({"wiki", "ignored", "words"});
    EXPECT_EQ(out,
              "Wiki Status\n工作目录: .\n\n用户级知识源:\n"
              "- 用户级 profile: 缺失 | " + home + "/profile.json | 缺失\n"
              "- 用户级 wiki: 缺失 | " + home + "/wiki | 缺失\n"
              "- 用户级 memory: 缺失 | " + home + "/wiki/memory.md | 缺失\n"
              "- 用户级 preferences: 缺失 | " + home + "/wiki/preferences.md | 缺失\n"
              "- 用户级 workflows: 缺失 | " + home + "/wiki/workflows.md | 缺失\n"
              "- 用户级 decisions: 缺失 | " + home + "/wiki/decisions.md | 缺失\n"
              "\n项目级知识源:\n"
              "- 项目级 profile: 缺失 | ./.zovane/profile.json | 缺失\n"
              "- 项目级 project: 缺失 | ./.zovane/project.json | 缺失\n"
              "- 项目级 mistakes: 缺失 | ./.zovane/mistakes.json | 缺失\n"
              "- 项目级 wiki: 缺失 | ./.zovane/wiki | 缺失\n"
              "- 项目级 memory: 缺失 | ./.zovane/wiki/memory.md | 缺失\n"
              "- 项目级 preferences: 缺失 | ./.zovane/wiki/preferences.md | 缺失\n"
              "- 项目级 workflows: 缺失 | ./.zovane/wiki/workflows.md | 缺失\n"
              "- 项目级 decisions: 缺失 | ./.zovane/wiki/decisions.md | 缺失\n"
              "\n会话级知识源:\n"
              "- 项目级 sessions: 缺失 | ./.zovane/sessions | 缺失\n"
              "\n加载结果:\n- 用户级知识: 未加载\n- 项目级知识: 未加载\n- 会话级知识: 未加载\n"
              "- 自动学习回写: 任务完成后会把高置信度偏好、流程和决策写入项目级 wiki 分类文件。\n");
}

// `{"name":"演示"}` is 17 bytes: 11 ASCII bytes plus 6 for the two CJK characters, so the size is
// counted in bytes. Only levels that loaded get a preview, so no session preview appears.
TEST_F(WikiCommand, LoadedLevelsAreCountedAndPreviewed) {
    TempWorkspace::put(ws.project_file("project.json"), R"({"name":"演示"})");
    TempWorkspace::put(ws.user_file("profile.json"), "{}");
    const std::string out = out_of({"wiki"});
    EXPECT_THAT(out, HasSubstr("- 项目级 project: 已加载 | ./.zovane/project.json | 存在，17 bytes\n"));
    EXPECT_THAT(out, HasSubstr("- 项目级知识: 已加载，"));
    EXPECT_THAT(out, HasSubstr("\n\n--- Project Knowledge Preview ---\n"));
    EXPECT_THAT(out, HasSubstr("演示"));
    EXPECT_THAT(out, Not(HasSubstr("--- Session Knowledge Preview ---")));
}

// Absent, empty and blank text all count as not loaded. "记忆 ab" reports 5, two CJK characters plus
// a space and two letters, where its bytes would be 9.
TEST(WikiSummary, CountsCharactersOfTextThatIsNotBlank) {
    using cli::cmd::wiki::summarize_loaded;
    EXPECT_EQ(summarize_loaded(std::nullopt), "未加载");
    EXPECT_EQ(summarize_loaded(" \n\t"), "未加载");
    EXPECT_EQ(summarize_loaded(""), "未加载");
    EXPECT_EQ(summarize_loaded("记忆 ab"), "已加载，5 字符");
}

}  // namespace
}  // namespace zovane::test
