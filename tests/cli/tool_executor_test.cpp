// The tool executor of a task run: the approval gate by mode and policy, plan mode's refusals,
// results by outcome, mistake-book entries, media.read's completed arguments and the tools
// offered per mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "error.hpp"
#include "json/tree.hpp"
#include "stores/mistakes.hpp"
#include "runner/approval.hpp"
#include "runner/executor.hpp"
#include "sandbox/policy.hpp"
#include "support/scoped_dir.hpp"

namespace {

using namespace zovane::cli::runner;
namespace json = zovane::platform::json;
namespace tools = zovane::runtime::tools;
namespace sandbox = zovane::runtime::sandbox;
using json::Tree;
using tools::SideEffectLevel;
using tools::ToolOutput;
using tools::ToolSpec;
using ::testing::ElementsAre;

// Shorthand that builds Tree values from JSON literals, used for tool arguments, canned outputs
// and expected results alike.
Tree tree(std::string_view text) { return json::parse_tree(text); }

// Tools whose bodies answer from a script and record the arguments they got.
struct Bench {
    // Every invocation that reached a tool body, in order, as the tool name plus the arguments the
    // body received; tests check it is empty to show that a gate or refusal ran nothing.
    std::vector<std::pair<std::string, Tree>> calls;
    // The executor never reads this registry directly: `executor()` hands it a shared copy made at
    // that moment, so a tool added later is invisible to executors built earlier.
    ToolRegistry registry;

    // Registers a tool whose spec carries the given side-effect level and approval flag; the
    // default body answers {"ok":1}, which is what tests compare against when a call goes through.
    void add(std::string name, SideEffectLevel level, bool approval,
             std::function<ToolOutput(const Tree&)> body = [](const Tree&) { return ToolOutput::ok(tree(R"({"ok":1})")); }) {
        ToolSpec spec;
        spec.name = name;
        spec.description = "test tool " + name;
        spec.parameters = tree(R"({"type":"object"})");
        spec.side_effect_level = level;
        spec.requires_approval = approval;
        // The wrapper captures `this`, so copies of the registry still append to this Bench's
        // `calls`; executors are locals inside each test, so the Bench outlives them.
        registry.register_tool(spec, std::make_shared<tools::FnToolExecutor>([this, name, body](Tree arguments) {
            // The call is logged before the body runs, so a throwing body still counts as having
            // run.
            calls.emplace_back(name, arguments);
            return body(arguments);
        }));
    }
};

// Each test gets a fresh temporary workspace, which also holds the mistake book read by
// `mistakes()`, a full bench of tools and a shared tool-time counter starting at zero.
class ToolExecutorTest : public ::testing::Test {
protected:
    zovane::test::TempDir ws;
    Bench bench;
    // Shared with every executor, which adds the milliseconds spent in tool bodies; tests read it
    // to show that gated or refused calls spent no time.
    std::shared_ptr<std::atomic<std::uint64_t>> time_ms = std::make_shared<std::atomic<std::uint64_t>>(0);

