/*
 * Tests summarize_project, which walks a workspace and fills a ProjectSummary. Stacks come from
 * marker files found at any depth, and role folders come from path segments and file names. The
 * summary also holds entry files, formatters, package.json dependencies and scripts, and the first
 * 4000 bytes of root marker files. The walk follows .gitignore rules, sees five levels, enters
 * each linked folder once and leaves out names that are not UTF-8. The rest checks the helpers
 * that turn a summary into commands, a stack list, segment matches and a timestamp.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/init/scan.hpp"
#include "error.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {
namespace {

using namespace cli::cmd::init;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using Strings = std::vector<std::string>;

// Each test scans its own temporary directory; put and mkdir build the tree to scan.
class InitScan : public ::testing::Test {
protected:
    TempDir dir;
    const stdfs::path& root() const { return dir.path(); }
    void put(const std::string& rel, const std::string& text = "") const { put_bytes(root() / rel, text); }
    void mkdir(const std::string& rel) const { stdfs::create_directories(root() / rel); }
    ProjectSummary scan() const { return summarize_project(root()); }
};

// Stacks come back sorted. The non-string script "n" is dropped. Dependency hints merge
// dependencies and devDependencies in sorted order. Folders named "srcs" or "mysrc" are not taken
// as source folders.
TEST_F(InitScan, FindsStacksRolesEntryFilesAndScripts) {
    put("package.json", R"({"scripts":{"dev":"vite","build":"vite build","n":1},
                            "dependencies":{"react":"1","express":"4"},"devDependencies":{"vite":"5"}})");
    put("vite.config.ts", "export default {}");
    put(".eslintrc.json", "{}");
    put("web/.prettierrc", "{}");
    put("svc/go.mod", "module x");
    put("crates/c/Cargo.toml", "[package]");
    put("py/requirements.txt", "flask");
    put("src/main.ts");
    put("src/components/ui/Button.tsx");
    put("src/utils/fmt.ts");
    put("src/api/users.ts");
    put("tests/a.test.ts");
    put("web/__tests__/x.ts");
    put("__tests__/top.ts");
    put("lib/l.ts");
    put("pkg/lib/l.go");
    put("srcs/x.ts");
    put("mysrc/x.ts");
    put("app/src/index.tsx");
    put("tools/helpers/h.py");
    put("api/v1/x.py");

    const ProjectSummary s = scan();
    EXPECT_EQ(s.project_name, root().filename().string());
    EXPECT_THAT(s.stacks, ElementsAre("Express", "Go", "Node.js", "Python", "Rust", "Vite"));
    EXPECT_THAT(s.source_dirs, ElementsAre("app/src", "src", "src/api", "src/components", "src/components/ui",
                                           "src/utils"));
    EXPECT_THAT(s.test_dirs, ElementsAre("tests", "web/__tests__"));
    // app/src by the file rule: its index.tsx has "app/" in its path.
    EXPECT_THAT(s.route_dirs, ElementsAre("api", "api/v1", "app/src", "src/api"));
    EXPECT_THAT(s.component_dirs, ElementsAre("src/components", "src/components/ui"));
    EXPECT_THAT(s.util_dirs, ElementsAre("pkg/lib", "src/utils", "tools/helpers"));
    EXPECT_THAT(s.entry_files, ElementsAre("app/src/index.tsx", "src/main.ts"));
    EXPECT_THAT(s.formatters, ElementsAre("ESLint", "Prettier"));
    EXPECT_THAT(s.dependency_hints, ElementsAre("express", "react", "vite"));
    EXPECT_EQ(s.scripts, (std::map<std::string, std::string>{{"build", "vite build"}, {"dev", "vite"}}));
    // Only root marker files are read in.
    Strings configs;
    // Only marker files at the root are read in, so web/.prettierrc adds the Prettier formatter
    // but no config text.
    for (const auto& [name, _] : s.key_configs) configs.push_back(name);
    EXPECT_THAT(configs, ElementsAre(".eslintrc.json", "package.json", "vite.config.ts"));
    EXPECT_EQ(s.key_configs.at("vite.config.ts"), "export default {}");
    EXPECT_THAT(s.root_entries, UnorderedElementsAre("package.json", "vite.config.ts", ".eslintrc.json", "web", "svc",
                                                     "crates", "py", "src", "tests", "__tests__", "lib", "pkg", "srcs",
                                                     "mysrc", "app", "tools", "api"));
}

// The file rule records the file's parent. A root file gives the empty string, and "Src/App"
// counts even though its case differs.
TEST_F(InitScan, FileRouteRuleAddsTheParentAsFound) {
    put("routes.ts");
    put("Src/App/Page.tsx");
    put("src/router.ts");
    put("x/pages/a.ts");
    EXPECT_THAT(scan().route_dirs, ElementsAre("", "Src/App", "src", "x/pages"));
}

// The multibyte character would cross byte 4000, so the cut falls back to 3999 bytes, while
// pytest.ini at exactly 4000 is kept whole. go.mod is not UTF-8, so it is kept out of key_configs
// yet still gives Go.
TEST_F(InitScan, MarkerFilesKeepTheirFirst4000BytesOnACharacterBoundary) {
    put("README.md", std::string(3999, 'a') + "\xe4\xb8\xad" + std::string(6000, 'b'));
    put("pytest.ini", std::string(4000, 'p'));
    put("go.mod", "module \xff");     // not UTF-8: passed over
    mkdir("tsconfig.json");           // a folder: passed over
    const ProjectSummary s = scan();
    EXPECT_EQ(s.key_configs.at("README.md"), std::string(3999, 'a'));
    EXPECT_EQ(s.key_configs.at("pytest.ini"), std::string(4000, 'p'));
    EXPECT_EQ(s.key_configs.count("go.mod"), 0u);
    EXPECT_EQ(s.key_configs.count("tsconfig.json"), 0u);
    // The stack label comes from the file's name alone.
    EXPECT_THAT(s.stacks, ElementsAre("Go"));
    // Without go.mod in key_configs no Go commands appear, and only the placeholder remains.
    EXPECT_EQ(command_map(s), (std::map<std::string, std::string>{{"inspect", "补充项目构建与测试命令"}}));
}

TEST_F(InitScan, GitignoreRulesPruneEntriesAndWholeSubtrees) {
    // This checks several rules: a trailing slash, a bare name, a glob with negation, a path
    // anchored at the root, and an unparsable bracket pattern that must not stop the scan.
    put(".gitignore", "node_modules/\ndist\n*.log\n!keep.log\ndocs/gen\n[broken\n");
    put("node_modules/pkg/package.json", R"({"dependencies":{"left-pad":"1"}})");
    put("node_modules/pkg/src/main.ts");
    put("dist");  // a file: a pattern without a slash matches it too
    put("web/dist/main.ts");
    put("a.log");
    put("keep.log");
    put("docs/gen/src/main.ts");
    put("docs/src/main.ts");
    put("x/docs/gen/main.ts");  // the rule with a slash is anchored at the root
    const ProjectSummary s = scan();
    EXPECT_THAT(s.root_entries, UnorderedElementsAre(".gitignore", "web", "keep.log", "docs", "x"));
    // node_modules is pruned as a whole subtree, so its package.json adds no dependency hints.
    EXPECT_THAT(s.dependency_hints, IsEmpty());
    EXPECT_THAT(s.entry_files, ElementsAre("docs/src/main.ts", "x/docs/gen/main.ts"));
    EXPECT_THAT(s.source_dirs, ElementsAre("docs/src"));
}

TEST_F(InitScan, RulesFullOfStarsDoNotHoldUpTheScan) {
    std::string doubles;
    while (doubles.size() < 126) doubles += "**/";
    put(".gitignore", "*a*a*a*a*a*a*a*a*a*a*b\n" + doubles + "zz\n");
    const std::string a200(200, 'a');
    put(a200);
    put(a200 + "b");
    put("d/d/d/d/zz");
    put("d/d/d/d/z");
    const ProjectSummary s = scan();
    EXPECT_THAT(s.root_entries, UnorderedElementsAre(".gitignore", a200, "d"));
}

