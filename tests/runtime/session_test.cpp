/*
 * Tests the session service that creates, lists, closes, cancels and reloads sessions and runs
 * prompts through a tool registry, along with the JSON forms of session handles and events. Each
 * test uses a fresh TempWorkspace and builds the service from a factory that returns a
 * ToolRegistry; quick_registry supplies one read-only tool and one tool that needs approval. A
 * prompt returns its events in order, beginning with Started and ending with Done, and saves a
 * checkpoint into the session's workspace. Copies of a service share the same sessions, and the
 * last test checks that a prompt blocked inside a tool does not stop another session from running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checkpoint/checkpoint.hpp"
#include "error.hpp"
#include "json/tree.hpp"
#include "session/session.hpp"
#include "support/workspace.hpp"
#include "tools/executor.hpp"

using namespace zovane;
using kernel::event::Event;
using kernel::execution::ApprovalPolicy;
using kernel::schema::ExecutionMode;
using platform::json::Tree;
using runtime::session::SessionEvent;
using runtime::session::SessionHandle;
using runtime::session::SessionService;
using runtime::session::SessionStatus;
using runtime::tools::FnToolExecutor;
using runtime::tools::SideEffectLevel;
using runtime::tools::ToolOutput;
using runtime::tools::ToolRegistry;
using runtime::tools::ToolSpec;
using test::TempWorkspace;

namespace {

// Parameters are an empty JSON object; only name, approval and side-effect level vary between
// tools.
ToolSpec spec(std::string name, bool approval, SideEffectLevel level) {
    ToolSpec s;
    s.name = std::move(name);
    s.parameters = Tree::object();
    s.requires_approval = approval;
    s.side_effect_level = level;
    return s;
}

// fs.read needs no approval and answers content "x"; shell.exec needs approval, so under
// ApprovalPolicy::Deny the tests below expect it to finish with "denied by policy" instead of
// running its executor.
ToolRegistry quick_registry() {
    ToolRegistry r;
    r.register_tool(spec("fs.read", false, SideEffectLevel::ReadOnly),
                    std::make_shared<FnToolExecutor>([](Tree) { return ToolOutput::ok(Tree{{"content", "x"}}); }));
    r.register_tool(spec("shell.exec", true, SideEffectLevel::Execute),
                    std::make_shared<FnToolExecutor>([](Tree) { return ToolOutput{std::nullopt, nullptr, false}; }));
    return r;
}

// The pointers point into `events`, so the result is only usable while that vector lives.
template <class T>
std::vector<const T*> all_of(const std::vector<SessionEvent>& events) {
    std::vector<const T*> out;
    for (const auto& e : events)
        if (const auto* p = e.get_if<T>()) out.push_back(p);
    return out;
}

}  // namespace

TEST(SessionRecordsTest, JsonForms) {
    SessionHandle h{"session-1", "/w", {SessionStatus::Idle{}}, {"fs.read"}, std::nullopt};
    // Keys come out in alphabetical order, an unset checkpoint is null and an Idle status is the
    // bare string "Idle".
    EXPECT_EQ(platform::json::dump(runtime::session::to_tree(h)),
              R"({"cwd":"/w","id":"session-1","last_checkpoint":null,"status":"Idle","tools":["fs.read"]})");
    h.status.value = SessionStatus::Failed{"boom"};
    h.last_checkpoint = "checkpoint-1Z.json";
    EXPECT_EQ(platform::json::dump(runtime::session::to_tree(h)),
              R"({"cwd":"/w","id":"session-1","last_checkpoint":"checkpoint-1Z.json","status":{"Failed":"boom"},)"
              R"("tools":["fs.read"]})");
    // Byte 0xFF is not valid UTF-8, so converting a list that holds this handle throws.
    h.cwd = std::string("/w\xff");
    try {
        runtime::session::to_tree(std::vector<SessionHandle>{h});
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_STREQ(e.what(), "path contains invalid UTF-8 characters");
    }

    // Each event becomes a one-key object named after its kind; a ToolCallStarted input need not
    // be an object.
    const std::vector<SessionEvent> events{
        {SessionEvent::Started{{"p", ExecutionMode::Plan, std::nullopt}}},
        {SessionEvent::KernelEvent{Event::Message{"hi"}}},
        {SessionEvent::ToolCallStarted{2, "fs.read", Tree("not an object")}},
        {SessionEvent::ToolCallFinished{2, "fs.read", Tree{{"error", "x"}}, false}},
        {SessionEvent::Done{"d"}},
        {SessionEvent::Error{"e"}},
    };
    EXPECT_EQ(platform::json::dump(runtime::session::to_tree(events)),
              R"([{"Started":{"task":{"mode":"plan","prompt":"p","stdin":null}}},)"
              R"({"KernelEvent":{"content":"hi","type":"message"}},)"
              R"({"ToolCallStarted":{"input":"not an object","name":"fs.read","step_id":2}},)"
              R"({"ToolCallFinished":{"name":"fs.read","output":{"error":"x"},"step_id":2,"success":false}},)"
              R"({"Done":{"summary":"d"}},{"Error":{"message":"e"}}])");
}

TEST(SessionServiceTest, CreateGetListCloseCancel) {
    TempWorkspace ws;
    const SessionService service(quick_registry);
    const auto a = service.create_session(ws.root());
    const auto b = service.create_session(ws.root());
    // Ids must differ even when both sessions are made in the same millisecond.
    EXPECT_NE(a.id, b.id);  // made in the same millisecond or not, ids differ
    EXPECT_EQ(a.id.rfind("session-", 0), 0u);
    EXPECT_TRUE(a.status.is<SessionStatus::Idle>());
    EXPECT_EQ(a.last_checkpoint, std::nullopt);
    auto tools = a.tools;
    std::sort(tools.begin(), tools.end());
    EXPECT_EQ(tools, (std::vector<std::string>{"fs.read", "shell.exec"}));
    EXPECT_EQ(service.list_sessions().size(), 2u);

    // Close then cancel through the copy: the original sees the change, and a closed session
    // becomes Cancelled.
    const SessionService copy = service;  // copies share the sessions
    copy.close_session(a.id);
    copy.cancel_session(a.id);
    EXPECT_TRUE(service.get_session(a.id).status.is<SessionStatus::Cancelled>());
    // Unary plus turns each capture-free lambda into a plain function pointer, so all four share
    // one type in the list; each operation on an unknown id must throw the same message.
    for (auto op : {+[](const SessionService& s) { s.get_session("nope"); },
                    +[](const SessionService& s) { s.close_session("nope"); },
                    +[](const SessionService& s) { s.cancel_session("nope"); },
                    +[](const SessionService& s) { s.prompt("nope", "x", ExecutionMode::Build, ApprovalPolicy::Deny); }}) {
        try {
            op(service);
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), "session not found: nope");
        }
    }
}

TEST(SessionServiceTest, PromptRunsToolsSavesCheckpointAndReloads) {
    TempWorkspace ws;
    const SessionService service(quick_registry);
    const auto s = service.create_session(ws.root());
    const auto events = service.prompt(s.id, "fix it", ExecutionMode::Build, ApprovalPolicy::Deny);
    // At least Started, one tool event and Done.
    ASSERT_GE(events.size(), 3u);
    ASSERT_NE(events.front().get_if<SessionEvent::Started>(), nullptr);
    EXPECT_EQ(events.front().get_if<SessionEvent::Started>()->task.prompt, "fix it");
    ASSERT_NE(events.back().get_if<SessionEvent::Done>(), nullptr);

    const auto started = all_of<SessionEvent::ToolCallStarted>(events);
    const auto finished = all_of<SessionEvent::ToolCallFinished>(events);
    ASSERT_EQ(started.size(), finished.size());
    ASSERT_FALSE(finished.empty());
    for (const auto* f : finished) {
        SCOPED_TRACE(f->name);
        if (f->name == "fs.read") {
            EXPECT_TRUE(f->success);
        } else if (f->name == "shell.exec") {
            EXPECT_EQ(f->output, (Tree{{"error", "denied by policy"}}));
            EXPECT_FALSE(f->success);
        } else {
            EXPECT_EQ(f->output, (Tree{{"error", "unknown tool: " + f->name}}));
        }
    }

    const auto after = service.get_session(s.id);
    EXPECT_TRUE(after.status.is<SessionStatus::Idle>());
    ASSERT_TRUE(after.last_checkpoint);
    // The prompt saves exactly one checkpoint, named as the handle's last_checkpoint, with one
    // executed tool per finished event.
    const runtime::checkpoint::CheckpointStorage storage(ws.root());
    EXPECT_EQ(storage.list(), std::vector<std::string>{*after.last_checkpoint});
    const auto saved = storage.load(*after.last_checkpoint);
    EXPECT_EQ(saved.executed_tools.size(), finished.size());
    EXPECT_EQ(saved.current_iteration, 0u);

    // Loading gives a new session with a new id that points at the same checkpoint; a missing
    // checkpoint throws and adds no session.
    const auto loaded = service.load_session(ws.root(), *after.last_checkpoint);
    EXPECT_NE(loaded.id, s.id);
    EXPECT_EQ(loaded.last_checkpoint, after.last_checkpoint);
    EXPECT_TRUE(loaded.status.is<SessionStatus::Idle>());
    const auto before = service.list_sessions().size();
    EXPECT_THROW(service.load_session(ws.root(), "checkpoint-missing.json"), platform::Error);
    EXPECT_EQ(service.list_sessions().size(), before);
}

TEST(SessionServiceTest, PlanModeAndUnrunnableSessions) {
    TempWorkspace ws;
    const SessionService service(quick_registry);
    const auto s = service.create_session(ws.root());
    const auto events = service.prompt(s.id, "look", ExecutionMode::Plan, ApprovalPolicy::Approve);
    EXPECT_TRUE(all_of<SessionEvent::ToolCallStarted>(events).empty());
    // Plan mode runs no tools, so every event except the first (Started) and the last (Done) is a
    // KernelEvent.
    EXPECT_EQ(all_of<SessionEvent::KernelEvent>(events).size(), events.size() - 2);

    service.close_session(s.id);
    // A closed session's prompt gives a single Error event instead of throwing, and the only
    // checkpoint on disk is still the one from the first prompt.
    const auto refused = service.prompt(s.id, "again", ExecutionMode::Build, ApprovalPolicy::Approve);
    EXPECT_EQ(platform::json::dump(runtime::session::to_tree(refused)),
              R"([{"Error":{"message":"session )" + s.id + R"( is not runnable"}}])");
    EXPECT_TRUE(service.get_session(s.id).status.is<SessionStatus::Closed>());
    EXPECT_EQ(runtime::checkpoint::CheckpointStorage(ws.root()).list().size(), 1u);
}

TEST(SessionServiceTest, FailedSaveLeavesTheSessionRunning) {
    TempWorkspace ws;
    // With .zovane a plain file, the checkpoint cannot be saved, so the prompt throws after the
    // session has been marked Running.
    TempWorkspace::put(ws.root() / ".zovane", "a file, not a folder");
    const SessionService service(quick_registry);
    const auto s = service.create_session(ws.root());
    EXPECT_THROW(service.prompt(s.id, "fix it", ExecutionMode::Build, ApprovalPolicy::Deny), platform::Error);
    const auto h = service.get_session(s.id);
    EXPECT_TRUE(h.status.is<SessionStatus::Running>());
    EXPECT_EQ(h.last_checkpoint, std::nullopt);
    // A second prompt on the same session throws as well.
    EXPECT_THROW(service.prompt(s.id, "fix it", ExecutionMode::Build, ApprovalPolicy::Deny), platform::Error);
}

TEST(SessionServiceTest, OneBlockedPromptDoesNotFreezeOtherSessions) {
    TempWorkspace slow_ws, quick_ws;
    // `entered` signals that the blocked call has started; `release` lets it return, and is shared
    // so the executor can wait on its own copy.
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<bool> first{true};
    // The very first fs.read blocks until the test lets it go; every later call answers at once.
    const SessionService service([&] {
        ToolRegistry r = quick_registry();
        r.register_tool(spec("fs.read", false, SideEffectLevel::ReadOnly),
                        std::make_shared<FnToolExecutor>([&, released](Tree) {
                            // exchange makes only the first call of the whole service block,
                            // whichever session makes it.
                            if (first.exchange(false)) {
                                entered.set_value();
                                released.wait();
                            }
                            return ToolOutput::ok(Tree{{"content", "x"}});
                        }));
        return r;
    });
    const auto slow = service.create_session(slow_ws.root());
    const auto quick = service.create_session(quick_ws.root());

    std::vector<SessionEvent> slow_events;
    std::jthread slow_run([&] { slow_events = service.prompt(slow.id, "fix it", ExecutionMode::Build, ApprovalPolicy::Deny); });
    // Waiting here ensures the slow prompt is inside its tool before the other session is touched.
    entered.get_future().wait();

    // Meanwhile: another session prompts to its end, is listed and cancelled.
    std::vector<SessionEvent> quick_events;
    std::jthread quick_run(
        [&] { quick_events = service.prompt(quick.id, "fix it", ExecutionMode::Build, ApprovalPolicy::Deny); });
    // The quick prompt must finish, be listed and be cancelled while the slow one is still
    // Running.
    quick_run.join();
    ASSERT_FALSE(quick_events.empty());
    EXPECT_NE(quick_events.back().get_if<SessionEvent::Done>(), nullptr);
    const auto listed = service.list_sessions();
    EXPECT_EQ(listed.size(), 2u);
    EXPECT_TRUE(service.get_session(slow.id).status.is<SessionStatus::Running>());
    service.cancel_session(quick.id);
    EXPECT_TRUE(service.get_session(quick.id).status.is<SessionStatus::Cancelled>());
    service.cancel_session(slow.id);

    // Released before joining: joining first would wait forever on the blocked tool.
    release.set_value();
    slow_run.join();
    ASSERT_FALSE(slow_events.empty());
    // The cancelled run still ends with Done and a checkpoint, but the Cancelled status set during
    // the run is kept.
    EXPECT_NE(slow_events.back().get_if<SessionEvent::Done>(), nullptr);
    // The cancel given during the run stays in force once it ends.
    const auto after = service.get_session(slow.id);
    EXPECT_TRUE(after.status.is<SessionStatus::Cancelled>());
    EXPECT_TRUE(after.last_checkpoint);
}
