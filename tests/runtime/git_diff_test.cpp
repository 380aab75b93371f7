// git.diff against the system's git in a temporary repository, and against a stand-in git for
// the argument vector and the reading of --stat output.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fake_program.hpp"
#include "json/tree.hpp"
#include "process.hpp"
#include "sandbox_fixture.hpp"
#include "tools/git/diff.hpp"
#include "tools/registry.hpp"

namespace json = zovane::platform::json;
namespace diff = zovane::runtime::tools::git::diff;
namespace process = zovane::platform::process;
namespace stdfs = std::filesystem;
using zovane::test::FakeProgram;
using zovane::test::put_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The data of a success (after its message in brackets), or "failure: " and the message.
std::string seen(std::string_view arguments) {
    // Folding the success flag, the optional message and the data into one string lets each test
    // check the whole outcome with a single equality. It also shows whether a message came with
    // the data. A failure without a message yields just "failure: ".
    const auto out = diff::execute(json::parse_tree(arguments));
    if (!out.success) return "failure: " + out.message.value_or("");
    return (out.message ? "[" + *out.message + "] " : "") + json::dump(out.data);
}

// Each test gets a new temporary directory, which serves as the repository and as the working
// directory. diff::execute is given no path, so it works on whatever repository holds the current
// directory.
class GitDiffTest : public ::testing::Test {
protected:
    // A repository with two commits: a.txt "1\n2\n3\n", then b.txt added.
    GitDiffTest() {
        // By the time the constructor body runs, cwd_ is already set to repo, because members are
        // initialized first.
        git({"init", "-q"});
        put_file(repo / "a.txt", "1\n2\n3\n");
        git({"add", "a.txt"});
        git({"commit", "-q", "-m", "first"});
        put_file(repo / "b.txt", "b\n");
        git({"add", "b.txt"});
        git({"commit", "-q", "-m", "second"});
    }

    // Every call gets an identity and has signing turned off through -c options, so commits work
    // whatever the machine's git config holds. A non-zero exit throws, so a broken setup step
    // stops the test instead of leaving a half-built repository.
    void git(std::vector<std::string> args) const {
        std::vector<std::string> all = {"-c", "user.name=t", "-c", "user.email=t@example.com", "-c",
                                        "commit.gpgsign=false"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = process::run({.program = "git", .args = all, .cwd = repo});
        if (!result.success()) throw std::runtime_error("git failed: " + result.err);
    }

    // Members are initialized in declaration order. dir_ must come before repo, which reads its
    // path, and cwd_ then enters repo. Destruction runs in reverse, so cwd_ is destroyed before
    // dir_.
    zovane::test::TempDir dir_;
    const stdfs::path repo = dir_.path();
    zovane::test::ScopedCwd cwd_{repo};
};

// A stand-in git found first on PATH: `diff --name-only -z` prints `names`, any other diff
// prints `stat` and exits with `status`, `config` prints nothing; each run's arguments are kept.
class FakeGit {
public:
    // path_env_ sets PATH to this directory alone, so the script below is the only git found. dir_
    // is declared before path_env_, which makes its path ready when this initializer runs.
    FakeGit(const std::string& stat, const std::string& names = "", int status = 0)
        : path_env_("PATH", dir_.path().string()) {
        // Binary mode keeps NUL separators and "\r" in the canned outputs byte for byte.
        std::ofstream(dir_.path() / "stat", std::ios::binary) << stat;
        std::ofstream(dir_.path() / "names", std::ios::binary) << names;
        const auto d = dir_.path().string();
        // The script numbers each run by counting the args files that already exist, then writes
        // one argument per line to argsN. For config it exits 1. If any argument is --name-only,
        // it prints the names file. Otherwise it prints the stat file and exits with status, so
        // status only affects the --stat run. cat is called by absolute path because PATH holds
        // nothing else.
        std::ofstream(dir_.path() / "git") << "#!/bin/sh\n"
                                           << "n=0; for f in '" << d << "'/args*; do [ -e \"$f\" ] && n=$((n+1)); done\n"
                                           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << d
                                           << "/args'$n\n"
                                           << "[ \"$1\" = config ] && exit 1\n"
                                           << "for a in \"$@\"; do [ \"$a\" = --name-only ] && exec /bin/cat '" << d
                                           << "/names'; done\n"
                                           << "/bin/cat '" << d << "/stat'\nexit " << status << "\n";
        ::chmod((dir_.path() / "git").c_str(), 0755);
    }
    // The arguments of each run, in order.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        // This stops at the first missing number, matching the script's 0, 1, 2… numbering. Each
        // line read back is one argument.
        for (int n = 0; stdfs::exists(dir_.path() / ("args" + std::to_string(n))); ++n) {
            std::ifstream in(dir_.path() / ("args" + std::to_string(n)));
            out.emplace_back();
            for (std::string line; std::getline(in, line);) out.back().push_back(line);
        }
        return out;
    }

private:
    zovane::test::TempDir dir_;
    zovane::test::ScopedEnv path_env_;
};

