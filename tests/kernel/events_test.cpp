/*
 * Tests Event, a tagged union whose JSON carries a "type" tag next to the fields of its variant.
 * Each golden case is written directly, with the tag first and fields in declaration order, and
 * through a value tree, with keys sorted; both forms must read back to the same event.
 * ApprovalAction and FileChangeType use another form: a single-key map or a bare string. The tests
 * also cover the array form (tag, then fields), matching errors from the text and tree readers,
 * and the debug rendering.
 */
#include <gtest/gtest.h>

#include <vector>

#include "events.hpp"
#include "record_forms.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::event;
using namespace zovane::test;
using json::Tree;

namespace {

// The tree form sorts keys alphabetically, so "type" usually comes last.
struct Golden {
    Event event;
    const char* text;  // written directly
    const char* tree;  // printed from a value tree
};

// Covers each of the eleven variants once. The tool output lists b before a, yet both forms write
// a first, because the Tree itself keeps its keys sorted.
std::vector<Golden> golden_events() {
    return {
        {Event::Message{"收到任务：x"}, R"({"type":"message","content":"收到任务：x"})",
         R"({"content":"收到任务：x","type":"message"})"},
        {Event::Thinking{"hm"}, R"({"type":"thinking","content":"hm"})", R"({"content":"hm","type":"thinking"})"},
        {Event::PlanGenerated{{"a", "b"}}, R"({"type":"plan_generated","steps":["a","b"]})",
         R"({"steps":["a","b"],"type":"plan_generated"})"},
        {Event::ToolCallStarted{"fs.read", Tree{{"path", "README.md"}}},
         R"({"type":"tool_call_started","name":"fs.read","input":{"path":"README.md"}})",
         R"({"input":{"path":"README.md"},"name":"fs.read","type":"tool_call_started"})"},
        {Event::ToolCallFinished{"shell.exec", Tree{{"b", 1.5}, {"a", nullptr}}, true},
         R"({"type":"tool_call_finished","name":"shell.exec","output":{"a":null,"b":1.5},"success":true})",
         R"({"name":"shell.exec","output":{"a":null,"b":1.5},"success":true,"type":"tool_call_finished"})"},
        {Event::ApprovalRequested{ApprovalAction::BatchChange{3}},
         R"({"type":"approval_requested","action":{"batch_change":{"count":3}}})",
         R"({"action":{"batch_change":{"count":3}},"type":"approval_requested"})"},
        {Event::ApprovalResolved{false}, R"({"type":"approval_resolved","approved":false})",
         R"({"approved":false,"type":"approval_resolved"})"},
        {Event::FileChanged{"src/a.rs", FileChangeType::Created},
         R"({"type":"file_changed","path":"src/a.rs","change_type":"created"})",
         R"({"change_type":"created","path":"src/a.rs","type":"file_changed"})"},
        {Event::CommandOutput{"ls", "a\nb\n"}, R"({"type":"command_output","command":"ls","output":"a\nb\n"})",
         R"({"command":"ls","output":"a\nb\n","type":"command_output"})"},
        {Event::Done{"ok"}, R"({"type":"done","summary":"ok"})", R"({"summary":"ok","type":"done"})"},
        {Event::Error{"boom"}, R"({"type":"error","message":"boom"})", R"({"message":"boom","type":"error"})"},
    };
}

}  // namespace

// Each golden event is checked five ways: direct writing, tree printing, reading either text, and
// a tree round trip.
TEST(EventTest, GoldenFormsAndRoundTrips) {
    for (const Golden& g : golden_events()) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(json::to_text(g.event), g.text);
        EXPECT_EQ(tree_text(g.event), g.tree);
        EXPECT_EQ(json::from_text<Event>(g.text), g.event);
        EXPECT_EQ(json::from_text<Event>(g.tree), g.event);  // "type" last reads the same
        EXPECT_EQ(json::from_tree<Event>(json::to_tree(g.event)), g.event);
    }
    // The pretty layout keeps the tag-first order.
    EXPECT_EQ(json::to_text(Event{Event::Done{"ok"}}, json::Layout::Pretty),
              "{\n  \"type\": \"done\",\n  \"summary\": \"ok\"\n}");
}