    void SetUp() override {
        // Build mode and its sandbox policy are installed process-wide, and the later refusal of a
        // path outside the workspace happens under this policy before any tool body runs.
        sandbox::install_current_mode(ExecutionMode::Build);
        sandbox::install_global_policy(sandbox::SandboxPolicy::for_mode(ExecutionMode::Build));
        bench.add("fs.read", SideEffectLevel::ReadOnly, false);
        bench.add("fs.write", SideEffectLevel::Modify, true);
        bench.add("shell.exec", SideEffectLevel::Execute, true);
        // Execute level without the approval flag, yet still gated in Build, so the gate looks at
        // more than requires_approval.
        bench.add("interaction.ask", SideEffectLevel::Execute, false);
        bench.add("fs.search", SideEffectLevel::ReadOnly, false);
        // Read-only but flagged: the flag alone gates it in Build, while plan mode still runs it.
        bench.add("probe.flagged", SideEffectLevel::ReadOnly, true);
        bench.add("mcp.srv.echo", SideEffectLevel::Execute, true);
        // Read-only and unflagged, yet gated in Build, as is the unregistered "mcp.none.such", so
        // the mcp prefix gates on its own.
        bench.add("mcp.srv.readonly", SideEffectLevel::ReadOnly, false);
        bench.add("probe.fail", SideEffectLevel::ReadOnly, false, [](const Tree&) { return ToolOutput::failure("nope"); });
        bench.add("probe.silent_fail", SideEffectLevel::ReadOnly, false,
                  [](const Tree&) { return ToolOutput{std::nullopt, nullptr, false}; });
        bench.add("probe.throw", SideEffectLevel::ReadOnly, false, [](const Tree& a) -> ToolOutput {
            // Throws with the call's "error" argument as the message, defaulting to "boom", so a
            // test chooses the exception text.
            throw zovane::platform::Error(a.value("error", std::string("boom")));
        });
        // Its recorded arguments show what enrich_media_read_args added before the body ran.
        bench.add("media.read", SideEffectLevel::ReadOnly, false);
    }

