/*
 * Tests the wiki context loader on a throwaway directory tree. SetUp makes a unique temp root and
 * points HOME at root/home, so the user layer lives in home/.zovane. It also creates the workspace
 * ws, whose project layer is ws/.zovane. TearDown restores HOME before deleting the tree. Helpers
 * write files, set modification times and build memory blocks in the markdown form the memory
 * parser reads.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "error.hpp"
#include "memory/memory.hpp"
#include "support/scoped_env.hpp"
#include "text.hpp"
#include "wiki/wiki.hpp"

using namespace zovane::runtime::wiki;
namespace mem = zovane::runtime::memory;
using zovane::platform::Error;

namespace {

class WikiTest : public testing::Test {
protected:
    // mkdtemp fills in the X's in place, so tmpl must be a writable buffer. If the assertion
    // fails, the test stops before its body runs.
    void SetUp() override {
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-wiki-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        home_.emplace("HOME", (root_ / "home").string());
        user_ = root_ / "home" / ".zovane";
        ws_ = root_ / "ws";
        project_ = ws_ / ".zovane";
        stdfs::create_directories(ws_);
    }
    void TearDown() override {
        home_.reset();
        stdfs::remove_all(root_);
    }

    static std::string read(const stdfs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Creates any missing parent directories, then overwrites the file in binary mode so the text
    // is written byte for byte.
    static void put(const stdfs::path& p, const std::string& text) {
        stdfs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Sets both the access and modification times to sec seconds plus nsec nanoseconds; flag 0
    // follows symlinks.
    static void set_mtime(const stdfs::path& p, std::int64_t sec, long nsec = 0) {
        struct timespec times[2];
        times[0] = {static_cast<time_t>(sec), nsec};
        times[1] = {static_cast<time_t>(sec), nsec};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
    }
    static std::string repeat(const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    }
    // One memory entry in the form the markdown files hold it: a marker line, then Date, Context
    // and a Content item. Passing the second marker produces an entry that the rebuilt index
    // records as auto-learned.
    static std::string block(const std::string& content, const std::string& marker = "[记忆条目]") {
        return "\n" + marker + "\n- Date: 2025-03-04\n- Context: c\n- Content:\n  - " + content + "\n";
    }

    stdfs::path root_, user_, ws_, project_;
    std::optional<zovane::test::ScopedEnv> home_;
};

// Runs f and returns the platform Error's message, or no error when nothing is thrown. Other
// exception types pass through.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return "no error";
}

// The suffix truncate_text adds when it cuts; it is not counted against the limit.
const std::string mark = "\n\n[truncated]";

}  // namespace

// Limits count code points. 600 CJK characters stay whole, while 601 lose one and gain the mark.
// An emoji counts as one, so a limit of 2 keeps a and the emoji. A zero limit leaves only the
// mark, but empty text gets no mark.
TEST_F(WikiTest, TruncationCountsCharactersAndMarksOnlyACut) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string result;
    };
    const Case cases[] = {
        {repeat("中", 600), 600, repeat("中", 600)},
        {repeat("中", 601), 600, repeat("中", 600) + mark},
        {"", 600, ""},
        {"a😀b", 2, "a😀" + mark},
        {"a", 0, mark},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_text(c.text, c.max), c.result) << c.text.substr(0, 12);
}

// Items that are blank after trimming, including the ideographic space, are dropped, and nullopt
// comes only when none remain. Kept items are not trimmed and are joined by a blank line. The
// joined layer is limited to 1600 characters, so a join one character over is cut to 1600 plus the
// mark, and one b fewer fits exactly.
TEST_F(WikiTest, JoinedLayersDropBlankItemsAndAreCutAfterJoining) {
    EXPECT_EQ(join_sections({}), std::nullopt);
    EXPECT_EQ(join_sections({"", " \n\t", "\u3000"}), std::nullopt);
    EXPECT_EQ(join_sections({"", " a ", "  ", "b"}), " a \n\nb");

    // The layer limit applies to the joined text, even past an item's own mark.
    const std::string first = truncate_text(repeat("a", 700), 600);  // 613 characters
    const std::string second = repeat("b", 986);                      // joined: 1601
    EXPECT_EQ(join_sections({first, second}), (first + "\n\n" + second).substr(0, 1600) + mark);
    EXPECT_EQ(join_sections({first, second.substr(1)}), first + "\n\n" + second.substr(1));
}

// A missing or blank file gives nullopt. Otherwise the content is trimmed but not parsed, so
// invalid JSON is shown as text under the label line and cut at 600 characters. A path that exists
// but cannot be read, here a directory, throws an Error.
TEST_F(WikiTest, JsonFilesAreSummarisedAsPlainText) {
    const stdfs::path p = user_ / "profile.json";
    EXPECT_EQ(summarize_json_file(p, "用户级 profile"), std::nullopt);
    put(p, " \n\t ");
    EXPECT_EQ(summarize_json_file(p, "用户级 profile"), std::nullopt);
    put(p, "\n  {not json  \n");
    EXPECT_EQ(summarize_json_file(p, "L"), "L\n{not json");
    put(p, repeat("é", 601));
    EXPECT_EQ(summarize_json_file(p, "L"), "L\n" + repeat("é", 600) + mark);
    put(p, repeat("é", 600));
    EXPECT_EQ(summarize_json_file(p, "L"), "L\n" + repeat("é", 600));

    stdfs::remove(p);
    stdfs::create_directories(p);  // exists but does not read
    EXPECT_NE(error_of([&] { summarize_json_file(p, "L"); }), "no error");
}

// With no index.json, the markdown files named after memory kinds are parsed into entries and
// shown under one heading per file. The rebuilt index is written back with project scope, and the
// second marker gives the auto-learned source. notes.txt is left out because only .md files count.
// A missing path, a plain file and an empty directory each give nullopt.
TEST_F(WikiTest, AMemoryDirectoryWithoutIndexIsSummarisedFromARebuiltIndexThatIsSaved) {
    const stdfs::path wiki = project_ / "wiki";
    put(wiki / "memory.md", "# 项目级通用记忆\n" + block("first") + block("second", "[自动学习条目]"));
    put(wiki / "decisions.md", block("采用 C++20"));
    put(wiki / "notes.txt", "not markdown");

    EXPECT_EQ(summarize_markdown_dir(wiki, "项目级 wiki"),
              "项目级 wiki\n### memory.md (通用记忆)\n- [memory] first\n- [memory] second\n\n"
              "### decisions.md (决策记忆)\n- [decision] 采用 C++20");
    const mem::MemoryIndex saved = mem::load_memory_index(wiki);
    ASSERT_EQ(saved.entries.size(), 3u);
    EXPECT_EQ(saved.entries[1].source, mem::MemoryEntrySource::AutoLearned);
    for (const auto& r : saved.entries) EXPECT_EQ(r.scope, mem::MemoryScope::Project);

    EXPECT_EQ(summarize_markdown_dir(root_ / "missing", "L"), std::nullopt);
    put(root_ / "plain", "x");
    EXPECT_EQ(summarize_markdown_dir(root_ / "plain", "L"), std::nullopt);
    stdfs::create_directories(root_ / "empty");
    EXPECT_EQ(summarize_markdown_dir(root_ / "empty", "L"), std::nullopt);
}

// When an index exists, it alone decides what is shown. Records are grouped by file, and each file
// lists its first three records in index order whatever their status, so the archived p1 appears
// and p4 does not. Files appear in a fixed kind order, memory before preferences, not in index
// order. A long line is cut to the 600-character item limit.
TEST_F(WikiTest, WithAnIndexTheFirstThreeRecordsOfEachFileAreShownWhateverTheirStatus) {
    const stdfs::path wiki = project_ / "wiki";
    auto rec = [](mem::MemoryKind kind, std::string content, mem::MemoryStatus status = mem::MemoryStatus::Active) {
        return mem::MemoryIndexEntry{.id = "id",
                                     .kind = kind,
                                     .status = status,
                                     .content = std::move(content),
                                     .file_name = std::string(mem::kind_file_name(kind))};
    };
    using K = mem::MemoryKind;
    mem::save_memory_index(wiki, mem::MemoryIndex{{
                                     rec(K::Preference, "p1", mem::MemoryStatus::Archived),
                                     rec(K::General, "g1"),
                                     rec(K::Preference, "p2"),
                                     rec(K::Preference, "p3"),
                                     rec(K::Preference, "p4"),
                                 }});
    // The index speaks for the files, whatever they hold.
    put(wiki / "preferences.md", block("only in the file"));
    EXPECT_EQ(summarize_markdown_dir(wiki, "L"),
              "L\n### memory.md (通用记忆)\n- [memory] g1\n\n"
              "### preferences.md (偏好记忆)\n- [preference] p1\n- [preference] p2\n- [preference] p3");

    // One file's lines are cut to the item limit.
    mem::save_memory_index(wiki, mem::MemoryIndex{{rec(K::Workflow, repeat("w", 700))}});
    EXPECT_EQ(summarize_markdown_dir(wiki, "L"),
              "L\n### workflows.md (工作流记忆)\n" + truncate_text("- [workflow] " + repeat("w", 700), 600));
}

// Other .md files come after the kind files and are sorted by path, where upper-case B sorts
// before a. z.MD is skipped because the extension must be lower-case, and .md is skipped as having
// no extension. At most five sections appear. index.json is removed because the first call saved
// one that does not know the new files; with four kind files, only a.md then fits.
TEST_F(WikiTest, OtherMarkdownFilesFillUpToFiveSectionsInPathOrder) {
    const stdfs::path wiki = project_ / "wiki";
    put(wiki / "c.md", "  C  \n");
    put(wiki / "a.md", "A");
    put(wiki / "b.md", "B");
    put(wiki / "B.md", "upper B");
    put(wiki / "z.MD", "wrong case");
    put(wiki / ".md", "no extension");
    put(wiki / "memory.md", block("g"));
    put(wiki / "workflows.md", block("w"));
    EXPECT_EQ(summarize_markdown_dir(wiki, "L"),
              "L\n### memory.md (通用记忆)\n- [memory] g\n\n### workflows.md (工作流记忆)\n- [workflow] w\n\n"
              "### B.md\nupper B\n\n### a.md\nA\n\n### b.md\nB");

    put(wiki / "preferences.md", block("p"));
    put(wiki / "decisions.md", block("d"));
    stdfs::remove(wiki / "index.json");
    stdfs::remove(wiki / "B.md");
    EXPECT_EQ(summarize_markdown_dir(wiki, "L"),
              "L\n### memory.md (通用记忆)\n- [memory] g\n\n### preferences.md (偏好记忆)\n- [preference] p\n\n"
              "### workflows.md (工作流记忆)\n- [workflow] w\n\n### decisions.md (决策记忆)\n- [decision] d\n\n"
              "### a.md\nA");

    // A blank file still takes its place.
    put(wiki / "a.md", " \n");
    EXPECT_EQ(summarize_markdown_dir(wiki, "L")->find("### b.md"), std::string::npos);
}

// An index.json whose entries lack required fields is neither used nor overwritten. memory.md is
// then shown as trimmed raw text, not parsed entries.
TEST_F(WikiTest, AnIndexThatDoesNotReadIsLeftAloneAndTheFilesAreReadDirectly) {
    const stdfs::path wiki = project_ / "wiki";
    const std::string corrupt = R"({"entries":[{"id":"promoted-only-here"}]})";
    put(wiki / "index.json", corrupt);
    put(wiki / "memory.md", "\n# 项目级通用记忆\n" + block("g") + "\n\n");
    std::string body = block("g");
    body.pop_back();
    EXPECT_EQ(summarize_markdown_dir(wiki, "L"), "L\n### memory.md (通用记忆)\n# 项目级通用记忆\n" + body);
    EXPECT_EQ(read(wiki / "index.json"), corrupt);
}

// Loading a workspace rebuilds each wiki's missing index with the scope of its own layer. A direct
// call on the user wiki still records user scope, even when the path ends in a dot component.
TEST_F(WikiTest, EachWikiIsRebuiltAtItsOwnLevel) {
    put(user_ / "wiki" / "preferences.md", block("user pref"));
    put(project_ / "wiki" / "preferences.md", block("project pref"));
    const WikiContext context = load_wiki_context(ws_);
    ASSERT_TRUE(context.user && context.project);
    EXPECT_EQ(mem::load_memory_index(user_ / "wiki").entries.at(0).scope, mem::MemoryScope::User);
    EXPECT_EQ(mem::load_memory_index(project_ / "wiki").entries.at(0).scope, mem::MemoryScope::Project);

    // The public summariser tells the user's wiki apart by its place.
    stdfs::remove(user_ / "wiki" / "index.json");
    summarize_markdown_dir(user_ / "wiki" / "." , "L");
    EXPECT_EQ(mem::load_memory_index(user_ / "wiki").entries.at(0).scope, mem::MemoryScope::User);
}

// Only .json files count, and only the two newest by modification time are read, so oldest.json is
// never opened and newer.txt is ignored despite its later time. A string compressed_summary wins;
// failing that, a string summary is used. Each value is trimmed and cut at 600 characters, newest
// first. Unreadable JSON or no string adds no line, and with no lines the layer is nullopt. The
// times are set again after each put because writing changes them.
TEST_F(WikiTest, TheSessionLayerTakesTheTwoNewestSessionFiles) {
    const stdfs::path sessions = project_ / "sessions";
    EXPECT_EQ(load_wiki_context(ws_).session, std::nullopt);

    put(sessions / "oldest.json", R"({"summary":"never read"})");
    put(sessions / "middle.json", R"({"summary":"  middle summary  ","compressed_summary":7})");
    put(sessions / "newest.json", R"({"summary":{"text":"an object"},"compressed_summary":null})");
    put(sessions / "newer.txt", R"({"summary":"not json by name"})");
    set_mtime(sessions / "oldest.json", 1000);
    set_mtime(sessions / "middle.json", 2000);
    set_mtime(sessions / "newest.json", 3000);
    set_mtime(sessions / "newer.txt", 4000);
    EXPECT_EQ(load_wiki_context(ws_).session, "最近会话摘要\n- middle.json: middle summary");

    put(sessions / "newest.json", R"({"compressed_summary":")" + repeat("压", 601) + R"(","summary":"plain"})");
    set_mtime(sessions / "newest.json", 3000);
    EXPECT_EQ(load_wiki_context(ws_).session,
              "最近会话摘要\n- newest.json: " + repeat("压", 600) + mark + "\n- middle.json: middle summary");

    put(sessions / "middle.json", "not json");
    put(sessions / "newest.json", R"({"summary":null})");
    set_mtime(sessions / "middle.json", 2000);
    set_mtime(sessions / "newest.json", 3000);
    EXPECT_EQ(load_wiki_context(ws_).session, std::nullopt);

    stdfs::remove_all(sessions);
    put(sessions, "a plain file");
    EXPECT_NE(error_of([&] { load_wiki_context(ws_); }), "no error");
}

// The section shows the total entry count, then the last three entries, last in the file first. A
// scope or summary that is not a string falls back to placeholder text. Unparsable JSON, or
// entries that is not an array, drops the section, while an empty array still prints a count of 0.
TEST_F(WikiTest, TheMistakeBookShowsItsCountAndTheThreeNewestEntries) {
    put(project_ / "mistakes.json",
        R"({"entries":[{"scope":"s1","summary":"e1"},{"scope":"s2","summary":"e2"},{"scope":"s3","summary":"e3"},)"
        R"({"scope":"s4","summary":"e4"},{"scope":5,"other":"e5"}]})");
    EXPECT_EQ(load_wiki_context(ws_).project, "项目级 mistakes\n共 5 条\n- [unknown] 未命名错误\n- [s4] e4\n- [s3] e3");

    put(project_ / "mistakes.json", repeat("{", 3) + " not json");
    EXPECT_EQ(load_wiki_context(ws_).project, std::nullopt);
    put(project_ / "mistakes.json", R"({"entries":{}})");
    EXPECT_EQ(load_wiki_context(ws_).project, std::nullopt);
    put(project_ / "mistakes.json", R"({"entries":[]})");
    EXPECT_EQ(load_wiki_context(ws_).project, "项目级 mistakes\n共 0 条");
}

// An empty workspace yields an empty context. The user layer joins the profile and wiki summaries;
// the project layer joins profile, project, mistakes and wiki. Each part sits under its label,
// separated by blank lines. A markdown file that is not a kind file is shown as trimmed text.
// Three 600-character parts plus their labels exceed 1600, so the user layer is cut inside b.md.
TEST_F(WikiTest, TheThreeLayersOfAWorkspace) {
    EXPECT_EQ(load_wiki_context(ws_), WikiContext{});

    put(user_ / "profile.json", R"({"name":"dev"})");
    put(user_ / "wiki" / "memory.md", block("总是用中文回答"));
    put(project_ / "profile.json", "{}");
    put(project_ / "project.json", R"({"stack":"cmake"})");
    put(project_ / "mistakes.json", R"({"entries":[{"scope":"init:provider","summary":"timeout"}]})");
    put(project_ / "wiki" / "guide.md", "# Guide\n");
    put(project_ / "sessions" / "s1.json", R"({"summary":"did things"})");

    const WikiContext context = load_wiki_context(ws_);
    EXPECT_EQ(context.user, "用户级 profile\n{\"name\":\"dev\"}\n\n用户级 wiki\n### memory.md (通用记忆)\n- [memory] 总是用中文回答");
    EXPECT_EQ(context.project,
              "项目级 profile\n{}\n\n项目级 project\n{\"stack\":\"cmake\"}\n\n项目级 mistakes\n共 1 条\n- [init:provider] timeout"
              "\n\n项目级 wiki\n### guide.md\n# Guide");
    EXPECT_EQ(context.session, "最近会话摘要\n- s1.json: did things");

    // A long layer is cut once it is joined; the session layer never is.
    put(user_ / "profile.json", repeat("p", 600));
    put(user_ / "wiki" / "a.md", repeat("a", 600));
    put(user_ / "wiki" / "b.md", repeat("b", 600));
    const std::string user = *load_wiki_context(ws_).user;
    EXPECT_EQ(zovane::platform::text::char_count(user), 1600 + zovane::platform::text::char_count(mark));
    EXPECT_TRUE(user.ends_with("bbb" + mark));
}

// Six user sources, eight project sources and one session source are listed in a fixed order. Each
// has a label, a path, a detail giving the byte size or entry count, and a present flag. A wiki
// that is a file is reported like a missing one. The sub directory and a.json both count as
// entries of sessions.
TEST_F(WikiTest, TheStatusViewListsTheFifteenSources) {
    put(user_ / "profile.json", "12345");
    put(user_ / "wiki" / "memory.md", block("m"));
    put(project_ / "mistakes.json", "{}");
    stdfs::create_directories(project_ / "sessions" / "sub");
    put(project_ / "sessions" / "a.json", "{}");
    put(project_ / "wiki", "a file, not a directory");

    const WikiStatus status = inspect_wiki(ws_);
    ASSERT_EQ(status.user_sources.size(), 6u);
    ASSERT_EQ(status.project_sources.size(), 8u);
    ASSERT_EQ(status.session_sources.size(), 1u);

    // present is derived from detail and is false only for the 缺失 detail.
    auto src = [](std::string label, const stdfs::path& path, std::string detail) {
        const bool present = detail != "缺失";
        return WikiSourceStatus{std::move(label), path.string(), std::move(detail), present};
    };
    const std::string memory_size = std::to_string(block("m").size());
    EXPECT_EQ(status.user_sources[0], src("用户级 profile", user_ / "profile.json", "存在，5 bytes"));
    EXPECT_EQ(status.user_sources[1].label, "用户级 wiki");
    // memory.md and the index.json that loading the context does not create before the view
    EXPECT_EQ(status.user_sources[2], src("用户级 memory", user_ / "wiki" / "memory.md", "存在，" + memory_size + " bytes"));
    EXPECT_EQ(status.user_sources[3], src("用户级 preferences", user_ / "wiki" / "preferences.md", "缺失"));
    EXPECT_EQ(status.user_sources[5].label, "用户级 decisions");
    EXPECT_EQ(status.project_sources[0], src("项目级 profile", project_ / "profile.json", "缺失"));
    EXPECT_EQ(status.project_sources[1].label, "项目级 project");
    EXPECT_EQ(status.project_sources[2], src("项目级 mistakes", project_ / "mistakes.json", "存在，2 bytes"));
    EXPECT_EQ(status.project_sources[3], src("项目级 wiki", project_ / "wiki", "缺失"));
    EXPECT_EQ(status.project_sources[4], src("项目级 memory", project_ / "wiki" / "memory.md", "缺失"));
    EXPECT_EQ(status.project_sources[7].label, "项目级 decisions");
    EXPECT_EQ(status.session_sources[0], src("项目级 sessions", project_ / "sessions", "存在，2 个条目"));
    EXPECT_EQ(status.context.user, load_wiki_context(ws_).user);
    ASSERT_TRUE(status.context.user.has_value());

    // The user wiki was listed before the context rebuilt its index: one entry then, two now.
    EXPECT_EQ(status.user_sources[1], src("用户级 wiki", user_ / "wiki", "存在，1 个条目"));
    // A second call sees the index.json that the first call's context loading wrote, so the wiki
    // now holds two entries.
    EXPECT_EQ(inspect_wiki(ws_).user_sources[1].detail, "存在，2 个条目");
}

// Keys are whole milliseconds since the epoch, with leftover nanoseconds dropped. A time before
// the epoch and a missing file both give 0.
TEST_F(WikiTest, ModificationKeysAreMillisecondsSinceTheEpoch) {
    const stdfs::path p = root_ / "f";
    put(p, "x");
    set_mtime(p, 1700000000, 123456789);
    EXPECT_EQ(static_cast<std::uint64_t>(file_modified_key(p)), 1700000000123u);
    set_mtime(p, -5);
    EXPECT_EQ(static_cast<std::uint64_t>(file_modified_key(p)), 0u);
    EXPECT_EQ(static_cast<std::uint64_t>(file_modified_key(root_ / "missing")), 0u);
}

TEST_F(WikiTest, TheUserDirectoryFollowsHome) {
    EXPECT_EQ(user_zovane_dir(), root_ / "home" / ".zovane");
    zovane::test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(user_zovane_dir(), stdfs::path(".") / ".zovane");
}
