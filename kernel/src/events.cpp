/*
 * Gives events and approval actions their names, their diagnostic text and their JSON codecs. Four
 * name tables are looked up by variant position: event_tags for the JSON "type", event_names and a
 * local table in debug_text for diagnostics, and action_names for the JSON key of an action.
 * Reading finds a name in its table and then fills the alternative at that index. Because every
 * lookup is positional, each table must list its names in the same order as the alternatives of
 * its Variant.
 */
#include "events.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zovane::kernel::event {

namespace {

// Entry i is the tag of alternative i of Event::Variant. The static_assert below checks only the
// count, not the order, so reordering the variant needs the same change here.
constexpr std::array<std::string_view, 11> event_tags{
    "message",           "thinking",         "plan_generated", "tool_call_started", "tool_call_finished",
    "approval_requested", "approval_resolved", "file_changed",   "command_output",    "done",
    "error"};
// Diagnostic names in the same positions as event_tags. Its size is fixed at 11 and is not
// asserted against the variant, so a new alternative must be added here too.
constexpr std::array<std::string_view, 11> event_names{
    "Message",           "Thinking",         "PlanGenerated", "ToolCallStarted", "ToolCallFinished",
    "ApprovalRequested", "ApprovalResolved", "FileChanged",   "CommandOutput",   "Done",
    "Error"};
static_assert(event_tags.size() == std::variant_size_v<Event::Variant>);

// JSON keys of the ApprovalAction alternatives in variant order, used both for reading and for
// writing.
constexpr std::array<std::string_view, 4> action_names{"write_file", "execute_command", "call_plugin", "batch_change"};
static_assert(action_names.size() == std::variant_size_v<ApprovalAction::Variant>);

// The {:?} spec prints the string in quotes, with escapes.
std::string debug_quoted(std::string_view s) { return fmt::format("{:?}", s); }
std::string value_text(const platform::json::Tree& v) { return platform::json::dump(v); }

// One visitor serves both variants: overload resolution picks the member by alternative type. Each
// member returns only the text between the braces, e.g. Done{"ok"} gives `summary: "ok"`.
struct DebugFields {
    std::string operator()(const Event::Message& e) const { return fmt::format("content: {}", debug_quoted(e.content)); }
    std::string operator()(const Event::Thinking& e) const { return fmt::format("content: {}", debug_quoted(e.content)); }
    // fmt/ranges formats the vector of step texts as a list, e.g. ["a", "b"].
    std::string operator()(const Event::PlanGenerated& e) const { return fmt::format("steps: {}", e.steps); }
    std::string operator()(const Event::ToolCallStarted& e) const {
        return fmt::format("name: {}, input: {}", debug_quoted(e.name), value_text(e.input));
    }
    std::string operator()(const Event::ToolCallFinished& e) const {
        return fmt::format("name: {}, output: {}, success: {}", debug_quoted(e.name), value_text(e.output), e.success);
    }
    std::string operator()(const Event::ApprovalRequested& e) const {
        // The nested action goes through debug_text, giving e.g. `action: WriteFile { path:
        // "a.txt" }`.
        return fmt::format("action: {}", debug_text(e.action));
    }
    std::string operator()(const Event::ApprovalResolved& e) const { return fmt::format("approved: {}", e.approved); }
    std::string operator()(const Event::FileChanged& e) const {
        return fmt::format("path: {}, change_type: {}", debug_quoted(e.path), debug_text(e.change_type));
    }
    std::string operator()(const Event::CommandOutput& e) const {
        return fmt::format("command: {}, output: {}", debug_quoted(e.command), debug_quoted(e.output));
    }
    std::string operator()(const Event::Done& e) const { return fmt::format("summary: {}", debug_quoted(e.summary)); }
    std::string operator()(const Event::Error& e) const { return fmt::format("message: {}", debug_quoted(e.message)); }

    std::string operator()(const ApprovalAction::WriteFile& a) const { return fmt::format("path: {}", debug_quoted(a.path)); }
    std::string operator()(const ApprovalAction::ExecuteCommand& a) const {
        return fmt::format("command: {}", debug_quoted(a.command));
    }
    std::string operator()(const ApprovalAction::CallPlugin& a) const { return fmt::format("name: {}", debug_quoted(a.name)); }
    std::string operator()(const ApprovalAction::BatchChange& a) const { return fmt::format("count: {}", a.count); }
};

}  // namespace

// For example, a ToolCallStarted event (index 3) returns "tool_call_started".
std::string_view Event::tag() const { return event_tags[value.index()]; }

std::string debug_text(const Event& event) {
    // The doubled braces are literal braces, so Done{"ok"} becomes `Done { summary: "ok" }`.
    return fmt::format("{} {{ {} }}", event_names[event.value.index()], std::visit(DebugFields{}, event.value));
}

std::string debug_text(const ApprovalAction& action) {
    static constexpr std::array<std::string_view, 4> names{"WriteFile", "ExecuteCommand", "CallPlugin", "BatchChange"};
    return fmt::format("{} {{ {} }}", names[action.value.index()], std::visit(DebugFields{}, action.value));
}

