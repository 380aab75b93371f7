// The container back end: the `docker run` argument list for each policy and setting, checked
// through a fake `docker` on PATH that prints its arguments one per line; and the real client's
// error path when one is installed (pointed at a daemon socket that does not exist).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "path.hpp"
#include "process.hpp"
#include "sandbox/executor.hpp"
#include "sandbox_fixture.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace zovane::runtime::sandbox;
using zovane::runtime::settings::DockerSandboxConfig;
using zovane::test::put_file;
using zovane::test::ScopedCwd;
using zovane::test::ScopedEnv;
using zovane::test::TempDir;
using zovane::test::thrown_by;
using Args = std::vector<std::string>;

// Owner-only read, write and execute are enough for the test to run the script from the fake bin
// folder.
void put_script(const stdfs::path& p, const std::string& body) {
    put_file(p, "#!/bin/sh\n" + body);
    stdfs::permissions(p, stdfs::perms::owner_all);
}

// Splits on '\n'. A trailing newline adds no empty element, because the loop stops once from
// reaches the end, but empty lines in the middle are kept: "a\n\nb\n" gives {"a", "", "b"}. This
// is how the empty echo argument survives.
Args lines_of(const std::string& out) {
    Args lines;
    std::size_t from = 0;
    while (from < out.size()) {
        const auto nl = out.find('\n', from);
        lines.push_back(out.substr(from, nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    return lines;
}

// The fake docker placed first on PATH appends "ran" to bin/ran each time it starts and prints
// each argument on its own line, so the command's stdout is the argument list docker received. The
// workspace is dir/p, made the current directory for the test.
class DockerBackendTest : public ::testing::Test {
protected:
    DockerBackendTest() {
        put_script(bin / "docker", "echo ran >> \"$(dirname \"$0\")/ran\"\nprintf '%s\\n' \"$@\"\n");
    }

    TempDir dir_;
    const stdfs::path bin = dir_.path() / "bin";
    const stdfs::path h = dir_.path() / "p";
    const std::string H = h.string();
    // Members are initialized in declaration order, so dir_ exists here. The comma expression
    // creates p before ScopedCwd enters it.
    ScopedCwd cwd_{(stdfs::create_directories(dir_.path() / "p"), dir_.path() / "p")};
    // bin is put ahead of the existing PATH, falling back to /usr/bin:/bin when PATH is unset, so
    // the fake docker wins while other programs are still found.
    ScopedEnv path_{"PATH", bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};

    // The user is set explicitly so that the expected lists do not depend on the uid of whoever
    // runs the tests.
    static DockerSandboxConfig image_only() {
        DockerSandboxConfig c;
        c.image = "img";
        c.user = "1000:1000";
        return c;
    }

    // What `docker` was started with.
    Args docker_args(const DockerSandboxConfig& config, const SandboxPolicy& policy, const SandboxCommand& command) {
        // The fake always exits 0, so any other code means the backend failed. Its stderr is shown
        // on failure.
        const SandboxOutput out = DockerSandboxBackend(config).execute_command(policy, command);
        EXPECT_EQ(out.exit_code, 0) << out.stderr;
        return lines_of(out.stdout);
    }

    // The list of the worked example, with the mounts, working directory, network and memory
    // parts given.
    static Args expected(const Args& mounts, const std::string& workdir, const std::string& network,
                         const Args& memory, const Args& tail) {
        // With the default settings, every list starts with run, --rm, the user, a read-only root
        // and a 64 MB /tmp tmpfs. Then come the mounts, -w, --network, the optional --memory, the
        // image, and finally the program with its arguments.
        Args a{"run", "--rm", "--user", "1000:1000", "--read-only", "--tmpfs", "/tmp:rw,noexec,nosuid,size=64m"};
        a.insert(a.end(), mounts.begin(), mounts.end());
        a.insert(a.end(), {"-w", workdir, "--network", network});
        a.insert(a.end(), memory.begin(), memory.end());
        a.push_back("img");
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    }
};

// Replaces all three path lists of a policy copy, so a row states exactly which paths it mounts.
SandboxPolicy with_paths(SandboxPolicy p, Args read, Args write, Args deny = {}) {
    p.fs.read_paths = std::move(read);
    p.fs.write_paths = std::move(write);
    p.fs.deny_paths = std::move(deny);
    return p;
}

const SandboxCommand ls{.program = "ls", .args = {"-la"}, .timeout_ms = 60000};

TEST_F(DockerBackendTest, ArgumentListForEachPolicy) {
    const SandboxPolicy build = SandboxPolicy::build();
    // The plan policy's paths, network and memory, with the shell on so that docker may run.
    SandboxPolicy plan = SandboxPolicy::for_mode(ExecutionMode::Plan);
    plan.shell.enabled = true;
    SandboxPolicy offline = build;
    // Empty network settings turn into --network none.
    offline.network = {};
    SandboxPolicy unlimited = build;
    // Without a memory limit, --memory is left out entirely.
    unlimited.max_memory_mb.reset();
    const Args mem512{"--memory", "512m"};

    struct Row {
        std::string name;
        SandboxPolicy policy;
        SandboxCommand command;
        Args want;
    };
    // The rows show several rules. The workspace is mounted writable under build and ":ro" under
    // plan. Read paths are sorted and deduplicated. A path that is both read and written is
    // mounted once, writable. A denied path and everything below it are not mounted, and the
    // absolute H/out deny entry matches the relative write path "out". A relative cwd maps below
    // /workspace, while an absolute outside one is kept as is. Arguments pass unchanged, with no
    // quoting.
    const std::vector<Row> rows = {
        {"build policy", build, ls,
         expected({"-v", H + "/.:/workspace"}, "/workspace", "bridge", mem512, {"ls", "-la"})},
        {"plan policy", plan, ls,
         expected({"-v", H + "/.:/workspace:ro"}, "/workspace", "bridge", {"--memory", "256m"}, {"ls", "-la"})},
        {"read paths sorted", with_paths(build, {"b", "a"}, {}), ls,
         expected({"-v", H + "/a:/workspace/a:ro", "-v", H + "/b:/workspace/b:ro"}, "/workspace", "bridge", mem512,
                  {"ls", "-la"})},
        {"one mount for a repeated read path", with_paths(build, {"a", "a"}, {}), ls,
         expected({"-v", H + "/a:/workspace/a:ro"}, "/workspace", "bridge", mem512, {"ls", "-la"})},
        {"read and write path mounted once, writable", with_paths(build, {"src", "."}, {"."}), ls,
         expected({"-v", H + "/.:/workspace", "-v", H + "/src:/workspace/src:ro"}, "/workspace", "bridge", mem512,
                  {"ls", "-la"})},
        // An outside path keeps its own path in the container; a denied one is not mounted,
        // nor anything below it.
        {"outside read path and deny path", with_paths(build, {".", "/zz/data", "secret", "secret/sub"}, {"."}, {"secret"}),
         ls, expected({"-v", H + "/.:/workspace", "-v", "/zz/data:/zz/data:ro"}, "/workspace", "bridge", mem512, {"ls", "-la"})},
        {"denied write path", with_paths(build, {}, {"out"}, {H + "/out"}), ls,
         expected({}, "/workspace", "bridge", mem512, {"ls", "-la"})},
        {"relative working directory",
         build, {.program = "ls", .cwd = stdfs::path("sub/deeper"), .timeout_ms = 60000},
         expected({"-v", H + "/.:/workspace"}, "/workspace/sub/deeper", "bridge", mem512, {"ls"})},
        {"working directory outside", build, {.program = "ls", .cwd = stdfs::path("/elsewhere"), .timeout_ms = 60000},
         expected({"-v", H + "/.:/workspace"}, "/elsewhere", "bridge", mem512, {"ls"})},
        {"working directory is the workspace", build, {.program = "ls", .cwd = h, .timeout_ms = 60000},
         expected({"-v", H + "/.:/workspace"}, "/workspace", "bridge", mem512, {"ls"})},
        {"no network", offline, ls, expected({"-v", H + "/.:/workspace"}, "/workspace", "none", mem512, {"ls", "-la"})},
        {"no memory limit", unlimited, ls,
         expected({"-v", H + "/.:/workspace"}, "/workspace", "bridge", {}, {"ls", "-la"})},
        {"arguments as they stand", build, {.program = "echo", .args = {"a b", "", "$HOME", "'q'"}, .timeout_ms = 60000},
         expected({"-v", H + "/.:/workspace"}, "/workspace", "bridge", mem512, {"echo", "a b", "", "$HOME", "'q'"})},
    };
    // Each row uses the default image-only settings, so only the policy and command vary.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(docker_args(image_only(), row.policy, row.command), row.want);
    }
}

// Settings rows use a build policy with one read path, src, so the mount shows where
// workspace_mount puts it.
TEST_F(DockerBackendTest, ArgumentListForEachSetting) {
    const SandboxPolicy build = with_paths(SandboxPolicy::build(), {"src"}, {});
    const Args mount{"-v", H + "/src:/workspace/src:ro"};

    // Custom tmpfs entries replace the default /tmp one, each getting its own --tmpfs. A writable
    // root drops --read-only.
    DockerSandboxConfig tmpfs = image_only();
    tmpfs.tmpfs = {"/a:size=1m", "/b"};
    tmpfs.read_only_rootfs = false;
    DockerSandboxConfig read_only = image_only();
    read_only.read_only_rootfs = true;
    DockerSandboxConfig mount_point = image_only();
    // With a trailing slash, the mount target joins to "/work/src" without a double slash, but -w
    // keeps "/work/" exactly as given.
    mount_point.workspace_mount = "/work/";
    DockerSandboxConfig limits = image_only();
    limits.network_mode = "host";
    limits.memory = "1g";
    // The settings override network and memory, and --cpus appears only when set, after --memory.
    limits.cpus = "1.5";

    Args head{"run", "--rm", "--user", "1000:1000"};
    auto list = [&](Args middle) {
        Args a = head;
        a.insert(a.end(), middle.begin(), middle.end());
        return a;
    };
    struct Row {
        std::string name;
        DockerSandboxConfig config;
        Args want;
    };
    const std::vector<Row> rows = {
        {"two tmpfs entries, writable root", tmpfs,
         list({"--tmpfs", "/a:size=1m", "--tmpfs", "/b", "-v", mount[1], "-w", "/workspace", "--network", "bridge",
               "--memory", "512m", "img", "ls", "-la"})},
        {"read-only root set", read_only,
         list({"--read-only", "--tmpfs", "/tmp:rw,noexec,nosuid,size=64m", "-v", mount[1], "-w", "/workspace",
               "--network", "bridge", "--memory", "512m", "img", "ls", "-la"})},
        {"mount point with a trailing slash", mount_point,
         list({"--read-only", "--tmpfs", "/tmp:rw,noexec,nosuid,size=64m", "-v", H + "/src:/work/src:ro", "-w",
               "/work/", "--network", "bridge", "--memory", "512m", "img", "ls", "-la"})},
        {"network, memory and cpus from the settings", limits,
         list({"--read-only", "--tmpfs", "/tmp:rw,noexec,nosuid,size=64m", "-v", mount[1], "-w", "/workspace",
               "--network", "host", "--memory", "1g", "--cpus", "1.5", "img", "ls", "-la"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(docker_args(row.config, build, ls), row.want);
    }
}

// Without a configured user, the backend runs id -u and id -g. Index 3 is the value after --user.
TEST_F(DockerBackendTest, UserFromIdOrTheNobodyIds) {
    DockerSandboxConfig config = image_only();
    config.user.reset();
    const Args got = docker_args(config, SandboxPolicy::build(), ls);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[3], fmt::format("{}:{}", ::getuid(), ::getgid()));

    // A failing fake id placed ahead on PATH makes the backend fall back to 65534:65534.
    put_script(bin / "id", "exit 1\n");
    EXPECT_EQ(docker_args(config, SandboxPolicy::build(), ls).at(3), "65534:65534");
    EXPECT_EQ(read_id_output("-u"), std::nullopt);
    // read_id_output trims whitespace, so a blank line counts as no answer and " 42" becomes "42".
    put_script(bin / "id", "echo '  '\n");
    EXPECT_EQ(read_id_output("-u"), std::nullopt);
    put_script(bin / "id", "printf ' 42\\n'\n");
    EXPECT_EQ(read_id_output("-g"), "42");
}

// Only this program's own executable becomes "zovane", by its full path or its exact file name.
TEST_F(DockerBackendTest, ProgramItselfRunsAsZovane) {
    // The test binary's own path, any path with the same file name, or the bare name all become
    // "zovane" in the container. Names that merely end with it stay unchanged.
    const auto exe = zovane::platform::path::current_exe();
    ASSERT_TRUE(exe);
    const std::string name = exe->filename().string();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {exe->string(), "zovane"},
        {"/somewhere/else/" + name, "zovane"},
        {name, "zovane"},
        {"/somewhere/foo-" + name, "/somewhere/foo-" + name},
        {"foo-" + name, "foo-" + name},
        {"ls", "ls"},
    };
    for (const auto& [program, in_container] : rows) {
        SCOPED_TRACE(program);
        const Args got = docker_args(image_only(), SandboxPolicy::build(), {.program = program, .args = {"x"}, .timeout_ms = 60000});
        ASSERT_GE(got.size(), 2u);
        // The next-to-last argument is the program and the last is its single argument "x".
        EXPECT_EQ(got[got.size() - 2], in_container);
        EXPECT_EQ(got.back(), "x");
    }
}

// All three refusals throw before any process starts: docker missing from allowed_commands, the
// shell disabled, or no image configured. The missing bin/ran file shows the fake never ran.
TEST_F(DockerBackendTest, RefusedBeforeDockerRuns) {
    SandboxPolicy git_only = SandboxPolicy::build();
    git_only.shell.allowed_commands = {"git"};
    EXPECT_EQ(thrown_by([&] { DockerSandboxBackend(image_only()).execute_command(git_only, ls); }),
              "Command 'docker' is not allowed by sandbox policy");
    SandboxPolicy no_shell = SandboxPolicy::build();
    no_shell.shell.enabled = false;
    EXPECT_EQ(thrown_by([&] { DockerSandboxBackend(image_only()).execute_command(no_shell, ls); }),
              "Command 'docker' is not allowed by sandbox policy");
    EXPECT_EQ(thrown_by([&] { DockerSandboxBackend({}).execute_command(SandboxPolicy::build(), ls); }),
              "docker sandbox image is required");
    EXPECT_FALSE(stdfs::exists(bin / "ran"));
}

// A non-zero exit from docker comes back as an ordinary output with its stderr, not as an
// exception.
TEST_F(DockerBackendTest, DockersOwnFailureAndTimeOutAreResults) {
    put_script(bin / "docker", "echo 'no such image' >&2\nexit 125\n");
    EXPECT_EQ(DockerSandboxBackend(image_only()).execute_command(SandboxPolicy::build(), ls),
              (SandboxOutput{.stdout = "", .stderr = "no such image\n", .exit_code = 125, .timed_out = false}));
    put_script(bin / "docker", "sleep 100\n");
    SandboxCommand quick = ls;
    // A 200 ms limit against a script that sleeps 100 s must end with timed_out set.
    quick.timeout_ms = 200;
    EXPECT_TRUE(DockerSandboxBackend(image_only()).execute_command(SandboxPolicy::build(), quick).timed_out);
}

// Runs only when a real docker client is installed. DOCKER_HOST points at a socket that does not
// exist, so the client fails locally.
TEST(DockerBackend, RealClientReportsAnUnreachableDaemonAsAResult) {
    if (!zovane::platform::process::find_program("docker")) GTEST_SKIP() << "no docker client installed";
    TempDir dir;
    // Nothing listens there, so the client fails without reaching any daemon or registry.
    ScopedEnv host("DOCKER_HOST", "unix://" + (dir.path() / "none.sock").string());
    ScopedCwd cwd(dir.path());
    DockerSandboxConfig config;
    config.image = "zovane-test-image-that-does-not-exist:none";
    const SandboxOutput out = DockerSandboxBackend(config).execute_command(SandboxPolicy::build(), ls);
    // Only the shape of the failure is checked: a non-zero exit, no timeout and some stderr. The
    // exact text varies by client.
    EXPECT_NE(out.exit_code, 0);
    EXPECT_FALSE(out.timed_out);
    EXPECT_THAT(out.stderr, ::testing::Not(::testing::IsEmpty()));
}

}  // namespace
