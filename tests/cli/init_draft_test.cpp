/*
 * Unit tests for the text side of init, all driven by a ProjectSummary. The scan summary becomes
 * the model prompt, and the model's answer is stripped of code fences. A fixed fallback draft is
 * used when the model fails. Deep mode adds per-directory drafts chosen by stack and folder role.
 * The merge appends generated text to an existing AGENTS.md under an update marker and keeps all
 * earlier text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/init/apply.hpp"
#include "cmd/init/deep_files.hpp"
#include "cmd/init/draft.hpp"

namespace zovane::test {
namespace {

using namespace cli::cmd::init;
using ::testing::IsEmpty;

// Joins the parts with "\n" and no trailing newline, e.g. {"a", "", "b"} gives "a\n\nb".
std::string lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (auto p : parts) {
        if (!first) out += "\n";
        first = false;
        out += p;
    }
    return out;
}

// The cases show the rule: only an answer that starts with ``` after trimming is unwrapped. Runs
// of ``` are removed from both ends without trimming in between, then a leading "markdown" is
// dropped, then the result is trimmed. So "``` ```" at the end loses only its last fence, while
// "``````" loses both. "md" stays as text, and "markdownish" keeps "ish".
TEST(InitDraft, StripCodeFences) {
    const struct {
        const char* answer;
        const char* stripped;
    } cases[] = {
        {"```markdown\n# Demo\n```\n", "# Demo"},
        {"  ```\n# Demo\n``````\n", "# Demo"},
        {"```\n# Demo\n```  ```", "# Demo\n```"},
        {"```md\n# Demo\n```", "md\n# Demo"},
        {"```markdownish\n# Demo\n```", "ish\n# Demo"},
        {"```\n```", ""},
        {" \n\t ", ""},
        {"Intro\n```markdown\nx\n```", "Intro\n```markdown\nx\n```"},
        {"# Demo\n```\n", "# Demo\n```"},
        {"\u3000# Demo\u3000", "# Demo"},  // Unicode white space
    };
    for (const auto& c : cases) EXPECT_EQ(strip_code_fences(c.answer), c.stripped) << c.answer;
}

ProjectSummary node_project() {
    ProjectSummary s;
    s.project_name = "demo";
    s.stacks = {"Node.js", "Vite"};
    s.root_entries = {"package.json", "src"};
    s.source_dirs = {"src"};
    s.key_configs = {{"package.json", "{}"}, {"README.md", "x"}};
    s.scripts = {{"dev", "vite"}, {"build", "vite build"}};
    s.formatters = {"ESLint", "Prettier"};
    return s;
}

// One line per field. Empty lists show "-", while empty scripts and configs show nothing after the
// colon. Maps are listed in key order ("build" before "dev", "README.md" before "package.json").
// The closing instruction line differs between plain and deep mode.
TEST(InitDraft, PromptListsTheScanWithDashesForEmptyLists) {
    EXPECT_EQ(build_agents_prompt(node_project(), false),
              lines({"项目名：demo", "项目类型：Node.js, Vite", "根目录条目：package.json, src", "源码目录：src",
                     "测试目录：-", "路由目录：-", "组件目录：-", "工具目录：-", "入口文件：-",
                     "格式化工具：ESLint, Prettier", "依赖提示：-", "脚本：build=vite build, dev=vite",
                     "关键配置：README.md, package.json", "", "请根据项目扫描结果生成单个 AGENTS.md 草稿。"}));
    // An empty summary in deep mode checks the dash and empty-map forms and the deep closing line.
    ProjectSummary empty;
    empty.project_name = "e";
    const std::string deep = build_agents_prompt(empty, true);
    EXPECT_NE(deep.find("\n项目类型：-\n"), std::string::npos);
    EXPECT_NE(deep.find("\n脚本：\n关键配置：\n\n请根据项目扫描结果生成根级极简 AGENTS.md 草稿，并为目录级 AGENTS 保留空间。"),
              std::string::npos)
        << deep;
}

// With no stacks, the tech line says "Unknown" while the project-type line shows "-". With no
// scripts, the placeholder command is listed.
TEST(InitDraft, FallbackText) {
    ProjectSummary s;
    s.project_name = "demo";
    const std::string plain = fallback_root_agents_md(s, false);
    EXPECT_EQ(plain, lines({"# demo AGENTS", "", "## 项目概览", "- 工作区：demo", "- 技术栈：Unknown", "- 项目类型：-", "",
                            "## 常用命令", "- `补充项目构建与测试命令`", "", "## 全局约定",
                            "- 先阅读现有代码与文档，再做最小正确改动。", "- 优先遵循目录就近的 `AGENTS.md`，全局规则只写一次。",
                            "- 修改后执行与当前技术栈对应的验证命令。", "", "## 修改边界", "- 只修改与当前任务直接相关的文件。",
                            "- 优先保留既有目录结构和模块边界。"}));
    // Deep mode is the plain text plus one added section.
    EXPECT_EQ(fallback_root_agents_md(s, true),
              plain + "\n\n## 分层上下文\n- 进入关键目录时，优先读取该目录下的 `AGENTS.md`。\n- 根文件只保留全局规则，局部约定写在对应目录。");

    // The tech line uses stack_summary (sorted, joined with "、"), while the project-type line
    // keeps the given order joined with ", ". All ten scripts are listed, so s9 appears.
    s.stacks = {"Rust", "Go"};
    for (int i = 0; i < 10; ++i) s.scripts[fmt::format("s{}", i)] = "x";
    const std::string ten = fallback_root_agents_md(s, false);
    EXPECT_NE(ten.find("- 技术栈：Go、Rust\n- 项目类型：Rust, Go\n"), std::string::npos) << ten;
    EXPECT_NE(ten.find("- `npm run s9`"), std::string::npos);
}

// The summary lists at most eight commands (c0 to c7). The bool in each file picks the tag shown
// before its path. With no commands, the commands heading is left out entirely.
TEST(InitDraft, SummaryShowsEightCommandsAndTheStatusOfEachFile) {
    ProjectSummary s;
    s.project_name = "demo";
    std::vector<std::string> commands;
    for (int i = 0; i < 10; ++i) commands.push_back(fmt::format("c{}", i));
    const std::vector<AgentsDraftFile> files{{"AGENTS.md", "", "根目录全局规则与技术栈总览", true},
                                             {"src/AGENTS.md", "", "源码层职责、导入规范与模块边界", false}};
    EXPECT_EQ(render_draft_summary(true, s, files, commands),
              lines({"init-deep 草稿已生成。", "项目: demo", "项目类型: -", "技术栈: Unknown", "识别命令:", "- c0", "- c1",
                     "- c2", "- c3", "- c4", "- c5", "- c6", "- c7", "草稿文件:",
                     "- [更新] AGENTS.md: 根目录全局规则与技术栈总览", "- [新增] src/AGENTS.md: 源码层职责、导入规范与模块边界",
                     "请先预览草稿，确认后再写入。"}));
    EXPECT_EQ(render_draft_summary(false, s, {}, {}),
              lines({"init 草稿已生成。", "项目: demo", "项目类型: -", "技术栈: Unknown", "草稿文件:", "请先预览草稿，确认后再写入。"}));
}

// src and src/components each get a template, in that order. Every draft ends with the detected
// formatters joined with ", ".
TEST(InitDeepFiles, TheNodeExampleGivesSrcAndComponents) {
    ProjectSummary s = node_project();
    s.component_dirs = {"src/components"};
    const auto drafts = build_deep_agents_files(s);
    ASSERT_EQ(drafts.size(), 2u);
    const std::string style = "\n\n## 风格工具\n- 当前项目检测到：ESLint, Prettier";
    EXPECT_EQ(drafts[0], (DirectoryDraft{"src/AGENTS.md", "源码层职责、导入规范与模块边界",
                                         lines({"# src AGENTS", "", "## 目录职责", "- `src/` 放业务源码，公共抽象优先集中管理。",
                                                "- 跨层依赖保持单向，避免循环导入。", "", "## 导入约定",
                                                "- 优先复用现有模块，新增抽象保持最小。"}) +
                                             style}));
    EXPECT_EQ(drafts[1], (DirectoryDraft{"src/components/AGENTS.md", "组件层 UI 与状态管理约定",
                                         lines({"# src/components AGENTS", "", "## 组件约定",
                                                "- 优先保持组件职责单一，状态与展示分离。", "- 组件 API 保持简洁，避免重复封装。"}) +
                                             style}));
}

// Each expected entry holds a path, a label and the first section heading after the title.
struct DeepCase {
    const char* name;
    std::vector<std::string> stacks;
    std::vector<std::string> source_dirs, route_dirs, component_dirs, test_dirs;
    // path, label, first section line
    std::vector<std::array<std::string, 3>> expected;
};

// Stacks decide which template set applies and which sections are used. The cases cover Rust and
// empty stacks, Python and Go rules, mixed stacks, the first matching Python route folder, and
// exact-case folder names.
TEST(InitDeepFiles, SelectionAndSectionsByStack) {
    const std::string local = "目录级局部约定";
    const DeepCase cases[] = {
        {"rust gets rule set A", {"Rust"}, {"src"}, {}, {}, {"tests"},
         {{"src/AGENTS.md", "源码层职责、导入规范与模块边界", "## 目录职责"},
          {"tests/AGENTS.md", "测试目录结构与命名约定", "## 测试约定"}}},
        {"nothing detected gets rule set A", {}, {}, {"src/api"}, {}, {},
         {{"src/api/AGENTS.md", "API 层路由、错误处理与鉴权约定", "## API 约定"}}},
        {"python without node skips components", {"Python"}, {}, {}, {"src/components"}, {}, {}},
        {"node with python: src once, python section", {"Node.js", "Python"}, {"src"}, {}, {}, {},
         {{"src/AGENTS.md", "源码层职责、导入规范与模块边界", "## Python 源码约定"}}},
        {"python api wins over src/api", {"Python"}, {}, {"api", "src/api"}, {}, {},
         {{"api/AGENTS.md", local, "## Python API 约定"}}},
        {"python routes", {"Python"}, {}, {"routes", "src/api"}, {}, {},
         {{"routes/AGENTS.md", local, "## Python API 约定"}}},
        {"python models and services", {"Python"}, {"src/models", "src/services"}, {}, {}, {"test", "tests"},
         {{"src/models/AGENTS.md", local, "## 局部约定"},
          {"src/services/AGENTS.md", local, "## 局部约定"},
          {"test/AGENTS.md", local, "## Python 测试约定"}}},
        {"go api and test", {"Go"}, {}, {"api"}, {}, {"test"},
         {{"api/AGENTS.md", local, "## Go API 约定"}, {"test/AGENTS.md", local, "## Go 测试约定"}}},
        {"go with node: tests by A, Go section", {"Go", "Node.js"}, {}, {}, {}, {"tests"},
         {{"tests/AGENTS.md", "测试目录结构与命名约定", "## Go 测试约定"}}},
        {"case matters", {"Node.js"}, {"Src"}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        ProjectSummary s;
        s.stacks = c.stacks;
        s.source_dirs = c.source_dirs;
        s.route_dirs = c.route_dirs;
        s.component_dirs = c.component_dirs;
        s.test_dirs = c.test_dirs;
        const auto drafts = build_deep_agents_files(s);
        ASSERT_EQ(drafts.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            EXPECT_EQ(drafts[i].path, c.expected[i][0]) << c.name;
            EXPECT_EQ(drafts[i].label, c.expected[i][1]) << c.name;
            // Removing the 10 characters of "/AGENTS.md" gives the folder, e.g.
            // "src/api/AGENTS.md" gives "src/api", which must appear in the title.
            const std::string dir = drafts[i].path.substr(0, drafts[i].path.size() - 10);
            EXPECT_TRUE(drafts[i].content.starts_with(fmt::format("# {} AGENTS\n\n{}\n", dir, c.expected[i][2])))
                << c.name << "\n" << drafts[i].content;
            // Without formatters the content ends with the section's last line.
            EXPECT_EQ(drafts[i].content.find("风格工具"), std::string::npos) << c.name;
        }
    }
    // A Python local-rule folder gets a single templated line naming the folder.
    ProjectSummary local_one;
    local_one.stacks = {"Python"};
    local_one.source_dirs = {"src/models"};
    EXPECT_EQ(build_deep_agents_files(local_one).at(0).content,
              "# src/models AGENTS\n\n## 局部约定\n- `src/models` 目录具有独立职责，修改前先确认既有模式。");
}

// The first merge trims trailing blank lines from the existing text and adds the header and the
// new text with no timestamp heading. Later merges add an "Update at" heading with Unix seconds.
TEST(InitMerge, UpdateSectionKeepsEveryEarlierText) {
    const std::string header = "\n\n---\n\n## Auto-generated updates\n";
    // The user's own line, blank lines dropped, then the first generated text without a heading.
    const std::string first = merge_agents_content("My rule\n\n\n", "GEN1");
    EXPECT_EQ(first, "My rule" + header + "GEN1");
    // A second merge keeps both and adds the heading with the time.
    const std::string second = merge_agents_content(first, "GEN2\n");
    // The second merge rewrites the first: "---" moves before the existing marker, and the earlier
    // text follows on a new line.
    const std::string prefix = "My rule\n\n---" + header + "\nGEN1\n### Update at ";
    ASSERT_TRUE(second.starts_with(prefix)) << second;
    const std::string rest = second.substr(prefix.size());
    const auto nl = rest.find('\n');
    // The heading's time is all digits and is followed by the new text unchanged, trailing newline
    // included.
    EXPECT_EQ(rest.substr(0, nl).find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(rest.substr(nl), "\nGEN2\n");
    // The marker with nothing after it: header, separator, new text.
    EXPECT_EQ(merge_agents_content("Top\n## Auto-generated updates\n  \n", "N"), "Top" + header + "\n\n---\n\nN");
    // Unicode white space counts as white space.
    EXPECT_EQ(merge_agents_content("X\u3000\n", "N"), "X" + header + "N");
    // Empty existing text gives the header followed by the new text.
    EXPECT_EQ(merge_agents_content("", "N"), header + "N");
}

}  // namespace
}  // namespace zovane::test
