// Scripted REPL sessions of the built program: standard input from a text, a temporary home and
// workspace, the model at the fake chat server, a fake `npm` for the start-up version check and
// every other outside address sent to a closed local port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using json::Tree;
using Reply = FakeChatServer::Reply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The exact text printed before the first prompt. Full-output comparisons start from it.
constexpr std::string_view banner = "ZoVane REPL\nType '/help' for commands, '/exit' to quit.\n\n";

// A streamed reply that holds one content piece and then the end marker.
Reply answer(const std::string& text) { return Reply::sse({sse::content(text), sse::done()}); }

// Each test gets its own home, workspace, fake-npm folder and server, so files written by one
// session never reach another test.
class ReplBinary : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    TempDir bin;
    FakeChatServer server;

    void SetUp() override {
        // The home config names no providers, so the only model comes from the workspace config.
        platform::fs::write_atomic(home.path() / ".zovane/config.json", R"({"provider":{}})");
        // "fake/gpt-test" picks the "gpt-test" model of the provider named "fake", which points at
        // this test's server.
        Tree config = {{"model", "fake/gpt-test"},
                       {"provider", {{"fake", {{"name", "fake"}, {"base_url", server.base_url()},
                                               {"api_key", "sk-test"}, {"models", {{"gpt-test", Tree::object()}}}}}}}};
        platform::fs::write_atomic(ws.path() / ".zovane/config.json", json::dump(config, json::Layout::Pretty));
        // Reports the program's own version as the latest, so no update notice is printed.
        fake_npm(ZOVANE_VERSION);
    }

    // An `npm` whose registry has `latest` as the newest version.
    void fake_npm(const std::string& latest) const {
        // The script answers "--version" and "view" with fixed text and fails any other use.
        const auto script = bin.path() / "npm";
        platform::fs::write_atomic(script, fmt::format("#!/bin/sh\n"
                                                       "case \"$1\" in\n"
                                                       "  --version) echo 10.0.0 ;;\n"
                                                       "  view) echo {} ;;\n"
                                                       "  *) exit 1 ;;\n"
                                                       "esac\n",
                                                       latest));
        // Without the execute bit the shell could not run the script as `npm`.
        stdfs::permissions(script, stdfs::perms::owner_all);
    }

    RunResult repl(const std::string& input, const std::optional<stdfs::path>& cwd = std::nullopt,
                   const std::map<std::string, std::optional<std::string>>& extra_env = {}) const {
        RunOptions o;
        o.args = {"repl"};
        o.cwd = cwd.value_or(ws.path());
        o.stdin_text = input;
        // PATH is read from the test's own environment, with a fixed fallback when it is unset.
        const char* path = std::getenv("PATH");
        o.env = offline_env(home.path());
        // bin goes first in PATH, so the fake `npm` is found before any real one.
        o.env["PATH"] = bin.path().string() + ":" + (path ? path : "/usr/bin:/bin");
        // Applied last, so extra variables can override anything set above.
        for (const auto& [k, v] : extra_env) o.env[k] = v;
        return run_zovane(o);
    }

    // A provider catalog naming the fake server as the current provider.
    void catalog() const {
        // Written into the workspace, so the catalog applies only to sessions started there.
        platform::fs::write_atomic(
            ws.path() / ".zovane/provider.json",
            json::dump(Tree{{"current", "fake"},
                            {"providers",
                             {{"fake", {{"base_url", server.base_url()}, {"api_key", "sk-test"}, {"model", "gpt-test"}}}}}}));
    }

    std::string user_message(std::size_t n) const {
        // Index 1 because index 0 of every request is the system prompt.
        return json::parse_tree(server.chat_requests().at(n).body)["messages"][1]["content"];
    }
};

