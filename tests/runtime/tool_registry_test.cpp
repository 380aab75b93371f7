// The tool contract, the registry and interaction.ask.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "json/codec.hpp"
#include "json/tree.hpp"
#include "model/provider/chat_request.hpp"
#include "sandbox_fixture.hpp"
#include "tools/executor.hpp"
#include "tools/interaction/ask.hpp"
#include "tools/registry.hpp"
#include "tools/contract.hpp"

namespace json = zovane::platform::json;
using namespace zovane::runtime::tools;
using json::Tree;
using zovane::runtime::sandbox::ExecutionMode;
using zovane::test::ScopedSandboxSlots;
using zovane::test::thrown_by;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

// Shorthand that parses each JSON literal used in the tests below into a Tree.
Tree tree(std::string_view text) { return json::parse_tree(text); }

// Builds a minimal spec with an empty-object parameter schema and a fixed description. Only the
// name and the level vary, so tests that compare specs or filter by level depend on just these two
// fields.
ToolSpec spec_named(std::string name, SideEffectLevel level = SideEffectLevel::ReadOnly) {
    ToolSpec spec;
    spec.name = std::move(name);
    spec.description = "test tool";
    spec.parameters = tree(R"({"type":"object","properties":{}})");
    spec.side_effect_level = level;
    return spec;
}

// A body that records its calls and answers with a fixed output, or throws when told to.
struct Recorder {
    // Arguments of each call, in call order. Tests compare it with ElementsAre or check its size
    // to prove the body ran, or did not.
    std::vector<Tree> calls;
    // When set, a call still records its arguments before throwing, so calls grows even on failing
    // runs.
    std::optional<std::string> throw_message;
    // Returned as is from every call that does not throw. Tests change it between calls to check
    // that the registry passes the body's output through.
    ToolOutput answer = ToolOutput::ok(tree(R"({"done":true})"));

    // The lambda captures this, so the Recorder must outlive every executor it hands out. Each
    // call makes a new executor, but all of them share the same calls, throw_message and answer.
    std::shared_ptr<ToolExecutor> executor() {
        return std::make_shared<FnToolExecutor>([this](Tree arguments) {
            calls.push_back(arguments);
            if (throw_message) throw zovane::platform::Error(*throw_message);
            return answer;
        });
    }
};

}  // namespace

// The searches for "answers" (a key of the output schema) and "1000" (the timeout_ms value) show
// that fields of the spec other than name, description and parameters are left out of the
// serialized definition.
TEST(ToolContract, ToolDefinitionCarriesNameDescriptionAndParametersOnly) {
    const ToolSpec spec = interaction::ask::spec();
    const auto definition = spec.to_tool_definition();
    EXPECT_EQ(definition.type, "function");
    EXPECT_EQ(definition.function.name, "interaction.ask");
    EXPECT_EQ(definition.function.description, spec.description);
    EXPECT_EQ(definition.function.parameters, spec.parameters);
    const std::string text = json::to_text(definition);
    EXPECT_EQ(text.find("answers"), std::string::npos) << "the output schema reached the model";
    EXPECT_EQ(text.find("1000"), std::string::npos) << "the time-out reached the model";
}

TEST(ToolContract, OutputsAndLevels) {
    // A failure carries null data, success false and the given message.
    const ToolOutput failed = ToolOutput::failure("x");
    EXPECT_TRUE(failed.data.is_null());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, "x");

    const ToolOutput done = ToolOutput::with_message(ToolOutput::ok(tree(R"({"a":1})")), "summary");
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.message, "summary");
    EXPECT_EQ(done.data, tree(R"({"a":1})"));
    EXPECT_FALSE(ToolOutput::with_message(failed, "y").success);

    EXPECT_EQ(to_text(SideEffectLevel::ReadOnly), "ReadOnly");
    EXPECT_EQ(to_text(SideEffectLevel::Modify), "Modify");
    EXPECT_EQ(to_text(SideEffectLevel::Execute), "Execute");
}

// Keys are inserted out of order and dump must emit them sorted. The exact string comparisons of
// dumped JSON later in this file rely on that order.
TEST(ToolContract, DataObjectsAreWrittenSortedByKey) {
    Tree data = Tree::object();
    data["success"] = true;
    data["path"] = "/w/a";
    data["replacements"] = 2;
    EXPECT_EQ(json::dump(data), R"({"path":"/w/a","replacements":2,"success":true})");
}