TEST_F(InitScan, LinksToFoldersAreFollowedOnceAndCyclesEndAtOnce) {
    TempDir outside;
    put_bytes(outside.path() / "main.py", "");
    put("a/main.rs");
    // The link back to the root would loop. The link to an outside folder is entered, giving
    // linked/main.py.
    stdfs::create_directory_symlink(root(), root() / "a/loop");
    stdfs::create_directory_symlink(outside.path(), root() / "linked");
    stdfs::create_directory_symlink(root() / "a", root() / "again");
    const ProjectSummary s = scan();
    // Without the check, a/loop/a/main.rs, a/loop/a/loop/a/main.rs ... would follow. Of a and
    // again, whichever the listing gives first is entered, the other only classified.
    EXPECT_THAT(s.entry_files, UnorderedElementsAre(AnyOf("a/main.rs", "again/main.rs"), "linked/main.py"));
}

TEST_F(InitScan, NamesThatAreNotUtf8) {
    put("\xff" "bad/main.rs");
    put("\xff" "bad/go.mod");
    put("\xff" "bad/src/x.ts");
    put("ok/\xfe.txt");
    const ProjectSummary s = scan();
    // "ok" is listed even though its only child has a bad name, and the bad root folder is left
    // out.
    EXPECT_THAT(s.root_entries, UnorderedElementsAre("ok"));
    // Below such a name no path can be shown: the files still count by their own names.
    EXPECT_THAT(s.stacks, ElementsAre("Go"));
    EXPECT_THAT(s.entry_files, IsEmpty());
    EXPECT_THAT(s.source_dirs, IsEmpty());
}

