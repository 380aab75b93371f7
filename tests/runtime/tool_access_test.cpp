// The tool path resolution and the pre-flight guard against the installed policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/tree.hpp"
#include "path.hpp"
#include "sandbox/policy.hpp"
#include "sandbox_fixture.hpp"
#include "tools/fs/access.hpp"
#include "tools/sandbox_guard.hpp"

namespace json = zovane::platform::json;
using namespace zovane::runtime::sandbox;
using json::Tree;
using zovane::runtime::tools::ToolSpec;
using zovane::runtime::tools::fs::access::resolve_allowed_path;
using zovane::test::SandboxTest;
using zovane::test::thrown_by;

namespace {

// Message of a refusal by the allow and deny lists, used by both resolve_allowed_path and the
// guard.
constexpr const char* blocked = "path is blocked by sandbox policy";
// Message when a path passes the lists but lies outside the project access for the mode, or climbs
// above the file-system root.
constexpr const char* outside = "path is outside workspace";
// System error text for a path that cannot be resolved, such as a dangling link or a removed
// current directory.
constexpr const char* no_such = "No such file or directory";

}  // namespace

// Relies on the SandboxTest layout as the expected paths show it. base holds the workspace w with
// src/a.rs, a link "link" into base/other and a dangling link "dead". base/extra is an extra
// directory.
class ResolveAllowedPathTest : public SandboxTest {
protected:
    // The resolved path with the test folder written as "B", or the error's message.
    std::string outcome(const std::string& p, bool write) {
        // Resolves the path and rewrites a leading base prefix as "B", so rows do not depend on
        // the temporary folder. A zovane::platform::Error becomes its message, while any other
        // exception escapes and fails the test.
        try {
            std::string resolved = resolve_allowed_path(p, write).string();
            if (resolved.starts_with(base.string())) resolved = "B" + resolved.substr(base.string().size());
            return resolved;
        } catch (const zovane::platform::Error& e) {
            return e.what();
        }
    }
};

