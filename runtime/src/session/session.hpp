#pragma once
// The agent sessions of the IDE servers: a working directory with a status and a little history;
// a prompt runs the task once through the kernel supervisor and the built-in tools and saves a
// checkpoint in the session's directory. Sessions live in memory only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "events.hpp"
#include "execution/context.hpp"
#include "json/tree.hpp"
#include "schema/task.hpp"
#include "tools/registry.hpp"

namespace zovane::runtime::session {

namespace stdfs = std::filesystem;
using kernel::execution::ApprovalPolicy;
using kernel::schema::ExecutionMode;

struct SessionStatus {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Cancelling {
        bool operator==(const Cancelling&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    struct Closed {
        bool operator==(const Closed&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Idle, Running, Cancelling, Cancelled, Closed, Failed> value;

    bool operator==(const SessionStatus&) const = default;
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
};

struct SessionHandle {
    std::string id;
    stdfs::path cwd;
    SessionStatus status;
    std::vector<std::string> tools;
    std::optional<std::string> last_checkpoint;

    bool operator==(const SessionHandle&) const = default;
};

struct SessionEvent {
    struct Started {
        kernel::schema::Task task;
        bool operator==(const Started&) const = default;
    };
    struct KernelEvent {
        kernel::event::Event event;
        bool operator==(const KernelEvent&) const = default;
    };
    struct ToolCallStarted {
        std::uint64_t step_id = 0;
        std::string name;
        platform::json::Tree input;
        bool operator==(const ToolCallStarted&) const = default;
    };
    struct ToolCallFinished {
        std::uint64_t step_id = 0;
        std::string name;
        platform::json::Tree output;
        bool success = false;
        bool operator==(const ToolCallFinished&) const = default;
    };
    struct Done {
        std::string summary;
        bool operator==(const Done&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    std::variant<Started, KernelEvent, ToolCallStarted, ToolCallFinished, Done, Error> value;

    bool operator==(const SessionEvent&) const = default;
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

// JSON value trees as the IDE servers send them (objects keyed in byte order, events externally
// tagged). A working directory that is not valid UTF-8 fails with "path contains invalid UTF-8
// characters".
platform::json::Tree to_tree(const SessionStatus& status);
platform::json::Tree to_tree(const SessionHandle& handle);
platform::json::Tree to_tree(const SessionEvent& event);
platform::json::Tree to_tree(const std::vector<SessionHandle>& handles);
platform::json::Tree to_tree(const std::vector<SessionEvent>& events);

// Copies share one map. Each operation locks it only for its lookups and updates: a prompt runs
// its supervisor, tools and checkpoint write unlocked, so other sessions stay usable meanwhile.
class SessionService {
public:
    using RegistryFactory = std::function<tools::ToolRegistry()>;

    // The built-in tools.
    SessionService();
    // Sessions list and run the tools `registry` builds (each prompt gets a fresh registry).
    explicit SessionService(RegistryFactory registry);

    SessionHandle create_session(stdfs::path cwd) const;
    // Error "session not found: {id}".
    SessionHandle get_session(const std::string& id) const;
    // A new session seeded with the events of <cwd>/.zovane/checkpoints/<name>; the store's error.
    SessionHandle load_session(stdfs::path cwd, const std::string& checkpoint_name) const;
    // In no particular order.
    std::vector<SessionHandle> list_sessions() const;
    void close_session(const std::string& id) const;
    void cancel_session(const std::string& id) const;
    // The run's events; a cancelled or closed session gives one Error event. Errors: "session not
    // found: {id}", the checkpoint store's save error (the session then stays Running).
    std::vector<SessionEvent> prompt(const std::string& id, const std::string& prompt, ExecutionMode mode,
                                     ApprovalPolicy policy) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zovane::runtime::session