    // The default provider is empty, which only matters for media.read.
    ToolCallExecutor executor(ExecutionMode mode, ApprovalPolicy approval, ModelProvider provider = {}) {
        return ToolCallExecutor(provider, ws.path(), std::make_shared<const ToolRegistry>(bench.registry), time_ms,
                                mode, approval);
    }
    // Reloads the book from the workspace on each call, so it shows every entry the executor has
    // persisted so far.
    std::vector<zovane::cli::MistakeEntry> mistakes() const {
        return zovane::cli::MistakeBookStore::create(ws.path()).load().entries;
    }
};

TEST_F(ToolExecutorTest, GateByModeAndTool) {
    struct Case {
        ExecutionMode mode;
        std::string tool;
        bool gated;
    };
    const Case cases[] = {
        {ExecutionMode::Build, "fs.write", true},         {ExecutionMode::Build, "shell.exec", true},
        {ExecutionMode::Build, "interaction.ask", true},  {ExecutionMode::Build, "probe.flagged", true},
        {ExecutionMode::Build, "mcp.srv.readonly", true}, {ExecutionMode::Build, "mcp.none.such", true},
        {ExecutionMode::Build, "fs.read", false},         {ExecutionMode::Build, "no.such", false},
        {ExecutionMode::Yolo, "fs.write", false},         {ExecutionMode::Yolo, "mcp.srv.echo", false},
        {ExecutionMode::Plan, "fs.read", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const auto* tool = bench.registry.get(c.tool);
        // Facts stay empty for unregistered names: "no.such" is then ungated while "mcp.none.such"
        // still is.
        std::optional<GatedTool> facts;
        if (tool)
            facts = GatedTool{tool->spec.side_effect_level == SideEffectLevel::ReadOnly, tool->spec.requires_approval};
        // Yolo lifts the gate even for fs.write and mcp tools; plan mode leaves a plain read-only
        // tool ungated.
        EXPECT_EQ(gate_applies(c.mode, c.tool, facts), c.gated);
    }
}

TEST_F(ToolExecutorTest, PromptAsksBeforeAGatedToolAndRunsNothing) {
    const Tree args = tree(R"({"path":"a.txt","content":"x"})");
    // Under Prompt a gated call returns a pending tool_approval question instead of running; the
    // three options are refuse, allow once, and always allow for this session.
    const Tree result = executor(ExecutionMode::Build, ApprovalPolicy::Prompt).execute("fs.write", args);
    EXPECT_EQ(json::dump(result),
              R"({"args":{"content":"x","path":"a.txt"},"kind":"tool_approval","multiple":false,"options":[)"
              R"({"description":"取消这次修改操作","label":"拒绝"},)"
              R"({"description":"仅本次执行允许该修改操作","label":"允许一次"},)"
              R"({"description":"本会话内后续修改操作都自动允许","label":"本会话总是允许"}],)"
              R"("pending":true,"question":"工具 fs.write 需要修改工作区，是否允许继续执行？",)"
              R"("side_effect_level":"modify","tool_name":"fs.write"})");
    // Nothing ran, no time was counted and no mistake was recorded.
    EXPECT_TRUE(bench.calls.empty());
    EXPECT_EQ(time_ms->load(), 0u);
    EXPECT_TRUE(mistakes().empty());
}

TEST_F(ToolExecutorTest, QuestionLevelsOfOtherTools) {
    auto run = executor(ExecutionMode::Build, ApprovalPolicy::Prompt);
    EXPECT_EQ(run.execute("interaction.ask", tree("{}"))["side_effect_level"], "execute");
    // An unregistered mcp name is asked about at execute level.
    EXPECT_EQ(run.execute("mcp.none.such", tree("{}"))["side_effect_level"], "execute");
    // The flagged tool keeps its own read_only level in the question.
    EXPECT_EQ(run.execute("probe.flagged", tree("{}"))["side_effect_level"], "read_only");
    // A read-only tool without the flag runs without a question.
    EXPECT_EQ(json::dump(run.execute("fs.read", tree(R"({"path":"x"})"))), R"({"ok":1})");
    // Questions consume no calls: only fs.read reached a body.
    ASSERT_EQ(bench.calls.size(), 1u);
    EXPECT_EQ(bench.calls[0].first, "fs.read");
}

TEST_F(ToolExecutorTest, DenyRefusesAndApproveRuns) {
    // Deny answers before any lookup, with the same error for registered and unknown gated names.
    EXPECT_EQ(json::dump(executor(ExecutionMode::Build, ApprovalPolicy::Deny).execute("fs.write", tree("{}"))),
              R"({"error":"denied by policy"})");
    EXPECT_EQ(json::dump(executor(ExecutionMode::Build, ApprovalPolicy::Deny).execute("mcp.none.such", tree("{}"))),
              R"({"error":"denied by policy"})");
    EXPECT_TRUE(bench.calls.empty());
    auto approve = executor(ExecutionMode::Build, ApprovalPolicy::Approve);
    EXPECT_EQ(json::dump(approve.execute("fs.write", tree(R"({"path":"a"})"))), R"({"ok":1})");
    // Approve passes the gate; only then is the unknown name reported, and without a mistake-book
    // entry.
    EXPECT_EQ(json::dump(approve.execute("mcp.none.such", tree("{}"))), R"({"error":"unknown tool: mcp.none.such"})");
    EXPECT_THAT(bench.calls, ElementsAre(testing::Pair("fs.write", tree(R"({"path":"a"})"))));
    EXPECT_TRUE(mistakes().empty());
}

TEST_F(ToolExecutorTest, PlanModeRunsOnlyWhatItOffers) {
    auto plan = executor(ExecutionMode::Plan, ApprovalPolicy::Approve);
    // Plan mode refuses every tool it does not offer, even under Approve, including unknown mcp
    // names.
    for (const char* name : {"fs.write", "shell.exec", "interaction.ask", "mcp.srv.echo", "mcp.none.such"}) {
        EXPECT_EQ(json::dump(plan.execute(name, tree("{}"))), R"({"error":"denied by policy"})") << name;
    }
    EXPECT_TRUE(bench.calls.empty());
    EXPECT_EQ(time_ms->load(), 0u);
    // An unknown name without the mcp prefix is not refused and falls through to the lookup error.
    EXPECT_EQ(json::dump(plan.execute("no.such", tree("{}"))), R"({"error":"unknown tool: no.such"})");
    // What plan mode offers runs, with no question.
    EXPECT_EQ(json::dump(plan.execute("fs.search", tree("{}"))), R"({"ok":1})");
    // Read-only tools run in plan mode whatever their approval flag.
    EXPECT_EQ(json::dump(plan.execute("probe.flagged", tree("{}"))), R"({"ok":1})");
}

TEST_F(ToolExecutorTest, FailuresAndErrorsGoBackToTheModelAndTheMistakeBook) {
    // Yolo skips the gate, so every probe below reaches its body.
    auto run = executor(ExecutionMode::Yolo, ApprovalPolicy::Prompt);
    EXPECT_EQ(json::dump(run.execute("probe.fail", tree("{}"))), R"({"error":"nope"})");
    EXPECT_EQ(json::dump(run.execute("probe.silent_fail", tree("{}"))), R"({"error":""})");
    // Permission phrases only become questions in build mode.
    EXPECT_EQ(json::dump(run.execute("probe.throw", tree(R"({"error":"Permission Denied here"})"))),
              R"({"error":"Permission Denied here"})");
    EXPECT_EQ(json::dump(run.execute("no.such", tree("{}"))), R"({"error":"unknown tool: no.such"})");
    const auto book = mistakes();
    // Three entries in call order: failure, silent failure, exception; the unknown tool adds none.
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0].scope, "tool:probe.fail");
    // The summary says the tool execution failed, while an exception gets a different summary
    // below.
    EXPECT_EQ(book[0].summary, "工具执行失败");
    EXPECT_EQ(book[0].details, "nope");
    // The silent failure is recorded with empty details.
    EXPECT_EQ(book[1].details, "");
    EXPECT_EQ(book[2].scope, "tool:probe.throw");
    EXPECT_EQ(book[2].summary, "工具执行异常");
    EXPECT_EQ(book[2].details, "Permission Denied here");
}

