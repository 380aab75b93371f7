/*
 * Builds system prompts in a fresh temporary workspace and checks the exact text. Every prompt
 * starts with the rules, execution mode and tools sections, joined by blank lines. Sections from
 * AGENTS.md, the project's prompt.md and the knowledge layers follow only when their files give
 * non-blank text. The fixture's tail helper removes the fixed head, so each test compares only
 * what the files added.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "error.hpp"
#include "prompt/prompt.hpp"
#include "support/workspace.hpp"

namespace prompt = zovane::runtime::prompt;
using prompt::ExecutionMode;
using zovane::test::TempWorkspace;
namespace stdfs = std::filesystem;

namespace {

// This is the expected fixed rules section. Prompts are compared byte for byte, so any change to
// the real text has to be repeated here.
const std::string rules =
    "[Platform Rules]\n你是 ZoVane AI 编程助手。优先理解现有代码与项目约束，再做最小正确修改。使用工具获取事实，避免猜测。"
    "任务超出能力范围时如实说明。";
const std::string build_mode =
    "[Execution Mode]\n当前是 build 模式。可以执行修改操作，但保持谨慎，优先最小改动并尊重现有实现。";

// The tools line joins the names with a comma and a blank, as the fs.read, git.diff case shows.
std::string tools_section(const std::string& names) {
    return "[Available Tools]\n当前可用工具: " + names +
           "\n工具使用原则: 搜索文件与内容优先用 fs.search，列目录用 fs.list，读文件优先用 fs.read 或 fs.read_multi，"
           "修改文件优先用 fs.edit，并在可并行时并行查询。";
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class SystemPrompt : public testing::Test {
protected:
    // Each test gets its own workspace, so files written by one test are not seen by the next.
    TempWorkspace ws;

    // The defaults, Build mode and only fs.read, are what the head in tail is built from.
    std::string build(ExecutionMode mode = ExecutionMode::Build, std::vector<std::string> tools = {"fs.read"}) {
        return prompt::build_system_prompt({ws.root(), tools, mode});
    }
    // What follows the three fixed sections, or the whole prompt when it has nothing more.
    std::string tail(ExecutionMode mode = ExecutionMode::Build) {
        const std::string head = rules + "\n\n" + build_mode + "\n\n" + tools_section("fs.read");
        const std::string all = build(mode);
        EXPECT_TRUE(all.starts_with(head)) << all;
        // An empty string stands for no added sections, so a test can expect "" when its files are
        // ignored.
        return all.size() > head.size() ? all.substr(head.size()) : std::string();
    }
};

TEST_F(SystemPrompt, AnEmptyWorkspaceGivesTheThreeFixedSectionsInEachMode) {
    struct Case {
        ExecutionMode mode;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {ExecutionMode::Plan, "当前是 plan 模式。只规划不执行，只使用只读工具了解项目状态并产出方案。"},
             {ExecutionMode::Build, "当前是 build 模式。可以执行修改操作，但保持谨慎，优先最小改动并尊重现有实现。"},
             {ExecutionMode::Yolo, "当前是 yolo 模式。可以全自动推进任务，但依然要保持结果正确、步骤清晰和变更克制。"},
         }) {
        EXPECT_EQ(build(c.mode, {"fs.read", "git.diff"}),
                  rules + "\n\n[Execution Mode]\n" + c.text + "\n\n" + tools_section("fs.read, git.diff"));
    }
    // With no tools, the list shows a fixed placeholder word instead of being empty.
    EXPECT_EQ(build(ExecutionMode::Build, {}), rules + "\n\n" + build_mode + "\n\n" + tools_section("无"));
}

TEST_F(SystemPrompt, TheToolAdviceNamesOnlyToolsThisProgramHas) {
    const std::string text = build();
    // None of these tool names may appear anywhere in the prompt.
    for (const char* absent : {"Glob", "Grep", "Read", "apply_patch"}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

// A line opens a section only if it is "## " plus a known name once leading blanks are dropped;
// trailing blanks stay in the heading. Any other "## " line ends the section, so "dropped" is left
// out, while "###" and "##nospace" lines stay in the body. CRLF becomes LF and a repeated heading
// is ignored. A blank body leaves just the heading. Sections come out in a fixed order, not file
// order, separated by blank lines.
TEST_F(SystemPrompt, RepositoryRulesTakeTheSevenSectionsInTheirOwnOrder) {
    ws.put(ws.root() / "AGENTS.md",
           "# Title\n"
           "## 开发命令\n"
           "make\n"
           "### stays\n"
           "  ## indented stays\n"
           "##nospace stays\n"
           "## Other\n"
           "dropped\n"
           "## Workspace 边界\r\n"
           "edit src only\r\n"
           "##  真实入口\n"
           "two blanks: not the heading, but it ends the section above\n"
           "   ## 真实入口   \n"
           "main.cpp\n"
           "## 真实入口\n"
           "second occurrence is ignored\n"
           "## CI 对齐\n"
           "\n   \n"
           "## 改动时容易猜错的点\n"
           "last line");
    EXPECT_EQ(tail(),
              "\n\n[Repository Rules]\n"
              "## Workspace 边界\nedit src only\n\n"
              "## 真实入口   \nmain.cpp\n\n"
              "## 开发命令\nmake\n### stays\n  ## indented stays\n##nospace stays\n\n"
              "## CI 对齐\n\n"
              "## 改动时容易猜错的点\nlast line");
}

// Without a known heading the file is taken whole, leading and trailing blank lines included; a
// file holding only whitespace adds no section.
TEST_F(SystemPrompt, AgentsWithoutTheHeadingsIsTakenWholeAndBlankOneIsLeftOut) {
    ws.put(ws.root() / "AGENTS.md", "\n  Just some notes.\n\n");
    EXPECT_EQ(tail(), "\n\n[Repository Rules]\n\n  Just some notes.\n\n");
    ws.put(ws.root() / "AGENTS.md", " \n\t\n");
    EXPECT_EQ(tail(), "");
}

// The limit is 4000 characters. Exactly 4000 pass untouched; one more cuts the text to 4000 and
// appends a blank line and [truncated]. prompt.md is trimmed first, so its two extra letters cause
// the cut, not its blank lines.
TEST_F(SystemPrompt, FileSectionsAreCutAfterFourThousandCharacters) {
    const std::string exact = repeat("字", 4000);
    ws.put(ws.root() / "AGENTS.md", exact);
    EXPECT_EQ(tail(), "\n\n[Repository Rules]\n" + exact);
    ws.put(ws.root() / "AGENTS.md", exact + "尾");
    EXPECT_EQ(tail(), "\n\n[Repository Rules]\n" + exact + "\n\n[truncated]");

    stdfs::remove(ws.root() / "AGENTS.md");
    ws.put(ws.project_file("prompt.md"), "\n\n" + exact + "ab\n\n");
    EXPECT_EQ(tail(), "\n\n[Project Prompt]\n" + exact + "\n\n[truncated]");
}

// The 4000 two-byte characters are 8000 bytes but stay whole, because the limit counts characters.
TEST_F(SystemPrompt, TruncateTextCountsCharactersNotBytes) {
    EXPECT_EQ(prompt::truncate_text(""), "");
    EXPECT_EQ(prompt::truncate_text(repeat("é", 4000)), repeat("é", 4000));
    EXPECT_EQ(prompt::truncate_text(repeat("a", 4001)), repeat("a", 4000) + "\n\n[truncated]");
}

// Trimming removes blank lines and blanks at both ends only; inner indentation, such as the two
// blanks before twice, is kept.
TEST_F(SystemPrompt, ProjectPromptIsTrimmedAndBlankOneIsLeftOut) {
    ws.put(ws.project_file("prompt.md"), "\n\n   \n");
    EXPECT_EQ(tail(), "");
    ws.put(ws.project_file("prompt.md"), "\n\n  be brief\n  twice\n\n");
    EXPECT_EQ(tail(), "\n\n[Project Prompt]\nbe brief\n  twice");
}

// Each byte that is not valid UTF-8 becomes one U+FFFD. Repository rules come before the project
// prompt.
TEST_F(SystemPrompt, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    ws.put(ws.root() / "AGENTS.md", "## 开发命令\nrun \xff\xfe now");
    ws.put(ws.project_file("prompt.md"), "caf\xe9");
    EXPECT_EQ(tail(), "\n\n[Repository Rules]\n## 开发命令\nrun \uFFFD\uFFFD now\n\n[Project Prompt]\ncaf\uFFFD");
}

// A directory at the file's path makes the read fail. The error has a single link carrying the
// operating system's message, and prompt.md fails the same way.
TEST_F(SystemPrompt, AnUnreadableInstructionFileFailsTheWholePrompt) {
    stdfs::create_directories(ws.root() / "AGENTS.md");
    try {
        build();
        ADD_FAILURE() << "no error";
    } catch (const zovane::platform::Error& e) {
        EXPECT_EQ(e.chain().size(), 1u) << "the read error comes without context";
        EXPECT_EQ(std::string(e.what()), "Is a directory");
    }
    stdfs::remove(ws.root() / "AGENTS.md");
    stdfs::create_directories(ws.project_file("prompt.md"));
    EXPECT_THROW(build(), zovane::platform::Error);
}

// Knowledge layers follow in user-then-session order, each under its own heading; a session file
// is listed by its file name with its summary.
TEST_F(SystemPrompt, KnowledgeLayersFollowInUserProjectSessionOrder) {
    ws.put(ws.user_file("profile.json"), "{\"name\": \"dev\"}");
    ws.put(ws.project_file("sessions/s.json"), "{\"summary\": \"did things\"}");
    EXPECT_EQ(tail(),
              "\n\n[User Knowledge]\n用户级 profile\n{\"name\": \"dev\"}"
              "\n\n[Session Knowledge]\n最近会话摘要\n- s.json: did things");
}

// A whole workspace: CRLF AGENTS.md, prompt.md, the three knowledge layers.
TEST_F(SystemPrompt, GoldenPromptOfTheFullFixtureWorkspace) {
    // ZOVANE_TEST_DATA is a preprocessor-defined data directory. Its home and workspace trees are
    // copied in, and the Plan-mode prompt is compared with a stored expected file.
    const stdfs::path fixture = stdfs::path(ZOVANE_TEST_DATA) / "prompt" / "full";
    stdfs::copy(fixture / "home", ws.home(), stdfs::copy_options::recursive);
    stdfs::copy(fixture / "workspace", ws.root(), stdfs::copy_options::recursive);
    const std::vector<std::string> tools{"fs.list", "fs.read", "mcp.context7.resolve-library-id"};
    EXPECT_EQ(prompt::build_system_prompt({ws.root(), tools, ExecutionMode::Plan}),
              TempWorkspace::data("prompt/full/expected-plan.txt"));
}

}  // namespace

// A cloned repository whose instruction files link out of it, or are FIFOs: a link out is
// never sent to the model (it reads as no file, with one warning line), a FIFO fails the
// prompt naming the file instead of hanging it, and a link that stays inside is followed.
TEST_F(SystemPrompt, InstructionFilesAreReadOnlyWhenTheyAreRegularFilesInsideTheWorkspace) {
    // The outside file sits under home, beyond the workspace root, so a link to it resolves
    // outside.
    const stdfs::path outside = ws.home() / "secret.md";
    ws.put(outside, "## 开发命令\nTOP SECRET");
    ws.put(ws.root() / "docs" / "rules.md", "## 开发命令\nmake test");
    const stdfs::path agents = ws.root() / "AGENTS.md";
    const stdfs::path project_prompt = ws.project_file("prompt.md");
    stdfs::create_directories(project_prompt.parent_path());

    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string outcome;
    };
    // An empty outcome means no section was added, and for those cases the stderr warning is also
    // checked. FIFO cases must fail with an error that names the file.
    const Case cases[] = {
        {"AGENTS.md links out", [&] { stdfs::create_symlink(outside, agents); }, ""},
        {"prompt.md links out", [&] { stdfs::create_symlink(outside, project_prompt); }, ""},
        {"AGENTS.md links inside", [&] { stdfs::create_symlink("docs/rules.md", agents); },
         "\n\n[Repository Rules]\n## 开发命令\nmake test"},
        {"AGENTS.md is a FIFO", [&] { ASSERT_EQ(::mkfifo(agents.c_str(), 0600), 0); },
         "error: " + agents.string() + " is not a regular file"},
        {"prompt.md is a FIFO", [&] { ASSERT_EQ(::mkfifo(project_prompt.c_str(), 0600), 0); },
         "error: " + project_prompt.string() + " is not a regular file"},
    };
    for (const auto& c : cases) {
        // Both paths are removed before each case so a link or FIFO left by the previous case
        // cannot affect it; remove deletes the link itself, not its target.
        stdfs::remove(agents);
        stdfs::remove(project_prompt);
        c.setup();
        std::string outcome;
        // stderr is captured around the build so the "resolves outside" warning can be looked for.
        testing::internal::CaptureStderr();
        try {
            outcome = tail();
        } catch (const zovane::platform::Error& e) {
            outcome = std::string("error: ") + e.what();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome, c.outcome) << c.what;
        if (c.outcome.empty()) {
            EXPECT_NE(err.find("resolves outside"), std::string::npos) << c.what;
        }
    }
}