TEST_F(ReplBinary, BannerPromptsModesHelpAndExit) {
    // The first blank line prints only a prompt. "/mode Plan" and "/HELP" show that commands and
    // mode names are case-sensitive. "/compress" with no history refuses. "/exit" ends the
    // session, so the last "/mode build" is never read. Each prompt is printed without a newline,
    // so every output line begins with the prompt of the command that produced it.
    const RunResult r = repl("   \n/mode plan\n/mode Plan\n/mode\n/compress\n/HELP\n/clear\n/exit\n/mode build\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(banner) +
                         ">>> >>> Mode set to: Plan\n"
                         ">>> Unknown mode: Plan\n"
                         ">>> Current mode: Plan\nAvailable: plan, build, yolo\n"
                         ">>> Current REPL context is too short to compress.\n\n"
                         ">>> Unknown command: /HELP\n"
                         ">>> \n"
                         ">>> Bye!\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ReplBinary, EndOfInputSaysBye) {
    // Input that ends without a newline still runs its last command, and the end of input then
    // prints Bye.
    const RunResult r = repl("/mode yolo");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(banner) + ">>> Mode set to: Yolo\n>>> Bye!\n");
}

TEST_F(ReplBinary, HelpListsEveryCommand) {
    // "/h" is accepted as the short form of /help.
    const RunResult r = repl("/h\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(">>> \nCommands:\n  /help, /h        - Show this help\n"));
    EXPECT_THAT(r.out, HasSubstr("  /exit, /quit, /q - Exit REPL\n\nType a task description to run it.\n\n>>> Bye!\n"));
}

TEST_F(ReplBinary, ATaskStreamsItsAnswerAndTheNextOneCarriesTheConversation) {
    server.reply(answer("Hello"));
    server.reply(answer("Done"));
    const RunResult r = repl("say hi\nand then\n/exit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Each answer is streamed after a blank line and followed by the state the run finished in.
    EXPECT_EQ(r.out, std::string(banner) +
                         ">>> \nHello\nState: Completed\n\n"
                         ">>> \nDone\nState: Completed\n\n"
                         ">>> Bye!\n");
    ASSERT_EQ(server.chat_requests().size(), 2u);
    EXPECT_EQ(user_message(0), "当前用户请求：\nsay hi");
    // The second request quotes the earlier user and assistant turns before the new request.
    EXPECT_EQ(user_message(1),
              "以下是最近对话，请结合这些内容继续处理：\n[user] say hi\n\n[assistant] Hello\n\n---\n\n当前用户请求：\nand then");
}

TEST_F(ReplBinary, AFailedAttemptKeepsOnlyTheUserEntry) {
    // The first request fails with 500, and the second is answered.
    server.reply(Reply::error(500, "down"));
    server.reply(answer("ok"));
    const RunResult r = repl("first\nsecond\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(server.chat_requests().size(), 2u);
    // The failed turn adds only its user entry to the history. No assistant line is quoted in the
    // next request.
    EXPECT_EQ(user_message(1), "以下是最近对话，请结合这些内容继续处理：\n[user] first\n\n---\n\n当前用户请求：\nsecond");
}

TEST_F(ReplBinary, APendingQuestionIsShownAndItsAnswerFeedsTheNextTask) {
    server.reply(Reply::sse(
        {sse::tool_call_start(0, "c1", "interaction.ask",
                              R"({"question":"Which file?","options":[{"label":"main.rs"},{"label":"lib.rs"}]})"),
         sse::done()}));
    server.reply(answer("Fixed"));
    // /mode yolo: "interaction.ask" is not gated there, so the question itself reaches the user.
    const RunResult r = repl("/mode yolo\nfix the bug\n  lib.rs \n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[等待用户回答] Which file?\n可选项: main.rs, lib.rs\n\n\n>>> "));
    ASSERT_EQ(server.chat_requests().size(), 2u);
    EXPECT_EQ(user_message(1),
              "以下是最近对话，请结合这些内容继续处理：\n[user] fix the bug"
              "\n\n[assistant] 需要用户回答后继续执行。\n\n---\n\n当前用户请求：\n"
              "你上一轮通过 interaction.ask 提出了这个问题：\nWhich file?\n\n用户给出的回答是：\nlib.rs\n\n"
              "请基于这个回答继续完成原任务。");
}

TEST_F(ReplBinary, CompressAfterTwoTasksFoldsTheRingIntoTheNextPrompt) {
    for (const char* a : {"A1", "A2", "A3"}) server.reply(answer(a));
    // /compress folds the first two turns into the summary. The third request then carries that
    // summary instead of quoting the turns.
    const RunResult r = repl("q1\nq2\n/compress\nq3\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string summary =
        "Recent REPL summary:\n- user: q1\n- assistant: A1\n- user: q2\n- assistant: A2";
    EXPECT_THAT(r.out, HasSubstr(">>> Compressed current REPL context.\n\nSummary preview:\n" + summary + "\n\n>>> "));
    ASSERT_EQ(server.chat_requests().size(), 3u);
    EXPECT_EQ(user_message(2), "以下是当前 REPL 会话的历史摘要，请在后续任务中延续这些上下文与约束：\n" + summary +
                                   "\n\n---\n\n当前用户请求：\nq3");
}

TEST_F(ReplBinary, ListsToolsServersAndSkills) {
    const RunResult r = repl("/tools\n/mcps\n/skills\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(">>> \nAvailable tools:\n  browser.extract\n"));
    EXPECT_THAT(r.out, HasSubstr("  web.search\n\n>>> "));
    // The session start added the default server to the project mcp.json.
    EXPECT_THAT(r.out, HasSubstr(">>> \nConfigured MCP servers:\n  context7 - enabled - http://127.0.0.1:9/mcp [project]\n\n"));
    EXPECT_THAT(r.out, HasSubstr(">>> \nAvailable skills:\n"));
    EXPECT_THAT(r.out, HasSubstr(" [workspace]\n"));
}

// A failing command, or a bad answer to one of its questions, is printed on standard error and
// the session goes on at the prompt.
TEST_F(ReplBinary, AFailingCommandIsShownAndTheSessionGoesOn) {
    catalog();
    server.set_models({"m1", "m9"});
    // Each case runs in a fresh session. The error has to be the whole of standard error, and the
    // trailing "/mode plan" proves the session went on.
    const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {"/mcps-show nope\n", "mcp server not found: nope"},
        {"/models\nx\n", "invalid digit found in string"},
        {"/models\n7\n", "Invalid model index"},
        {"/connect\nx\n", "Invalid number"},
        {"/provider-rename\n\n\n", "New provider name is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult r = repl(std::string(c.input) + "/mode plan\n");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, std::string(c.error) + "\n");
        EXPECT_TRUE(r.out.ends_with(">>> Mode set to: Plan\n>>> Bye!\n")) << r.out;
    }
}

// The issue's path: a model picked with /models answers the next task even when the health file
// favours the one configured before, and the run names it.
TEST_F(ReplBinary, TheModelPickedWithModelsAnswersTheNextTask) {
    catalog();
    server.set_models({"m1", "m9"});
    // The health file records many successes for the model configured before. The model chosen
    // with /models must still be the one sent.
    platform::fs::write_atomic(ws.path() / ".zovane/model-health.json",
                               R"({"entries": {"fake/gpt-test": {"success_count": 12, "failure_count": 0,
                                   "last_status": "healthy", "last_error": null, "updated_at": 1}}})");
    server.reply(answer("from m9"));
    // The first /models fails on "x". The second picks 2, which is m9 in the sorted list m1, m9.
    const RunResult r = repl("/models\nx\n/models\n2\nfix it\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Default model set to m9\n"));
    ASSERT_EQ(server.chat_requests().size(), 1u);
    EXPECT_EQ(json::parse_tree(server.chat_requests().at(0).body)["model"], "m9");
    // Standard error holds the earlier parse error and then the run's model line.
    EXPECT_EQ(r.err, "invalid digit found in string\nModel: fake/m9\n");
}