// execute returns the body's output unchanged, and the body sees the exact arguments. An error
// thrown by the body propagates with its own message instead of being turned into a failure
// output.
TEST(ToolContract, FnToolExecutorHandsBackResultsAndErrorsUnchanged) {
    Recorder body;
    auto executor = body.executor();
    EXPECT_EQ(executor->execute(tree(R"({"k":[1,2]})")), body.answer);
    EXPECT_THAT(body.calls, ElementsAre(tree(R"({"k":[1,2]})")));
    body.throw_message = "disk on fire";
    EXPECT_EQ(thrown_by([&] { executor->execute(Tree()); }), "disk on fire");
}

// The level, approval, time-out and tags every built-in tool has once it is built.
TEST(ToolRegistry, BuiltInToolsMatchTheirTable) {
    // Expected attributes for one built-in tool, keyed by its name in the table below.
    struct Row {
        std::vector<std::string> tags;
        std::uint64_t timeout_ms;
        bool approval;
        SideEffectLevel level;
    };
    // Short aliases keep each table row on one line.
    const auto R = SideEffectLevel::ReadOnly, M = SideEffectLevel::Modify, X = SideEffectLevel::Execute;
    const std::map<std::string, Row> table = {
        {"browser.open", {{"browser", "open"}, 20000, false, R}},
        {"browser.navigate", {{"browser", "navigate"}, 20000, false, R}},
        {"browser.snapshot", {{"browser", "snapshot"}, 5000, false, R}},
        {"browser.extract", {{"browser", "extract"}, 5000, false, R}},
        {"fs.read", {{"fs", "read"}, 5000, false, R}},
        {"fs.search", {{"fs", "search"}, 10000, false, R}},
        {"fs.write", {{"fs", "write"}, 5000, true, M}},
        {"fs.edit", {{"fs", "edit"}, 5000, true, M}},
        {"fs.read_multi", {{"fs", "read", "batch"}, 15000, false, R}},
        {"fs.list", {{"fs", "list"}, 10000, false, R}},
        {"git.diff", {{"git", "diff"}, 10000, false, R}},
        {"interaction.ask", {{"interaction", "ask"}, 1000, false, X}},
        {"media.read", {{"media", "read"}, 10000, false, R}},
        {"shell.exec", {{"shell", "exec"}, 30000, true, X}},
        {"task.spawn", {{"task", "spawn"}, 120000, true, X}},
        {"web.fetch", {{"web", "fetch"}, 15000, false, R}},
        {"web.search", {{"web", "search"}, 15000, false, R}},
    };
    const ToolRegistry registry = ToolRegistry::builtin();
    EXPECT_NE(registry.get("interaction.ask"), nullptr);
    // names() lists each registered tool once, so its length equals size().
    EXPECT_EQ(registry.names().size(), registry.size());
    // Walks the registry's names, not the table. Any built-in missing from the table fails at the
    // find below, but a table row with no matching built-in is not caught.
    for (std::string_view name : registry.names()) {
        SCOPED_TRACE(std::string(name));
        const RegisteredTool* tool = registry.get(name);
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->spec.name, name);
        ASSERT_NE(tool->executor, nullptr);
        auto row = table.find(std::string(name));
        ASSERT_NE(row, table.end()) << "not a built-in tool";
        EXPECT_EQ(tool->spec.tags, row->second.tags);
        EXPECT_EQ(tool->spec.timeout_ms, row->second.timeout_ms);
        EXPECT_EQ(tool->spec.requires_approval, row->second.approval);
        EXPECT_EQ(tool->spec.side_effect_level, row->second.level);
        // Every built-in parameter schema declares type "object".
        EXPECT_EQ(tool->spec.parameters["type"], "object");
    }
}

// get matches names exactly. A different case, a trailing space or a prefix of a real name all
// yield nullptr.
TEST(ToolRegistry, LookupIsExact) {
    const ToolRegistry registry = ToolRegistry::builtin();
    EXPECT_NE(registry.get("interaction.ask"), nullptr);
    EXPECT_EQ(registry.get("Interaction.Ask"), nullptr);
    EXPECT_EQ(registry.get("interaction.ask "), nullptr);
    EXPECT_EQ(registry.get("interaction"), nullptr);
}

