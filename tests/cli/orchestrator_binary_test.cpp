// The orchestrated run of the built program: `zovane "ulw …"` and `zovane orchestrator "…"`,
// with a model configured at the fake chat server to show that no model is called.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "text.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using json::Tree;

// Each test gets its own temporary home and workspace plus a FakeChatServer; nothing lands in the
// workspace until configure() or a run of the binary writes it.
class OrchestratorBinary : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    FakeChatServer server;

    // Writes a workspace config whose only provider points at the FakeChatServer, so any model
    // call the binary made would show in server.request_count(); tests that skip this run with no
    // workspace config.
    void configure() const {
        Tree config = {{"model", "fake/gpt-test"},
                       {"provider", {{"fake", {{"name", "fake"}, {"base_url", server.base_url()},
                                               {"api_key", "sk-test"}, {"models", {{"gpt-test", Tree::object()}}}}}}}};
        platform::fs::write_atomic(ws.path() / ".zovane/config.json", json::dump(config, json::Layout::Pretty));
    }

    // Runs the built binary in the workspace with the environment offline_env builds from the
    // temporary home, so user-level files land in that home.
    RunResult zovane(std::vector<std::string> args) {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = ws.path();
        o.env = offline_env(home.path());
        return run_zovane(o);
    }

    // Checkpoint file names, or none when the directory was never created; directory_iterator
    // gives no fixed order, so callers only count the names or check each one.
    std::vector<std::string> checkpoints() const {
        std::vector<std::string> names;
        const auto dir = ws.path() / ".zovane/checkpoints";
        if (!std::filesystem::exists(dir)) return names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
};

// The "ulw " prefix is cut from the task, and even without a workspace config the run completes
// and saves one checkpoint.
TEST_F(OrchestratorBinary, PrefixedTaskAsJsonInAnEmptyWorkspace) {
    const auto r = zovane({"ulw fix the login form", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    const Tree out = json::parse_tree(r.out);
    std::vector<std::string> keys;
    // Keys are gathered in the order items() yields them, so the comparison pins both the key set
    // and its alphabetical order.
    for (const auto& [k, v] : out.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"api_duration_ms", "conflict_records", "conflicts", "events", "mode",
                                              "orchestration_plan", "pending_question", "plan", "prompt",
                                              "provider_response", "route_records", "state", "summary_record",
                                              "task_run", "tool_duration_ms", "tool_results", "total_duration_ms",
                                              "usage", "workspace"}));
    // Pretty layout: the first key sits on the second line with a two-space indent.
    EXPECT_EQ(r.out.find("{\n  \"api_duration_ms\": 0,\n"), 0u);
    EXPECT_EQ(out["api_duration_ms"], 0);
    EXPECT_EQ(out["usage"], nullptr);
    EXPECT_EQ(out["pending_question"], nullptr);
    EXPECT_EQ(out["prompt"], "fix the login form");
    EXPECT_EQ(out["mode"], "build");
    EXPECT_EQ(out["state"], "Completed");
    const auto& plan = out["orchestration_plan"];
    EXPECT_EQ(plan["mode"], "DefaultFixed");
    EXPECT_EQ(plan["summary"], "task_type=Implement, complexity=0.20, risk=0.20, selected_roles=implementer,reporter");
    ASSERT_EQ(plan["tasks"].size(), 2u);
    EXPECT_EQ(plan["tasks"][0]["id"], "agent-task-1");
    EXPECT_EQ(plan["tasks"][1]["role_id"], "reporter");
    EXPECT_TRUE(out["summary_record"].is_object());
    EXPECT_EQ(out["tool_results"].size(), 2u);
    EXPECT_EQ(out["workspace"], ws.path().string());
    ASSERT_TRUE(out["provider_response"].is_string());
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(out["provider_response"].get<std::string>().rfind("task=fix the login form\n", 0), 0u);
    EXPECT_EQ(checkpoints().size(), 1u);
}

TEST_F(OrchestratorBinary, NoModelIsCalledAndTextEndsWithTheSummary) {
    configure();
    // The words after "orchestrator" are joined with single spaces into the task, which the
    // summary record shows as "fix the login form".
    const auto r = zovane({"orchestrator", "fix", "the", "login", "form"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // A model is configured, yet the chat server saw no request.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(r.out.find("[Orchestration Plan]\n{\n  \"use_multi_agent\": true,\n  \"mode\": \"DefaultFixed\""), 0u)
        << r.out;
    EXPECT_NE(r.out.find("\n\n[Summary Record]\nTask: fix the login form\nRoles: implementer, reporter\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 1), "\n");
}

TEST_F(OrchestratorBinary, SingleRoleRunsTheRuntimeOrchestratorOnce) {
    // With --mode plan a single role is chosen, so there is no summary record, yet a checkpoint is
    // still saved and referenced from the report.
    const auto r = zovane({"ulw inspect the logs", "--json", "--mode", "plan"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Tree out = json::parse_tree(r.out);
    EXPECT_EQ(out["orchestration_plan"]["use_multi_agent"], false);
    EXPECT_EQ(out["summary_record"], nullptr);
    EXPECT_EQ(out["mode"], "plan");
    EXPECT_TRUE(out["tool_results"].empty());  // plan mode prepares no tool calls
    EXPECT_EQ(checkpoints().size(), 1u);
    // The report's hooks ran: the checkpoint's path is in the task run's report.
    EXPECT_EQ(out["task_run"]["report"]["checkpoint_refs"].size(), 1u);
}

TEST_F(OrchestratorBinary, PrefixEndingInALetterThatUpperCasesToTwoIsCutAfterIt) {
    // "\u1e98" upper-cases to "W" and a combining ring: the prefix, three bytes of the original.
    const std::string task = "ul\u1e98 fix it";
    // The task runs twice, as text and then as JSON, so two checkpoints exist afterwards and each
    // must hold the cut task.
    const auto r = zovane({task});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(platform::text::is_valid_utf8(r.out));
    EXPECT_NE(r.out.find("Task: fix it\n"), std::string::npos) << r.out;
    const auto json_run = zovane({task, "--json"});
    ASSERT_EQ(json_run.exit_code, 0) << json_run.err;
    EXPECT_EQ(json::parse_tree(json_run.out)["prompt"], "fix it");
    const auto names = checkpoints();
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names) {
        const auto saved = platform::fs::read_file(ws.path() / ".zovane/checkpoints" / name);
        EXPECT_NE(saved.find("\"fix it\""), std::string::npos) << saved;
        // No U+FFFD replacement character means the cut did not split a multi-byte UTF-8 sequence.
        EXPECT_EQ(saved.find("\ufffd"), std::string::npos) << saved;
    }
}

TEST_F(OrchestratorBinary, PrefixAfterEndOfOptionsIsPlainTaskText) {
    // "--" ends option parsing, so the prefixed text after it is not taken as an orchestrator
    // request and no orchestration plan appears.
    const auto r = zovane({"--json", "--", "ulw fix it"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Tree out = json::parse_tree(r.out);
    EXPECT_EQ(out["prompt"], "ulw fix it");  // the task run's record, not the orchestrated one
    EXPECT_FALSE(out.contains("orchestration_plan"));
}

}  // namespace
}  // namespace zovane::test