// An answer to a tool approval runs the task that asked again under that answer; any other
// answer reaches the model as text.
TEST_F(ReplBinary, AnApprovalAnswerRunsTheTaskAgainUnderIt) {
    const Reply ask = Reply::sse({sse::tool_call_start(0, "c1", "interaction.ask", R"({"question":"Which file?"})"),
                                  sse::done()});
    enum class Then { Approved, Denied, Text };
    const struct {
        const char* answer;
        Then then;
    } cases[] = {
        {"允许一次", Then::Approved}, {"2", Then::Approved},  {" 本会话总是允许 ", Then::Approved},
        {"3", Then::Approved},       {"拒绝", Then::Denied},  {"1", Then::Denied},
        {"4", Then::Text},           {"later", Then::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The server outlives the loop and keeps counting requests, so base marks where this
        // case's requests begin.
        const std::size_t base = server.chat_requests().size();
        server.reply(ask);  // build mode asks before interaction.ask runs
        // Approve and deny both run the task again, and the model calls the tool again.
        if (c.then != Then::Text) server.reply(ask);
        // Deny and plain text each need one more, final answer. After approval the tool's own
        // question stops the run.
        if (c.then != Then::Approved) server.reply(answer("fine"));
        const RunResult r = repl(fmt::format("fix the bug\n{}\n", c.answer));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("State: WaitingForApproval\nPending Question:\n"));
        EXPECT_THAT(r.out, HasSubstr("[等待用户回答] 工具 interaction.ask 需要修改工作区，是否允许继续执行？\n"
                                     "可选项: 拒绝, 允许一次, 本会话总是允许\n"));
        ASSERT_GE(server.chat_requests().size(), base + 2);
        const Tree second = json::parse_tree(server.chat_requests().at(base + 1).body)["messages"];
        switch (c.then) {
        case Then::Approved:
            // The same task again; the tool now runs and its own question waits for the user.
            EXPECT_EQ(second[1]["content"], user_message(base));
            EXPECT_THAT(r.out, HasSubstr("State: WaitingForUser\nPending Question:\n"));
            EXPECT_THAT(r.out, HasSubstr("[等待用户回答] Which file?\n"));
            break;
        case Then::Denied: {
            EXPECT_EQ(second[1]["content"], user_message(base));
            // After a denial the third request ends with the tool result carrying the policy
            // error.
            const Tree third = json::parse_tree(server.chat_requests().at(base + 2).body)["messages"];
            EXPECT_EQ(third.back()["content"], R"({"error":"denied by policy"})");
            EXPECT_THAT(r.out, HasSubstr("fine\nState: Completed\n"));
            break;
        }
        case Then::Text:
            EXPECT_THAT(second[1]["content"].get<std::string>(),
                        HasSubstr(fmt::format("你上一轮通过 interaction.ask 提出了这个问题：\n工具 interaction.ask "
                                              "需要修改工作区，是否允许继续执行？\n\n用户给出的回答是：\n{}\n",
                                              c.answer)));
            EXPECT_THAT(r.out, HasSubstr("fine\nState: Completed\n"));
            break;
        }
    }
}

