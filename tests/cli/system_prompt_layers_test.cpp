// The system message of a task run as the task pipeline puts it together: the built prompt, then
// the output-style block, then the insight block.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/insight/mod.hpp"
#include "cmd/outstyle/mod.hpp"
#include "prompt/prompt.hpp"
#include "support/workspace.hpp"

using zovane::test::TempWorkspace;
namespace insight = zovane::cli::cmd::insight;
namespace outstyle = zovane::cli::cmd::outstyle;
namespace prompt = zovane::runtime::prompt;
namespace stdfs = std::filesystem;

namespace {

// Assembles the system message the way the pipeline does: the built prompt, then the output style
// after a blank line and a "[User Style]" header, then the insight after a blank line and a "[User
// Insight]" header. Either part is skipped when its instruction is absent.
std::string run_system_prompt(const stdfs::path& workspace, const std::vector<std::string>& tools,
                              prompt::ExecutionMode mode) {
    std::string text = prompt::build_system_prompt({workspace, tools, mode});
    if (auto style = outstyle::outstyle_instruction(workspace)) text += "\n\n[User Style]\n" + *style;
    if (auto note = insight::insight_instruction()) text += "\n\n[User Insight]\n" + *note;
    return text;
}

// The fixture's home and workspace trees are copied in, so the base prompt must match its golden
// file exactly. The test then adds a user config naming the "Explain" style and a stored insight
// holding one optimization, and checks the full golden text.
TEST(SystemPromptLayers, StyleThenInsightFollowThePrompt) {
    TempWorkspace ws;
    const stdfs::path fixture = stdfs::path(ZOVANE_TEST_DATA) / "prompt" / "full";
    stdfs::copy(fixture / "home", ws.home(), stdfs::copy_options::recursive);
    stdfs::copy(fixture / "workspace", ws.root(), stdfs::copy_options::recursive);
    const std::vector<std::string> tools{"fs.list", "fs.read", "mcp.context7.resolve-library-id"};
    const std::string base = TempWorkspace::data("prompt/full/expected-plan.txt");

    EXPECT_EQ(run_system_prompt(ws.root(), tools, prompt::ExecutionMode::Plan), base) << "no style, no insight";

    TempWorkspace::put(ws.user_file("config.json"), R"({"outstyle": "Explain"})");
    insight::InsightArtifacts stored;
    stored.report.optimizations = {"先写测试再改代码"};
    // Saved under the temporary home's .zovane directory, which is where insight_instruction reads
    // from in this test.
    insight::InsightStore{ws.home() / ".zovane"}.save(stored);
    EXPECT_EQ(run_system_prompt(ws.root(), tools, prompt::ExecutionMode::Plan),
              TempWorkspace::data("prompt/full/expected-plan-style-insight.txt"));
}

}  // namespace