std::string_view debug_text(FileChangeType change) {
    switch (change) {
        case FileChangeType::Created: return "Created";
        case FileChangeType::Modified: return "Modified";
        case FileChangeType::Deleted: return "Deleted";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer; it
    // is shown as Modified.
    return "Modified";
}

}  // namespace zovane::kernel::event

namespace zovane::platform::json {

using kernel::event::ApprovalAction;
using kernel::event::Event;
using kernel::event::action_names;
using kernel::event::event_tags;

// The fields of each variant, read from an object or by position in an array.

ZOVANE_JSON_VARIANT_RECORD(ApprovalAction, WriteFile, field("path", &T::path));
ZOVANE_JSON_VARIANT_RECORD(ApprovalAction, ExecuteCommand, field("command", &T::command));
ZOVANE_JSON_VARIANT_RECORD(ApprovalAction, CallPlugin, field("name", &T::name));
ZOVANE_JSON_VARIANT_RECORD(ApprovalAction, BatchChange, field("count", &T::count));

ZOVANE_JSON_VARIANT_RECORD(Event, Message, field("content", &T::content));
ZOVANE_JSON_VARIANT_RECORD(Event, Thinking, field("content", &T::content));
ZOVANE_JSON_VARIANT_RECORD(Event, PlanGenerated, field("steps", &T::steps));
ZOVANE_JSON_VARIANT_RECORD(Event, ToolCallStarted, field("name", &T::name), field("input", &T::input));
ZOVANE_JSON_VARIANT_RECORD(Event, ToolCallFinished, field("name", &T::name), field("output", &T::output),
                      field("success", &T::success));
ZOVANE_JSON_VARIANT_RECORD(Event, ApprovalRequested, field("action", &T::action));
ZOVANE_JSON_VARIANT_RECORD(Event, ApprovalResolved, field("approved", &T::approved));
ZOVANE_JSON_VARIANT_RECORD(Event, FileChanged, field("path", &T::path), field("change_type", &T::change_type));
ZOVANE_JSON_VARIANT_RECORD(Event, CommandOutput, field("command", &T::command), field("output", &T::output));
ZOVANE_JSON_VARIANT_RECORD(Event, Done, field("summary", &T::summary));
ZOVANE_JSON_VARIANT_RECORD(Event, Error, field("message", &T::message));

namespace {

// Reads the fields of alternative `index` of a variant from `payload`.
template <class V, std::size_t I = 0>
void read_alternative(std::size_t index, const Value& payload, V& out) {
    // Turns a runtime index into a concrete type by compile-time recursion. For index 2 it passes
    // I=0 and I=1, default-constructs alternative 2, fills it from payload and moves it into out.
    // An index at or past the variant size matches nothing, and out is left unchanged.
    if constexpr (I < std::variant_size_v<V>) {
        if (index != I) return read_alternative<V, I + 1>(index, payload, out);
        std::variant_alternative_t<I, V> alt{};
        read_record(payload, alt);
        out = std::move(alt);
    }
}

}  // namespace

void Codec<ApprovalAction>::read(const Value& v, ApprovalAction& out) {
    // Expects one key naming the action, e.g. {"call_plugin":{"name":"x"}}. The key is matched
    // against action_names to get the alternative index.
    ExternallyTagged tagged = read_externally_tagged(v, action_names.data(), action_names.size());
    // Every action carries a field, so a bare name is not enough.
    if (!tagged.content) v.fail("invalid type: unit variant, expected struct variant");
    const Value& content = *tagged.content;
    // The content may be an object with named fields or an array with fields by position. A string
    // or number fails as not a struct variant.
    if (content.kind() != Kind::Object && content.kind() != Kind::Array) content.fail_type("struct variant");
    read_alternative(tagged.index, content, out.value);
}

// The reverse of read: a single key from action_names wrapping what write_record writes for the
// alternative, e.g. {"batch_change":{"count":3}} for a count of 3.
void Codec<ApprovalAction>::write(Writer& w, const ApprovalAction& action) {
    w.begin_object();
    w.key(action_names[action.value.index()]);
    std::visit([&](const auto& alt) { write_record(w, alt); }, action.value);
    w.end_object();
}

void Codec<Event>::read(const Value& v, Event& out) {
    // Events are internally tagged: the "type" value selects the alternative, and the payload
    // supplies its fields, e.g. {"type":"done","summary":"ok"}.
    Tagged tagged = read_internally_tagged(v, "type", event_tags.data(), event_tags.size(), "Event");
    read_alternative(tagged.index, tagged.payload, out.value);
}

void Codec<Event>::write(Writer& w, const Event& event) {
    w.begin_object();
    w.key("type");
    w.string(event_tags[event.value.index()]);
    // write_fields, not write_record, so the fields sit flat in the same object as "type", the
    // form read() takes apart.
    std::visit([&](const auto& alt) { write_fields(w, alt); }, event.value);
    w.end_object();
}

}  // namespace zovane::platform::json