// A file five levels down is found. The src folder at that depth is classified, but its own file,
// one level deeper, is not listed.
TEST_F(InitScan, FiveLevelsAreSeenAndNoMore) {
    put("a/b/c/d/main.rs");
    put("a/b/c/d/src/main.ts");
    const ProjectSummary s = scan();
    EXPECT_THAT(s.source_dirs, ElementsAre("a/b/c/d/src"));
    EXPECT_THAT(s.entry_files, ElementsAre("a/b/c/d/main.rs"));
}

// Twelve names aa to ll sort before "next", so it falls outside the twelve kept. The Next.js stack
// is then missing, which shows that stacks are judged from the kept hints.
TEST_F(InitScan, DependenciesTakeTheTwelveNamesThatSortFirst) {
    std::string deps;
    for (char c = 'a'; c < 'a' + 12; ++c) deps += fmt::format(R"("{}{}":"1",)", c, c);
    put("package.json", fmt::format(R"({{"dependencies":{{{}"next":"14"}}}})", deps));
    const ProjectSummary s = scan();
    EXPECT_EQ(s.dependency_hints.size(), 12u);
    EXPECT_THAT(s.stacks, ElementsAre("Node.js"));

    put("package.json", R"({"dependencies":{"next":"14"}})");
    EXPECT_THAT(scan().stacks, ElementsAre("Next.js", "Node.js"));
}

TEST_F(InitScan, MonorepoNeedsTwoSourceFoldersAndAnAppsOrPackagesEntry) {
    put("packages/a/src/x.ts");
    EXPECT_THAT(scan().stacks, IsEmpty());
    put("packages/b/src/x.ts");
    EXPECT_THAT(scan().stacks, ElementsAre("Monorepo"));
}

