/*
 * Keeps sessions in memory, keyed by generated ids, and runs prompts for them. A prompt runs the
 * supervisor on a task, gates and runs each tool intent it produced, saves a checkpoint under the
 * session's directory and returns the run as a list of session events. All session state sits in
 * one map behind one mutex, in a Shared block that every copy of the service points to. The lock
 * is taken only to read or update that state, never across a run. The to_tree overloads render
 * statuses, handles and events as JSON, each variant as a one-key object or a bare string.
 */
#include "session/session.hpp"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "agent/supervisor.hpp"
#include "checkpoint/checkpoint.hpp"
#include "error.hpp"
#include "execution/report.hpp"
#include "orchestrator/orchestrator.hpp"
#include "schema/checkpoint.hpp"
#include "text.hpp"

namespace zovane::runtime::session {

using kernel::event::Event;
using kernel::execution::ToolExecutionRecord;
using platform::Error;
using platform::json::Tree;

namespace {

// Merges several lambdas into one visitor for std::visit; the deduction guide lets a braced list
// of lambdas name the type.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Throws instead of substituting characters, so rendering a handle fails when its cwd is not valid
// UTF-8.
std::string path_text(const stdfs::path& p) {
    const std::string s = p.string();
    if (!platform::text::is_valid_utf8(s)) throw Error("path contains invalid UTF-8 characters");
    return s;
}

// A clock set before the epoch gives 0 instead of wrapping around in the unsigned cast.
std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Lives only inside Shared::sessions; handle() copies out the public view, and history and
// tool_records stay internal.
struct SessionState {
    std::string id;
    stdfs::path cwd;
    std::vector<std::string> tools;
    std::vector<Event> history;
    std::vector<ToolExecutionRecord> tool_records;
    std::optional<std::string> last_checkpoint;
    SessionStatus status;

    SessionHandle handle() const { return {id, cwd, status, tools, last_checkpoint}; }
};

std::vector<std::string> tool_names(const tools::ToolRegistry& registry) {
    std::vector<std::string> names;
    for (auto n : registry.names()) names.emplace_back(n);
    return names;
}

Error not_found(const std::string& id) { return Error::format("session not found: {}", id); }

}  // namespace

// Unit variants become bare strings; Failed becomes {"Failed": message}.
Tree to_tree(const SessionStatus& status) {
    return std::visit(overloaded{
                          [](const SessionStatus::Idle&) { return Tree("Idle"); },
                          [](const SessionStatus::Running&) { return Tree("Running"); },
                          [](const SessionStatus::Cancelling&) { return Tree("Cancelling"); },
                          [](const SessionStatus::Cancelled&) { return Tree("Cancelled"); },
                          [](const SessionStatus::Closed&) { return Tree("Closed"); },
                          [](const SessionStatus::Failed& f) { return Tree{{"Failed", f.message}}; },
                      },
                      status.value);
}

Tree to_tree(const SessionHandle& h) {
    Tree t = Tree::object();
    t["id"] = h.id;
    t["cwd"] = path_text(h.cwd);
    t["status"] = to_tree(h.status);
    t["tools"] = h.tools;
    t["last_checkpoint"] = h.last_checkpoint ? Tree(*h.last_checkpoint) : Tree(nullptr);
    return t;
}

// Each event becomes an object whose only key is its variant name; Done "ok" renders as {"Done":
// {"summary": "ok"}}.
Tree to_tree(const SessionEvent& event) {
    using E = SessionEvent;
    return std::visit(
        overloaded{
            [](const E::Started& s) { return Tree{{"Started", Tree{{"task", platform::json::to_tree(s.task)}}}}; },
            [](const E::KernelEvent& k) { return Tree{{"KernelEvent", platform::json::to_tree(k.event)}}; },
            [](const E::ToolCallStarted& s) {
                Tree body = Tree::object();
                body["step_id"] = s.step_id;
                body["name"] = s.name;
                body["input"] = s.input;
                return Tree{{"ToolCallStarted", std::move(body)}};
            },
            [](const E::ToolCallFinished& f) {
                Tree body = Tree::object();
                body["step_id"] = f.step_id;
                body["name"] = f.name;
                body["output"] = f.output;
                body["success"] = f.success;
                return Tree{{"ToolCallFinished", std::move(body)}};
            },
            [](const E::Done& d) { return Tree{{"Done", Tree{{"summary", d.summary}}}}; },
            [](const E::Error& e) { return Tree{{"Error", Tree{{"message", e.message}}}}; },
        },
        event.value);
}

Tree to_tree(const std::vector<SessionHandle>& handles) {
    Tree t = Tree::array();
    for (const auto& h : handles) t.push_back(to_tree(h));
    return t;
}

Tree to_tree(const std::vector<SessionEvent>& events) {
    Tree t = Tree::array();
    for (const auto& e : events) t.push_back(to_tree(e));
    return t;
}

struct SessionService::Shared {
    RegistryFactory registry;
    mutable std::mutex mutex;
    std::unordered_map<std::string, SessionState> sessions;

