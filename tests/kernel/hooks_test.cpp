/*
 * Pins the three spellings of LifecyclePoint: its JSON text, its debug text and what reading
 * accepts. It also checks that HookContext::with_tool replaces only the tool part, from both an
 * lvalue and an rvalue, and that ExecutionContext::for_task starts with no history, no step and
 * iteration zero.
 */
#include <gtest/gtest.h>

#include "execution/context.hpp"
#include "execution/lifecycle.hpp"
#include "hooks.hpp"
#include "record_forms.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel;
using namespace zovane::kernel::execution;
using namespace zovane::test;

TEST(LifecyclePointTest, TextsInDeclarationOrder) {
    const std::pair<const char*, const char*> texts[] = {
        {"task_started", "TaskStarted"},   {"task_finished", "TaskFinished"},
        {"step_started", "StepStarted"},   {"step_finished", "StepFinished"},
        {"tool_started", "ToolStarted"},   {"tool_finished", "ToolFinished"},
        {"approval_requested", "ApprovalRequested"}, {"approval_resolved", "ApprovalResolved"},
        {"checkpoint_saved", "CheckpointSaved"}};
    // Casting the index to LifecyclePoint relies on the nine enumerators being numbered from zero
    // in the order of this table.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        auto point = static_cast<LifecyclePoint>(i);
        EXPECT_EQ(json::to_text(point), fmt::format("\"{}\"", texts[i].first));
        EXPECT_EQ(debug_text(point), texts[i].second);
        EXPECT_EQ(from_tree_text<LifecyclePoint>(json::to_text(point)), point);
    }
}

TEST(LifecyclePointTest, ReadFromTree) {
    // Reading accepts a bare string or a map with exactly one key whose value is null. Matching is
    // case-sensitive, so the debug spelling and mixed case fail, and an integer is not read as an
    // index.
    EXPECT_EQ(from_tree_text<LifecyclePoint>(R"("checkpoint_saved")"), LifecyclePoint::CheckpointSaved);
    EXPECT_EQ(from_tree_text<LifecyclePoint>(R"({"tool_started":null})"), LifecyclePoint::ToolStarted);
    const std::string expected =
        "expected one of `task_started`, `task_finished`, `step_started`, `step_finished`, `tool_started`, "
        "`tool_finished`, `approval_requested`, `approval_resolved`, `checkpoint_saved`";
    EXPECT_EQ(tree_text_error<LifecyclePoint>(R"("CheckpointSaved")"), "unknown variant `CheckpointSaved`, " + expected);
    EXPECT_EQ(tree_text_error<LifecyclePoint>(R"("Checkpoint_Saved")"), "unknown variant `Checkpoint_Saved`, " + expected);
    EXPECT_EQ(tree_text_error<LifecyclePoint>("4"), "invalid type: integer `4`, expected string or map");
    EXPECT_EQ(tree_text_error<LifecyclePoint>(R"({"tool_started":null,"tool_finished":null})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(tree_text_error<LifecyclePoint>(R"({"tool_started":"x"})"), "invalid type: string \"x\", expected unit");
}

TEST(HookContextTest, WithToolReplacesTheToolPart) {
    schema::Task task{"t", schema::ExecutionMode::Yolo, std::nullopt};
    hook::HookContext ctx;
    ctx.execution = ExecutionContext::for_task(task, ApprovalPolicy::Deny);
    ctx.point = LifecyclePoint::ToolStarted;
    ctx.tool = ToolExecutionContext{1, "fs.read", false};

    // On an lvalue, with_tool returns a copy. Restoring the old tool on that copy must make it
    // equal to the original, which proves nothing else changed.
    hook::HookContext next = ctx.with_tool(ToolExecutionContext{2, "shell.exec", true});
    EXPECT_EQ(next.tool, (ToolExecutionContext{2, "shell.exec", true}));
    EXPECT_EQ(ctx.tool->tool_name, "fs.read");  // the original is untouched
    next.tool = ctx.tool;
    EXPECT_EQ(next, ctx);

    // The rvalue overload must still carry the task over from the moved-from context.
    hook::HookContext moved = std::move(ctx).with_tool(ToolExecutionContext{std::nullopt, "git.diff", false});
    EXPECT_EQ(moved.tool, (ToolExecutionContext{std::nullopt, "git.diff", false}));
    EXPECT_EQ(moved.execution.task, task);
}

// for_task takes mode and stdin from the task and the policy as given, and leaves everything else
// at its starting value.
TEST(ExecutionContextTest, ForTaskStartsEmpty) {
    ExecutionContext c = ExecutionContext::for_task({"p", schema::ExecutionMode::Plan, "in"}, ApprovalPolicy::Approve);
    EXPECT_EQ(c.mode, schema::ExecutionMode::Plan);
    EXPECT_EQ(c.task.stdin, "in");
    EXPECT_EQ(c.approval_policy, ApprovalPolicy::Approve);
    EXPECT_TRUE(c.history.empty());
    EXPECT_FALSE(c.task_id);
    EXPECT_FALSE(c.current_step);
    EXPECT_EQ(c.iteration, 0u);
}