TEST_F(ReplBinary, ANewerVersionIsAnnouncedBeforeTheFirstPrompt) {
    // The fake `npm` now reports a newer version. The notice appears after the banner and before
    // the first prompt.
    fake_npm("99.0.0");
    const RunResult r = repl("");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, fmt::format("{}\n新版本 99.0.0 可用，当前版本 {}。输入 /update 或执行 `zovane update` 更新。\n\n>>> Bye!\n",
                                 banner, ZOVANE_VERSION));
}

TEST_F(ReplBinary, SwitchingProvidersAndModels) {
    server.set_models({"m-b", "m-a"});
    // /login: name, base URL and key from the piped input; the key is not echoed anywhere.
    const RunResult r = repl(fmt::format("/login\nmine\n{}\nsk-secret\n/models\n2\n/providers\n1\n", server.base_url()));
    // provider.json does not know "fake", so the switch to it fails, changes nothing and the
    // session goes on.
    EXPECT_EQ(r.exit_code, 0);
    // The provider list shows "fake" from the config file, but the catalog lacks it. Choosing it
    // fails on standard error and changes nothing.
    EXPECT_EQ(r.err, "provider not found: fake\n");
    EXPECT_TRUE(r.out.ends_with("Select provider number: >>> Bye!\n")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Provider name [fake]: Base URL [" + server.base_url() + "]: API Key: "
                                 "Saved provider mine to .zovane/config.json\nDiscovered 2 models.\nCurrent model: m-a\n\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("sk-secret")));
    EXPECT_THAT(r.out, HasSubstr("Models:\n  * 1. mine / m-a\n    2. mine / m-b\nSelect model number: "
                                 "Default model set to m-b\n\n"));
    EXPECT_THAT(r.out, HasSubstr("Providers:\n    1. fake\n  * 2. mine\nSelect provider number: "));
    const Tree cfg = json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/config.json"));
    EXPECT_EQ(cfg["model"], "mine/m-b");
    EXPECT_EQ(cfg["provider"]["mine"]["api_key"], "sk-secret");
    const Tree cat = json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/provider.json"));
    EXPECT_EQ(cat["current"], "mine");
    EXPECT_EQ(cat["providers"]["mine"]["model"], "m-b");
}

TEST_F(ReplBinary, LoginWithoutAnyModelSaysOnlyTheCatalogWasWritten) {
    // Nothing answers at this address, so no model is found. Only the catalog is written, and the
    // config keeps its model.
    const RunResult r = repl("/login\nmine\nhttp://127.0.0.1:9/v1\nk\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Saved provider mine to .zovane/provider.json (no model found; .zovane/config.json "
                                 "was not changed)\nDiscovered 0 models.\n\n>>> Bye!\n"));
    const Tree cfg = json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/config.json"));
    EXPECT_EQ(cfg["model"], "fake/gpt-test");
}