// This is the expected dump for an empty diff, with keys in sorted order. replace(10, 5, "true")
// swaps the "false" that starts at offset 10, just after `{"cached":`, to get the staged form.
constexpr const char* clean =
    R"({"cached":false,"diff":"","file_count":0,"files":[],"stats":{"deletions":0,"insertions":0},"truncated":false})";

}  // namespace

// The tool must be called git.diff, take ten seconds at most, be read-only and need no approval.
// The builtin registry must hold exactly this spec.
TEST(GitDiffSpec, NameLevelAndSchema) {
    const auto spec = diff::spec();
    EXPECT_EQ(spec.name, "git.diff");
    EXPECT_EQ(spec.description, "获取 git 差异");
    EXPECT_EQ(spec.tags, (std::vector<std::string>{"git", "diff"}));
    EXPECT_EQ(spec.timeout_ms, 10000u);
    EXPECT_FALSE(spec.requires_approval);
    EXPECT_EQ(spec.side_effect_level, zovane::runtime::tools::SideEffectLevel::ReadOnly);
    // All three parameters are optional: the schema has no required list. It dumps as compact JSON
    // with sorted keys.
    EXPECT_EQ(json::dump(spec.parameters),
              R"x({"properties":{"cached":{"description":"暂存区差异(可选)","type":"boolean"},)x"
              R"x("from_ref":{"description":"起始引用(可选)","type":"string"},)x"
              R"x("to_ref":{"description":"目标引用(可选)","type":"string"}},"type":"object"})x");
    EXPECT_EQ(zovane::runtime::tools::ToolRegistry::builtin().get("git.diff")->spec, spec);
}

TEST_F(GitDiffTest, CleanStagedAndUnstaged) {
    EXPECT_EQ(seen("{}"), clean);
    // With a clean index, the staged diff is the same empty result, only flagged cached.
    EXPECT_EQ(seen(R"({"cached":true})"), std::string(clean).replace(10, 5, "true"));

    put_file(repo / "a.txt", "1\ntwo\n3\n4\n");
    const std::string unstaged =
        R"({"cached":false,"diff":" a.txt | 3 ++-\n 1 file changed, 2 insertions(+), 1 deletion(-)\n",)"
        R"("file_count":1,"files":["a.txt"],"stats":{"deletions":1,"insertions":2},"truncated":false})";
    EXPECT_EQ(seen("{}"), unstaged);
    // A change only in the working tree leaves the staged view clean.
    EXPECT_EQ(seen(R"({"cached":true})"), std::string(clean).replace(10, 5, "true"));
    // Only a JSON boolean turns on cached. A string is ignored, so the unstaged diff comes back
    // with cached false.
    EXPECT_EQ(seen(R"({"cached":"true"})"), unstaged) << "a string is not a flag";

    // After staging, the working tree matches the index, so the unstaged diff is clean. The staged
    // one sums both files: 2+1 insertions and 1 deletion.
    git({"add", "a.txt"});
    put_file(repo / "c.txt", "c\n");
    git({"add", "c.txt"});
    EXPECT_EQ(seen("{}"), clean);
    EXPECT_EQ(seen(R"({"cached":true})"),
              R"({"cached":true,"diff":" a.txt | 3 ++-\n c.txt | 1 +\n 2 files changed, 3 insertions(+), 1 deletion(-)\n",)"
              R"("file_count":2,"files":["a.txt","c.txt"],"stats":{"deletions":1,"insertions":3},"truncated":false})");
}

TEST_F(GitDiffTest, BetweenRefs) {
    const std::string second =
        R"({"cached":false,"diff":" b.txt | 1 +\n 1 file changed, 1 insertion(+)\n","file_count":1,)"
        R"("files":["b.txt"],"stats":{"deletions":0,"insertions":1},"truncated":false})";
    EXPECT_EQ(seen(R"({"from_ref":"HEAD~1","to_ref":"HEAD"})"), second);
    // Refs are used only when both are strings. With one missing or of another type, the call
    // falls back to the plain working-tree diff.
    EXPECT_EQ(seen(R"({"from_ref":"HEAD~1"})"), clean) << "one ref alone is ignored";
    EXPECT_EQ(seen(R"({"to_ref":"HEAD~1"})"), clean);
    EXPECT_EQ(seen(R"({"from_ref":"HEAD~1","to_ref":7})"), clean);
    // A failing git run reports git's own error text as the failure message.
    EXPECT_THAT(seen(R"({"from_ref":"nope","to_ref":"HEAD"})"), HasSubstr("failure: fatal: bad revision 'nope'"));
}

