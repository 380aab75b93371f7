// The one-shot task run of the built program against the fake chat server, with a temporary
// home (user config.json {"provider":{}}) and workspace (project config.json naming a provider
// at the fake server). Any request that would leave the machine goes to a local trap instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/connection_trap.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using json::Tree;
using Reply = FakeChatServer::Reply;
using ::testing::ElementsAre;

class TaskRunBinary : public ::testing::Test {
protected:
    // home is passed to offline_env as the home directory, so the program reads
    // .zovane/config.json from here rather than from the real user's home.
    TempDir home;
    // ws is the current directory for every run; project config, model-health.json, mistakes.json
    // and the files the tools touch all live under it.
    TempDir ws;
    FakeChatServer server;
    // Tests that expect no outside traffic assert trap.count() is 0 after the run.
    ConnectionTrap trap;

    void SetUp() override {
        // Both config layers exist before any test body runs; tests that need neither remove the
        // files explicitly.
        platform::fs::write_atomic(home.path() / ".zovane/config.json", R"({"provider":{}})");
        // The default is a single model, so the configured model is fake/gpt-test, which the plain
        // runs print on standard error.
        configure({"gpt-test"});
    }

    // The project config.json: the provider "fake" at the fake server with these models, the
    // first of them the configured model.
    void configure(const std::vector<std::string>& models, const std::string& key = "sk-test") const {
        // Each model name becomes a key with an empty object. models.front() below needs at least
        // one name, so calling configure with an empty vector is undefined behaviour.
        Tree listed = Tree::object();
        for (const auto& m : models) listed[m] = Tree::object();
        // Example: configure({"bad-model", "good-model"}) writes model "fake/bad-model". The
        // request body then carries the bare name "bad-model", which is what the failover handler
        // matches on.
        Tree config = {{"model", "fake/" + models.front()},
                       {"provider", {{"fake", {{"name", "fake"}, {"base_url", server.base_url()},
                                               {"api_key", key}, {"models", listed}}}}}};
        // write_atomic replaces the whole file, so a test can call configure again to override the
        // SetUp default, as the failover and case-table tests do.
        platform::fs::write_atomic(ws.path() / ".zovane/config.json", json::dump(config, json::Layout::Pretty));
    }

    // Runs the built program in the workspace with an offline environment built from home and the
    // trap URL. A nullopt stdin_text means no piped input; a string becomes the process's standard
    // input.
    RunResult zovane(std::vector<std::string> args, std::optional<std::string> stdin_text = std::nullopt) {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = ws.path();
        o.stdin_text = std::move(stdin_text);
        o.env = offline_env(home.path(), trap.url());
        return run_zovane(o);
    }