// A key written into a project file that git would commit is named once on standard error;
// nothing else about the login changes.
TEST_F(ReplBinary, AKeyWrittenWhereGitWouldCommitItIsWarnedAbout) {
    server.set_models({"m-a"});
    const std::string login = fmt::format("/login\nmine\n{}\nsk-secret\n", server.base_url());
    const std::string provider_warning = "warning: .zovane/provider.json holds an API key and git does not ignore it\n";
    const std::string config_warning = "warning: .zovane/config.json holds an API key and git does not ignore it\n";
    const struct {
        const char* name;
        bool repository;
        std::optional<std::string> gitignore;
        std::string input;
        std::string err;
    } cases[] = {
        {"not a repository", false, std::nullopt, login, ""},
        {"a repository ignoring the folder", true, ".zovane/\n", login, ""},
        {"a repository ignoring the catalogue only", true, ".zovane/provider.json\n", login, config_warning},
        {"a repository ignoring nothing", true, std::nullopt, login, provider_warning + config_warning},
        {"a login that found no model writes the catalogue only", true, std::nullopt,
         "/login\nmine\nhttp://127.0.0.1:9/v1\nk\n", provider_warning},
        {"an empty key is no key", true, std::nullopt, "/connect\n1\n\n", ""},
    };
    // Each case gets its own subfolder, so repositories and ignore files do not mix between cases.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const stdfs::path dir = ws.path() / fmt::format("case{}", n++);
        stdfs::create_directories(dir);
        if (c.repository) {
            RunOptions git;
            git.args = {"init", "-q"};
            git.cwd = dir;
            // HOME points at the temporary home, so git reads no user configuration from the real
            // one.
            git.env = {{"HOME", home.path().string()}};
            ASSERT_EQ(run_process("/usr/bin/git", git).exit_code, 0);
        }
        if (c.gitignore) platform::fs::write_atomic(dir / ".gitignore", *c.gitignore);
        // The ceiling keeps git from searching above the workspace, so only a case folder that was
        // initialised counts as a repository.
        const RunResult r = repl(c.input, dir, {{"GIT_CEILING_DIRECTORIES", ws.path().string()}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(r.out.ends_with(">>> Bye!\n")) << r.out;
        // The catalog is written in every case, with or without a warning.
        EXPECT_TRUE(stdfs::exists(dir / ".zovane/provider.json"));
    }
}

TEST_F(ReplBinary, QuickConnectToTheLocalPresetWithAnEmptyKey) {
    // Nothing listens at the Ollama preset's local address, so the built-in list is used.
    const RunResult r = repl("/connect\n1\n\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nQuick Connect - Preset Providers:\n\n  1. Ollama (Local)\n     URL: "));
    EXPECT_THAT(r.out, HasSubstr("  5. OpenAI\n     URL: https://api.openai.com/v1\n\nSelect provider number: "
                                 "API Key (ollama 留空即可): Provider ollama 已连接，当前默认模型: glm-4-flash\n\n"));
    const Tree cat = json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/provider.json"));
    // An empty key is stored as an empty string.
    EXPECT_EQ(cat["providers"]["ollama"]["api_key"], "");
    EXPECT_EQ(cat["current"], "ollama");
}