// Registering an existing name replaces both spec and executor in place, so the size stays the
// same. Executing the name now reaches the Recorder instead of the built-in ask body, and a new
// name adds exactly one entry that shows up in names().
TEST(ToolRegistry, RegisteringAKnownNameReplacesTheEntry) {
    ToolRegistry registry = ToolRegistry::builtin();
    const std::size_t before = registry.size();
    Recorder body;
    ToolSpec replacement = spec_named("interaction.ask", SideEffectLevel::ReadOnly);
    registry.register_tool(replacement, body.executor());
    EXPECT_EQ(registry.size(), before);
    EXPECT_EQ(registry.get("interaction.ask")->spec, replacement);
    EXPECT_EQ(registry.execute("interaction.ask", tree(R"({"question":"q"})")), body.answer);
    EXPECT_EQ(body.calls.size(), 1u);

    registry.register_tool(spec_named("mcp.srv.tool"), body.executor());
    EXPECT_EQ(registry.size(), before + 1);
    std::vector<std::string_view> names = registry.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "mcp.srv.tool"), names.end());
}

TEST(ToolRegistry, ExecuteRunsTheBodyWithTheArguments) {
    ScopedSandboxSlots slots;
    ToolRegistry registry;
    Recorder body;
    registry.register_tool(spec_named("fake.tool"), body.executor());

    // A success output, a failure output and a thrown error from the body each come back through
    // registry.execute unchanged.
    EXPECT_EQ(registry.execute("fake.tool", tree(R"({"x":1})")), body.answer);
    EXPECT_THAT(body.calls, ElementsAre(tree(R"({"x":1})")));

    body.answer = ToolOutput::failure("nothing to do");
    // A failure output is returned, not thrown, and Tree() (null) arguments are passed through to
    // the body.
    EXPECT_EQ(registry.execute("fake.tool", Tree()), body.answer);

    body.throw_message = "boom";
    EXPECT_EQ(thrown_by([&] { registry.execute("fake.tool", Tree::object()); }), "boom");
}

