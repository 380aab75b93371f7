// Built-in policies, the process-wide slots and the policy's path check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sandbox/executor.hpp"
#include "sandbox/policy.hpp"
#include "sandbox_fixture.hpp"

using namespace zovane::runtime::sandbox;
using zovane::test::SandboxTest;
using zovane::test::ScopedSandboxSlots;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Per mode: memory in MB, time-out in ms, write list, then the fetch, browser, shell and spawn
// switches; Plan has no write list and no shell or spawn.
TEST(SandboxPolicy, BuiltInPolicyOfEachMode) {
    struct Case {
        ExecutionMode mode;
        std::uint64_t memory, timeout;
        std::vector<std::string> write_paths;
        bool fetch, browser, shell, spawn;
    };
    const Case cases[] = {
        {ExecutionMode::Plan, 256, 15000, {}, false, false, false, false},
        {ExecutionMode::Build, 512, 30000, {"."}, true, false, true, true},
        {ExecutionMode::Yolo, 1024, 60000, {"."}, true, true, true, true},
    };
    for (const auto& c : cases) {
        const SandboxPolicy p = SandboxPolicy::for_mode(c.mode);
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(p.max_memory_mb, c.memory);
        EXPECT_EQ(p.timeout_ms, c.timeout);
        // These values are the same in every mode.
        EXPECT_THAT(p.fs.read_paths, ElementsAre("."));
        EXPECT_EQ(p.fs.write_paths, c.write_paths);
        EXPECT_THAT(p.fs.deny_paths, IsEmpty());
        EXPECT_TRUE(p.network.search_allowed);
        EXPECT_EQ(p.network.fetch_allowed, c.fetch);
        EXPECT_EQ(p.network.browser_allowed, c.browser);
        EXPECT_THAT(p.network.host_allowlist, IsEmpty());
        EXPECT_EQ(p.shell.enabled, c.shell);
        EXPECT_THAT(p.shell.allowed_commands, IsEmpty());
        EXPECT_EQ(p.spawn_allowed, c.spawn);
    }
    // The named constructors equal the mode policies.
    EXPECT_EQ(SandboxPolicy::for_mode(ExecutionMode::Build), SandboxPolicy::build());
    EXPECT_EQ(SandboxPolicy::for_mode(ExecutionMode::Yolo), SandboxPolicy::yolo());
}

TEST(SandboxPolicy, ReadonlyReadsTheCurrentDirectoryAndNothingElse) {
    // Differs from a default-made policy only by reading ".".
    SandboxPolicy expected;
    expected.fs.read_paths = {"."};
    EXPECT_EQ(SandboxPolicy::readonly(), expected);
}

TEST(SandboxPolicy, AllowPathAddsToBothLists) {
    // Appends the path to both the read and the write list of the policy it is given.
    const SandboxPolicy p = SandboxPolicy::allow_path(SandboxPolicy{}, "src");
    EXPECT_THAT(p.fs.read_paths, ElementsAre("src"));
    EXPECT_THAT(p.fs.write_paths, ElementsAre("src"));
}

// Every test puts the slots back, so each one starts from the defaults.
TEST(SandboxSlots, StartWithTheBuildModeAndPolicyAndTheLocalBackEnd) {
    // Holds only because every other test restores the slots it changes.
    EXPECT_EQ(active_policy(), SandboxPolicy::build());
    EXPECT_EQ(current_mode(), ExecutionMode::Build);
    EXPECT_NE(dynamic_cast<const LocalSandboxBackend*>(active_backend().get()), nullptr);
}

TEST(SandboxSlots, ModeAndPolicyAreInstalledApart) {
    ScopedSandboxSlots slots;
    install_global_policy(SandboxPolicy::for_mode(ExecutionMode::Plan));
    EXPECT_EQ(active_policy(), SandboxPolicy::for_mode(ExecutionMode::Plan));
    // Installing a policy leaves the mode as it was, and the next lines show the reverse.
    EXPECT_EQ(current_mode(), ExecutionMode::Build);
    install_current_mode(ExecutionMode::Yolo);
    EXPECT_EQ(current_mode(), ExecutionMode::Yolo);
    EXPECT_EQ(active_policy(), SandboxPolicy::for_mode(ExecutionMode::Plan));
}

