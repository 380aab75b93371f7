/*
 * Tests Checkpoint: creating one from a Task, the update methods that each stamp updated_at, the
 * cap on recent events, and its exact JSON text and read rules. SteppingClock makes every clock
 * reading known, so each stamp shows how many times and in what order a method read the clock.
 * `epoch_stamp` renders a time as whole seconds since the epoch followed by "Z". `checkpoint_text`
 * builds compact inputs for the reading and error tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "clock.hpp"
#include "record_forms.hpp"
#include "schema/checkpoint.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel;
using namespace zovane::kernel::schema;
using namespace zovane::test;
using event::Event;
using json::Tree;

namespace {

// A clock that moves one second forward at every reading, from `start`.
struct SteppingClock {
    // Holds the value of the next reading. All clocks returned by `clock()` share it through
    // `this`, so the SteppingClock must outlive them; each test keeps it in the same scope.
    std::int64_t next;
    Clock clock() {
        return [this] { return TimePoint(std::chrono::seconds(next++)); };
    }
};

// The fields are prompt, mode and stdin, matching the order of the task object in the golden text.
Task sample_task() { return Task{"fix it", ExecutionMode::Build, std::nullopt}; }

// Accepts one or more digits followed by a single trailing "Z"; "Z" alone fails the size check,
// and a minus sign is not a digit.
bool is_stamp(const std::string& s) {
    if (s.size() < 2 || s.back() != 'Z') return false;
    return s.find_first_not_of("0123456789") == s.size() - 1;
}

}  // namespace

TEST(EpochStampTest, SecondsFollowedByZ) {
    EXPECT_EQ(epoch_stamp(TimePoint(std::chrono::seconds(1700000000))), "1700000000Z");
    // 1999 ms truncates to 1 second, and negative times are clamped to "0Z".
    EXPECT_EQ(epoch_stamp(TimePoint(std::chrono::milliseconds(1999))), "1Z");
    EXPECT_EQ(epoch_stamp(TimePoint()), "0Z");
    EXPECT_EQ(epoch_stamp(TimePoint(std::chrono::seconds(-5))), "0Z");
    EXPECT_TRUE(is_stamp(epoch_stamp(system_now())));
}

// `create` reads the clock once and uses that reading for both times, so next moves from 100 to
// only 101.
TEST(CheckpointTest, CreateStampsBothTimesOnce) {
    SteppingClock c{100};
    Checkpoint cp = Checkpoint::create(sample_task(), c.clock());
    EXPECT_EQ(cp.created_at, "100Z");
    EXPECT_EQ(cp.updated_at, "100Z");
    EXPECT_EQ(c.next, 101);
    EXPECT_EQ(cp.task, sample_task());
    EXPECT_EQ(cp.current_iteration, 0u);
    EXPECT_EQ(cp.current_step, 0u);
    EXPECT_TRUE(cp.executed_tools.empty());
    EXPECT_TRUE(cp.recent_events.empty());
    EXPECT_FALSE(cp.pending_approval);

    // Without a clock, `create` still produces a valid stamp, and the two times match because
    // there is a single reading.
    Checkpoint now = Checkpoint::create(sample_task());
    EXPECT_TRUE(is_stamp(now.created_at));
    EXPECT_EQ(now.created_at, now.updated_at);
}

TEST(CheckpointTest, OperationsChangeOnlyTheirFields) {
    SteppingClock c{10};
    Checkpoint cp = Checkpoint::create(sample_task(), c.clock());

    // The copy gets only the expected changes, so comparing whole checkpoints proves
    // `set_iteration` touched nothing but current_iteration and updated_at.
    Checkpoint before = cp;
    cp.set_iteration(7, c.clock());
    before.current_iteration = 7;
    before.updated_at = "11Z";
    EXPECT_EQ(cp, before);

    // The record takes the first reading, the update time a second one.
    cp.record_tool("fs.read", Tree{{"path", "a"}}, Tree(), true, c.clock());
    // `record_tool` reads the clock twice: 12Z goes into the record and 13Z into updated_at.
    ASSERT_EQ(cp.executed_tools.size(), 1u);
    EXPECT_EQ(cp.executed_tools[0], (ToolRecord{"fs.read", Tree{{"path", "a"}}, Tree(), true, "12Z"}));
    EXPECT_EQ(cp.updated_at, "13Z");

    // `add_event` reads once (14Z) and leaves created_at, current_step and pending_approval as
    // they were.
    cp.add_event(Event::Done{"d"}, c.clock());
    EXPECT_EQ(cp.updated_at, "14Z");
    EXPECT_EQ(cp.created_at, "10Z");
    EXPECT_EQ(cp.current_step, 0u);
    EXPECT_FALSE(cp.pending_approval);
}

// The cap is 100: the 101st add drops the oldest event, so the front becomes "2".
TEST(CheckpointTest, EventCapKeepsTheNewest) {
    SteppingClock c{0};
    Checkpoint cp = Checkpoint::create(sample_task(), c.clock());
    for (int i = 1; i <= 100; ++i) cp.add_event(Event::Message{std::to_string(i)}, c.clock());
    EXPECT_EQ(cp.recent_events.size(), 100u);
    cp.add_event(Event::Message{"101"}, c.clock());
    ASSERT_EQ(cp.recent_events.size(), 100u);
    EXPECT_EQ(cp.recent_events.front(), Event{Event::Message{"2"}});
    for (int i = 102; i <= 250; ++i) cp.add_event(Event::Message{std::to_string(i)}, c.clock());
    ASSERT_EQ(cp.recent_events.size(), 100u);
    // After 250 messages, slot k holds message 151 + k, so the oldest kept is 151 and the newest
    // is 250.
    for (std::size_t k = 0; k < 100; ++k)
        ASSERT_EQ(cp.recent_events[k], Event{Event::Message{std::to_string(151 + k)}});

    // executed_tools has no cap: all 1000 records are kept in order.
    for (int i = 0; i < 1000; ++i) cp.record_tool("t", Tree(i), Tree(), false, c.clock());
    EXPECT_EQ(cp.executed_tools.size(), 1000u);
    EXPECT_EQ(cp.executed_tools.back().input, Tree(999));
}

// Clock trace: create reads 1700000000; record_tool takes ...001 for the record and ...002 for
// updated_at; add_event ...003; set_iteration ...004. The pretty text writes pending_approval as
// null rather than leaving it out.
TEST(CheckpointTest, GoldenFileText) {
    SteppingClock c{1700000000};
    Checkpoint cp = Checkpoint::create(Task{"t", ExecutionMode::Yolo, "in"}, c.clock());
    cp.record_tool("shell.exec", Tree{{"command", "pwd"}}, Tree{{"stdout", "/w\n"}}, true, c.clock());
    cp.add_event(Event::FileChanged{"a.txt", event::FileChangeType::Modified}, c.clock());
    cp.set_iteration(2, c.clock());
    EXPECT_EQ(cp.to_json(), R"({
  "task": {
    "prompt": "t",
    "mode": "yolo",
    "stdin": "in"
  },
  "current_iteration": 2,
  "current_step": 0,
  "executed_tools": [
    {
      "name": "shell.exec",
      "input": {
        "command": "pwd"
      },
      "output": {
        "stdout": "/w\n"
      },
      "success": true,
      "timestamp": "1700000001Z"
    }
  ],
  "pending_approval": null,
  "recent_events": [
    {
      "type": "file_changed",
      "path": "a.txt",
      "change_type": "modified"
    }
  ],
  "created_at": "1700000000Z",
  "updated_at": "1700000004Z"
})");
    // The text reads back to an equal checkpoint; a set pending_approval in the compact layout
    // round-trips too.
    EXPECT_EQ(Checkpoint::from_json(cp.to_json()), cp);
    cp.pending_approval = "write a.txt";
    EXPECT_EQ(Checkpoint::from_json(cp.to_json(json::Layout::Compact)), cp);
}

namespace {

// A compact checkpoint text with `events` as its recent events and `extra` members after them.
std::string checkpoint_text(const std::string& events, const std::string& tools = "[]") {
    // The doubled braces are literal braces for fmt. The first `{}` takes tools and the second
    // takes events, and stdin is given as null.
    return fmt::format(R"({{"task":{{"prompt":"p","mode":"plan","stdin":null}},"current_iteration":1,)"
                       R"("current_step":0,"executed_tools":{},"recent_events":{},"created_at":"1Z","updated_at":"2Z"}})",
                       tools, events);
}

}  // namespace

TEST(CheckpointTest, ReadRules) {
    // No pending_approval key: none pending.
    Checkpoint cp = Checkpoint::from_json(checkpoint_text("[]"));
    EXPECT_FALSE(cp.pending_approval);
    // current_iteration 1 comes from the fixed text, which is shared by the reading and error
    // tests.
    EXPECT_EQ(cp.current_iteration, 1u);

    // An output of null reads as a null Tree and counts as present; leaving output out is an error
    // (see ReadErrors). The timestamp "x" is not checked for stamp form.
    Checkpoint tool = Checkpoint::from_json(
        checkpoint_text("[]", R"([{"name":"n","input":[1],"output":null,"success":false,"timestamp":"x"}])"));
    ASSERT_EQ(tool.executed_tools.size(), 1u);
    EXPECT_TRUE(tool.executed_tools[0].output.is_null());

    // A file holding more events than the cap is read whole; the next add drops one.
    std::string events = "[";
    // `i ? "," : ""` puts a comma before every element but the first.
    for (int i = 0; i < 150; ++i) events += fmt::format(R"({}{{"type":"message","content":"{}"}})", i ? "," : "", i);
    events += "]";
    // Reading does not apply the cap, so all 150 events are kept.
    Checkpoint many = Checkpoint::from_json(checkpoint_text(events));
    EXPECT_EQ(many.recent_events.size(), 150u);
    // `add_event` drops one oldest event per add once at or over the cap, so the list stays at 150
    // rather than shrinking to 100; message "0" is the one removed.
    many.add_event(Event::Done{"new"});
    EXPECT_EQ(many.recent_events.size(), 150u);
    EXPECT_EQ(many.recent_events.front(), Event{Event::Message{"1"}});
    EXPECT_EQ(many.recent_events.back(), Event{Event::Done{"new"}});

    // In the array form, the eight fields go by position, and the task is itself [prompt, mode,
    // stdin].
    EXPECT_EQ(json::from_text<Checkpoint>(
                  R"([["p","build",null],0,0,[],null,[],"1Z","1Z"])"),
              (Checkpoint{Task{"p", ExecutionMode::Build, std::nullopt}, 0, 0, {}, std::nullopt, {}, "1Z", "1Z"}));
}

TEST(CheckpointTest, ReadErrors) {
    auto error = [](const std::string& text) { return read_error<Checkpoint>(text); };
    std::string no_events = R"({"task":{"prompt":"p","mode":"plan"},"current_iteration":1,"current_step":0,)"
                            R"("executed_tools":[],"created_at":"1Z","updated_at":"2Z"})";
    // The task here has no stdin and that is not reported, so an absent stdin is allowed;
    // pending_approval may also be absent. recent_events may not.
    EXPECT_EQ(error(no_events), "missing field `recent_events` at line 1 column 131");
    EXPECT_EQ(error(checkpoint_text("[]", R"([{"name":"n","input":1,"success":true,"timestamp":"x"}])")),
              "missing field `output` at line 1 column 159");
    // A tool record given as an array needs all five positions.
    EXPECT_EQ(error(checkpoint_text("[]", R"([["n",1,2,true]])")),
              "invalid length 4, expected struct ToolRecord with 5 elements at line 1 column 120");
    EXPECT_EQ(error(checkpoint_text("[]", R"([{"name":"n","input":1,"output":1,"success":"yes","timestamp":"x"}])")),
              "invalid type: string \"yes\", expected a boolean at line 1 column 155");
    // An event inside the list is checked like a lone event, and its error position lands inside
    // the outer text.
    EXPECT_EQ(error(checkpoint_text(R"([{"type":"done"}])")), "missing field `summary` at line 1 column 141");
    // Seven positions are too few, while a ninth is reported as trailing characters.
    EXPECT_EQ(error(R"([["p","build",null],0,0,[],null,[],"1Z"])"),
              "invalid length 7, expected struct Checkpoint with 8 elements at line 1 column 39");
    EXPECT_EQ(error(R"([["p","build",null],0,0,[],null,[],"1Z","1Z",1])"), "trailing characters at line 1 column 46");
    EXPECT_EQ(error(R"("checkpoint")"), "invalid type: string \"checkpoint\", expected struct Checkpoint at line 1 column 12");
    // The iteration counts are u64, so -1 is refused as a value, not as a type.
    EXPECT_EQ(error(R"([["p","build",null],-1,0,[],null,[],"1Z","1Z"])"),
              "invalid value: integer `-1`, expected u64 at line 1 column 22");
    // pending_approval must be a string or null.
    EXPECT_EQ(error(R"([["p","build",null],0,0,[],7,[],"1Z","1Z"])"),
              "invalid type: integer `7`, expected a string at line 1 column 28");
    // Mode may also be given as a single-key map, so an unknown key there is reported against the
    // three mode names.
    EXPECT_EQ(error(R"([["p",{"x":null},null],0,0,[],null,[],"1Z","1Z"])"),
              "unknown variant `x`, expected one of `plan`, `build`, `yolo` at line 1 column 10");
    // A bare integer is refused for a ToolRecord, with the position of that integer.
    EXPECT_EQ(read_error<ToolRecord>("1"), "invalid type: integer `1`, expected struct ToolRecord at line 1 column 1");
}