// Each row is resolved once for reading and once for writing, and the cases show the order of
// steps. Dot and dot dot collapse lexically first, so "link/../src/a.rs" never follows the link
// and "src/../secret/key" still meets the deny entry. Links are then followed, so "link/x" lands
// in base/other. A deny entry matches whole components, so "secrets" passes "secret". A path above
// the root is "outside" in every mode.
TEST_F(ResolveAllowedPathTest, EveryPolicyAndPath) {
    SandboxPolicy deny_secret = SandboxPolicy::build();
    deny_secret.fs.deny_paths = {"secret"};
    // read_other lists base/other for reading only. A read there passes the lists but fails
    // build's project access ("outside"), while a write is refused by the lists.
    SandboxPolicy read_other = SandboxPolicy::build();
    read_other.fs.read_paths = {(base / "other").string()};
    // In yolo mode with the yolo policy, deny entries are not consulted; the yolo policy alone in
    // build mode still refuses as build does.
    SandboxPolicy yolo_deny = SandboxPolicy::yolo();
    yolo_deny.fs.deny_paths = {"secret"};

    // Plan differs from build on outside paths: a read is refused by the lists, while a write
    // passes them and is then refused as outside the project access.
    const SandboxPolicy plan = SandboxPolicy::for_mode(ExecutionMode::Plan);
    const SandboxPolicy build = SandboxPolicy::build();
    const SandboxPolicy yolo = SandboxPolicy::yolo();
    const auto Plan = ExecutionMode::Plan, Build = ExecutionMode::Build, Yolo = ExecutionMode::Yolo;
    // extra is absolute; the row "extra directory, relative" reaches the same folder through "..",
    // so extra directories are matched after resolution.
    const std::string extra = (base / "extra").string();
    struct Case {
        const char* name;
        ExecutionMode mode;
        SandboxPolicy policy;
        std::string path;
        std::string read, write;
    };
    const Case cases[] = {
        {"inside", Build, build, "src/a.rs", "B/w/src/a.rs", "B/w/src/a.rs"},
        {"inside, absolute", Build, build, (w / "src/a.rs").string(), "B/w/src/a.rs", "B/w/src/a.rs"},
        {"inside, not existing yet", Build, build, "src/new.rs", "B/w/src/new.rs", "B/w/src/new.rs"},
        {"inside, missing folders", Build, build, "new/dir/f", "B/w/new/dir/f", "B/w/new/dir/f"},
        {"inside, plan", Plan, plan, "src/a.rs", "B/w/src/a.rs", "B/w/src/a.rs"},
        {"outside", Build, build, "../other/x", blocked, blocked},
        {"outside, plan: writes pass the lists but not project access", Plan, plan, "../other/x", blocked, outside},
        {"sibling sharing the name's start", Build, build, "../w2/a", blocked, blocked},
        {"read list outside the workspace", Build, read_other, "../other/x", outside, blocked},
        {"extra directory of dirs.json", Build, build, extra + "/y", "B/extra/y", "B/extra/y"},
        {"extra directory, relative", Build, build, "../extra/new", "B/extra/new", "B/extra/new"},
        {"extra directory, plan", Plan, plan, extra + "/y", "B/extra/y", "B/extra/y"},
        {"deny entry", Build, deny_secret, "secret/key", blocked, blocked},
        {"deny entry through dot dot", Build, deny_secret, "src/../secret/key", blocked, blocked},
        {"deny entry is a component, not a prefix", Build, deny_secret, "secrets/k", "B/w/secrets/k",
         "B/w/secrets/k"},
        {"dot dot inside", Build, build, "src/../src/a.rs", "B/w/src/a.rs", "B/w/src/a.rs"},
        {"dot dot to the parent", Build, build, "..", blocked, blocked},
        {"dot dot above the root", Build, build, "/..", outside, outside},
        {"dot dot above the root, yolo", Yolo, yolo, "/../etc", outside, outside},
        {"dot", Build, build, ".", "B/w", "B/w"},
        {"dots inside", Build, build, "./src/./a.rs", "B/w/src/a.rs", "B/w/src/a.rs"},
        {"trailing slash", Build, build, "src/", "B/w/src", "B/w/src"},
        {"trailing slash outside", Build, build, "../w2/", blocked, blocked},
        {"link out of the workspace", Build, build, "link/x", blocked, blocked},
        {"link out of the workspace, new name", Build, build, "link/new", blocked, blocked},
        {"link back through dot dot stays lexical", Build, build, "link/../src/a.rs", "B/w/src/a.rs",
         "B/w/src/a.rs"},
        {"dangling link", Build, build, "dead", no_such, no_such},
        {"below a dangling link", Build, build, "dead/f", no_such, no_such},
        {"dangling link, yolo", Yolo, yolo, "dead/f", no_such, no_such},
        {"yolo: outside", Yolo, yolo, "../other/x", "B/other/x", "B/other/x"},
        {"yolo: link out", Yolo, yolo, "link/x", "B/other/x", "B/other/x"},
        {"yolo: deny entries pass", Yolo, yolo_deny, "secret/key", "B/w/secret/key", "B/w/secret/key"},
        {"yolo policy in build mode is no yolo", Build, yolo, "../other/x", blocked, blocked},
    };
    // Mode and policy are both installed before each row, because resolution reads both from the
    // global slots.
    for (const auto& c : cases) {
        install_current_mode(c.mode);
        install_global_policy(c.policy);
        EXPECT_EQ(outcome(c.path, false), c.read) << c.name << ": read " << c.path;
        EXPECT_EQ(outcome(c.path, true), c.write) << c.name << ": write " << c.path;
    }
}

// dirs.json with a non-list allowed_dirs is only read when a path falls outside the workspace. The
// inside path resolves, and the outside one fails with the parser's message passed on verbatim.
TEST_F(ResolveAllowedPathTest, AnUnreadableDirsJsonIsPassedOnForPathsOutsideTheWorkspace) {
    zovane::test::put_file(w / ".zovane" / "dirs.json", R"({"allowed_dirs": 3})");
    SandboxPolicy plan = SandboxPolicy::for_mode(ExecutionMode::Plan);
    install_current_mode(ExecutionMode::Plan);
    install_global_policy(plan);
    EXPECT_EQ(outcome("src/a.rs", false), "B/w/src/a.rs");
    EXPECT_EQ(outcome("../extra/y", true), "invalid type: integer `3`, expected a sequence at line 1 column 18");
}

// The current directory is entered and then deleted. A relative path, and even an absolute path
// inside the workspace, then fail with the system's error, so resolution reads the current
// directory for every path.
TEST_F(ResolveAllowedPathTest, AnUnreadableCurrentDirectoryIsTheSystemsError) {
    stdfs::create_directory(base / "gone");
    zovane::test::ScopedCwd gone(base / "gone");
    stdfs::remove(base / "gone");
    EXPECT_EQ(outcome("x", false), no_such);
    EXPECT_EQ(outcome((w / "src/a.rs").string(), false), no_such);
}