// a.txt is modified first, so a ref wrongly taken as an option or path would have something to
// show. Such a ref must instead fail as a revision and write no file.
TEST_F(GitDiffTest, RefsAreNeverOptionsNorPaths) {
    put_file(repo / "a.txt", "changed\n");
    const std::string out = seen(R"({"from_ref":"--output=x","to_ref":"HEAD"})");
    EXPECT_TRUE(out.starts_with("failure: fatal: ")) << out;
    EXPECT_FALSE(stdfs::exists(repo / "x"));
    EXPECT_THAT(seen(R"({"from_ref":"HEAD","to_ref":"--output=y"})"), HasSubstr("failure: fatal: "));
    EXPECT_FALSE(stdfs::exists(repo / "y"));

    // Two files, one outside the repository: compared as revisions, so nothing is read.
    put_file(dir_.path() / "outside_but_here.txt", "x\n");
    // Both names come after --end-of-options and before "--", so git parses them as revisions.
    // a.txt fails as a bad revision even though a file by that name exists.
    EXPECT_THAT(seen(R"({"from_ref":"a.txt","to_ref":"/etc/hostname"})"),
                HasSubstr("failure: fatal: bad revision 'a.txt'"));
}

// GIT_CEILING_DIRECTORIES stops git's upward search at the temporary directory's parent. A
// repository enclosing the temporary location therefore cannot be found.
TEST(GitDiffOutside, OutsideARepositoryGitsMessageIsTheFailure) {
    zovane::test::TempDir dir;
    zovane::test::ScopedCwd cwd(dir.path());
    zovane::test::ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", dir.path().parent_path().string());
    const std::string out = seen("{}");
    EXPECT_TRUE(out.starts_with("failure: ")) << out;
    EXPECT_THAT(out, HasSubstr("Not a git repository"));
}

// Each call makes three runs in order. The first reads filter settings with config -z. The second
// is the --stat diff and the third is the --name-only -z diff. --no-ext-diff and --no-textconv
// come every time, and --cached goes before the format option. Refs follow --end-of-options and
// are closed by "--", even one starting with "-". A lone from_ref is dropped entirely. The config
// run's exit 1 does not stop the call.
TEST(GitDiffStandIn, ArgumentVector) {
    const std::string clean_cached = std::string(clean).replace(10, 5, "true");
    using Args = std::vector<std::string>;
    const Args config{"config", "-z", "--get-regexp", "^filter\\."};
    const struct {
        const char* arguments;
        Args stat, names;
        std::string expected;
    } cases[] = {
        {"{}", {"diff", "--no-ext-diff", "--no-textconv", "--stat", "--end-of-options"},
         {"diff", "--no-ext-diff", "--no-textconv", "--name-only", "-z", "--end-of-options"}, clean},
        {R"({"cached":true})", {"diff", "--no-ext-diff", "--no-textconv", "--cached", "--stat", "--end-of-options"},
         {"diff", "--no-ext-diff", "--no-textconv", "--cached", "--name-only", "-z", "--end-of-options"}, clean_cached},
        {R"({"from_ref":"-x"})", {"diff", "--no-ext-diff", "--no-textconv", "--stat", "--end-of-options"},
         {"diff", "--no-ext-diff", "--no-textconv", "--name-only", "-z", "--end-of-options"}, clean},
        {R"({"from_ref":"-x","to_ref":"main","cached":true})",
         {"diff", "--no-ext-diff", "--no-textconv", "--cached", "--stat", "--end-of-options", "-x", "main", "--"},
         {"diff", "--no-ext-diff", "--no-textconv", "--cached", "--name-only", "-z", "--end-of-options", "-x", "main",
          "--"},
         clean_cached},
    };
    // Each case gets a new script directory, so run numbering starts again at args0.
    for (const auto& c : cases) {
        FakeGit git("");
        EXPECT_EQ(seen(c.arguments), c.expected) << c.arguments;
        EXPECT_THAT(git.runs(), ElementsAre(config, c.stat, c.names)) << c.arguments;
    }
}

