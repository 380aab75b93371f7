/*
 * Tests two JSON stores kept under the workspace's .zovane directory: the task store and the
 * mistake book. Each test gets fresh directories from StoreTest, and the task tests also pin TZ so
 * every written timestamp carries +05:30. The tests cover file creation on first write, the load
 * order and next_id repair, byte-exact saving against golden files, and status rules. They also
 * check that a file which fails to parse gives the same message from every operation and is left
 * untouched.
 */
#include <ctime>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "cli/store_fixture.hpp"
#include "stores/mistakes.hpp"
#include "stores/task_store.hpp"
#include "time.hpp"

namespace zovane::cli {
namespace {

namespace ptime = platform::time;

// Cuts the " at line ..." position suffix so tests compare only the parse message. When no suffix
// is present, find returns npos and the whole message is kept.
std::string bare(std::string message) { return message.substr(0, message.find(" at line ")); }

// ---- tasks ----

class TaskStoreTest : public test::StoreTest {
protected:
    // A fixed zone with a half-hour offset; POSIX TZ strings need no zone database.
    test::ScopedEnv zone{"TZ", "XYZ-5:30"};
    TaskStore store{root() / ".zovane" / "tasks.json"};

    // Makes the C library reread TZ after the fixture set it, so local-time stamps use the pinned
    // zone.
    void SetUp() override { tzset(); }