    // Under the lock: "session-{ms}", moved on to the next free number when taken.
    std::string fresh_id() const {
        // Counts up from the current millisecond: if session-1000 is taken, the next free one,
        // such as session-1001, is used.
        for (std::uint64_t ms = now_ms();; ++ms) {
            auto id = fmt::format("session-{}", ms);
            if (!sessions.contains(id)) return id;
        }
    }

    // The id is assigned and inserted under a single lock, so no two sessions share one; any id
    // already set in state is replaced.
    SessionHandle insert(SessionState state) {
        std::lock_guard lock(mutex);
        state.id = fresh_id();
        auto handle = state.handle();
        sessions.insert_or_assign(state.id, std::move(state));
        return handle;
    }

    // Callers must hold the mutex; an unknown id throws the not-found Error.
    SessionState& find(const std::string& id) {
        const auto it = sessions.find(id);
        if (it == sessions.end()) throw not_found(id);
        return it->second;
    }
};

// The default service builds each registry with ToolRegistry::builtin.
SessionService::SessionService() : SessionService(RegistryFactory(&tools::ToolRegistry::builtin)) {}

// Copies of the service share this block, and so see the same session map.
SessionService::SessionService(RegistryFactory registry) : shared_(std::make_shared<Shared>()) {
    shared_->registry = std::move(registry);
}

SessionHandle SessionService::create_session(stdfs::path cwd) const {
    SessionState state;
    state.cwd = std::move(cwd);
    // Tool names come from a registry built now, so they reflect the factory at creation time.
    state.tools = tool_names(shared_->registry());
    return shared_->insert(std::move(state));
}

SessionHandle SessionService::load_session(stdfs::path cwd, const std::string& checkpoint_name) const {
    // The checkpoint loads before any lock or insertion, so a missing or unreadable one throws
    // without creating a session. Only its recent events become the history.
    auto checkpoint = checkpoint::CheckpointStorage(cwd).load(checkpoint_name);
    SessionState state;
    state.cwd = std::move(cwd);
    state.tools = tool_names(shared_->registry());
    state.history = std::move(checkpoint.recent_events);
    state.last_checkpoint = checkpoint_name;
    return shared_->insert(std::move(state));
}

SessionHandle SessionService::get_session(const std::string& id) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->find(id).handle();
}

std::vector<SessionHandle> SessionService::list_sessions() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<SessionHandle> out;
    // The order follows the unordered map, so callers get no particular order.
    for (const auto& [id, state] : shared_->sessions) out.push_back(state.handle());
    return out;
}

void SessionService::close_session(const std::string& id) const {
    std::lock_guard lock(shared_->mutex);
    // Only the status changes; the session stays listed, and later prompts are refused.
    shared_->find(id).status.value = SessionStatus::Closed{};
}

void SessionService::cancel_session(const std::string& id) const {
    std::lock_guard lock(shared_->mutex);
    shared_->find(id).status.value = SessionStatus::Cancelled{};
}