TEST(GitDiffStandIn, ReadingTheSummary) {
    // 5000 ASCII bytes are expected back as the first 4000 plus "...", with truncated set.
    const auto ascii = std::string(5000, 'a');
    std::string wide;
    // This text is 1500 three-byte characters, 4500 bytes. It is expected back in full, yet
    // truncated is still true.
    for (int i = 0; i < 1500; ++i) wide += "中";
    std::string sixty, sixty_names;
    // The names imitate -z output, each followed by a NUL.
    for (int i = 0; i < 60; ++i) {
        sixty += fmt::format(" f{:02} | 1 +\n", i);
        sixty_names += fmt::format("f{:02}", i) + '\0';
    }
    sixty += " 60 files changed, 60 insertions(+)\n";

    // Several cases here run through the same parse. "\r\n" stays in the text, and a " | 0" line
    // counts nothing. File names come whole from the names output, not from stat lines. Each
    // summary line is added up: deletions 3+1=4, insertions 0+4=4. file_count follows the names,
    // so it is 0 there. An invalid byte becomes U+FFFD in both text and names. Exit 1 with output
    // is still a success. Exit 1 with no output gives a "no changes" message and leaner data.
    const struct {
        std::string out;
        std::string names;
        int status;
        std::string expected;
    } cases[] = {
        {" src/a.rs | 3 ++-\n 1 file changed, 2 insertions(+), 1 deletion(-)\n", std::string("src/a.rs\0", 9), 0,
         R"({"cached":false,"diff":" src/a.rs | 3 ++-\n 1 file changed, 2 insertions(+), 1 deletion(-)\n",)"
         R"("file_count":1,"files":["src/a.rs"],"stats":{"deletions":1,"insertions":2},"truncated":false})"},
        {" a | 1 +\r\n 1 file changed, 1 insertion(+)", std::string("a\0", 2), 0,
         R"x({"cached":false,"diff":" a | 1 +\r\n 1 file changed, 1 insertion(+)","file_count":1,"files":["a"],)x"
         R"("stats":{"deletions":0,"insertions":1},"truncated":false})"},
        {" run.sh | 0\n 1 file changed, 0 insertions(+), 0 deletions(-)\n", std::string("run.sh\0", 7), 0,
         R"({"cached":false,"diff":" run.sh | 0\n 1 file changed, 0 insertions(+), 0 deletions(-)\n",)"
         R"("file_count":1,"files":["run.sh"],"stats":{"deletions":0,"insertions":0},"truncated":false})"},
        // Names come whole from --name-only: an abbreviated stat line and a name holding " | "
        // are still listed as they are.
        {" .../deep/x.c | 1 +\n a | b | 1 +\n 2 files changed, 2 insertions(+)\n",
         std::string("very/long/path/to/deep/x.c\0a | b\0", 33), 0,
         R"({"cached":false,"diff":" .../deep/x.c | 1 +\n a | b | 1 +\n 2 files changed, 2 insertions(+)\n",)"
         R"("file_count":2,"files":["very/long/path/to/deep/x.c","a | b"],"stats":{"deletions":0,"insertions":2},)"
         R"("truncated":false})"},
        {" 1 file changed, 3 deletions(-)\n 2 files changed, 4 insertions(+), 1 deletion(-)\n", "", 0,
         R"({"cached":false,"diff":" 1 file changed, 3 deletions(-)\n 2 files changed, 4 insertions(+), 1 deletion(-)\n",)"
         R"("file_count":0,"files":[],"stats":{"deletions":4,"insertions":4},"truncated":false})"},
        {ascii, "", 0,
         R"({"cached":false,"diff":")" + ascii.substr(0, 4000) +
             R"(...","file_count":0,"files":[],"stats":{"deletions":0,"insertions":0},"truncated":true})"},
        {wide, "", 0,
         R"({"cached":false,"diff":")" + wide +
             R"(","file_count":0,"files":[],"stats":{"deletions":0,"insertions":0},"truncated":true})"},
        {"changes \xff\n", std::string("n\xff\0", 3), 1,
         R"({"cached":false,"diff":"changes �\n","file_count":1,"files":["n�"],"stats":{"deletions":0,"insertions":0},)"
         R"("truncated":false})"},
        {"", "", 1, R"([no changes] {"diff":"","files":[],"stats":{"deletions":0,"insertions":0}})"},
    };
    for (const auto& c : cases) {
        FakeGit git(c.out, c.names, c.status);
        // The output is capped at 80 characters so the long cases do not flood a failure report.
        EXPECT_EQ(seen("{}"), c.expected) << c.out.substr(0, 80);
    }

    // All 60 names are counted in file_count, but the list keeps only the first 50. That alone
    // sets truncated, though the text is short.
    FakeGit git(sixty, sixty_names);
    const auto out = diff::execute(json::parse_tree("{}"));
    ASSERT_TRUE(out.success);
    EXPECT_EQ(out.data["file_count"], 60);
    EXPECT_EQ(out.data["files"].size(), 50u);
    EXPECT_EQ(out.data["files"][0], "f00");
    EXPECT_EQ(out.data["files"][49], "f49");
    EXPECT_EQ(out.data["stats"]["insertions"], 60);
    EXPECT_EQ(out.data["truncated"], true);
}

// With PATH holding only an empty directory, git cannot be started. The failure carries the
// system's error text.
TEST(GitDiffStandIn, WithoutGitTheCallFails) {
    zovane::test::TempDir empty;
    zovane::test::ScopedEnv path("PATH", empty.path().string());
    EXPECT_EQ(seen("{}"), "failure: git diff execution failed: No such file or directory");
}