TEST_F(ToolExecutorTest, PermissionRefusalInBuildModeBecomesAQuestion) {
    // Approve passes the gate, but the sandbox refuses the path; in Build that refusal turns into
    // a pending question carrying the error, not a mistake-book entry.
    auto run = executor(ExecutionMode::Build, ApprovalPolicy::Approve);
    // The guard refuses a write outside the workspace.
    const Tree args = tree(R"({"path":"/definitely/outside/x.txt","content":"x"})");
    const Tree q = run.execute("fs.write", args);
    EXPECT_EQ(q["error"], "path is blocked by sandbox policy");
    EXPECT_EQ(q["kind"], "tool_approval");
    EXPECT_EQ(q["pending"], true);
    EXPECT_EQ(q["question"], "工具 fs.write 当前因权限受限无法继续，是否请求用户授权后重试？");
    EXPECT_EQ(q["args"], args);
    EXPECT_EQ(q["options"][0]["description"], "保持当前权限范围并结束这次操作");
    EXPECT_EQ(q["options"][2]["description"], "本会话内遇到同类权限申请时都继续请求授权");
    std::vector<std::string> keys;
    // Collecting the keys shows the question has the Prompt-gate shape plus "error", in
    // alphabetical order.
    for (const auto& [k, v] : q.items()) keys.push_back(k);
    EXPECT_THAT(keys, ElementsAre("args", "error", "kind", "multiple", "options", "pending", "question",
                                  "side_effect_level", "tool_name"));
    EXPECT_TRUE(bench.calls.empty());
    EXPECT_TRUE(mistakes().empty());
}

TEST_F(ToolExecutorTest, PermissionPhrases) {
    for (const char* text : {"denied by policy", "open: PERMISSION DENIED", "Outside Workspace: /x",
                             "working directory is blocked by sandbox policy", "network access blocked by sandbox policy"}) {
        // Matching ignores case and finds the phrase anywhere in the text.
        EXPECT_TRUE(build_permission_approval_question(ExecutionMode::Build, "t", tree("{}"), "read_only", text)) << text;
    }
    // An ordinary failure text gives no question.
    EXPECT_FALSE(build_permission_approval_question(ExecutionMode::Build, "t", tree("{}"), "read_only", "no such file"));
    // Only Build mode turns permission errors into questions.
    EXPECT_FALSE(build_permission_approval_question(ExecutionMode::Yolo, "t", tree("{}"), "read_only", "denied by policy"));
    EXPECT_FALSE(build_permission_approval_question(ExecutionMode::Plan, "t", tree("{}"), "read_only", "denied by policy"));
}