TEST_F(ReplBinary, EachTaskTakesTheApprovalPolicyFromTheSettings) {
    auto write_call = [] {
        return Reply::sse({sse::tool_call_start(0, "w", "fs.write", R"({"path":"out.txt","content":"written"})"),
                           sse::done()});
    };
    server.reply(write_call());
    server.reply(write_call());
    server.reply(answer("done"));
    // The first task runs under the default policy and stops at the approval question. The setting
    // changed in between applies to the second task, so its write runs and the third reply ends
    // it.
    const RunResult r = repl("first\n/config set approval_policy auto\nsecond\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The first run stops at the approval question; the second, under "auto", writes the file.
    ASSERT_EQ(server.chat_requests().size(), 3u) << r.out;
    EXPECT_THAT(r.out, HasSubstr("State: WaitingForApproval\n"));
    EXPECT_THAT(r.out, HasSubstr("可选项: 拒绝, 允许一次, 本会话总是允许\n\n\n>>> 用户级配置已更新: approval_policy = auto\n"));
    EXPECT_EQ(platform::fs::read_file(ws.path() / "out.txt"), "written");
}

TEST_F(ReplBinary, StatusMemoryHooksAndUpdateShowTheCommandsViews) {
    // "/update --check" only reports versions; the output is expected to include the current one.
    const RunResult r = repl("/status\n/memory\n/hooks\n/update --check\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(">>> 当前状态\n\nMCP:\n- context7 [project] "));
    EXPECT_THAT(r.out, HasSubstr(">>> \n# 生效记忆\n"));
    EXPECT_THAT(r.out, HasSubstr(">>> Hooks\n当前内置 Hook:\n"));
    EXPECT_THAT(r.out, HasSubstr("- RuntimeOrchestrator 默认注册 logging hook\n>>> \n"));
    EXPECT_THAT(r.out, HasSubstr(ZOVANE_VERSION));
    // The memory view creates the workspace memory file if it did not exist.
    EXPECT_TRUE(stdfs::exists(ws.path() / ".zovane/wiki/memory.md"));
}

TEST_F(ReplBinary, InitWritesTheDraftAndPrintsNothing) {
    // /init uses a non-streamed completion, and the draft is written to AGENTS.md.
    server.reply(Reply::completion("# Demo\n\nBuilt by the model."));
    const RunResult r = repl("/init\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Nothing is printed between the two prompts; only the file shows that /init ran.
    EXPECT_EQ(r.out, std::string(banner) + ">>> >>> Bye!\n");
    EXPECT_THAT(platform::fs::read_file(ws.path() / "AGENTS.md"), StartsWith("# Demo"));
}

}  // namespace
}  // namespace zovane::test