    // EXPECT rather than ASSERT, so a non-zero exit is reported with standard error and the output
    // is still parsed.
    Tree record(const RunResult& r) const {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return json::parse_tree(r.out);
    }
    // n counts chat requests in arrival order, including a spawned child's. at() throws
    // std::out_of_range when fewer requests arrived, which fails the test instead of reading past
    // the end.
    Tree request_body(std::size_t n) const { return json::parse_tree(server.chat_requests().at(n).body); }
    Tree health() const { return json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/model-health.json")); }
    // Tool function names from the nth request's "tools" array, in the order they were sent, so
    // ElementsAre checks the order too.
    std::vector<std::string> offered_tools(std::size_t n) const {
        std::vector<std::string> out;
        const Tree body = request_body(n);
        for (const auto& t : body["tools"]) out.push_back(t["function"]["name"]);
        return out;
    }
};

// One SSE content frame per piece, then a usage frame and the done frame. The usage numbers 5, 2
// and 7 are what the JSON record reports as prompt, completion and total tokens.
Reply answer(std::vector<std::string> pieces) {
    std::vector<std::string> frames;
    for (const auto& p : pieces) frames.push_back(sse::content(p));
    frames.push_back(sse::usage(5, 2, 7));
    frames.push_back(sse::done());
    return Reply::sse(frames);
}

TEST_F(TaskRunBinary, StreamedAnswerAsText) {
    // The two pieces arrive as separate frames and must print joined as "Hello". Message index 1
    // carries the task, joined from the three words with spaces.
    server.reply(answer({"Hel", "lo"}));
    const RunResult r = zovane({"fix", "the", "bug"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Hello\nState: Completed\n");
    EXPECT_EQ(r.err, "Model: fake/gpt-test\n");
    EXPECT_EQ(request_body(0)["messages"][1]["content"], "fix the bug");
    EXPECT_EQ(trap.count(), 0);
}

// The exact top-level key order of the --json record; it is compared as a sequence, so reordering
// or adding a key fails the tests.
const std::vector<std::string> record_keys{"prompt",           "mode",         "max_iterations",    "tools",
                                           "workspace",        "plan",         "events",            "tool_results",
                                           "stdin_preview",    "provider_response", "state",         "task_run",
                                           "pending_question", "usage",        "api_duration_ms",   "tool_duration_ms",
                                           "total_duration_ms"};

// The top-level keys of a pretty record, in the order written.
std::vector<std::string> top_level_keys(const std::string& text) {
    // Matches a newline, two spaces and a quote, which is a key at indent 2. Nested keys sit
    // deeper, so the character after the two spaces is another space and they are skipped.
    std::vector<std::string> keys;
    std::size_t pos = 0;
    while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
        // Skips the four matched characters to land on the key's first letter; substr runs to the
        // next quote. Example: for "{\n  \"prompt\"" find returns 1, pos becomes 5, and the key is
        // "prompt".
        pos += 4;
        keys.push_back(text.substr(pos, text.find('"', pos) - pos));
    }
    return keys;
}

TEST_F(TaskRunBinary, StreamedAnswerAsOneJsonRecord) {
    server.reply(answer({"Hel", "lo"}));
    // --max-iterations 5 shows up as max_iterations. No --mode is given, so mode is expected to be
    // "build".
    const RunResult r = zovane({"--json", "--max-iterations", "5", "fix"});
    const Tree rec = record(r);
    EXPECT_EQ(top_level_keys(r.out), record_keys);
    // The record is the pretty layout: it opens with the prompt as the first key and ends with a
    // closing brace and a newline.
    EXPECT_TRUE(r.out.starts_with("{\n  \"prompt\": \"fix\",\n"));
    EXPECT_TRUE(r.out.ends_with("\n}\n"));
    EXPECT_EQ(rec["mode"], "build");
    EXPECT_EQ(rec["max_iterations"], 5);
    EXPECT_EQ(rec["workspace"], ws.path().string());
    EXPECT_EQ(rec["events"], Tree::array());
    EXPECT_EQ(rec["tool_results"], Tree::array());
    EXPECT_EQ(rec["stdin_preview"], nullptr);
    EXPECT_EQ(rec["provider_response"], "Hello");
    EXPECT_EQ(rec["state"], "Completed");
    EXPECT_EQ(rec["task_run"]["source"], "snapshot");
    EXPECT_EQ(rec["task_run"]["output_text"], "Hello");
    EXPECT_EQ(rec["pending_question"], nullptr);
    EXPECT_EQ(rec["usage"], (Tree{{"completion_tokens", 2}, {"prompt_tokens", 5}, {"total_tokens", 7}}));
    // Here only the sorted order of tools is checked; the plan-mode test checks the full list.
    EXPECT_TRUE(std::is_sorted(rec["tools"].begin(), rec["tools"].end()));
}

TEST_F(TaskRunBinary, StreamedAnswerAsStreamLinesThenTheRecord) {
    // The second piece holds a newline and quotes to exercise escaping inside the stream lines.
    server.reply(answer({"Hel", "lo\n\"x\""}));
    const RunResult r = zovane({"--json-stream", "fix"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Each chunk is one line: the marker, then compact JSON with "content" before "type", with the
    // newline and quotes escaped. The pretty record follows directly after the last line.
    const std::string lines = "__ZOVANE_STREAM__{\"content\":\"Hel\",\"type\":\"chunk\"}\n"
                              "__ZOVANE_STREAM__{\"content\":\"lo\\n\\\"x\\\"\",\"type\":\"chunk\"}\n";
    // ASSERT stops the test here, because the substr below assumes the prefix is present.
    ASSERT_TRUE(r.out.starts_with(lines)) << r.out;
    const std::string rest = r.out.substr(lines.size());
    EXPECT_EQ(top_level_keys(rest), record_keys);
    EXPECT_EQ(json::parse_tree(rest)["provider_response"], "Hello\n\"x\"");
}

TEST_F(TaskRunBinary, JsonWinsOverJsonStream) {
    server.reply(answer({"Hel", "lo"}));
    const RunResult r = zovane({"--json", "--json-stream", "fix"});
    // With both flags the output starts with the record's brace, not with a stream line.
    EXPECT_TRUE(r.out.starts_with("{\n")) << r.out;
}

TEST_F(TaskRunBinary, ToolRoundTripReadsACrlfFile) {
    platform::fs::write_atomic(ws.path() / "crlf.txt", "one\r\ntwo\r\n");
    // Queued replies are consumed one per chat request, in order. The first asks for fs.read and
    // the second answers after the tool result is sent back.
    server.reply(Reply::sse({sse::tool_call_start(0, "call_1", "fs.read", R"({"path":"crlf.txt"})"), sse::done()}));
    server.reply(answer({"read it"}));
    const RunResult r = zovane({"--json", "read crlf.txt"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["provider_response"], "read it");
    // In the second request, index 3 is the tool message answering call_1.
    const Tree tool_message = request_body(1)["messages"][3];
    EXPECT_EQ(tool_message["role"], "tool");
    EXPECT_EQ(tool_message["tool_call_id"], "call_1");
    EXPECT_EQ(tool_message["name"], "fs.read");
    EXPECT_EQ(tool_message["content"],
              R"({"content":"one\ntwo","limit":200,"lines":2,"offset":1,"path":"crlf.txt","total_lines":2})");
}

// The same streamed fs.write call to out.txt is shared by the three approval tests, which differ
// only in the approval flag.
Reply write_call() {
    return Reply::sse({sse::tool_call_start(0, "call_w", "fs.write", R"({"path":"out.txt","content":"written"})"),
                       sse::done()});
}

TEST_F(TaskRunBinary, ApprovalPromptStopsTheRunWaiting) {
    server.reply(write_call());
    // With --prompt the run stops before the write and reports the pending call. Only one chat
    // request is made and out.txt is not created.
    const RunResult r = zovane({"--json", "--prompt", "write it"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "WaitingForApproval");
    EXPECT_EQ(rec["pending_question"]["tool_name"], "fs.write");
    EXPECT_EQ(rec["pending_question"]["side_effect_level"], "modify");
    EXPECT_EQ(rec["pending_question"]["args"], (Tree{{"content", "written"}, {"path", "out.txt"}}));
    EXPECT_EQ(rec["plan"], (Tree{{"mode", "build"}, {"steps", Tree::array()}, {"task", "write it"}}));
    EXPECT_FALSE(std::filesystem::exists(ws.path() / "out.txt"));
    EXPECT_EQ(server.chat_requests().size(), 1u);
}

TEST_F(TaskRunBinary, ApprovalApproveRunsTheTool) {
    server.reply(write_call());
    server.reply(answer({"done"}));
    // --approve runs the write, then the second reply is consumed after the tool result.
    const RunResult r = zovane({"--json", "--approve", "write it"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "Completed");
    EXPECT_EQ(platform::fs::read_file(ws.path() / "out.txt"), "written");
}

TEST_F(TaskRunBinary, ApprovalDenyAnswersTheModel) {
    server.reply(write_call());
    server.reply(answer({"ok, not written"}));
    const RunResult r = zovane({"--json", "--deny", "write it"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "Completed");
    EXPECT_FALSE(std::filesystem::exists(ws.path() / "out.txt"));
    // A denied call reaches the model as a tool message with this error object at index 3 of the
    // second request.
    EXPECT_EQ(request_body(1)["messages"][3]["content"], R"({"error":"denied by policy"})");
}

TEST_F(TaskRunBinary, AQuestionForTheUserEndsTheRunWaiting) {
    server.reply(Reply::sse({sse::tool_call_start(0, "c", "interaction.ask", R"({"question":"Which file?"})"),
                             sse::done()}));
    // Even with --approve, interaction.ask ends the run in WaitingForUser. provider_response then
    // holds the fixed text checked below, not a model answer.
    const RunResult r = zovane({"--json", "--approve", "fix"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "WaitingForUser");
    EXPECT_EQ(rec["pending_question"]["question"], "Which file?");
    EXPECT_EQ(rec["pending_question"]["pending"], true);
    EXPECT_EQ(rec["provider_response"], "需要用户回答后继续执行。");
}

TEST_F(TaskRunBinary, AFailingModelFailsOverToTheNextOne) {
    configure({"bad-model", "good-model"});
    // A handler replaces queued replies and answers every chat request. It fails bad-model with a
    // plain 500 and streams an answer for any other model.
    server.handle(server.chat_path(), [](const RecordedRequest& req) {
        if (json::parse_tree(req.body)["model"] == "bad-model") return Reply::text(500, "overloaded");
        return answer({"from good"});
    });
    const RunResult r = zovane({"--json", "fix"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["provider_response"], "from good");
    ASSERT_EQ(server.chat_requests().size(), 2u);
    // The retry's user message starts with the failover marker, carries the earlier provider
    // error, and ends with a blank line and the original task.
    const std::string second = request_body(1)["messages"][1]["content"];
    EXPECT_TRUE(second.starts_with("[Failover Context]")) << second;
    EXPECT_NE(second.find("Provider error (500 Internal Server Error): overloaded"), std::string::npos) << second;
    EXPECT_TRUE(second.ends_with("\n\nfix")) << second;
    // The health file is keyed by provider/model. It records the failure for bad-model and the
    // success with a null last_error for good-model.
    const Tree h = health()["entries"];
    EXPECT_EQ(h["fake/bad-model"]["failure_count"], 1);
    EXPECT_EQ(h["fake/bad-model"]["last_status"], "unhealthy");
    EXPECT_EQ(h["fake/good-model"]["success_count"], 1);
    EXPECT_EQ(h["fake/good-model"]["last_error"], nullptr);
}

TEST_F(TaskRunBinary, AnUnauthorisedProviderFailsTheRun) {
    // Only gpt-test is configured, so the single 401 leaves the run Failed. record still expects
    // exit code 0.
    server.reply(Reply::text(401, "invalid key"));
    const RunResult r = zovane({"--json", "fix"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "Failed");
    EXPECT_EQ(rec["provider_response"], nullptr);
    EXPECT_EQ(rec["task_run"]["output_text"], "Provider error (401 Unauthorized): invalid key");
    EXPECT_EQ(health()["entries"]["fake/gpt-test"]["last_error"], "Provider error (401 Unauthorized): invalid key");
    // The failure is also written once to the workspace's mistakes.json under the
    // provider:tool_chat scope.
    const Tree book = json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/mistakes.json"));
    ASSERT_EQ(book["entries"].size(), 1u);
    EXPECT_EQ(book["entries"][0]["scope"], "provider:tool_chat");
    EXPECT_EQ(book["entries"][0]["details"], "Provider error (401 Unauthorized): invalid key");
}

TEST_F(TaskRunBinary, PipedInputFollowsTheTask) {
    server.reply(answer({"ok"}));
    // Piped "abc" is appended after a blank line and a stdin marker. Plain output adds a "Stdin:"
    // line after the state.
    const RunResult r = zovane({"fix"}, std::string("abc"));
    EXPECT_EQ(r.out, "ok\nState: Completed\nStdin: abc\n");
    EXPECT_EQ(request_body(0)["messages"][1]["content"], "fix\n\n--- stdin ---\nabc");
}

TEST_F(TaskRunBinary, BlankPipedInputIsNone) {
    server.reply(answer({"ok"}));
    // Whitespace-only input counts as none: stdin_preview is null and the task goes out unchanged.
    const RunResult r = zovane({"--json", "fix"}, std::string(" \n\n"));
    EXPECT_EQ(record(r)["stdin_preview"], nullptr);
    EXPECT_EQ(request_body(0)["messages"][1]["content"], "fix");
}

TEST_F(TaskRunBinary, PlanModeOffersTheTwelveReadOnlyTools) {
    server.reply(answer({"a plan"}));
    // The record lists all 17 tool names, while the plan-mode request offers 12. fs.edit,
    // fs.write, interaction.ask, shell.exec and task.spawn are left out of the offered list.
    const RunResult r = zovane({"--json", "--mode", "plan", "fix"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["mode"], "plan");
    EXPECT_EQ(rec["tools"], Tree::array({"browser.extract", "browser.navigate", "browser.open", "browser.snapshot",
                                         "fs.edit", "fs.list", "fs.read", "fs.read_multi", "fs.search", "fs.write",
                                         "git.diff", "interaction.ask", "media.read", "shell.exec", "task.spawn",
                                         "web.fetch", "web.search"}));
    EXPECT_THAT(offered_tools(0),
                ElementsAre("browser.extract", "browser.navigate", "browser.open", "browser.snapshot", "fs.list",
                            "fs.read", "fs.read_multi", "fs.search", "git.diff", "media.read", "web.fetch",
                            "web.search"));
}

// task.spawn starts this program again on the same workspace: the child asks the same server,
// in plan mode for an exploring task, takes a text such as "update" as its task, and its answer
// comes back to the parent's model as the tool's result.
TEST_F(TaskRunBinary, ASpawnedSubTaskRunsAsAChildRun) {
    // Three replies are consumed in order: the parent's spawn call, the child's answer, then the
    // parent's final answer. The child uses the same server, so it takes the middle one.
    server.reply(Reply::sse({sse::tool_call_start(0, "call_s", "task.spawn",
                                                  R"({"prompt":"update","subagent_type":"explore"})"),
                             sse::done()}));
    server.reply(answer({"CHILD-OK"}));
    server.reply(answer({"parent done"}));
    const RunResult r = zovane({"--json", "--approve", "look around"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "Completed");
    EXPECT_EQ(rec["provider_response"], "parent done");
    ASSERT_EQ(server.chat_requests().size(), 3u);
    // Request 1 is the child's. Its last message is the spawned prompt, and it is offered the same
    // 12 tools as plan mode.
    EXPECT_EQ(request_body(1)["messages"].back()["content"], "update");
    EXPECT_THAT(offered_tools(1), ElementsAre("browser.extract", "browser.navigate", "browser.open",
                                              "browser.snapshot", "fs.list", "fs.read", "fs.read_multi",
                                              "fs.search", "git.diff", "media.read", "web.fetch", "web.search"));
    const Tree tool_message = request_body(2)["messages"].back();
    EXPECT_EQ(tool_message["role"], "tool");
    // The tool content is itself a JSON string, so it is parsed a second time to read status and
    // result.
    const Tree result = json::parse_tree(tool_message["content"].get<std::string>());
    EXPECT_EQ(result["status"], "completed") << result;
    EXPECT_EQ(result["result"], "CHILD-OK");
}

TEST_F(TaskRunBinary, WordsAfterTheEndOfOptionsAreTheTask) {
    server.reply(answer({"ok"}));
    // "--" ends option parsing, so "update" is the task even though it follows the options.
    const RunResult r = zovane({"--json", "--", "update"});
    EXPECT_EQ(record(r)["prompt"], "update");
}

TEST_F(TaskRunBinary, AFreshHomeWithoutSettingsSendsNothing) {
    // With both configs gone the run is expected to fail with exit code 0 and make no request to
    // the server or the trap.
    std::filesystem::remove(home.path() / ".zovane/config.json");
    std::filesystem::remove(ws.path() / ".zovane/config.json");
    const RunResult r = zovane({"--json", "fix"});
    const Tree rec = record(r);
    EXPECT_EQ(rec["state"], "Failed");
    EXPECT_EQ(rec["task_run"]["output_text"], "没有可用的 provider 配置，请先运行 /login 或 zovane init");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(trap.count(), 0);
}

// A history of successes elsewhere does not take the run away from the configured model, and the
// model that answered is named on standard error.
TEST_F(TaskRunBinary, TheConfiguredModelAnswersWhateverTheOthersHistory) {
    configure({"m9", "m1"});
    // m1 has a record of 12 successes, but m9 is configured first and is still the model asked.
    platform::fs::write_atomic(ws.path() / ".zovane/model-health.json",
                               R"({"entries": {"fake/m1": {"success_count": 12, "failure_count": 0,
                                   "last_status": "healthy", "last_error": null, "updated_at": 1}}})");
    server.reply(answer({"from m9"}));
    const RunResult r = zovane({"fix"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(request_body(0)["model"], "m9");
    EXPECT_EQ(r.out, "from m9\nState: Completed\n");
    EXPECT_EQ(r.err, "Model: fake/m9\n");
}

// Standard output keeps its bytes in every form; in the plain form standard error says which
// model answered or why the run failed.
TEST_F(TaskRunBinary, AFailedRunSaysWhyOnStandardError) {
    const std::string no_provider = "没有可用的 provider 配置，请先运行 /login 或 zovane init";
    // Each case gives a trace name, whether to write the project config, the reply to queue (none
    // when no request is expected), and the expected plain standard output and standard error.
    const struct {
        const char* name;
        bool settings;
        std::optional<Reply> reply;
        std::string out;
        std::string err;
    } cases[] = {
        {"no provider", false, std::nullopt, "\nState: Failed\n", no_provider + "\n"},
        {"a refused key", true, Reply::text(401, "invalid key"), "\nState: Failed\n",
         "Provider error (401 Unauthorized): invalid key\n"},
        {"an answer", true, answer({"ok"}), "ok\nState: Completed\n", "Model: fake/gpt-test\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared across cases, so each case rewrites or removes the project config
        // before its runs.
        if (c.settings) configure({"gpt-test"});
        else std::filesystem::remove(ws.path() / ".zovane/config.json");
        // Each case runs twice, plain and JSON. The reply is queued before every run because each
        // run consumes one.
        for (const bool json_form : {false, true}) {
            if (c.reply) server.reply(*c.reply);
            const RunResult r = json_form ? zovane({"--json", "fix"}) : zovane({"fix"});
            EXPECT_EQ(r.exit_code, 0) << r.err;
            if (json_form) {
                // In the JSON form nothing goes to standard error, whatever the outcome.
                EXPECT_EQ(r.err, "");
                // Only the answering case, the one with a reply whose plain output starts with
                // "ok", expects Completed; the other two expect Failed.
                EXPECT_EQ(json::parse_tree(r.out)["state"], c.reply && c.out.starts_with("ok") ? "Completed" : "Failed");
            } else {
                EXPECT_EQ(r.out, c.out);
                EXPECT_EQ(r.err, c.err);
            }
        }
    }
    EXPECT_EQ(trap.count(), 0);
}

TEST_F(TaskRunBinary, AFullStandardErrorNeverAborts) {
    // Without settings the run cannot start in this build, or ends failed; either way the
    // status is 0 or 1, never a crash.
    std::filesystem::remove(ws.path() / ".zovane/config.json");
    // The shell redirects standard error to /dev/full, so every write to it fails. The environment
    // is built by hand with HOME, the trap as https_proxy and loopback exempted through no_proxy.
    const RunResult r = run_process("/bin/sh", {.args = {"-c", fmt::format("exec '{}' nope 2>/dev/full",
                                                                        zovane_binary().string())},
                                                .env = {{"HOME", home.path().string()},
                                                        {"https_proxy", trap.url()},
                                                        {"no_proxy", "127.0.0.1"}},
                                                .cwd = ws.path()});
    // term_signal 0 means the process was not killed by a signal.
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code;
}

// The loader's own log (LD_DEBUG=files) names every shared library the process opens.
TEST_F(TaskRunBinary, OnlyARunThatMakesRequestsLoadsTheHttpLibraryAndNoneLoadsIcuForAsciiText) {
    // Runs the program with LD_DEBUG=files added to the offline environment and returns standard
    // error, where the loader writes its log.
    auto loaded = [&](std::vector<std::string> args) {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = ws.path();
        o.env = offline_env(home.path(), trap.url());
        o.env["LD_DEBUG"] = "files";
        const RunResult r = run_zovane(o);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.err;
    };
    // These three commands make no chat request, so neither library should appear in their logs.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"--help"}, {"config"}}) {
        const std::string log = loaded(args);
        EXPECT_EQ(log.find("libcurl"), std::string::npos) << args[0];
        EXPECT_EQ(log.find("libicu"), std::string::npos) << args[0];
        // libc.so must appear; otherwise the log was not captured and the two absence checks above
        // would pass for nothing.
        EXPECT_NE(log.find("libc.so"), std::string::npos) << "the loader logged nothing: " << log;
    }
    server.reply(answer({"done"}));
    const std::string run_log = loaded({"fix", "the", "bug"});
    // A run that contacts the server opens libcurl.so.4. The task is plain ASCII, and ICU is still
    // expected not to load.
    EXPECT_NE(run_log.find("file=libcurl.so.4"), std::string::npos);
    EXPECT_EQ(run_log.find("libicu"), std::string::npos);
}

}  // namespace
}  // namespace zovane::test