std::vector<SessionEvent> SessionService::prompt(const std::string& id, const std::string& prompt_text,
                                                 ExecutionMode mode, ApprovalPolicy policy) const {
    stdfs::path cwd;
    {
        std::lock_guard lock(shared_->mutex);
        auto& state = shared_->find(id);
        // Cancelled and closed sessions get a single Error event and nothing runs; any other
        // status proceeds and becomes Running.
        if (state.status.is<SessionStatus::Cancelled>() || state.status.is<SessionStatus::Closed>())
            return {SessionEvent{SessionEvent::Error{fmt::format("session {} is not runnable", id)}}};
        state.status.value = SessionStatus::Running{};
        cwd = state.cwd;
    }

    // The run itself holds no lock.
    const kernel::schema::Task task{prompt_text, mode, std::nullopt};
    // Each prompt gets a fresh registry from the factory.
    const auto registry = shared_->registry();
    const auto result = kernel::agent::Supervisor{}.execute(task);
    auto checkpoint = kernel::schema::Checkpoint::create(task);
    std::vector<SessionEvent> events;
    events.push_back({SessionEvent::Started{task}});
    // Every supervisor event goes into both the checkpoint and the returned list, in order.
    for (const auto& e : result.events) {
        checkpoint.add_event(e);
        events.push_back({SessionEvent::KernelEvent{e}});
    }
    std::vector<ToolExecutionRecord> records;
    const orchestrator::GateRules rules{false, "tool failed"};
    // Intents run in step order, and within a step in list order, each gated by mode and approval
    // policy; a call that reports failure is recorded and the loop goes on.
    for (const auto& [step_id, intents] : result.tool_calls) {
        for (const auto& intent : intents) {
            events.push_back({SessionEvent::ToolCallStarted{step_id, intent.name, intent.input}});
            auto [output, success] = orchestrator::gate_and_run(registry, intent.name, intent.input, mode, policy, rules);
            checkpoint.record_tool(intent.name, intent.input, output, success);
            records.push_back(ToolExecutionRecord{step_id, intent.name, success});
            // Finished calls go into the checkpoint as kernel events; started calls appear only in
            // the returned list.
            checkpoint.add_event(Event::ToolCallFinished{intent.name, output, success});
            events.push_back({SessionEvent::ToolCallFinished{step_id, intent.name, std::move(output), success}});
        }
    }
    // A failed save leaves the session Running and unchanged otherwise.
    const auto path = checkpoint::CheckpointStorage(cwd).save(checkpoint);

    {
        std::lock_guard lock(shared_->mutex);
        // Looked up again under a new lock, because the reference from before the run is not kept
        // across it.
        auto& state = shared_->find(id);
        // A close or cancel issued while the run went on stays in force.
        if (state.status.is<SessionStatus::Running>()) state.status.value = SessionStatus::Idle{};
        // The history grows by the checkpoint's recent_events, not by the session events returned
        // to the caller.
        state.history.insert(state.history.end(), checkpoint.recent_events.begin(), checkpoint.recent_events.end());
        const auto name = path.filename().string();
        // A checkpoint file name that is not valid UTF-8 clears last_checkpoint instead of failing
        // the prompt.
        state.last_checkpoint =
            platform::text::is_valid_utf8(name) ? std::optional<std::string>(name) : std::nullopt;
        // Replaced on every prompt, so only the latest run's calls are kept.
        state.tool_records = std::move(records);
    }

    std::string summary = "session completed";
    // The newest Done or Error among the supervisor's events gives the summary, and tool results
    // do not change it; with neither present, the default text stands.
    for (auto it = result.events.rbegin(); it != result.events.rend(); ++it) {
        if (const auto* d = it->get_if<Event::Done>()) {
            summary = d->summary;
            break;
        }
        if (const auto* e = it->get_if<Event::Error>()) {
            summary = e->message;
            break;
        }
    }
    events.push_back({SessionEvent::Done{std::move(summary)}});
    return events;
}

}  // namespace zovane::runtime::session