// The spec carries only the tool's name, so the guard decides from the name and the parsed
// arguments alone. thrown_by yields "no error" when nothing is thrown, which becomes "passes".
// Arguments are parsed from text so that arrays and odd values can be passed too.
class GuardTest : public SandboxTest {
protected:
    // "passes" or the guard's refusal.
    static std::string judge(const std::string& tool, const std::string& arguments) {
        ToolSpec spec;
        spec.name = tool;
        const Tree args = json::parse_tree(arguments);
        std::string out = thrown_by([&] { zovane::runtime::tools::sandbox_guard::preflight(spec, args); });
        return out == "no error" ? "passes" : out;
    }
};

// For shell.exec, the first word after leading blanks is compared with the list, case included,
// and a blank or non-string command passes. The keys path, paths, file_path, directory,
// sessionPath (trimmed) and outputPath are checked, but folder is not. Blank entries are skipped
// and links are not followed. Plan writes outside the workspace pass the guard, leaving the
// project-access refusal to resolve_allowed_path.
TEST_F(GuardTest, RefusalsUnderEachPolicy) {
    const SandboxPolicy plan = SandboxPolicy::for_mode(ExecutionMode::Plan);
    const SandboxPolicy build = SandboxPolicy::build();
    // Yolo with fetch off separates the two browser checks. browser.open, refused under build,
    // passes here, while browser.snapshot, allowed under build, is refused, so the two tools
    // answer to different settings.
    SandboxPolicy no_browser_fetch = SandboxPolicy::yolo();
    no_browser_fetch.network.fetch_allowed = false;
    SandboxPolicy only_ls = SandboxPolicy::build();
    only_ls.shell.allowed_commands = {"ls"};
    // With spawning and the shell both off, the spawn refusal appears rather than a command
    // refusal, since spawning is checked first.
    SandboxPolicy no_spawn_no_shell = SandboxPolicy::build();
    no_spawn_no_shell.spawn_allowed = false;
    no_spawn_no_shell.shell.enabled = false;
    SandboxPolicy deny_secret = SandboxPolicy::build();
    deny_secret.fs.deny_paths = {"secret"};
    // Only the workspace itself refused: a blank candidate, taken as the workspace, would show.
    SandboxPolicy deny_workspace;
    deny_workspace.fs.deny_paths = {"."};
    // The full executable path, the only form of an allowed_commands entry that lets task.spawn
    // through.
    const std::string exe = zovane::platform::path::current_exe()->string();
    SandboxPolicy only_git = SandboxPolicy::build();
    only_git.shell.allowed_commands = {"git"};
    SandboxPolicy only_exe = SandboxPolicy::build();
    only_exe.shell.allowed_commands = {exe};

    const std::string network = "network access blocked by sandbox policy";
    const std::string spawn = "task spawn blocked by sandbox policy";
    const std::string other = (base / "other/x").string();
    struct Case {
        SandboxPolicy policy;
        std::string tool, arguments, outcome;
    };
    const Case cases[] = {
        // Network
        {plan, "web.fetch", "{}", network},
        {plan, "web.search", "{}", "passes"},
        {build, "web.fetch", "{}", "passes"},
        {build, "browser.open", "{}", network},
        {build, "browser.navigate", R"({"url":"https://a"})", network},
        {build, "browser.snapshot", R"({"url":"https://a"})", "passes"},
        {no_browser_fetch, "browser.open", "{}", "passes"},
        {no_browser_fetch, "browser.snapshot", R"({"url":"https://a"})", network},
        {build, "mcp.s.call", R"({"endpoint":"  https://host/x  "})", "passes"},
        {plan, "mcp.s.call", R"({"endpoint":"  https://host/x  "})", network},
        {plan, "mcp.s.call", R"({"endpoint":"HTTPS://host/x"})", network},
        {plan, "mcp.s.call", R"({"baseUrl":"Http://host"})", network},
        {plan, "mcp.s.call", R"({"urls":[1, "ftp://a", "http://b"]})", network},
        {plan, "mcp.s.call", R"({"endpoints":["ftp://a", "file:///x"], "url": "httpx://a"})", "passes"},
        {plan, "mcp.s.call", R"({"link":"https://a", "URL":"https://a"})", "passes"},
        {plan, "mcp.s.call", R"(["https://a"])", "passes"},
        // Sub-tasks, before any program check
        {no_spawn_no_shell, "task.spawn", "{}", spawn},
        {plan, "task.spawn", "{}", spawn},
        {only_git, "task.spawn", "{}", "command '" + exe + "' is blocked by sandbox policy"},
        {only_exe, "task.spawn", "{}", "passes"},
        // Programs
        {plan, "git.diff", "{}", "command 'git' is blocked by sandbox policy"},
        {only_ls, "git.diff", "{}", "command 'git' is blocked by sandbox policy"},
        {only_git, "git.diff", "{}", "passes"},
        {only_ls, "shell.exec", R"({"command":"  rm -rf x"})", "command 'rm' is blocked by sandbox policy"},
        {only_ls, "shell.exec", R"({"command":"ls -la"})", "passes"},
        {only_ls, "shell.exec", R"({"command":"LS"})", "command 'LS' is blocked by sandbox policy"},
        {plan, "shell.exec", R"({"command":"ls"})", "command 'ls' is blocked by sandbox policy"},
        {plan, "shell.exec", R"({"command":""})", "passes"},
        {plan, "shell.exec", R"({"command":" \t "})", "passes"},
        {plan, "shell.exec", R"({"command":["ls"]})", "passes"},
        {plan, "fs.list", R"({"command":"ls"})", "passes"},
        // Paths
        {build, "fs.read", R"({"path":"src/a.rs"})", "passes"},
        {build, "fs.read", R"({"path":"../other/x"})", blocked},
        {build, "fs.read", R"({"path":"link/x"})", "passes"},  // links are the file tools' business
        {plan, "fs.write", R"({"path":"../other/x"})", "passes"},
        {build, "fs.write", R"({"path":"../other/x"})", blocked},
        {build, "fs.edit", R"({"file_path":"../other/x"})", blocked},
        {deny_secret, "fs.read", R"({"paths":["src/a.rs","secret/key"]})", blocked},
        {deny_secret, "mcp.s.t", R"({"directory":"secret"})", blocked},
        {deny_secret, "mcp.s.t", R"({"sessionPath":" secret "})", blocked},
        {deny_secret, "mcp.s.t", R"({"outputPath":"secret/x", "path": "src"})", blocked},
        {deny_secret, "mcp.s.t", R"({"folder":"secret"})", "passes"},
        {deny_workspace, "fs.read", R"({"paths":[")" + other + R"(", "", "  "]})", "passes"},
        {deny_workspace, "fs.read", R"({"paths":[")" + other + R"(", "."]})", blocked},
        {build, "fs.read", R"({"path":"/../etc/passwd"})", blocked},
        // Network first, then paths
        {plan, "mcp.s.t", R"({"url":"http://a", "path":"../other/x"})", network},
    };
    // Only the policy changes per row; the mode stays as the fixture left it.
    for (const auto& c : cases) {
        install_global_policy(c.policy);
        EXPECT_EQ(judge(c.tool, c.arguments), c.outcome) << c.tool << " " << c.arguments;
    }
}

// The guard reads the installed policy and mode at each call: the same read is refused, then
// passes once the mode is Yolo, with the policy unchanged.
TEST_F(GuardTest, UsesTheInstalledPolicyAndTheYoloMode) {
    EXPECT_EQ(judge("fs.read", R"({"path":"../other/x"})"), blocked);
    install_current_mode(ExecutionMode::Yolo);
    EXPECT_EQ(judge("fs.read", R"({"path":"../other/x"})"), "passes");
    // Yolo passes paths only: the network and program checks still apply.
    install_global_policy(SandboxPolicy::for_mode(ExecutionMode::Plan));
    EXPECT_EQ(judge("web.fetch", "{}"), "network access blocked by sandbox policy");
}

// With the current directory deleted, a relative path fails with the system's error, while a blank
// path passes, so blank values are skipped before any resolution.
TEST_F(GuardTest, ARelativePathWithoutCurrentDirectoryIsTheSystemsError) {
    stdfs::create_directory(base / "gone");
    zovane::test::ScopedCwd gone(base / "gone");
    stdfs::remove(base / "gone");
    EXPECT_EQ(judge("fs.read", R"({"path":"x"})"), no_such);
    EXPECT_EQ(judge("fs.read", R"({"path":"  "})"), "passes");
}
