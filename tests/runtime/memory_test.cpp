/*
 * Tests the memory store end to end: appending entries to per-kind markdown files, the index.json
 * kept beside them, and the operations that read or change that index (load, save, rebuild, list,
 * search, archive, promote). Each test starts in a fresh temporary directory made in SetUp. Most
 * go through the same call order the product uses: find the file for a kind, ensure it exists with
 * its heading, read its current text, then append, which also records the entry in index.json in
 * the same directory. Checks compare whole file bytes and whole index records, so any change to
 * layout, ids or confidence values fails here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "error.hpp"
#include "memory/memory.hpp"
#include "time.hpp"

using namespace zovane::runtime::memory;
using zovane::platform::Error;

namespace {

// Each test gets an empty temporary root; wiki_ is only a path under it and is not created, so the
// code under test must make any directories it writes into.
class MemoryTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why tmpl's own buffer is passed
        // and tmpl then names the created directory; a null return aborts the test before root_ is
        // set.
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-memory-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        wiki_ = root_ / "ws" / ".zovane" / "wiki";
    }
    // Removes everything the test wrote, including directories made where files were expected.
    void TearDown() override { stdfs::remove_all(root_); }

    // Reads raw bytes so CRLF and non-ASCII text compare exactly; a missing file gives an empty
    // string rather than an error.
    static std::string read(const stdfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Creates the parent directories, then overwrites the file in binary mode, so the text reaches
    // disk byte for byte.
    static void put(const stdfs::path& p, const std::string& text) {
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Tests compare these inode numbers to show that index.json was not replaced by a new file; a
    // failed stat is reported as a test failure instead of throwing.
    static ino_t inode(const stdfs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_ino;
    }
    // Local date as YYYY-MM-DD, the form the append path writes into Date lines, ids and
    // created_at.
    static std::string today() {
        return zovane::platform::time::format_local(zovane::platform::time::now(), "%Y-%m-%d");
    }

    // What the memory command and the learning step do: locate, ensure, read, append.
    static bool append(const stdfs::path& dir, const MemoryEntry& entry) {
        const auto path = memory_file_path(dir, entry.kind);
        // Ensuring first means the read below sees the heading text, which the duplicate check
        // also searches; the return value is false when the entry is skipped as a duplicate.
        ensure_memory_file(path, entry.scope, entry.kind);
        return append_memory_entry(path, read(path), entry);
    }

    // Builds an index record without touching files: Project scope, AutoLearned source, context
    // ctx, the kind's file name and a fixed date, so list, search and promote inputs can be set
    // exactly.
    static MemoryIndexEntry record(std::string id, MemoryKind kind, std::string content, std::optional<float> confidence,
                                   MemoryStatus status = MemoryStatus::Active) {
        return MemoryIndexEntry{.id = std::move(id),
                                .kind = kind,
                                .scope = MemoryScope::Project,
                                .source = MemoryEntrySource::AutoLearned,
                                .status = status,
                                .confidence = confidence,
                                .content = std::move(content),
                                .context = "ctx",
                                .file_name = std::string(kind_file_name(kind)),
                                .created_at = "2025-03-04"};
    }

    stdfs::path root_;
    stdfs::path wiki_;
};

// Returns the message of a thrown platform Error, or the text no error when f returns normally;
// any other exception type escapes and fails the test.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return "no error";
}

struct Heading {
    MemoryKind kind;
    MemoryScope scope;
    std::string head;
};

// Eight kind and scope pairs with the exact text ensure_memory_file writes for each; every heading
// ends in a newline, so an appended block lands after one empty line.
const std::vector<Heading> headings = {
    {MemoryKind::General, MemoryScope::Project, "# 项目级通用记忆\n\n本文件记录当前项目内的通用经验和上下文补充。\n\n## 条目\n"},
    {MemoryKind::General, MemoryScope::User, "# 用户级通用记忆\n\n本文件记录跨项目长期生效的通用经验和补充说明。\n\n## 条目\n"},
    {MemoryKind::Preference, MemoryScope::Project, "# 项目级偏好记忆\n\n本文件记录当前项目内需要持续遵循的偏好。\n\n## 条目\n"},
    {MemoryKind::Preference, MemoryScope::User, "# 用户级偏好记忆\n\n本文件记录跨项目长期生效的用户偏好。\n\n## 条目\n"},
    {MemoryKind::Workflow, MemoryScope::Project, "# 项目级工作流记忆\n\n本文件记录当前项目内的工作流和协作约定。\n\n## 条目\n"},
    {MemoryKind::Workflow, MemoryScope::User, "# 用户级工作流记忆\n\n本文件记录跨项目长期生效的协作和执行流程。\n\n## 条目\n"},
    {MemoryKind::Decision, MemoryScope::Project, "# 项目级决策记忆\n\n本文件记录当前项目内的重要决策和约束。\n\n## 条目\n"},
    {MemoryKind::Decision, MemoryScope::User, "# 用户级决策记忆\n\n本文件记录跨项目长期生效的稳定决策。\n\n## 条目\n"},
};

}  // namespace

TEST_F(MemoryTest, EveryKindScopeAndSourceRoundTripsThroughFileIndexAndRebuild) {
    // Each case gets its own numbered directory, so the 16 runs (8 headings times 2 sources) never
    // see each other's files or index.
    int n = 0;
    for (const auto& h : headings) {
        for (auto source : {MemoryEntrySource::ManualAppend, MemoryEntrySource::AutoLearned}) {
            SCOPED_TRACE(testing::Message() << h.head << " source " << static_cast<int>(source));
            const stdfs::path dir = root_ / std::to_string(n++) / "wiki";
            // The second line holds a non-ASCII word, so both the Content bullets and the id slug
            // are checked against it.
            const MemoryEntry entry{.content = "Keep Line one\nline 二 three",
                                    .context = "来自 /memory append",
                                    .scope = h.scope,
                                    .source = source,
                                    .kind = h.kind};
            // Taken just before appending so it matches the Date the append stamps.
            const std::string date = today();
            ASSERT_TRUE(append(dir, entry));

            const bool learned = source == MemoryEntrySource::AutoLearned;
            const std::string scope = h.scope == MemoryScope::User ? "用户级" : "项目级";
            // Expected block: a marker chosen by source, then Date, Scope, Kind and Context lines,
            // then one indented bullet per content line.
            const std::string block = std::string(learned ? "[自动学习条目]" : "[记忆条目]") + "\n- Date: " + date +
                                      "\n- Scope: " + scope + "\n- Kind: " + std::string(kind_id_word(h.kind)) +
                                      "\n- Context: 来自 /memory append\n- Content:\n  - Keep Line one\n  - line 二 three\n";
            const stdfs::path file = memory_file_path(dir, h.kind);
            // The heading's own trailing newline plus the added newline gives exactly one empty
            // line before the block.
            EXPECT_EQ(read(file), h.head + "\n" + block);

            const MemoryIndex index = load_memory_index(dir);
            ASSERT_EQ(index.entries.size(), 1u);
            // The id is kind word, date and a slug of the ASCII words, so Keep Line one and line 二
            // three lowercase to keep-line-one-line-three with the non-ASCII word dropped;
            // confidence is 0.7 for learned and 1.0 for manual entries.
            const MemoryIndexEntry expected{
                .id = std::string(kind_id_word(h.kind)) + "-" + date + "-keep-line-one-line-three",
                .kind = h.kind,
                .scope = h.scope,
                .source = source,
                .status = MemoryStatus::Active,
                .confidence = learned ? 0.7f : 1.0f,
                .content = entry.content,
                .context = entry.context,
                .file_name = file.filename().string(),
                .created_at = date,
            };
            EXPECT_EQ(index.entries[0], expected);

            // The files alone give back the same record.
            EXPECT_EQ(rebuild_memory_index(dir, h.scope), index);
            EXPECT_EQ(load_memory_index(dir), index);
        }
    }
}

// Pins the serialised layout of index.json: two-space indents, fixed key order, confidence printed
// as 1.0 or 0.7, and JSON escapes for quotes and tabs.
TEST_F(MemoryTest, IndexJsonHasItsExactForm) {
    const std::string date = today();
    // Neither entry sets kind or scope, so both take the defaults seen in the JSON: General kind,
    // Project scope, file memory.md and the memory- id prefix.
    ASSERT_TRUE(append(wiki_, {.content = "Use 4 spaces", .context = "手动", .source = MemoryEntrySource::ManualAppend}));
    ASSERT_TRUE(append(wiki_, {.content = "\"quoted\"\ttab", .context = "学", .source = MemoryEntrySource::AutoLearned}));
    // Renders one record as the writer lays it out; content is passed already quoted because it
    // carries escapes.
    auto rec = [&](const std::string& id, const std::string& source, const std::string& confidence,
                   const std::string& content, const std::string& context) {
        return "    {\n      \"id\": \"" + id + "\",\n      \"kind\": \"General\",\n      \"scope\": \"Project\",\n"
               "      \"source\": \"" + source + "\",\n      \"status\": \"Active\",\n      \"confidence\": " +
               confidence + ",\n      \"content\": " + content + ",\n      \"context\": \"" + context +
               "\",\n      \"file_name\": \"memory.md\",\n      \"created_at\": \"" + date + "\"\n    }";
    };
    EXPECT_EQ(read(wiki_ / "index.json"),
              "{\n  \"entries\": [\n" +
                  rec("memory-" + date + "-use-4-spaces", "ManualAppend", "1.0", "\"Use 4 spaces\"", "手动") + ",\n" +
                  rec("memory-" + date + "-quoted-tab", "AutoLearned", "0.7", R"("\"quoted\"\ttab")", "学") +
                  "\n  ]\n}");

    // No confidence is written as null and read back as none; an empty index keeps its array.
    MemoryIndex index{{record("a", MemoryKind::Decision, "x", std::nullopt)}};
    save_memory_index(wiki_, index);
    EXPECT_NE(read(wiki_ / "index.json").find("\"confidence\": null,"), std::string::npos);
    EXPECT_EQ(load_memory_index(wiki_), index);
    // Saving into a directory that does not exist yet creates it.
    save_memory_index(root_ / "new" / "dir", MemoryIndex{});
    EXPECT_EQ(read(root_ / "new" / "dir" / "index.json"), "{\n  \"entries\": []\n}");

    // Compact JSON with unknown keys at both levels and no confidence key: the loader ignores the
    // extras and reads the absent confidence as none.
    put(wiki_ / "index.json",
        R"({"entries":[{"id":"b","kind":"Workflow","scope":"User","source":"ManualAppend","status":"Archived",)"
        R"("content":"c","context":"","file_name":"workflows.md","created_at":"unknown","extra":[1]}],"more":1})");
    const MemoryIndex loaded = load_memory_index(wiki_);
    ASSERT_EQ(loaded.entries.size(), 1u);
    EXPECT_EQ(loaded.entries[0].confidence, std::nullopt);
    EXPECT_EQ(loaded.entries[0].status, MemoryStatus::Archived);
    EXPECT_EQ(loaded.entries[0].scope, MemoryScope::User);
}

// Ids keep at most eight runs of ASCII letters or digits, lowercased and joined by hyphens;
// everything else, including underscore, tab and every non-ASCII character, only separates words,
// and content with no such run gets the word entry.
TEST_F(MemoryTest, EntryIdsTakeTheFirstEightAsciiWords) {
    struct Case {
        MemoryKind kind;
        std::string content;
        std::string id;
    };
    // For example a b c d e f g h i j stops at h, and über9Äb 用X splits at ü, Ä and the space to
    // give ber9, b and x.
    const Case cases[] = {
        {MemoryKind::Preference, "Use 4 spaces, never tabs!", "preference-2025-03-04-use-4-spaces-never-tabs"},
        {MemoryKind::General, "总是用中文回答", "memory-2025-03-04-entry"},
        {MemoryKind::General, "", "memory-2025-03-04-entry"},
        {MemoryKind::Workflow, "a b c d e f g h i j", "workflow-2025-03-04-a-b-c-d-e-f-g-h"},
        {MemoryKind::Decision, "snake_case--API\tv2", "decision-2025-03-04-snake-case-api-v2"},
        {MemoryKind::Decision, "über9Äb 用X", "decision-2025-03-04-ber9-b-x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build_entry_id({.content = c.content, .kind = c.kind}, "2025-03-04"), c.id) << c.content;
    }
}

TEST_F(MemoryTest, DuplicatesAreSkippedAndNothingIsWritten) {
    // Seeds the preference file and index with Use Tabs and Ärger, the records the index-side
    // checks compare against.
    ASSERT_TRUE(append(wiki_, {.content = "Use Tabs", .context = "c", .kind = MemoryKind::Preference}));
    ASSERT_TRUE(append(wiki_, {.content = "Ärger", .context = "c", .kind = MemoryKind::Preference}));
    const auto prefs = memory_file_path(wiki_, MemoryKind::Preference);

    // current_text is both handed to append_memory_entry as the file's text and written to the
    // file, so a skipped case can be checked for leaving both untouched.
    struct Case {
        const char* name;
        MemoryEntry entry;
        std::string current_text;
        bool appended;
    };
    // Cases run in order against one index, so entries appended by earlier cases stay in it. The
    // index check folds ASCII case only (uSE tABS matches Use Tabs, ärger misses Ärger), the check
    // against the current text folds case fully (BAZ ÄRGER is found in baz ärger), empty content
    // is refused, and a match in another scope or kind does not count.
    const std::vector<Case> cases = {
        // The index alone catches it: the given text does not hold the content.
        {"index, ASCII case", {.content = "uSE tABS", .kind = MemoryKind::Preference}, "head\n", false},
        {"index folds ASCII only", {.content = "ärger", .kind = MemoryKind::Preference}, "head\n", true},
        {"text, full case", {.content = "BAZ ÄRGER", .kind = MemoryKind::Preference}, "foo baz ärger bar\n", false},
        {"text holds it in its title", {.content = "项目级偏好", .kind = MemoryKind::Preference}, read(prefs), false},
        {"empty content", {.content = "", .kind = MemoryKind::Preference}, "head\n", false},
        {"other scope", {.content = "use tabs", .scope = MemoryScope::User, .kind = MemoryKind::Preference}, "head\n", true},
        {"other kind", {.content = "use tabs", .kind = MemoryKind::Workflow}, "head\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = memory_file_path(wiki_, c.entry.kind);
        put(path, c.current_text);
        const std::string index_before = read(wiki_ / "index.json");
        // A skip must leave the memory file and index.json byte-identical; an append must change
        // the file and put the new content in the index's last record.
        EXPECT_EQ(append_memory_entry(path, c.current_text, c.entry), c.appended);
        if (!c.appended) {
            EXPECT_EQ(read(path), c.current_text);
            EXPECT_EQ(read(wiki_ / "index.json"), index_before);
        } else {
            EXPECT_NE(read(path), c.current_text);
            EXPECT_EQ(load_memory_index(wiki_).entries.back().content, c.entry.content);
        }
    }
}

// Whatever the text ends with, the block follows exactly one empty line: missing newlines are
// added, an existing empty line is kept, a CRLF ending counts as one line end and gains a single
// newline, and empty text gets two newlines. Each path's directory does not exist yet, so append
// creates it.
TEST_F(MemoryTest, TheBlockFollowsOneEmptyLine) {
    const std::string date = today();
    // MemoryEntry's defaults give a manual General entry in Project scope, hence the plain marker
    // and the project scope and memory kind lines.
    const std::string block = "[记忆条目]\n- Date: " + date + "\n- Scope: 项目级\n- Kind: memory\n- Context: c\n- Content:\n  - x\n";
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc\n\n"}, {"abc\n", "abc\n\n"}, {"abc\n\n", "abc\n\n"}, {"", "\n\n"}, {"abc\r\n", "abc\r\n\n"},
    };
    int n = 0;
    for (const auto& [text, head] : cases) {
        const stdfs::path path = root_ / std::to_string(n++) / "memory.md";
        ASSERT_TRUE(append_memory_entry(path, text, {.content = "x", .context = "c"})) << text;
        EXPECT_EQ(read(path), head + block) << text;
    }
}

// Malformed indexes: not JSON, truncated, no entries key, an entry missing fields, an unknown
// kind, a repeated key, trailing text, and raw bytes. Each must make load, append, archive and
// promote throw, and none of them may touch either index.json or the memory file.
TEST_F(MemoryTest, AnIndexThatDoesNotReadIsAnErrorAndKeptByteForByte) {
    const std::string cases[] = {
        "not json",
        "{",
        R"({"other":1})",
        R"({"entries":[{"id":"x"}]})",
        R"({"entries":[{"id":"x","kind":"Other","scope":"User","source":"ManualAppend","status":"Active",)"
        R"("content":"c","context":"","file_name":"memory.md","created_at":"unknown"}]})",
        R"({"entries":[],"entries":[]})",
        R"({"entries":[]} trailing)",
        "\xFF\xFE",
    };
    // A separate user index holding the same bad text, so promotion fails whichever side is
    // broken.
    const stdfs::path user = root_ / "home" / ".zovane" / "wiki";
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const auto file = memory_file_path(wiki_, MemoryKind::General);
        ensure_memory_file(file, MemoryScope::Project, MemoryKind::General);
        // Captured to show that a failed append leaves the memory file as it was.
        const std::string file_before = read(file);
        put(wiki_ / "index.json", text);
        put(user / "index.json", text);

        EXPECT_NE(error_of([&] { load_memory_index(wiki_); }), "no error");
        EXPECT_NE(error_of([&] { append_memory_entry(file, file_before, {.content = "new", .context = "c"}); }), "no error");
        EXPECT_NE(error_of([&] { archive_memory_entry(wiki_, "x"); }), "no error");
        // With the project index broken, promotion fails before the user side matters.
        EXPECT_NE(error_of([&] { promote_memory_entry(wiki_, root_ / "empty", "x"); }), "no error");
        // A valid project index with record x under wiki_/p, so this promotion reaches the broken
        // user index and must fail there.
        save_memory_index(wiki_ / "p", MemoryIndex{{record("x", MemoryKind::General, "c", 0.7f)}});
        EXPECT_NE(error_of([&] { promote_memory_entry(wiki_ / "p", user, "x"); }), "no error");

        EXPECT_EQ(read(wiki_ / "index.json"), text);
        EXPECT_EQ(read(user / "index.json"), text);
        EXPECT_EQ(read(file), file_before);
    }
    // The reason names the file.
    put(wiki_ / "index.json", "{ }x");
    EXPECT_NE(error_of([&] { load_memory_index(wiki_); }), "no error");
    put(wiki_ / "index.json", R"({"other":1})");
    // The message starts with the file path, the parser's reason and its position; only that
    // prefix is checked.
    EXPECT_EQ(error_of([&] { load_memory_index(wiki_); }).rfind(
                  "invalid memory index " + (wiki_ / "index.json").string() + ": missing field `entries` at line 1", 0),
              0u);
    // A folder in place of index.json does not read either.
    stdfs::remove(wiki_ / "index.json");
    // A directory named index.json exists but cannot be read as a file, so it is an error rather
    // than an empty index.
    stdfs::create_directories(wiki_ / "index.json");
    EXPECT_NE(error_of([&] { load_memory_index(wiki_); }), "no error");
    // No file at all, or one emptied by hand, is an empty index.
    EXPECT_EQ(load_memory_index(root_ / "nothing"), MemoryIndex{});
    // An empty object, an empty array and whitespace around an empty object all load as an empty
    // index.
    for (const char* empty : {"{}", "[]", " {}\n"}) {
        // remove_all because the first pass must delete the directory left at this path.
        stdfs::remove_all(wiki_ / "index.json");
        put(wiki_ / "index.json", empty);
        EXPECT_EQ(load_memory_index(wiki_), MemoryIndex{}) << empty;
    }
}

// A bare file name, the root and an empty path are all refused with the same message.
TEST_F(MemoryTest, AppendNeedsAParentDirectory) {
    for (const char* path : {"memory.md", "/", ""}) {
        EXPECT_EQ(error_of([&] { append_memory_entry(path, "", {.content = "x"}); }),
                  "memory file missing parent directory")
            << path;
    }
}

// The heading is written for the given scope and kind only when nothing exists at the path: a file
// with other text, even one made for another scope, is left alone, and so is a directory, without
// an error.
TEST_F(MemoryTest, EnsureCreatesOnlyWhenNothingIsThere) {
    const auto path = memory_file_path(wiki_, MemoryKind::Workflow);
    ensure_memory_file(path, MemoryScope::User, MemoryKind::Workflow);
    EXPECT_EQ(read(path), "# 用户级工作流记忆\n\n本文件记录跨项目长期生效的协作和执行流程。\n\n## 条目\n");
    put(path, "mine");
    ensure_memory_file(path, MemoryScope::Project, MemoryKind::Workflow);
    EXPECT_EQ(read(path), "mine");
    stdfs::create_directories(wiki_ / "memory.md");
    ensure_memory_file(wiki_ / "memory.md", MemoryScope::Project, MemoryKind::General);
    EXPECT_TRUE(stdfs::is_directory(wiki_ / "memory.md"));
}

// Sorted by created_at newest first, then by id, with archived records included: z with unknown
// comes first, then c from 2025-03-05, then a and b, which share a date and fall back to id order.
TEST_F(MemoryTest, ListIsNewestFirstThenById) {
    MemoryIndex index{{record("b", MemoryKind::General, "1", 1.0f), record("a", MemoryKind::General, "2", 1.0f),
                       record("z", MemoryKind::General, "3", 1.0f, MemoryStatus::Archived),
                       record("c", MemoryKind::General, "4", 1.0f)}};
    index.entries[2].created_at = "unknown";
    index.entries[3].created_at = "2025-03-05";
    std::vector<std::string> ids;
    for (const auto& r : list_memory_entries(index)) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"z", "c", "a", "b"}));
}

// Search skips archived records, trims the query including the ideographic space U+3000, and looks
// for it inside content, context, kind word or file name, folding ASCII case only; results keep
// index order, and a record with no confidence is still found.
TEST_F(MemoryTest, SearchFindsActiveRecordsByContentContextKindAndFileName) {
    MemoryIndex index{{
        record("preference-2025-03-04-use-tabs", MemoryKind::Preference, "Use Tabs", 1.0f),
        record("memory-2025-03-04-entry", MemoryKind::General, "中文 ÉCOLE", 1.0f),
        record("workflow-2025-03-04-run-tests", MemoryKind::Workflow, "run tests", 1.0f, MemoryStatus::Archived),
        record("decision-2025-03-04-keep-api", MemoryKind::Decision, "Keep API", std::nullopt),
    }};
    index.entries[0].context = "From The User";
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    const std::string pref = index.entries[0].id, gen = index.entries[1].id, dec = index.entries[3].id;
    const Case cases[] = {
        {"PREF", {pref}},                 // through the kind word
        {".MD", {pref, gen, dec}},        // through the file name; never the archived one
        {"  tabs \u3000", {pref}},       // trimmed
        {"the user", {pref}},             // through the context
        {"run", {}},                      // archived
        {"ÉCOLE", {gen}},
        {"école", {}},                    // only ASCII letters fold
        {"2025", {}},                     // ids and dates are not searched
        {"project", {}},                  // nor the scope
        {"   ", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& r : search_memory_index(index, c.query)) ids.push_back(r.id);
        EXPECT_EQ(ids, c.ids) << c.query;
    }
}

TEST_F(MemoryTest, ArchiveActsOnTheFirstRecordWithTheIdOnce) {
    // Both contents have no ASCII words, so both get the id memory-date-entry and the index holds
    // two records with it.
    ASSERT_TRUE(append(wiki_, {.content = "总是用中文回答", .context = "c"}));
    ASSERT_TRUE(append(wiki_, {.content = "不要使用缩写", .context = "c"}));
    const std::string id = "memory-" + today() + "-entry";
    const std::string file = read(wiki_ / "memory.md");

    // Only the first record with the id is archived, not the active one after it.
    EXPECT_TRUE(archive_memory_entry(wiki_, id));
    MemoryIndex index = load_memory_index(wiki_);
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries[0].id, id);
    EXPECT_EQ(index.entries[1].id, id);
    EXPECT_EQ(index.entries[0].status, MemoryStatus::Archived);
    EXPECT_EQ(index.entries[1].status, MemoryStatus::Active);

    const ino_t before = inode(wiki_ / "index.json");
    // The first record with the id is already archived, so a second call returns false without
    // moving on to the later record, and nothing is written.
    EXPECT_FALSE(archive_memory_entry(wiki_, id));
    EXPECT_FALSE(archive_memory_entry(wiki_, "no-such-id"));
    EXPECT_EQ(inode(wiki_ / "index.json"), before);  // not rewritten
    EXPECT_EQ(load_memory_index(wiki_), index);
    // Archiving changes the index only, never the markdown file.
    EXPECT_EQ(read(wiki_ / "memory.md"), file);
    // Archived records are listed but never found.
    EXPECT_EQ(list_memory_entries(index).size(), 2u);
    // The only record whose content contains the query is the archived one.
    ASSERT_EQ(search_memory_index(index, "中文").size(), 0u);
}

// Promotion copies the first record with the id into the user index as user-id with User scope,
// and raises a confidence below 1.0, or an absent one, to 0.95 in both the copy and the project
// record; 1.0 stays as it is.
TEST_F(MemoryTest, PromoteCopiesIntoTheUserIndexWithRaisedConfidence) {
    const stdfs::path user = root_ / "home" / ".zovane" / "wiki";
    // The fourth record reuses the id learned and must stay untouched at 0.5 and Project scope.
    MemoryIndex project{{record("learned", MemoryKind::Preference, "use tabs", 0.7f),
                         record("manual", MemoryKind::Workflow, "run tests", 1.0f),
                         record("bare", MemoryKind::Decision, "keep api", std::nullopt),
                         record("learned", MemoryKind::General, "second with same id", 0.5f)}};
    save_memory_index(wiki_, project);

    struct Case {
        std::string id;
        float user_confidence;
    };
    const Case cases[] = {{"learned", 0.95f}, {"manual", 1.0f}, {"bare", 0.95f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(promote_memory_entry(wiki_, user, c.id));
        // Each promotion appends, so the newest copy is the last user record.
        const MemoryIndexEntry copy = load_memory_index(user).entries.back();
        // The expected copy starts from the first project record with the id, as saved before any
        // promotion.
        const auto& original = *std::find_if(project.entries.begin(), project.entries.end(),
                                             [&](const MemoryIndexEntry& r) { return r.id == c.id; });
        MemoryIndexEntry expected = original;
        expected.id = "user-" + c.id;
        expected.scope = MemoryScope::User;
        expected.confidence = c.user_confidence;
        EXPECT_EQ(copy, expected);
    }
    const MemoryIndex after = load_memory_index(wiki_);
    EXPECT_EQ(after.entries[0].confidence, 0.95f);
    EXPECT_EQ(after.entries[1].confidence, 1.0f);
    EXPECT_EQ(after.entries[2].confidence, 0.95f);
    EXPECT_EQ(after.entries[3].confidence, 0.5f);  // only the first record with the id
    EXPECT_EQ(after.entries[3].scope, MemoryScope::Project);

    // Again, or the same content in another case: refused, nothing written.
    const ino_t user_before = inode(user / "index.json"), project_before = inode(wiki_ / "index.json");
    EXPECT_FALSE(promote_memory_entry(wiki_, user, "learned"));
    // USE TABS differs from the promoted use tabs only in case, and the user index already holds
    // that content, so it counts as a duplicate.
    MemoryIndex shouting{{record("loud", MemoryKind::Preference, "USE TABS", 0.7f)}};
    save_memory_index(root_ / "p2", shouting);
    EXPECT_FALSE(promote_memory_entry(root_ / "p2", user, "loud"));
    // An id missing from the project index is refused as well; the inode checks show no refusal
    // replaces either index.
    EXPECT_FALSE(promote_memory_entry(wiki_, user, "unknown"));
    EXPECT_EQ(inode(user / "index.json"), user_before);
    EXPECT_EQ(inode(wiki_ / "index.json"), project_before);
    // The promoted entries live in the user index only.
    EXPECT_FALSE(stdfs::exists(user / "preferences.md"));
}

// Rebuild parses every memory file in the directory and replaces the index with what it finds,
// saving the result.
TEST_F(MemoryTest, RebuildReadsBlocksFromTheFilesAlone) {
    // Lines before the first marker are ignored; Scope and Kind lines inside a block are not used;
    // a missing Date gives unknown; an indented marker with trailing spaces and CRLF endings still
    // opens a block; values are trimmed; blank bullets are dropped; only the bullet dash is
    // stripped, so --third survives.
    put(wiki_ / "memory.md",
        "# 项目级通用记忆\n\n说明\n\n## 条目\n- stray line before any marker\n\n"
        "[记忆条目]\n- Scope: 项目级\n- Kind: memory\n- Context: c1\n- Content:\n  - first\n\n"
        "  [自动学习条目]  \r\n- Date: 2025-01-02\r\n- Context:  c2 \r\n- Content:\r\n  - second line\r\n  -   \r\n"
        "  - --third\r\n\n"
        "[记忆条目]\n- Date: 2025-01-03\n- Context: empty\n- Content:\n\n"
        "[记忆条目]\n- Date: 2025-01-04\n- Context: again\n- Content:\n  - FIRST\n");
    // The same content in another kind's file is kept as its own record.
    put(wiki_ / "decisions.md", "[记忆条目]\n- Date: 2025-02-01\n- Content:\n  - first\n");
    // What was there before is not carried over.
    save_memory_index(wiki_, MemoryIndex{{record("old", MemoryKind::General, "first", 1.0f, MemoryStatus::Archived)}});

    // The scope argument makes every rebuilt record User, whatever the files' Scope lines say.
    const MemoryIndex rebuilt = rebuild_memory_index(wiki_, MemoryScope::User);
    auto rebuilt_record = [](std::string id, MemoryKind kind, MemoryEntrySource source, float confidence,
                             std::string content, std::string context, std::string date) {
        return MemoryIndexEntry{.id = std::move(id),
                                .kind = kind,
                                .scope = MemoryScope::User,
                                .source = source,
                                .status = MemoryStatus::Active,
                                .confidence = confidence,
                                .content = std::move(content),
                                .context = std::move(context),
                                .file_name = std::string(kind_file_name(kind)),
                                .created_at = std::move(date)};
    };
    // Three records only: the block with empty content is dropped, and so is the last one, whose
    // FIRST differs from the first block only in case. Confidence follows the marker, 0.7 for the
    // learned block, and the dashes before third just split words in its id.
    const MemoryIndex expected{{
        rebuilt_record("memory-unknown-first", MemoryKind::General, MemoryEntrySource::ManualAppend, 1.0f, "first", "c1",
                       "unknown"),
        rebuilt_record("memory-2025-01-02-second-line-third", MemoryKind::General, MemoryEntrySource::AutoLearned, 0.7f,
                       "second line\n--third", "c2", "2025-01-02"),
        rebuilt_record("decision-2025-02-01-first", MemoryKind::Decision, MemoryEntrySource::ManualAppend, 1.0f, "first",
                       "", "2025-02-01"),
    }};
    EXPECT_EQ(rebuilt, expected);
    EXPECT_EQ(load_memory_index(wiki_), expected);

    // A memory file that exists but does not read fails the rebuild before anything is saved.
    const std::string saved = read(wiki_ / "index.json");
    // A directory at workflows.md is a memory file that exists but cannot be read.
    stdfs::create_directories(wiki_ / "workflows.md");
    EXPECT_NE(error_of([&] { rebuild_memory_index(wiki_, MemoryScope::User); }), "no error");
    EXPECT_EQ(read(wiki_ / "index.json"), saved);
}

// A repeated Date keeps the last value; an item after Content counts even unindented, and an
// indented item counts even with no Content line; other lines are ignored; a section with empty
// content is dropped; a missing Date and Context become unknown and empty.
TEST_F(MemoryTest, ParsedSectionsCloseAtEachMarker) {
    const auto sections = parse_memory_sections(
        "[记忆条目]\n- Date: 1\n- Date: 2\n- Content:\n  - a\n- b\n  not a dash line\n[自动学习条目]\n- Content:\n  -  \n"
        "[记忆条目]\n- Context: x\n  - c\n");
    const std::vector<ParsedMemorySection> expected = {
        {.date = "2", .context = "", .content = "a\nb", .source = MemoryEntrySource::ManualAppend},
        {.date = "unknown", .context = "x", .content = "c", .source = MemoryEntrySource::ManualAppend},
    };
    EXPECT_EQ(sections, expected);
    // Empty text, or text with no marker, gives no sections.
    EXPECT_TRUE(parse_memory_sections("").empty());
    EXPECT_TRUE(parse_memory_sections("- a\n- b\n").empty());
}