TEST(SandboxSlots, ReadersGetCopies) {
    ScopedSandboxSlots slots;
    SandboxPolicy copy = active_policy();
    // The change is made on the caller's copy, not on the policy held in the slot.
    copy.network.fetch_allowed = false;
    EXPECT_TRUE(active_policy().network.fetch_allowed);
}

TEST(SandboxSlots, ReadersNeverSeeAHalfInstalledPolicy) {
    ScopedSandboxSlots slots;
    SandboxPolicy a = SandboxPolicy::build();
    SandboxPolicy b = SandboxPolicy::yolo();
    // The second policy is Yolo plus fifty deny entries, so a torn read would show up as a policy
    // equal to neither.
    b.fs.deny_paths.assign(50, "/secret");
    std::atomic<bool> torn{false};
    std::vector<std::jthread> readers;
    // Four readers each copy the policy 2000 times while this thread installs 2000 times; the slot
    // starts equal to `a`, so reads taken before any install count as whole.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                const SandboxPolicy p = active_policy();
                if (p != a && p != b) torn = true;
            }
        });
    // Even turns install b, odd turns install a.
    for (int i = 0; i < 2000; ++i) install_global_policy(i % 2 ? a : b);
    // Clearing the vector joins the jthreads, so every read is finished before `torn` is checked.
    readers.clear();
    EXPECT_FALSE(torn);
}

namespace {
struct FakeBackend : SandboxBackend {
    SandboxOutput execute_command(const SandboxPolicy&, const SandboxCommand& command) const override {
        // Echoes the program name so the test can see that the call reached this object.
        return {.stdout = command.program};
    }
};
}  // namespace

TEST(SandboxSlots, BackEndSlotHandsOutTheInstalledBackEnd) {
    ScopedSandboxSlots slots;
    auto backend = std::make_shared<FakeBackend>();
    install_global_backend(backend);
    auto got = active_backend();
    EXPECT_EQ(got.get(), backend.get());
    // The call goes through the pointer handed out by the slot.
    EXPECT_EQ(got->execute_command(active_policy(), {.program = "git"}).stdout, "git");
}