TEST(ToolRegistry, UnknownToolIsAnError) {
    ScopedSandboxSlots slots;
    // A policy that refuses every call with a web address: an unknown tool never gets that far.
    zovane::runtime::sandbox::install_global_policy(zovane::runtime::sandbox::SandboxPolicy{});
    const ToolRegistry registry = ToolRegistry::builtin();
    // The arguments carry a url, yet the error is "unknown tool" and not a policy refusal. That
    // shows the name lookup happens before the policy check.
    EXPECT_EQ(thrown_by([&] { registry.execute("no.such", tree(R"({"url":"https://a"})")); }),
              "unknown tool: no.such");
    // An empty name is also unknown, and its message ends right after the colon and space.
    EXPECT_EQ(thrown_by([&] { registry.execute("", Tree()); }), "unknown tool: ");
}

TEST(ToolRegistry, ARefusedCallNeverReachesTheBody) {
    ScopedSandboxSlots slots;
    // Plan mode refuses network-looking arguments for a plain built-in name and for an mcp-style
    // name alike.
    ScopedSandboxSlots::install(ExecutionMode::Plan);
    ToolRegistry registry;
    Recorder body;
    registry.register_tool(spec_named("web.fetch"), body.executor());
    registry.register_tool(spec_named("mcp.srv.get"), body.executor());

    EXPECT_EQ(thrown_by([&] { registry.execute("web.fetch", tree(R"({"url":"https://a"})")); }),
              "network access blocked by sandbox policy");
    // Here the address sits under "endpoint", not "url", and is padded with spaces, yet it is
    // still recognised and refused.
    EXPECT_EQ(thrown_by([&] { registry.execute("mcp.srv.get", tree(R"({"endpoint":" http://a "})")); }),
              "network access blocked by sandbox policy");
    // Neither refused call reached the body.
    EXPECT_TRUE(body.calls.empty());

    ScopedSandboxSlots::install(ExecutionMode::Build);
    // After switching to Build mode the same web.fetch call runs the body exactly once.
    EXPECT_EQ(registry.execute("web.fetch", tree(R"({"url":"https://a"})")), body.answer);
    EXPECT_EQ(body.calls.size(), 1u);
}

// Plan mode offers the model the tools whose level is ReadOnly.
TEST(ToolRegistry, PlanModeNamesAreTheReadOnlyTools) {
    ToolRegistry registry = ToolRegistry::builtin();
    Recorder body;
    registry.register_tool(spec_named("t.read", SideEffectLevel::ReadOnly), body.executor());
    registry.register_tool(spec_named("t.modify", SideEffectLevel::Modify), body.executor());
    registry.register_tool(spec_named("t.execute", SideEffectLevel::Execute), body.executor());
    // Filters the names by level the way plan mode's offering is described. interaction.ask is
    // Execute, so it is excluded here, even though the last test shows it still executes in Plan
    // mode.
    std::set<std::string> offered;
    for (std::string_view name : registry.names())
        if (registry.get(name)->spec.side_effect_level == SideEffectLevel::ReadOnly) offered.emplace(name);
    EXPECT_TRUE(offered.contains("t.read"));
    EXPECT_FALSE(offered.contains("t.modify"));
    EXPECT_FALSE(offered.contains("t.execute"));
    EXPECT_FALSE(offered.contains("interaction.ask"));
}

TEST(InteractionAsk, Spec) {
    const ToolSpec spec = interaction::ask::spec();
    EXPECT_EQ(spec.name, "interaction.ask");
    // The fixed description text, compared byte for byte.
    EXPECT_EQ(spec.description, "向用户提问并返回待确认问题");
    // Dumps sort keys, so the expected schemas are written in key order.
    EXPECT_EQ(json::dump(spec.parameters),
              R"({"properties":{"allow_multiple":{"default":false,"type":"boolean"},)"
              R"("options":{"items":{"type":"object"},"type":"array"},)"
              R"("question":{"description":"问题内容","type":"string"}},)"
              R"("required":["question"],"type":"object"})");
    EXPECT_EQ(json::dump(spec.output),
              R"({"properties":{"answer":{"type":"string"},"answers":{"items":{"type":"string"},"type":"array"},)"
              R"("cancelled":{"type":"boolean"},"pending":{"type":"boolean"},"question":{"type":"string"}},)"
              R"("type":"object"})");
    EXPECT_THAT(spec.tags, ElementsAre("interaction", "ask"));
    EXPECT_EQ(spec.timeout_ms, 1000u);
    EXPECT_FALSE(spec.requires_approval);
    EXPECT_EQ(spec.side_effect_level, SideEffectLevel::Execute);
}

TEST(InteractionAsk, PendingQuestionOrFailure) {
    struct Case {
        std::string arguments;
        std::string data;  // "failure" for the failure output
    };
    // A question counts as present when it is a non-empty string, even if it is only spaces.
    // allow_multiple is used only when it is a boolean, so the string "true" gives false. options
    // is copied whatever its type, and is null when absent. A missing, empty or non-string
    // question, or arguments that are not an object, all give the same failure.
    const Case cases[] = {
        {R"({"question":"继续吗？"})",
         R"({"allow_multiple":false,"answer":"","answers":[],"cancelled":false,"options":null,"pending":true,"question":"继续吗？"})"},
        {R"({"question":"   ","allow_multiple":true,"options":[{"label":"a","description":"b"}]})",
         R"({"allow_multiple":true,"answer":"","answers":[],"cancelled":false,"options":[{"description":"b","label":"a"}],"pending":true,"question":"   "})"},
        {R"({"question":"q","options":"free text","allow_multiple":"true"})",
         R"({"allow_multiple":false,"answer":"","answers":[],"cancelled":false,"options":"free text","pending":true,"question":"q"})"},
        {R"({"question":"q","options":{"k":1}})",
         R"({"allow_multiple":false,"answer":"","answers":[],"cancelled":false,"options":{"k":1},"pending":true,"question":"q"})"},
        {R"({"question":""})", "failure"},
        {R"({"question":42})", "failure"},
        {R"({"options":[]})", "failure"},
        {R"(["question"])", "failure"},
        {"null", "failure"},
    };
    for (const auto& c : cases) {
        const ToolOutput out = interaction::ask::execute(tree(c.arguments));
        if (c.data == "failure") {
            // Every rejected case yields exactly this output.
            EXPECT_EQ(out, ToolOutput::failure("question is required")) << c.arguments;
            continue;
        }
        EXPECT_TRUE(out.success) << c.arguments;
        EXPECT_EQ(out.message, "interactive answer required");
        EXPECT_EQ(json::dump(out.data), c.data) << c.arguments;
    }
    // Two runs with equal arguments give equal outputs, so nothing per-call such as an id or a
    // time goes into the output.
    EXPECT_EQ(interaction::ask::execute(tree(R"({"question":"q"})")),
              interaction::ask::execute(tree(R"({"question":"q"})")));
}

TEST(InteractionAsk, RunsThroughTheRegistryInEveryMode) {
    ScopedSandboxSlots slots;
    const ToolRegistry registry = ToolRegistry::builtin();
    // interaction.ask is Execute level, yet no mode refuses it; each run returns a pending
    // question.
    for (auto mode : {ExecutionMode::Plan, ExecutionMode::Build, ExecutionMode::Yolo}) {
        ScopedSandboxSlots::install(mode);
        const ToolOutput out = registry.execute("interaction.ask", tree(R"({"question":"ok?"})"));
        EXPECT_EQ(out.data["pending"], true);
    }
}