    // Builds a task with a fixed created_at and the description "task <id>". Only status, priority
    // and updated_at vary, which are the fields the sort tests depend on.
    static PersistentTask task(std::uint64_t id, TaskStatus status, TaskPriority priority, std::string updated_at) {
        PersistentTask t;
        t.id = id;
        t.description = "task " + std::to_string(id);
        t.status = status;
        t.priority = priority;
        t.created_at = "2026-01-01T00:00:00+00:00";
        t.updated_at = std::move(updated_at);
        return t;
    }
    static std::vector<std::uint64_t> ids(const TaskStoreData& data) {
        std::vector<std::uint64_t> out;
        for (const auto& t : data.tasks) out.push_back(t.id);
        return out;
    }
};

TEST_F(TaskStoreTest, NoFileThenTheFirstTask) {
    // With no file, load gives the default data and creates nothing, not even the .zovane
    // directory.
    EXPECT_EQ(store.load(), TaskStoreData{});
    EXPECT_FALSE(stdfs::exists(root() / ".zovane"));
    const auto before = ptime::now();
    // Surrounding whitespace is trimmed from the description. The first id is 1, and the creation
    // and update stamps are equal.
    PersistentTask t = store.add("  write the docs\n", TaskPriority::High);
    EXPECT_EQ(t.id, 1u);
    EXPECT_EQ(t.description, "write the docs");
    EXPECT_EQ(t.status, TaskStatus::Pending);
    EXPECT_EQ(t.created_at, t.updated_at);
    EXPECT_FALSE(t.completed_at.has_value());
    EXPECT_TRUE(t.tags.empty());
    EXPECT_FALSE(t.notes.has_value());
    // Local time with the zone's offset, never "Z".
    EXPECT_TRUE(std::regex_match(t.created_at,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+05:30)")))
        << t.created_at;
    auto parsed = ptime::parse_rfc3339(t.created_at);
    ASSERT_TRUE(parsed.has_value());
    // Compared in whole seconds, since the stored stamp may carry a fractional part while `before`
    // is taken earlier.
    EXPECT_LE(ptime::unix_seconds(before), ptime::unix_seconds(*parsed));
    EXPECT_EQ(store.load().next_id, 2u);
    EXPECT_EQ(store.get(1), t);
    EXPECT_FALSE(store.get(2).has_value());
}

TEST_F(TaskStoreTest, BlankDescriptionsAreRefusedBeforeTheFile) {
    // U+3000 counts as blank. The emptiness check runs before the file is touched, so no directory
    // is created. Even a broken file does not change the error for update_description.
    EXPECT_EQ(test::error_of([&] { store.add(" \u3000\n", TaskPriority::Low); }), "task description cannot be empty");
    EXPECT_FALSE(stdfs::exists(root() / ".zovane"));
    put(store.path(), "broken");
    EXPECT_EQ(test::error_of([&] { store.update_description(1, "\t"); }), "task description cannot be empty");
}

TEST_F(TaskStoreTest, SavedFileMatchesTheGoldenFile) {
    TaskStoreData data;
    data.next_id = 1;
    PersistentTask done = task(2, TaskStatus::Completed, TaskPriority::Low, "2026-02-01T10:00:00.500+05:30");
    done.completed_at = done.updated_at;
    done.tags = {"docs", "release"};
    done.notes = "line one\nline two";
    data.tasks.push_back(done);
    data.tasks.push_back(task(5, TaskStatus::InProgress, TaskPriority::Medium, "2026-02-01T09:00:00+05:30"));
    const TaskStoreData copy = data;
    store.save(data);
    // save takes the data by reference but must leave it unchanged, for example not sorting it.
    EXPECT_EQ(data, copy);  // the caller's value is left alone
    EXPECT_EQ(read(store.path()), golden("tasks.json"));
}

// The expected order puts in-progress first, then pending tasks by priority High, Medium, Low,
// then completed, then cancelled. Within a priority, the later updated_at comes first and ties go
// to the smaller id: 7, then 6 before 9. next_id is raised to the largest id plus one, 9 + 1 = 10,
// despite the file saying 2.
TEST_F(TaskStoreTest, LoadSortsAndRaisesTheNextId) {
    using S = TaskStatus;
    using P = TaskPriority;
    TaskStoreData data;
    data.tasks = {
        task(1, S::Cancelled, P::High, "2026-01-05T00:00:00+00:00"),
        task(2, S::Completed, P::High, "2026-01-05T00:00:00+00:00"),
        task(3, S::Pending, P::Low, "2026-01-09T00:00:00+00:00"),
        task(4, S::Pending, P::High, "2026-01-01T00:00:00+00:00"),
        task(9, S::Pending, P::Medium, "2026-01-02T00:00:00+00:00"),
        task(7, S::Pending, P::Medium, "2026-01-03T00:00:00+00:00"),  // the later update first
        task(6, S::Pending, P::Medium, "2026-01-02T00:00:00+00:00"),  // equal update: smaller id first
        task(8, S::InProgress, P::Low, "2026-01-01T00:00:00+00:00"),
    };
    // The file as a hand edit may leave it: unsorted, next_id too small.
    TaskStoreData raw = data;
    raw.next_id = 2;
    std::string text = "{\"tasks\": [";
    for (std::size_t i = 0; i < raw.tasks.size(); ++i) {
        const auto& t = raw.tasks[i];
        // Status and priority names are taken by enum value from these lists, which relies on the
        // enum order matching them.
        text += fmt::format(R"({}{{"id": {}, "description": "d", "status": "{}", "priority": "{}", "created_at": "c", "updated_at": "{}"}})",
                            i ? "," : "", t.id,
                            std::vector<std::string>{"Pending", "InProgress", "Completed", "Cancelled"}[static_cast<int>(t.status)],
                            std::vector<std::string>{"Low", "Medium", "High"}[static_cast<int>(t.priority)], t.updated_at);
    }
    text += "], \"next_id\": 2}";
    put(store.path(), text);
    TaskStoreData loaded = store.load();
    EXPECT_EQ(ids(loaded), (std::vector<std::uint64_t>{8, 4, 7, 6, 9, 3, 2, 1}));
    EXPECT_EQ(loaded.next_id, 10u);
    // The repaired order and next_id exist only in memory; the file keeps the hand-written text.
    EXPECT_EQ(read(store.path()), text);  // loading writes nothing
    EXPECT_EQ(store.add("next", TaskPriority::Medium).id, 10u);
}

// Missing keys take defaults, and a next_id of 0 reads as 1. The status may be written as an
// object keyed by the variant. Unknown keys are accepted on read. next_id is at least the largest
// id plus one: 3 gives 4, and 7 with no next_id gives 8.
TEST_F(TaskStoreTest, FileFormsThatRead) {
    struct Case {
        std::string text;
        std::uint64_t next_id;
        std::size_t tasks;
    };
    const std::vector<Case> cases = {
        {"{}", 1, 0},
        {R"({"next_id": 0})", 1, 0},
        {R"({"tasks": [{"id": 3, "description": "d", "status": {"Pending": null}, "priority": "Low", "created_at": "c", "updated_at": "u", "completed_at": null, "extra": 1}], "next_id": 2})", 4, 1},
        {R"({"tasks": [{"id": 7, "description": "d", "status": "Cancelled", "priority": "High", "created_at": "c", "updated_at": "u"}]})", 8, 1},
    };
    for (const auto& c : cases) {
        put(store.path(), c.text);
        TaskStoreData data = store.load();
        EXPECT_EQ(data.next_id, c.next_id) << c.text;
        EXPECT_EQ(data.tasks.size(), c.tasks) << c.text;
    }
    // The unknown key disappears at the next write; tags come back as an empty list.
    store.clear_completed();
    std::string written = read(store.path());
    EXPECT_EQ(written.find("extra"), std::string::npos);
    EXPECT_NE(written.find("\"tags\": []"), std::string::npos);
    EXPECT_NE(written.find("\"notes\": null"), std::string::npos);
}

// For each malformed file, all seven operations, writers included, fail with the same message and
// the file keeps its text. Variant names are case sensitive, so "pending" is rejected.
TEST_F(TaskStoreTest, BadFilesAreRefusedAndKept) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string rest = R"("description": "d", "priority": "Low", "created_at": "c", "updated_at": "u")";
    const std::vector<Case> cases = {
        {R"({"tasks": [{"id": 1, "status": "pending", )" + rest + "}]}",
         "unknown variant `pending`, expected one of `Pending`, `InProgress`, `Completed`, `Cancelled`"},
        {R"({"tasks": [{"status": "Pending", )" + rest + "}]}", "missing field `id`"},
        {R"({"tasks": [{"id": 1, "id": 2, "status": "Pending", )" + rest + "}]}", "duplicate field `id`"},
        {R"({"tasks": 5})", "invalid type: integer `5`, expected a sequence"},
        {R"({"tasks": ["x"]})", "invalid type: string \"x\", expected struct PersistentTask"},
        {R"("x")", "invalid type: string \"x\", expected struct TaskStoreData"},
        {R"({"next_id": -1})", "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& c : cases) {
        put(store.path(), c.text);
        for (const std::function<void()>& op : std::vector<std::function<void()>>{
                 [&] { store.load(); },
                 [&] { store.add("a", TaskPriority::Low); },
                 [&] { store.get(1); },
                 [&] { store.set_status(1, TaskStatus::Completed); },
                 [&] { store.update_description(1, "x"); },
                 [&] { store.clear_completed(); },
                 [&] { store.export_markdown(); }}) {
            EXPECT_EQ(bare(test::error_of(op)), c.error) << c.text;
        }
        EXPECT_EQ(read(store.path()), c.text);
    }
}

TEST_F(TaskStoreTest, OnlyOneTaskIsInProgress) {
    store.add("one", TaskPriority::Medium);
    store.add("two", TaskPriority::Medium);
    // Only one task may be in progress. Setting a second demotes the first to Pending and stamps
    // it with the same updated_at. The new in-progress task then sorts first.
    PersistentTask first = store.set_status(1, TaskStatus::InProgress);
    EXPECT_EQ(first.status, TaskStatus::InProgress);

    // An unknown id fails and leaves task 1 in progress (the demotion is not stored).
    EXPECT_EQ(test::error_of([&] { store.set_status(9, TaskStatus::InProgress); }), "task not found: 9");
    EXPECT_EQ(store.get(1)->status, TaskStatus::InProgress);

    PersistentTask second = store.set_status(2, TaskStatus::InProgress);
    PersistentTask demoted = store.get(1).value();
    EXPECT_EQ(demoted.status, TaskStatus::Pending);
    EXPECT_EQ(demoted.updated_at, second.updated_at);
    EXPECT_EQ(ids(store.load()), (std::vector<std::uint64_t>{2, 1}));
}

TEST_F(TaskStoreTest, CompletionTimeFollowsTheStatus) {
    store.add("one", TaskPriority::Medium);
    // Completing sets completed_at equal to updated_at. Moving back to Pending clears it, and the
    // file then holds an explicit null.
    PersistentTask done = store.set_status(1, TaskStatus::Completed);
    ASSERT_TRUE(done.completed_at.has_value());
    EXPECT_EQ(*done.completed_at, done.updated_at);
    PersistentTask reopened = store.set_status(1, TaskStatus::Pending);
    EXPECT_FALSE(reopened.completed_at.has_value());
    EXPECT_NE(read(store.path()).find("\"completed_at\": null"), std::string::npos);

    // update_description trims like add and leaves the status as it was.
    PersistentTask renamed = store.update_description(1, "  new words ");
    EXPECT_EQ(renamed.description, "new words");
    EXPECT_EQ(renamed.status, TaskStatus::Pending);
    EXPECT_EQ(test::error_of([&] { store.update_description(2, "x"); }), "task not found: 2");
}

TEST_F(TaskStoreTest, ClearCompletedAndExport) {
    // An empty store exports a header and a single placeholder line. Clearing a missing file
    // writes an empty store in the store's exact two-space layout, with no trailing newline.
    EXPECT_EQ(store.export_markdown(), "# Tasks\n\n当前没有持久化任务。");
    EXPECT_EQ(store.clear_completed(), 0u);  // a missing file is created, empty
    EXPECT_EQ(read(store.path()), "{\n  \"tasks\": [],\n  \"next_id\": 1\n}");

    store.add("done", TaskPriority::Low);
    store.add("dropped", TaskPriority::Low);
    store.add("left", TaskPriority::Medium);
    store.add("more\nlines", TaskPriority::High);
    store.set_status(1, TaskStatus::Completed);
    store.set_status(2, TaskStatus::Cancelled);
    // Only Completed tasks are removed; the cancelled task 2 stays, so the count is 1.
    EXPECT_EQ(store.clear_completed(), 1u);
    EXPECT_EQ(ids(store.load()), (std::vector<std::uint64_t>{4, 3, 2}));
    EXPECT_EQ(store.load().next_id, 5u);  // removed ids are not handed out again

    TaskStoreData data = store.load();
    // One line per task in load order: "- [STATUS] #id description (PRIORITY, updated_at)". A
    // newline inside a description is written as is.
    const std::string expected = fmt::format(
        "# Tasks\n\n- [PENDING] #4 more\nlines (HIGH, {})\n- [PENDING] #3 left (MEDIUM, {})\n- [CANCELLED] #2 dropped (LOW, {})",
        data.tasks[0].updated_at, data.tasks[1].updated_at, data.tasks[2].updated_at);
    EXPECT_EQ(store.export_markdown(), expected);
}

TEST(TaskLabels, StatusAndPriority) {
    EXPECT_EQ(label(TaskStatus::Pending), "PENDING");
    EXPECT_EQ(label(TaskStatus::InProgress), "IN_PROGRESS");
    EXPECT_EQ(label(TaskStatus::Completed), "COMPLETED");
    EXPECT_EQ(label(TaskStatus::Cancelled), "CANCELLED");
    EXPECT_EQ(label(TaskPriority::Low), "LOW");
    EXPECT_EQ(label(TaskPriority::Medium), "MEDIUM");
    EXPECT_EQ(label(TaskPriority::High), "HIGH");
}

// ---- mistakes ----

class MistakeBookTest : public test::StoreTest {
protected:
    // Placed at <workspace>/.zovane/mistakes.json, as the next test checks.
    MistakeBookStore store = MistakeBookStore::create(root());
};

TEST_F(MistakeBookTest, AppendCreatesTheFileWithAUnixSecondsStamp) {
    EXPECT_EQ(store.path(), root() / ".zovane" / "mistakes.json");
    EXPECT_EQ(store.load(), MistakeBook{});
    EXPECT_FALSE(stdfs::exists(root() / ".zovane"));

    const std::int64_t before = ptime::unix_seconds(ptime::now());
    // Each append reads the book, adds one entry and writes it back, creating the file on first
    // use. The timestamp is whole Unix seconds as decimal text, entries keep their append order,
    // and empty details are kept.
    store.append("provider:chat", "主模型调用失败", "Provider error (500 Internal Server Error): boom");
    store.append("tool:fs.read", "工具执行失败", "");
    const std::int64_t after = ptime::unix_seconds(ptime::now());

    MistakeBook book = store.load();
    ASSERT_EQ(book.entries.size(), 2u);
    for (const auto& e : book.entries) {
        ASSERT_TRUE(std::regex_match(e.timestamp, std::regex("[0-9]+"))) << e.timestamp;
        const std::int64_t stamp = std::stoll(e.timestamp);
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
    }
    EXPECT_EQ(book.entries[0].scope, "provider:chat");
    EXPECT_EQ(book.entries[0].summary, "主模型调用失败");
    EXPECT_EQ(book.entries[1].scope, "tool:fs.read");
    EXPECT_EQ(book.entries[1].details, "");
    // The stamp text has no leading zero and is never empty.
    EXPECT_TRUE(std::regex_match(unix_timestamp_string(), std::regex("[1-9][0-9]*")));
}

TEST_F(MistakeBookTest, EnsureExistsRewritesInTheStoresOwnForm) {
    // On a missing file it writes an empty book. On an existing one it rewrites in the store's own
    // key order and drops unknown keys, so the output must equal the golden file byte for byte.
    store.ensure_exists();
    EXPECT_EQ(read(store.path()), "{\n  \"entries\": []\n}");
    put(store.path(), R"({"entries":[{"details":"d","summary":"s","scope":"x","timestamp":"1700000000","extra":1}],"other":2})");
    store.ensure_exists();
    EXPECT_EQ(read(store.path()), golden("mistakes.json"));
}

TEST_F(MistakeBookTest, AnEmptyObjectReadsAsAnEmptyBook) {
    // An object with no "entries" key reads as an empty book, so appending to it works.
    put(store.path(), "{}");
    store.append("init:provider", "初始化时模型生成 AGENTS.md 失败", "timeout");
    ASSERT_EQ(store.load().entries.size(), 1u);
}

// Each broken file, including a truncated one, fails load, ensure_exists and append with the same
// message, and the file's text is left as it was.
TEST_F(MistakeBookTest, ABrokenBookIsNeverOverwritten) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"entries": [{"timestamp": "1", "scope": "s", "summary": "s"}]})", "missing field `details`"},
        {R"({"entries": [], "entries": []})", "duplicate field `entries`"},
        {R"({"entries": [1]})", "invalid type: integer `1`, expected struct MistakeEntry"},
        {R"(null)", "invalid type: null, expected struct MistakeBook"},
        {R"({"entries": [{"timestamp": 1, "scope": "s", "summary": "s", "details": "d"}]})",
         "invalid type: integer `1`, expected a string"},
        {"{\"entries\": [", "EOF while parsing a list"},
    };
    for (const auto& c : cases) {
        put(store.path(), c.text);
        for (const std::function<void()>& op : std::vector<std::function<void()>>{
                 [&] { store.load(); }, [&] { store.ensure_exists(); }, [&] { store.append("a", "b", "c"); }}) {
            EXPECT_EQ(bare(test::error_of(op)), c.error) << c.text;
        }
        EXPECT_EQ(read(store.path()), c.text);
    }
}

}  // namespace
}  // namespace zovane::cli