// Each of the four action kinds must survive both round trips. UINT64_MAX comes back exact, so
// counts are not routed through a double.
TEST(EventTest, EveryApprovalActionRoundTrips) {
    for (const ApprovalAction& action :
         {ApprovalAction{ApprovalAction::WriteFile{"a/b.txt"}}, ApprovalAction{ApprovalAction::ExecuteCommand{"rm -rf x"}},
          ApprovalAction{ApprovalAction::CallPlugin{"p"}}, ApprovalAction{ApprovalAction::BatchChange{UINT64_MAX}}}) {
        Event e = Event::ApprovalRequested{action};
        EXPECT_EQ(json::from_text<Event>(json::to_text(e)), e);
        EXPECT_EQ(json::from_tree<Event>(json::to_tree(e)), e);
    }
    // An action is written as a single-key map from its snake_case kind to that kind's fields.
    EXPECT_EQ(json::to_text(ApprovalAction{ApprovalAction::WriteFile{"f"}}), R"({"write_file":{"path":"f"}})");
    EXPECT_EQ(json::to_text(ApprovalAction{ApprovalAction::BatchChange{UINT64_MAX}}),
              R"({"batch_change":{"count":18446744073709551615}})");
}

TEST(EventTest, ReadRules) {
    // The unknown "content" key is skipped when read and is not written back.
    Event done = json::from_text<Event>(R"({"summary":"s","content":"extra","type":"done"})");
    EXPECT_EQ(done, Event{Event::Done{"s"}});
    EXPECT_EQ(json::to_text(done), R"({"type":"done","summary":"s"})");

    // A null input reads as a null Tree instead of being refused.
    EXPECT_EQ(json::from_text<Event>(R"({"type":"tool_call_started","name":"n","input":null})"),
              (Event{Event::ToolCallStarted{"n", Tree()}}));
    EXPECT_EQ(json::from_text<Event>(R"({"type":"tool_call_finished","name":"n","output":{"k":[1]},"success":false})"),
              (Event{Event::ToolCallFinished{"n", Tree{{"k", {1}}}, false}}));
    // An empty steps list equals a default PlanGenerated.
    EXPECT_EQ(json::from_text<Event>(R"({"type":"plan_generated","steps":[]})"), Event{Event::PlanGenerated{}});
    // Fields of other variants are skipped.
    EXPECT_EQ(json::from_text<Event>(R"({"type":"error","summary":5,"message":"m"})"), Event{Event::Error{"m"}});

    // The array form: the tag, then the fields by position.
    EXPECT_EQ(json::from_text<Event>(R"(["done","s"])"), Event{Event::Done{"s"}});
    // Through a tree, change_type given as the map `{"deleted":null}` reads as Deleted.
    EXPECT_EQ(from_tree_text<Event>(R"(["file_changed","p",{"deleted":null}])"),
              (Event{Event::FileChanged{"p", FileChangeType::Deleted}}));
    // In the array form, a null output fills the position as a null Tree.
    EXPECT_EQ(json::from_text<Event>(R"(["tool_call_finished","n",null,true])"),
              (Event{Event::ToolCallFinished{"n", Tree(), true}}));

    // A repeated key in text is refused; through a tree the last value stands.
    const char* twice = R"({"type":"done","summary":"a","summary":"a"})";
    EXPECT_EQ(read_error<Event>(twice), "duplicate field `summary` at line 1 column 43");
    EXPECT_EQ(from_tree_text<Event>(R"({"type":"done","summary":"a","summary":"b"})"), Event{Event::Done{"b"}});
}