TEST_F(ToolExecutorTest, MediaReadGetsTheProviderSettings) {
    ModelProvider provider;
    provider.model = "vision-1";
    provider.base_url = "https://api.example/v1/";
    provider.api_key = "sk-secret";
    struct Case {
        const char* args;
        const char* completed;
    };
    const Case cases[] = {
        {R"({"path":"a.png"})",
         R"({"api_key":"sk-secret","base_url":"https://api.example/v1/","model":"vision-1","path":"a.png"})"},
        {R"({"model":"own"})", R"({"api_key":"sk-secret","base_url":"https://api.example/v1/","model":"own"})"},
        // A base URL the model chose never receives the provider's key...
        {R"({"base_url":"https://elsewhere.example/v1"})", R"({"base_url":"https://elsewhere.example/v1","model":"vision-1"})"},
        // ...unless it is the provider's own.
        {R"({"base_url":"https://api.example/v1"})",
         R"({"api_key":"sk-secret","base_url":"https://api.example/v1","model":"vision-1"})"},
        {R"({"api_key":"mine"})", R"({"api_key":"mine","base_url":"https://api.example/v1/","model":"vision-1"})"},
        {"[1,2]", "[1,2]"},
    };
    // Missing fields are filled from the provider, values the model gave are kept, the base URL
    // comparison ignores a trailing slash, and non-object arguments pass through unchanged.
    for (const auto& c : cases) EXPECT_EQ(json::dump(enrich_media_read_args(tree(c.args), provider)), c.completed) << c.args;

    ModelProvider bare;
    bare.base_url = "";
    bare.api_key = "";
    // Empty provider fields are not copied; only the model, empty here, is filled.
    EXPECT_EQ(json::dump(enrich_media_read_args(tree("{}"), bare)), R"({"model":""})");

    // The tool gets the completed arguments; the call itself is unchanged.
    executor(ExecutionMode::Yolo, ApprovalPolicy::Prompt, provider).execute("media.read", tree(R"({"path":"a.png"})"));
    ASSERT_EQ(bench.calls.size(), 1u);
    // The body saw the injected key, though the caller passed only a path.
    EXPECT_EQ(bench.calls[0].second["api_key"], "sk-secret");
}

TEST_F(ToolExecutorTest, ToolTimeIsCountedForCallsThatRan) {
    // Added before executor() copies the registry, so the copy includes it.
    bench.add("probe.slow", SideEffectLevel::ReadOnly, false, [](const Tree&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ToolOutput::ok(Tree::object());
    });
    executor(ExecutionMode::Yolo, ApprovalPolicy::Prompt).execute("probe.slow", tree("{}"));
    // A lower bound only: at least the 20 ms sleep is counted, and scheduling can add more.
    EXPECT_GE(time_ms->load(), 20u);
}

TEST_F(ToolExecutorTest, OfferedDefinitionsPerMode) {
    const std::vector<std::string> names{"fs.read",      "fs.search",       "fs.write", "interaction.ask",
                                         "mcp.srv.echo", "mcp.srv.readonly", "no.such",  "fs.read"};
    auto offered = [&](ExecutionMode mode) {
        std::vector<std::string> out;
        for (const auto& d : build_tool_definitions(bench.registry, names, mode)) out.push_back(d.function.name);
        return out;
    };
    // Output follows the list's order, drops the unknown name, keeps the duplicate, and in plan
    // mode keeps only read-only tools.
    EXPECT_THAT(offered(ExecutionMode::Plan), ElementsAre("fs.read", "fs.search", "mcp.srv.readonly", "fs.read"));
    // Build offers every registered tool named, gated ones included.
    EXPECT_THAT(offered(ExecutionMode::Build), ElementsAre("fs.read", "fs.search", "fs.write", "interaction.ask",
                                                           "mcp.srv.echo", "mcp.srv.readonly", "fs.read"));
    EXPECT_EQ(offered(ExecutionMode::Yolo), offered(ExecutionMode::Build));
}

}  // namespace