TEST_F(InitScan, ADotRootIsTheWorkspaceAndPathsHaveNoDotPrefix) {
    put("src/main.ts");
    ScopedCwd cwd(root());
    // A "." root has no folder name, so the name "workspace" is used, and paths come out without a
    // "./" prefix.
    const ProjectSummary s = summarize_project(".");
    EXPECT_EQ(s.project_name, "workspace");
    EXPECT_THAT(s.source_dirs, ElementsAre("src"));
    EXPECT_THAT(s.entry_files, ElementsAre("src/main.ts"));
    EXPECT_EQ(summarize_project("./").source_dirs, s.source_dirs);
}

// An empty root gives a summary with only the name set. A missing root throws instead of giving an
// empty summary.
TEST_F(InitScan, AnEmptyRootAndAMissingOne) {
    const ProjectSummary s = scan();
    ProjectSummary expected;
    expected.project_name = root().filename().string();
    EXPECT_EQ(s, expected);
    EXPECT_THAT(stack_summary(s), ElementsAre("Unknown"));
    EXPECT_THAT(detected_commands(s), ElementsAre("补充项目构建与测试命令"));
    EXPECT_THROW(summarize_project(root() / "missing"), platform::Error);
}

// Each script becomes "npm run <name>", and "dev" also adds a "run" alias unless a "run" script
// exists. Root markers fill only keys still missing: Cargo.toml, listed first, wins build and test
// over go.mod. requirements.txt gives nothing, and with no command at all the placeholder is used.
TEST(InitCommands, ScriptsComeFirstThenTheRootMarkers) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        Map scripts;
        Strings markers;
        Map expected;
    };
    const Case cases[] = {
        {{{"start", "x"}, {"dev", "y"}}, {}, {{"dev", "npm run dev"}, {"run", "npm run dev"}, {"start", "npm run start"}}},
        {{{"run", "x"}, {"dev", "y"}}, {}, {{"dev", "npm run dev"}, {"run", "npm run run"}}},
        {{{"build", "b"}, {"test", "t"}},
         {"Cargo.toml"},
         {{"build", "npm run build"}, {"check", "cargo check"}, {"test", "npm run test"}}},
        {{}, {"Cargo.toml", "go.mod"}, {{"build", "cargo build"}, {"check", "cargo check"}, {"test", "cargo test"}}},
        {{}, {"go.mod", "requirements.txt"}, {{"build", "go build ./..."}, {"test", "go test ./..."}}},
        {{}, {"pyproject.toml"}, {{"test", "pytest"}}},
        {{}, {"README.md"}, {{"inspect", "补充项目构建与测试命令"}}},
    };
    for (const auto& c : cases) {
        ProjectSummary s;
        s.scripts = c.scripts;
        for (const auto& m : c.markers) s.key_configs[m] = "";
        EXPECT_EQ(command_map(s), c.expected);
    }
    ProjectSummary s;
    s.scripts = {{"b", ""}, {"a", ""}};
    // detected_commands gives the map's values in key order.
    EXPECT_THAT(detected_commands(s), ElementsAre("npm run a", "npm run b"));
    s.stacks = {"Rust", "Go", "Rust"};
    // Duplicates are removed and the result is sorted.
    EXPECT_THAT(stack_summary(s), ElementsAre("Go", "Rust"));
}

TEST(InitCommands, NamedSegment) {
    const struct {
        const char* path;
        const char* name;
        bool named;
    } cases[] = {{"src", "src", true},       {"src/x", "src", true},  {"x/src", "src", true},
                 {"x/src/y", "src", false},  {"srcs", "src", false},  {"mysrc", "src", false},
                 {"x/mysrc", "src", false},  {"", "src", false},      {"SRC", "src", false}};
    // A name matches only as the first or last path segment, with exact case.
    for (const auto& c : cases) EXPECT_EQ(is_named_segment(c.path, c.name), c.named) << c.path;
}

TEST(InitCommands, TimestampIsUnixSecondsInDecimal) {
    const std::string t = current_timestamp();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos);
    // The lower bound is a sanity check that the value is Unix seconds, not a smaller unit or
    // zero.
    EXPECT_GT(std::stoll(t), 1'700'000'000LL);
}

}  // namespace
}  // namespace zovane::test