TEST(EventTest, ReadErrors) {
    struct Case {
        const char* json;
        const char* message;
    };
    // In the array form, lengths count the fields after the tag, so `["done"]` has length 0. Too
    // many fields give "expected N elements" rather than naming the struct.
    const Case cases[] = {
        {R"({"type":"Message","content":"x"})",
         "unknown variant `Message`, expected one of `message`, `thinking`, `plan_generated`, `tool_call_started`, "
         "`tool_call_finished`, `approval_requested`, `approval_resolved`, `file_changed`, `command_output`, `done`, "
         "`error`"},
        {R"({"content":"x"})", "missing field `type`"},
        {R"({"type":true})", "invalid type: boolean `true`, expected variant identifier"},
        {R"({"type":0,"content":"x"})", "invalid type: integer `0`, expected variant identifier"},
        {R"([9,"x"])", "invalid type: integer `9`, expected variant identifier"},
        {R"({"type":"tool_call_started","name":"n"})", "missing field `input`"},
        {R"({"type":"command_output","command":"c","output":{}})", "invalid type: map, expected a string"},
        {R"({"type":"tool_call_finished","name":"n","output":1,"success":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"type":"plan_generated","steps":["a",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"type":"plan_generated","steps":null})", "invalid type: null, expected a sequence"},
        {R"({"type":"message","content":null})", "invalid type: null, expected a string"},
        {R"({"type":"approval_resolved","approved":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"type":"file_changed"})", "missing field `path`"},
        // A wrong kind met among the members fails before a missing field is looked for.
        {R"({"type":"file_changed","change_type":5})", "invalid type: integer `5`, expected string or map"},
        {R"({"type":"file_changed","path":"p","change_type":"Modified"})",
         "unknown variant `Modified`, expected one of `created`, `modified`, `deleted`"},
        {R"({"type":"file_changed","path":"p","change_type":{"modified":1}})",
         "invalid type: integer `1`, expected unit"},
        {R"({"type":"file_changed","path":"p","change_type":{"created":null,"deleted":null}})",
         "invalid value: map, expected map with a single key"},
        {R"("done")", "invalid type: string \"done\", expected internally tagged enum Event"},
        {"null", "invalid type: null, expected internally tagged enum Event"},
        {"[]", "missing field `type`"},
        {R"(["done"])", "invalid length 0, expected struct variant Event::Done with 1 element"},
        {R"(["tool_call_finished","n"])", "invalid length 1, expected struct variant Event::ToolCallFinished with 3 elements"},
        {R"(["done","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {R"(["command_output","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
    };
    // The tree reader's message must match exactly; the text reader's must begin with it, since it
    // adds a position.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(tree_text_error<Event>(c.json), c.message);
        // The text reader says the same, placed in the text.
        EXPECT_EQ(read_error<Event>(c.json).substr(0, std::string_view(c.message).size()), c.message);
    }
    // The tag key is checked for repeats like any field.
    EXPECT_EQ(read_error<Event>(R"({"type":"done","type":"done","summary":"s"})"),
              "duplicate field `type` at line 1 column 21");
    // The missing field is only known when the object closes, so the position is on the second
    // line, not at "done".
    EXPECT_EQ(read_error<Event>("{\"type\":\"done\",\n \"x\":1}"), "missing field `summary` at line 2 column 7");
}

// Errors are read through a tree. A bare string can name only a unit variant and every action is a
// struct variant, so "write_file" alone is refused. The map must have exactly one key, and its
// value must be an object or an array of fields.
TEST(EventTest, ApprovalActionReadErrors) {
    struct Case {
        const char* action;
        const char* message;
    };
    const Case cases[] = {
        {R"("write_file")", "invalid type: unit variant, expected struct variant"},
        {R"("WriteFile")",
         "unknown variant `WriteFile`, expected one of `write_file`, `execute_command`, `call_plugin`, `batch_change`"},
        {R"({"write_file":{"path":"a"},"call_plugin":{"name":"b"}})", "invalid value: map, expected map with a single key"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
        {R"([{"write_file":{"path":"a"}}])", "invalid type: sequence, expected string or map"},
        {R"({"write_file":null})", "invalid type: null, expected struct variant"},
        {R"({"write_file":"a"})", "invalid type: string \"a\", expected struct variant"},
        {R"({"write_file":[]})", "invalid length 0, expected struct variant ApprovalAction::WriteFile with 1 element"},
        {R"({"call_plugin":["a","b"]})", "invalid length 2, expected 1 element in sequence"},
        {R"({"batch_change":{"count":-1}})", "invalid value: integer `-1`, expected u64"},
        {R"({"batch_change":{"count":2.5}})", "invalid type: floating point `2.5`, expected u64"},
        {R"({"batch_change":{"count":"3"}})", "invalid type: string \"3\", expected u64"},
        {R"({"execute_command":{"cmd":"ls"}})", "missing field `command`"},
        {R"({"write_file":{"path":7}})", "invalid type: integer `7`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::string event = fmt::format(R"({{"type":"approval_requested","action":{}}})", c.action);
        EXPECT_EQ(tree_text_error<Event>(event), c.message);
    }

    // Reads the event through a tree and takes the action of its ApprovalRequested variant.
    auto action_of = [](const char* action) {
        Event e = from_tree_text<Event>(fmt::format(R"({{"type":"approval_requested","action":{}}})", action));
        return e.get_if<Event::ApprovalRequested>()->action;
    };
    // A variant's fields may be given as an array by position, and unknown keys inside a variant
    // are skipped.
    EXPECT_EQ(action_of(R"({"write_file":["a.txt"]})"), ApprovalAction{ApprovalAction::WriteFile{"a.txt"}});
    EXPECT_EQ(action_of(R"({"execute_command":{"note":[1,2],"command":"ls"}})"),
              ApprovalAction{ApprovalAction::ExecuteCommand{"ls"}});

    // Only a text can hold a field twice.
    EXPECT_EQ(read_error<Event>(
                  R"({"type":"approval_requested","action":{"execute_command":{"command":"a","command":"a"}}})"),
              "duplicate field `command` at line 1 column 88");
}

// FileChangeType reads from a bare string or a single-key map whose value is null or an empty
// object; it is always written as a bare string.
TEST(EventTest, FileChangeTypeForms) {
    auto change_of = [](const char* change) {
        Event e = json::from_text<Event>(fmt::format(R"({{"type":"file_changed","path":"p","change_type":{}}})", change));
        return e.get_if<Event::FileChanged>()->change_type;
    };
    EXPECT_EQ(change_of(R"("modified")"), FileChangeType::Modified);
    EXPECT_EQ(change_of(R"({"modified":null})"), FileChangeType::Modified);
    EXPECT_EQ(change_of(R"({"deleted":{}})"), FileChangeType::Deleted);
    EXPECT_EQ(json::to_text(FileChangeType::Deleted), R"("deleted")");
}

// One bad element fails the whole list, and the position points into the second element.
TEST(EventTest, ListFailsOnOneBadElement) {
    EXPECT_EQ(read_error<std::vector<Event>>(R"([{"type":"done","summary":"a"},{"type":"done"}])"),
              "missing field `summary` at line 1 column 46");
    EXPECT_EQ(json::from_text<std::vector<Event>>(R"([{"type":"done","summary":"a"},{"type":"error","message":"b"}])"),
              (std::vector<Event>{Event::Done{"a"}, Event::Error{"b"}}));
}

// The debug form prints the variant name and its fields. Strings are quoted with their quotes
// escaped, a Tree prints as compact JSON, and an enum value prints by its variant name.
TEST(EventTest, DebugRendering) {
    EXPECT_EQ(debug_text(Event{Event::Message{"hi \"you\""}}), R"(Message { content: "hi \"you\"" })");
    EXPECT_EQ(debug_text(Event{Event::PlanGenerated{{"a", "b"}}}), R"(PlanGenerated { steps: ["a", "b"] })");
    EXPECT_EQ(debug_text(Event{Event::ToolCallFinished{"fs.read", Tree{{"ok", true}}, true}}),
              R"(ToolCallFinished { name: "fs.read", output: {"ok":true}, success: true })");
    EXPECT_EQ(debug_text(Event{Event::ApprovalRequested{ApprovalAction::WriteFile{"x"}}}),
              R"(ApprovalRequested { action: WriteFile { path: "x" } })");
    EXPECT_EQ(debug_text(Event{Event::FileChanged{"p", FileChangeType::Created}}),
              R"(FileChanged { path: "p", change_type: Created })");
    EXPECT_EQ(debug_text(Event{Event::ApprovalResolved{true}}), "ApprovalResolved { approved: true }");
    // `tag()` gives the snake_case tag, even for a variant with default fields.
    EXPECT_EQ(Event{Event::CommandOutput{}}.tag(), "command_output");
}