// check_path judges the text of a path: ".." is reduced, links are not followed.
TEST_F(SandboxTest, CheckPathForEveryPolicyAndPath) {
    SandboxPolicy deny_secret = SandboxPolicy::build();
    deny_secret.fs.deny_paths = {"secret"};
    SandboxPolicy read_other = SandboxPolicy::build();
    read_other.fs.read_paths = {(base / "other").string()};
    SandboxPolicy deny_etc = SandboxPolicy::yolo();
    deny_etc.fs.deny_paths = {"/etc"};

    struct Case {
        const char* name;
        ExecutionMode mode;
        SandboxPolicy policy;
        stdfs::path path;
        bool read, write;
    };
    const SandboxPolicy plan = SandboxPolicy::for_mode(ExecutionMode::Plan);
    const SandboxPolicy build = SandboxPolicy::build();
    const SandboxPolicy yolo = SandboxPolicy::yolo();
    // check_path reads the installed mode, so each case installs its own; a Yolo policy only lets
    // everything through in Yolo mode.
    const auto Plan = ExecutionMode::Plan, Build = ExecutionMode::Build, Yolo = ExecutionMode::Yolo;
    // Plan has no write list and its writes pass everywhere, while reads outside "." fail. Deny
    // entries match whole components, so "secrets" passes where "secret" is denied. w2 is outside
    // although its name starts with w. The dirs.json directory grants both reads and writes, even
    // below it where nothing exists yet.
    const Case cases[] = {
        {"inside", Build, build, w / "src/a.rs", true, true},
        {"inside, plan (no write list)", Plan, plan, w / "src/a.rs", true, true},
        {"outside", Build, build, base / "other/x", false, false},
        {"outside, plan: only writes are unrestricted", Plan, plan, base / "other/x", false, true},
        {"sibling sharing the name's start", Build, build, base / "w2/a", false, false},
        {"extra directory of dirs.json", Build, build, base / "extra/y", true, true},
        {"extra directory, missing below it", Build, build, base / "extra/new/z", true, true},
        {"deny entry", Build, deny_secret, w / "secret/key", false, false},
        {"deny entry itself", Build, deny_secret, w / "secret", false, false},
        {"deny entry is a component, not a prefix", Build, deny_secret, w / "secrets", true, true},
        {"dot dot out of the workspace", Build, build, w / "../other/x", false, false},
        {"dot dot staying inside", Build, build, w / "src/../src/a.rs", true, true},
        {"dot dot reaching a denied path", Build, deny_secret, w / "src/../secret/key", false, false},
        {"dot dot above the root", Build, build, "/../etc/passwd", false, false},
        {"dot", Build, build, w / ".", true, true},
        {"trailing slash", Build, build, w / "src/", true, true},
        {"trailing slash outside", Build, build, base / "w2/", false, false},
        {"link out of the workspace is judged by its name", Build, build, w / "link/x", true, true},
        {"dangling link", Build, build, w / "dead", true, true},
        {"read list outside the workspace", Build, read_other, base / "other/x", true, false},
        {"yolo", Yolo, yolo, "/etc/passwd", true, true},
        {"yolo passes deny entries", Yolo, deny_etc, "/etc/passwd", true, true},
        {"yolo policy in build mode is no yolo", Build, yolo, "/etc/passwd", false, false},
    };
    for (const auto& c : cases) {
        // The fixture puts the mode back after the test.
        install_current_mode(c.mode);
        EXPECT_EQ(c.policy.check_path(c.path, false), c.read) << c.name << ": read " << c.path;
        EXPECT_EQ(c.policy.check_path(c.path, true), c.write) << c.name << ": write " << c.path;
    }
}

TEST_F(SandboxTest, PolicyPathsResolveAgainstTheCurrentDirectoryOfTheCheck) {
    // Paths resolve against the current directory at the time of the call, with "." and ".."
    // reduced and any trailing slash dropped.
    EXPECT_EQ(resolve_policy_path("."), w);
    EXPECT_EQ(resolve_policy_path("src/../secret/"), w / "secret");
    EXPECT_EQ(resolve_policy_path("/a/./b/../c"), "/a/c");
    const SandboxPolicy build = SandboxPolicy::build();
    EXPECT_TRUE(build.check_path(w / "src/a.rs", false));
    // Once the current directory is `other`, "." means `other`: writes there pass and writes in
    // the workspace fail.
    zovane::test::ScopedCwd elsewhere(base / "other");
    EXPECT_EQ(resolve_policy_path("."), base / "other");
    EXPECT_TRUE(build.check_path(base / "other/x", true));
    EXPECT_FALSE(build.check_path(w / "src/a.rs", true));
}

TEST_F(SandboxTest, AnUnreadableCurrentDirectoryIsARefusal) {
    stdfs::create_directory(base / "gone");
    zovane::test::ScopedCwd gone(base / "gone");
    // The current directory is removed after being entered, so "." cannot be resolved.
    stdfs::remove(base / "gone");
    const SandboxPolicy build = SandboxPolicy::build();
    // "." cannot be resolved and the project access settings cannot be found.
    EXPECT_FALSE(build.check_path(w / "src/a.rs", false));
    SandboxPolicy absolute = build;
    absolute.fs.read_paths = {w.string()};
    // An absolute read path does not depend on the current directory, so it still passes.
    EXPECT_TRUE(absolute.check_path(w / "src/a.rs", false));
}

TEST_F(SandboxTest, ADamagedDirsJsonIsARefusalOutsideTheLists) {
    // An unreadable dirs.json only loses the extra directory; paths inside the policy's own lists
    // still pass.
    zovane::test::put_file(w / ".zovane" / "dirs.json", "{");
    const SandboxPolicy build = SandboxPolicy::build();
    EXPECT_FALSE(build.check_path(base / "extra/y", false));
    EXPECT_TRUE(build.check_path(w / "src/a.rs", false));
}
