#pragma once
// The ordered account of a run: one Event per thing that happened, and the two small kinds that
// events carry (an action awaiting approval, how a file changed).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/tree.hpp"

namespace zovane::kernel::event {

// An action that waits for the user's approval. Written as {"write_file":{"path":...}}.
struct ApprovalAction {
    struct WriteFile {
        std::string path;
        bool operator==(const WriteFile&) const = default;
    };
    struct ExecuteCommand {
        std::string command;
        bool operator==(const ExecuteCommand&) const = default;
    };
    struct CallPlugin {
        std::string name;
        bool operator==(const CallPlugin&) const = default;
    };
    struct BatchChange {
        std::uint64_t count = 0;
        bool operator==(const BatchChange&) const = default;
    };
    using Variant = std::variant<WriteFile, ExecuteCommand, CallPlugin, BatchChange>;

    Variant value;

    ApprovalAction() = default;
    template <class V, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<V>, ApprovalAction> &&
                                                std::is_constructible_v<Variant, V&&>>>
    ApprovalAction(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

    bool operator==(const ApprovalAction&) const = default;
};

enum class FileChangeType { Created, Modified, Deleted };

// One event of a run, written as an object tagged by "type".
struct Event {
    struct Message {
        std::string content;
        bool operator==(const Message&) const = default;
    };
    struct Thinking {
        std::string content;
        bool operator==(const Thinking&) const = default;
    };
    struct PlanGenerated {
        std::vector<std::string> steps;
        bool operator==(const PlanGenerated&) const = default;
    };
    struct ToolCallStarted {
        std::string name;
        platform::json::Tree input;
        bool operator==(const ToolCallStarted&) const = default;
    };
    struct ToolCallFinished {
        std::string name;
        platform::json::Tree output;
        bool success = false;
        bool operator==(const ToolCallFinished&) const = default;
    };
    struct ApprovalRequested {
        ApprovalAction action;
        bool operator==(const ApprovalRequested&) const = default;
    };
    struct ApprovalResolved {
        bool approved = false;
        bool operator==(const ApprovalResolved&) const = default;
    };
    struct FileChanged {
        std::string path;
        FileChangeType change_type = FileChangeType::Modified;
        bool operator==(const FileChanged&) const = default;
    };
    struct CommandOutput {
        std::string command;
        std::string output;
        bool operator==(const CommandOutput&) const = default;
    };
    struct Done {
        std::string summary;
        bool operator==(const Done&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    using Variant = std::variant<Message, Thinking, PlanGenerated, ToolCallStarted, ToolCallFinished, ApprovalRequested,
                                 ApprovalResolved, FileChanged, CommandOutput, Done, Error>;

    Variant value;

    Event() = default;
    template <class V, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<V>, Event> &&
                                                std::is_constructible_v<Variant, V&&>>>
    Event(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    // The "type" tag: "message", "tool_call_started", ...
    std::string_view tag() const;

    bool operator==(const Event&) const = default;
};

// Diagnostic renderings: the variant name with its fields, as in
// `ToolCallFinished { name: "fs.read", output: {"ok":true}, success: true }`.
std::string debug_text(const Event& event);
std::string debug_text(const ApprovalAction& action);
std::string_view debug_text(FileChangeType change);

}  // namespace zovane::kernel::event

template <>
struct zovane::platform::json::EnumNames<zovane::kernel::event::FileChangeType> {
    using E = zovane::kernel::event::FileChangeType;
    static constexpr std::array<std::string_view, 3> names{"created", "modified", "deleted"};
    static constexpr std::array<E, 3> values{E::Created, E::Modified, E::Deleted};
};

ZOVANE_JSON_DECLARE(zovane::kernel::event::ApprovalAction);
ZOVANE_JSON_DECLARE(zovane::kernel::event::Event);
