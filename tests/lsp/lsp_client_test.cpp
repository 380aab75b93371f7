/*
 * Runs the real `zovane lsp serve` end to end through a Node script, lsp_client.cjs, which plays a
 * named scenario as an editor would and prints a JSON record of every answer it got. drive() runs
 * that script and parses its output. The fixture skips the tests when node is absent and fails
 * when the vscode-jsonrpc package is not installed. Each test checks the shared answers with
 * expect_common, then the answers for its setup: no provider, a provider backed by FakeChatServer,
 * or a provider with a blank key.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/tree.hpp"
#include "process.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "support/workspace.hpp"

namespace zovane::test {
namespace {

namespace stdfs = std::filesystem;
using platform::json::Tree;
using Reply = FakeChatServer::Reply;

// This line is 9 UTF-16 units long, which is where the hover ranges below end.
const std::string cjk_line = "# 注释😀 中文";

// What the editor-side script saw of one `zovane lsp serve` run in `workspace`.
Tree drive(const TempWorkspace& workspace, const std::string& scenario) {
    platform::process::Command node;
    node.program = "node";
    node.args = {std::string(ZOVANE_TEST_SUPPORT_DIR) + "/lsp_client.cjs", zovane_binary().string(),
                 workspace.root().string(), scenario};
    node.env = offline_env(workspace.home());
    node.env["ZOVANE_NPM_DIR"] = ZOVANE_NPM_DIR;
    platform::process::Options options;
    options.timeout = std::chrono::seconds(90);
    options.out.max_bytes = 4 << 20;
    const auto r = platform::process::run(node, options);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Empty stdout is read as {}, so the checks that follow see nulls instead of a parse failure.
    // A "failure" key is how the script reports its own failed step.
    Tree out = platform::json::parse_tree(r.out.empty() ? "{}" : r.out);
    EXPECT_FALSE(out.contains("failure")) << out.dump(2);
    return out;
}

// The skip or failure in SetUp stops each test before the workspace is used.
class LspOverStdio : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::process::find_program("node"))
            GTEST_SKIP() << "node is not installed, so the editor-side client cannot run here";
        const auto library = stdfs::path(ZOVANE_NPM_DIR) / "node_modules" / "vscode-jsonrpc" / "package.json";
        ASSERT_TRUE(stdfs::exists(library)) << library << " is missing: run scripts/install-deps.sh";
    }

    // Both runs end the same way: unknown methods refused, a clean shutdown, framed output only.
    static void expect_common(const Tree& out) {
        EXPECT_EQ(out["initialize"], platform::json::parse_tree(
                                         R"({"capabilities":{"codeActionProvider":true,"completionProvider":{},)"
                                         R"("hoverProvider":true,"textDocumentSync":1}})"));
        EXPECT_EQ(out["logs"], platform::json::parse_tree(R"([{"type":3,"message":"ZoVane LSP initialized"}])"));
        EXPECT_EQ(out["unopened"], platform::json::parse_tree(
                                       R"([{"label":"zovane.todo","kind":1,"detail":"Open a file to enable completions"}])"));
        EXPECT_TRUE(out["unopenedHover"].is_null());
        EXPECT_TRUE(out["closedHover"].is_null());
        EXPECT_EQ(out["unknown"]["error"]["code"], -32601);
        EXPECT_TRUE(out["shutdown"].is_null());
        EXPECT_EQ(out["exit"]["code"], 0) << out["stderr"];
        EXPECT_EQ(out["framing"]["ok"], true) << out["framing"];
        // The lower bound of 10 frames allows the script to vary while still requiring real
        // traffic.
        EXPECT_GE(out["framing"]["frames"].get<int>(), 10);
    }

    TempWorkspace workspace;
};

// With no config.json, the completion, hover and action handlers answer without any model call.
TEST_F(LspOverStdio, WithoutAProviderTheHandlersGiveTheirFixedAnswers) {
    const Tree out = drive(workspace, "plain");
    expect_common(out);

    // No provider: both completions run a session and carry its note.
    for (const char* key : {"completion", "triggered"}) {
        SCOPED_TRACE(key);
        const Tree& items = out[key];
        ASSERT_EQ(items.size(), 3u) << items;
        EXPECT_EQ(items[0]["label"], "zovane.explain");
        EXPECT_EQ(items[1], platform::json::parse_tree(R"({"label":"zovane.fix","kind":1,"detail":"Generate a fix suggestion"})"));
        EXPECT_EQ(items[2]["label"], "zovane.ai");
        EXPECT_EQ(items[2]["insertTextFormat"], 1);
        // The explain and ai items share the same documentation text, and it is not the fixed "AI
        // assistance available" string.
        EXPECT_EQ(items[0]["documentation"], items[2]["documentation"]);
        EXPECT_NE(items[0]["documentation"], "AI assistance available");
    }
    // Character 6 of the CJK line in UTF-16 units is just after the emoji.
    EXPECT_EQ(out["completion"][2]["insertText"], "# 注释😀");
    // Character 6 there is 2+2+2 units: "# ", the two CJK characters and the emoji.
    EXPECT_EQ(out["triggered"][2]["insertText"], "");  // character 0: nothing before it
    // The checkpoints directory under .zovane is expected to exist after the run.
    EXPECT_TRUE(stdfs::exists(workspace.root() / ".zovane" / "checkpoints"));

    const Tree& hover = out["hover"];
    EXPECT_EQ(hover["contents"]["kind"], "markdown");
    EXPECT_EQ(hover["contents"]["value"], "**Language:** python\n\n**Line 3**\n```python\n" + cjk_line + "\n```");
    EXPECT_EQ(hover["range"], platform::json::parse_tree(R"({"start":{"line":2,"character":0},"end":{"line":2,"character":9}})"));

    const Tree& actions = out["actions"];
    ASSERT_EQ(actions.size(), 3u) << actions;
    EXPECT_EQ(actions[0]["title"], "ZoVane: Explain this code");
    // The explain command receives the selected line's text and the document's language.
    EXPECT_EQ(actions[0]["command"]["arguments"], platform::json::parse_tree(R"(["    return 1","python"])"));
    EXPECT_EQ(actions[1]["title"], "ZoVane: Fix errors");
    // Without a model, Fix errors has no edit and no command, but it still carries the request's
    // single diagnostic.
    EXPECT_FALSE(actions[1].contains("edit"));
    EXPECT_FALSE(actions[1].contains("command"));
    EXPECT_EQ(actions[1]["diagnostics"].size(), 1u);
    EXPECT_EQ(actions[2]["kind"], "refactor");
    EXPECT_EQ(actions[2]["command"]["command"], "zovane.refactor");
    EXPECT_EQ(out["noActions"], Tree::array());
}

// Replies are served in order: the first to the completion, the second to the hover and the third
// to the fix request.
TEST_F(LspOverStdio, WithAProviderTheModelAnswers) {
    FakeChatServer chat;
    chat.reply(Reply::completion("first\n\n third \nfourth"));
    chat.reply(Reply::completion("  It returns one.  "));
    chat.reply(Reply::completion("```python\n    return 2\n```"));
    // Nothing more is scripted: every later model call fails.
    TempWorkspace::put(
        workspace.project_file("config.json"),
        fmt::format(R"({{"current":"fake","providers":{{"fake":{{"model":"m1","api_key":"sk-test","base_url":"{}"}}}}}})",
                    chat.base_url()));

    const Tree out = drive(workspace, "model");
    expect_common(out);

    const Tree& ai = out["aiCompletion"];
    ASSERT_EQ(ai.size(), 3u) << ai;
    // Each reply line becomes one item in order, trimmed, with sortText set to its index. The
    // empty second line stays as an empty label and "fourth" is dropped after three items.
    EXPECT_EQ(ai[0], platform::json::parse_tree(R"({"label":"first","kind":1,"detail":"AI suggestion #1","sortText":"0"})"));
    EXPECT_EQ(ai[1]["label"], "");
    EXPECT_EQ(ai[2]["label"], "third");
    EXPECT_EQ(ai[2]["sortText"], "2");

    // The model's answer is trimmed before it is placed above the language and position lines.
    EXPECT_EQ(out["hover"]["contents"]["value"],
              "**ZoVane AI Analysis**\n\nIt returns one.\n\n---\n\n**Language:** python\n**Position:** Line 3");
    EXPECT_EQ(out["hover"]["range"]["end"]["character"], 9);

    // The fix replaces the selected line whole.
    const Tree& fix = out["fix"].at(1);
    // The new text is the fenced code from the third reply. The range ends at character 12, the
    // length of "    return 1".
    EXPECT_EQ(fix["edit"], platform::json::parse_tree(
                               R"({"changes":{"file:///work/a.py":[{"range":{"start":{"line":1,"character":0},)"
                               R"("end":{"line":1,"character":12}},"newText":"    return 2"}]}})"));
    // A failed model call offers no edit.
    ASSERT_EQ(out["fixFailed"].size(), 3u);
    EXPECT_FALSE(out["fixFailed"][1].contains("edit"));

    // When the model call fails, the completion falls back to the placeholders "completion 1" to
    // "completion 3".
    const Tree& failed = out["aiCompletionFailed"];
    ASSERT_EQ(failed.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(failed[i]["label"], fmt::format("completion {}", i + 1));
        EXPECT_EQ(failed[i]["detail"], fmt::format("AI suggestion #{}", i + 1));
        EXPECT_EQ(failed[i]["sortText"], std::to_string(i));
    }

    const auto requests = chat.chat_requests();
    // The five requests are the three scripted calls plus the failing fix and completion calls.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
    const Tree first = platform::json::parse_tree(requests[0].body);
    EXPECT_EQ(first["model"], "m1");
    // The completion prompt names the language and ends with the prefix "return".
    EXPECT_EQ(first["messages"][0]["content"],
              "为以下 python 代码前缀生成 3 个可能的后续补全，每个补全不超过一行：\n\nreturn");
}

// An api_key of only spaces counts as no key. The answers are the failure fallbacks, and the chat
// server receives no request.
TEST_F(LspOverStdio, AProviderWithoutAKeyIsNeverCalled) {
    FakeChatServer chat;
    TempWorkspace::put(
        workspace.project_file("config.json"),
        fmt::format(R"({{"current":"fake","providers":{{"fake":{{"api_key":"  ","base_url":"{}"}}}}}})", chat.base_url()));
    const Tree out = drive(workspace, "model");
    expect_common(out);
    EXPECT_EQ(out["aiCompletion"][0]["label"], "completion 1");
    EXPECT_FALSE(out["fix"][1].contains("edit"));
    EXPECT_EQ(chat.request_count(), 0u);
}

}  // namespace
}  // namespace zovane::test
