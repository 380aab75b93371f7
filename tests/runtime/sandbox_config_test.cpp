// sandbox.json: its records and their JSON forms, the overlay on each mode's built-in policy,
// the store, and the executor it builds.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "recording_backend.hpp"
#include "sandbox/executor.hpp"
#include "sandbox_fixture.hpp"
#include "settings/sandbox_config.hpp"
#include "support/read_error.hpp"
#include "support/scoped_dir.hpp"
#include "tools/registry.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace json = zovane::platform::json;
using namespace zovane::runtime::settings;
using zovane::runtime::sandbox::DockerSandboxBackend;
using zovane::runtime::sandbox::LocalSandboxBackend;
using zovane::runtime::sandbox::SandboxExecutor;
using zovane::test::put_file;
using zovane::test::read_error_bare;
using zovane::test::read_whole;
using zovane::test::ScopedSandboxSlots;
using zovane::test::TempDir;
using zovane::test::thrown_by;

// `read` parses text into a config, and `pretty` writes the indented form; the store's saved file
// is compared with `pretty` byte for byte.
SandboxConfig read(std::string_view text) { return json::from_text<SandboxConfig>(text); }
std::string pretty(const SandboxConfig& c) { return json::to_text(c, json::Layout::Pretty); }

// This is the pretty form of a mode with nothing set. Each nested group is always written, with
// null for unset values and [] for empty lists, while the flat shortcut keys are absent because
// they are written only while set. It is indented to sit one level deep inside `unset_file`.
const std::string unset_mode = R"({
    "fs": {
      "read_paths": [],
      "write_paths": [],
      "deny_paths": []
    },
    "network": {
      "search_allowed": null,
      "fetch_allowed": null,
      "browser_allowed": null,
      "host_allowlist": []
    },
    "shell": {
      "enabled": null,
      "allowed_commands": []
    },
    "task": {
      "spawn_allowed": null
    },
    "resources": {
      "max_memory_mb": null,
      "timeout_ms": null
    }
  })";

// This is the full pretty text of a default config. The backend kind defaults to "local", every
// docker setting is unset, and the three modes follow in the order plan, build, yolo.
const std::string unset_file = R"({
  "backend": {
    "kind": "local",
    "docker": {
      "image": null,
      "workspace_mount": null,
      "network_mode": null,
      "cpus": null,
      "memory": null,
      "user": null,
      "read_only_rootfs": null,
      "tmpfs": []
    }
  },
  "plan": )" + unset_mode + R"(,
  "build": )" + unset_mode + R"(,
  "yolo": )" + unset_mode + R"(
})";

TEST(SandboxConfigRecords, AllUnsetFormAndEmptyObject) {
    // Together the three checks show that a missing key and an explicit null or empty list read to
    // the same default config, which writes back as `unset_file`.
    EXPECT_EQ(read("{}"), SandboxConfig{});
    EXPECT_EQ(pretty(SandboxConfig{}), unset_file);
    EXPECT_EQ(read(unset_file), SandboxConfig{});
}

TEST(SandboxConfigRecords, OnlyTheGivenValuesAreSet) {
    SandboxConfig want;
    want.build.shell.enabled = false;
    EXPECT_EQ(read(R"({"build":{"shell":{"enabled":false}}})"), want);

    // The flat shortcuts `network_allowed`, `timeout_ms` and `allowed_paths` read straight into
    // the plan mode. A `timeout_ms` of 0 stays set rather than unset, and `max_memory_mb` accepts
    // the whole u64 range. Build is untouched, so it equals a default mode.
    const SandboxConfig full = read(R"({
      "backend": {"kind": "docker", "docker": {"image": "img", "tmpfs": ["/t"], "read_only_rootfs": false}},
      "plan": {"network_allowed": true, "timeout_ms": 0, "allowed_paths": ["src"]},
      "yolo": {"resources": {"max_memory_mb": 18446744073709551615}, "task": {"spawn_allowed": false}}
    })");
    EXPECT_EQ(full.backend.kind, SandboxBackendKind::Docker);
    EXPECT_EQ(full.backend.docker.image, "img");
    EXPECT_EQ(full.backend.docker.tmpfs, std::vector<std::string>{"/t"});
    EXPECT_EQ(full.backend.docker.read_only_rootfs, false);
    EXPECT_EQ(full.backend.docker.user, std::nullopt);
    EXPECT_EQ(full.plan.network_allowed, true);
    EXPECT_EQ(full.plan.timeout_ms, 0u);
    EXPECT_EQ(full.yolo.resources.max_memory_mb, UINT64_MAX);
    EXPECT_EQ(full.yolo.task.spawn_allowed, false);
    EXPECT_EQ(full.build, SandboxModeConfig{});
}

// Flat shortcuts are written only while set; everything else always, null for unset.
TEST(SandboxConfigRecords, WrittenBack) {
    // When read, the unknown keys ("unknown" and the top-level "extra") are dropped. A flat null
    // and an empty flat `allowed_commands` both stay unset and are not written back. The set flat
    // keys `max_memory_mb` and `denied_paths` follow the nested groups.
    const SandboxConfig c = read(R"({
      "build": {"allowed_commands": [], "network_allowed": null, "fs": {"read_paths": []},
                "network": {"search_allowed": null}, "unknown": 1, "max_memory_mb": 64,
                "denied_paths": ["tmp"]},
      "extra": {"a": [1, 2]}
    })");
    EXPECT_EQ(json::to_text(c.build),
              R"({"fs":{"read_paths":[],"write_paths":[],"deny_paths":[]},)"
              R"("network":{"search_allowed":null,"fetch_allowed":null,"browser_allowed":null,"host_allowlist":[]},)"
              R"("shell":{"enabled":null,"allowed_commands":[]},"task":{"spawn_allowed":null},)"
              R"("resources":{"max_memory_mb":null,"timeout_ms":null},"max_memory_mb":64,"denied_paths":["tmp"]})");
    EXPECT_EQ(read(pretty(c)), c);

    SandboxModeConfig all;
    all.network_allowed = false;
    all.max_memory_mb = 1;
    all.timeout_ms = 2;
    all.allowed_commands = {"ls"};
    all.denied_paths = {"d"};
    all.allowed_paths = {"a"};
    // When every flat shortcut is set, they are written after the nested groups in this fixed
    // order, and the text reads back to an equal mode.
    EXPECT_THAT(json::to_text(all),
                ::testing::EndsWith(R"("network_allowed":false,"max_memory_mb":1,"timeout_ms":2,)"
                                    R"("allowed_commands":["ls"],"denied_paths":["d"],"allowed_paths":["a"]})"));
    EXPECT_EQ(json::from_text<SandboxModeConfig>(json::to_text(all)), all);
}

TEST(SandboxConfigRecords, ReadErrors) {
    // `read_error_bare` gives the message without a position. The backend kind is case sensitive,
    // and a null kind stops the reader as described. Duplicate keys are refused at any depth. A
    // value of the wrong type where a group belongs names the struct that was expected.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {R"({"backend":{"kind":"Docker"}})", "unknown variant `Docker`, expected `local` or `docker`"},
        {R"({"backend":{"kind":"podman"}})", "unknown variant `podman`, expected `local` or `docker`"},
        // The text reader stops where a variant should start, as for any value it cannot take there.
        {R"({"backend":{"kind":null}})", "expected value"},
        {R"({"build":{"timeout_ms":-1}})", "invalid value: integer `-1`, expected u64"},
        {R"({"build":{"timeout_ms":1.5}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"build":{"resources":{"max_memory_mb":"5"}}})", "invalid type: string \"5\", expected u64"},
        {R"({"build":{"shell":{"enabled":1}}})", "invalid type: integer `1`, expected a boolean"},
        {R"({"build":{"allowed_commands":null}})", "invalid type: null, expected a sequence"},
        {R"({"build":{"fs":{"read_paths":[1]}}})", "invalid type: integer `1`, expected a string"},
        {R"({"backend":{"docker":{"image":3}}})", "invalid type: integer `3`, expected a string"},
        {R"({"plan":{},"plan":{}})", "duplicate field `plan`"},
        {R"({"build":{"shell":{"enabled":true,"enabled":false}}})", "duplicate field `enabled`"},
        {R"(3)", "invalid type: integer `3`, expected struct SandboxConfig"},
        {R"(null)", "invalid type: null, expected struct SandboxConfig"},
        {R"({"backend":null})", "invalid type: null, expected struct SandboxBackendConfig"},
        {R"({"backend":{"docker":null}})", "invalid type: null, expected struct DockerSandboxConfig"},
        {R"({"plan":"x"})", "invalid type: string \"x\", expected struct SandboxModeConfig"},
        {R"({"plan":{"fs":null}})", "invalid type: null, expected struct SandboxFsConfig"},
        {R"({"plan":{"network":true}})", "invalid type: boolean `true`, expected struct SandboxNetworkConfig"},
        {R"({"plan":{"shell":1}})", "invalid type: integer `1`, expected struct SandboxShellConfig"},
        {R"({"plan":{"task":null}})", "invalid type: null, expected struct SandboxTaskConfig"},
        {R"({"plan":{"resources":null}})", "invalid type: null, expected struct SandboxResourceConfig"},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_error_bare<SandboxConfig>(text), message);
    }
}

SandboxPolicy overlay(ExecutionMode mode, std::string_view text) {
    // The config is applied for one mode only, on top of that mode's built-in policy.
    return read(text).apply(mode, SandboxPolicy::for_mode(mode));
}

TEST(SandboxOverlay, FlatKeysWinAndListsReplaceWhole) {
    using M = ExecutionMode;
    SandboxPolicy git_only = SandboxPolicy::build();
    git_only.shell.allowed_commands = {"git"};
    // The expected value is the built-in build policy with only the command list changed, so the
    // nested `shell.enabled` false leaves no trace next to the flat `allowed_commands`.
    EXPECT_EQ(overlay(M::Build, R"({"build":{"shell":{"enabled":false},"allowed_commands":["git"]}})"), git_only);

    // Flat `network_allowed` sets all three network switches at once and beats the nested
    // `search_allowed`; true opens all three, and false closes all three even in yolo.
    const SandboxPolicy open = overlay(M::Plan, R"({"plan":{"network":{"search_allowed":false},"network_allowed":true}})");
    EXPECT_TRUE(open.network.search_allowed && open.network.fetch_allowed && open.network.browser_allowed);
    const SandboxPolicy closed = overlay(M::Yolo, R"({"yolo":{"network_allowed":false}})");
    EXPECT_FALSE(closed.network.search_allowed || closed.network.fetch_allowed || closed.network.browser_allowed);

    // Flat `allowed_paths` replaces both the read list and the write list whole, so the nested
    // "docs" is gone.
    const SandboxPolicy src = overlay(M::Build, R"({"build":{"fs":{"read_paths":["docs"]},"allowed_paths":["src"]}})");
    EXPECT_THAT(src.fs.read_paths, ::testing::ElementsAre("src"));
    EXPECT_THAT(src.fs.write_paths, ::testing::ElementsAre("src"));

    // Flat `denied_paths` likewise replaces the deny list, and the flat `timeout_ms` and
    // `max_memory_mb` beat their nested forms. When only the nested value is given, it still
    // applies.
    EXPECT_THAT(overlay(M::Build, R"({"build":{"fs":{"deny_paths":["private"]},"denied_paths":["tmp"]}})").fs.deny_paths,
                ::testing::ElementsAre("tmp"));
    EXPECT_EQ(overlay(M::Build, R"({"build":{"resources":{"timeout_ms":5000},"timeout_ms":7000}})").timeout_ms, 7000u);
    EXPECT_EQ(overlay(M::Build, R"({"build":{"resources":{"max_memory_mb":5},"max_memory_mb":6}})").max_memory_mb, 6u);
    EXPECT_EQ(overlay(M::Build, R"({"build":{"resources":{"timeout_ms":5000}}})").timeout_ms, 5000u);
}

TEST(SandboxOverlay, EachNestedKeyReachesItsPolicyValue) {
    SandboxPolicy want = SandboxPolicy::for_mode(ExecutionMode::Plan);
    // Each nested key lands on one policy field: the three fs lists, the four network values in
    // order, shell enabled and commands, `task.spawn_allowed` on `spawn_allowed`, and resources on
    // `max_memory_mb` and `timeout_ms`.
    want.fs = {{"r"}, {"w"}, {"d"}};
    want.network = {false, true, true, {"example.com"}};
    want.shell = {true, {"ls", "cat"}};
    want.spawn_allowed = true;
    want.max_memory_mb = 1;
    want.timeout_ms = 2;
    EXPECT_EQ(overlay(ExecutionMode::Plan, R"({"plan":{
        "fs":{"read_paths":["r"],"write_paths":["w"],"deny_paths":["d"]},
        "network":{"search_allowed":false,"fetch_allowed":true,"browser_allowed":true,"host_allowlist":["example.com"]},
        "shell":{"enabled":true,"allowed_commands":["ls","cat"]},
        "task":{"spawn_allowed":true},
        "resources":{"max_memory_mb":1,"timeout_ms":2}}})"),
              want);
}

TEST(SandboxOverlay, UnsetAndEmptyChangeNothingAndOtherModesAreNotLookedAt) {
    for (auto mode : {ExecutionMode::Plan, ExecutionMode::Build, ExecutionMode::Yolo}) {
        SCOPED_TRACE(static_cast<int>(mode));
        EXPECT_EQ(overlay(mode, unset_file), SandboxPolicy::for_mode(mode));
    }
    // Empty lists, nested or flat, count as unset, so build keeps its built-in read path ".".
    EXPECT_THAT(overlay(ExecutionMode::Build, R"({"build":{"fs":{"read_paths":[]},"allowed_paths":[]}})").fs.read_paths,
                ::testing::ElementsAre("."));
    // Only the section of the mode being applied is read: `yolo_only` leaves plan and build at
    // their built-ins and changes yolo alone.
    const std::string yolo_only = R"({"yolo":{"network_allowed":false,"allowed_commands":["x"],"timeout_ms":1}})";
    EXPECT_EQ(overlay(ExecutionMode::Plan, yolo_only), SandboxPolicy::for_mode(ExecutionMode::Plan));
    EXPECT_EQ(overlay(ExecutionMode::Build, yolo_only), SandboxPolicy::build());
    EXPECT_NE(overlay(ExecutionMode::Yolo, yolo_only), SandboxPolicy::yolo());
}

// The members are initialized in declaration order, and `root`, `file` and `store` depend on
// `dir_`, so `dir_` must stay declared first. The store reads and writes
// `root/.zovane/sandbox.json`.
class SandboxStoreTest : public ::testing::Test {
protected:
    TempDir dir_;
    ScopedSandboxSlots slots_;
    const stdfs::path root = dir_.path();
    const stdfs::path file = root / ".zovane" / "sandbox.json";
    const SandboxConfigStore store = SandboxConfigStore::create(root);
};

TEST_F(SandboxStoreTest, MissingFileGivesTheBuiltInPolicyAndTheLocalBackEnd) {
    EXPECT_EQ(store.path(), file);
    EXPECT_EQ(store.load(), SandboxConfig{});
    for (auto mode : {ExecutionMode::Plan, ExecutionMode::Build, ExecutionMode::Yolo})
        EXPECT_EQ(store.policy_for_mode(mode), SandboxPolicy::for_mode(mode));
    // A recording backend is installed first, so the equality checks below show that
    // `executor_for_mode` replaced it with a fresh local backend and installed the policy
    // globally. Loading a missing file also creates nothing on disk.
    zovane::runtime::sandbox::install_global_backend(std::make_shared<zovane::test::RecordingBackend>());
    const SandboxExecutor executor = store.executor_for_mode(ExecutionMode::Plan);
    EXPECT_EQ(executor.policy, SandboxPolicy::for_mode(ExecutionMode::Plan));
    EXPECT_NE(dynamic_cast<const LocalSandboxBackend*>(executor.backend.get()), nullptr);
    EXPECT_EQ(zovane::runtime::sandbox::active_backend(), executor.backend);
    EXPECT_EQ(zovane::runtime::sandbox::active_policy(), executor.policy);
    EXPECT_FALSE(stdfs::exists(root / ".zovane"));
}

TEST_F(SandboxStoreTest, SaveCreatesTheFolderAndLoadReadsItBack) {
    SandboxConfig c;
    c.backend.kind = SandboxBackendKind::Docker;
    c.plan.allowed_commands = {"ls"};
    // Saving creates the missing `.zovane` folder. The file is exactly `pretty(c)`, with no
    // trailing newline.
    store.save(c);
    EXPECT_EQ(store.load(), c);
    const std::string text = read_whole(file);
    EXPECT_THAT(text, ::testing::StartsWith("{\n  \"backend\": {\n    \"kind\": \"docker\","));
    EXPECT_THAT(text, ::testing::EndsWith("}"));
    EXPECT_EQ(text, pretty(c));
}

TEST_F(SandboxStoreTest, DockerKindInstallsTheContainerBackEndWithTheSettingsAsGiven) {
    put_file(file, R"({"backend":{"kind":"docker"},"build":{"allowed_commands":["docker"]}})");
    // With kind "docker", the container backend is installed with the docker settings as read, all
    // unset here, and the flat command list still reaches the build policy.
    const SandboxExecutor bare = store.executor_for_mode(ExecutionMode::Build);
    const auto* docker = dynamic_cast<const DockerSandboxBackend*>(zovane::runtime::sandbox::active_backend().get());
    ASSERT_NE(docker, nullptr);
    EXPECT_EQ(docker->config(), DockerSandboxConfig{});
    EXPECT_THAT(bare.policy.shell.allowed_commands, ::testing::ElementsAre("docker"));
    // Without an image every command fails in the back end, not in the store.
    EXPECT_EQ(thrown_by([&] { docker->execute_command(bare.policy, {.program = "ls", .timeout_ms = 1000}); }),
              "docker sandbox image is required");

    // Docker settings do not matter while the kind is "local"; the local backend is installed
    // anyway.
    put_file(file, R"({"backend":{"kind":"local","docker":{"image":"img","user":"1"}}})");
    store.executor_for_mode(ExecutionMode::Build);
    EXPECT_NE(dynamic_cast<const LocalSandboxBackend*>(zovane::runtime::sandbox::active_backend().get()), nullptr);

    put_file(file, R"({"backend":{"kind":"docker","docker":{"image":"img","tmpfs":["/a","/b"],"cpus":"2"}}})");
    store.executor_for_mode(ExecutionMode::Build);
    docker = dynamic_cast<const DockerSandboxBackend*>(zovane::runtime::sandbox::active_backend().get());
    ASSERT_NE(docker, nullptr);
    DockerSandboxConfig want;
    want.image = "img";
    want.tmpfs = {"/a", "/b"};
    want.cpus = "2";
    // Only the docker fields given in the file are set; the rest stay unset.
    EXPECT_EQ(docker->config(), want);
}

TEST_F(SandboxStoreTest, UnusableFileIsAnErrorAndInstallsNothing) {
    const auto before = zovane::runtime::sandbox::active_backend();
    zovane::runtime::sandbox::install_global_policy(SandboxPolicy::yolo());
    // The message carries the position of the second "build" key. Load, policy and executor all
    // fail with it, and the backend and policy installed before the failure are left as they were.
    put_file(file, R"({"build":{},"build":{}})");
    EXPECT_EQ(thrown_by([&] { store.load(); }), "duplicate field `build` at line 1 column 19");
    EXPECT_EQ(thrown_by([&] { store.policy_for_mode(ExecutionMode::Build); }),
              "duplicate field `build` at line 1 column 19");
    EXPECT_EQ(thrown_by([&] { store.executor_for_mode(ExecutionMode::Build); }),
              "duplicate field `build` at line 1 column 19");
    EXPECT_EQ(zovane::runtime::sandbox::active_backend(), before);
    EXPECT_EQ(zovane::runtime::sandbox::active_policy(), SandboxPolicy::yolo());

    // A file whose bytes are not valid UTF-8 fails before any JSON rule is checked.
    put_file(file, "{\"plan\":{\"allowed_commands\":[\"\xff\"]}}");
    EXPECT_EQ(thrown_by([&] { store.load(); }), "stream did not contain valid UTF-8");
    stdfs::remove(file);
    // With a directory in place of the file, the system's own error text is passed through.
    stdfs::create_directory(file);
    EXPECT_EQ(thrown_by([&] { store.load(); }), "Is a directory");
}

// The task run's and the orchestrator's entry points: one warning on standard error, never on
// standard output, then the built-in policy.
TEST_F(SandboxStoreTest, FallbackWarnsOnceOnStandardError) {
    put_file(file, R"({"yolo":{},"yolo":{}})");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The fallback returns the built-in policy for the mode and writes one warning line to
    // standard error that names the file and the read error.
    const SandboxPolicy policy = store.policy_for_mode_or_builtin(ExecutionMode::Yolo);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(policy, SandboxPolicy::yolo());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "warning: ignoring " + file.string() +
                       ": duplicate field `yolo` at line 1 column 17; using the built-in sandbox policy\n");

    zovane::runtime::sandbox::install_global_backend(std::make_shared<zovane::test::RecordingBackend>());
    ::testing::internal::CaptureStderr();
    // A second fallback call, for another mode, writes the same warning again. It also installs
    // the built-in plan policy and a local backend in place of the recording one.
    const SandboxExecutor executor = store.executor_for_mode_or_builtin(ExecutionMode::Plan);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), err);
    EXPECT_EQ(executor.policy, SandboxPolicy::for_mode(ExecutionMode::Plan));
    EXPECT_EQ(zovane::runtime::sandbox::active_policy(), executor.policy);
    EXPECT_NE(dynamic_cast<const LocalSandboxBackend*>(zovane::runtime::sandbox::active_backend().get()), nullptr);

    // A good file: no warning.
    put_file(file, R"({"plan":{"timeout_ms":9}})");
    ::testing::internal::CaptureStderr();
    // A readable file gives no warning, and its flat `timeout_ms` is applied.
    EXPECT_EQ(store.policy_for_mode_or_builtin(ExecutionMode::Plan).timeout_ms, 9u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The effective policy through the registry, as a task run installs it: the build mode with
// the shell off and a flat list of "ls" lets ls run and refuses echo.
TEST_F(SandboxStoreTest, EffectivePolicyGovernsShellExec) {
    // The working directory is the temporary root, so `ls -la` lists `.zovane`.
    zovane::test::ScopedCwd cwd(root);
    put_file(file, R"({"build":{"shell":{"enabled":false},"allowed_commands":["ls"]}})");
    zovane::runtime::sandbox::install_current_mode(ExecutionMode::Build);
    // The built-in registry's `shell.exec` is governed by the globally installed mode and policy.
    // The store's build policy allows only `ls`, so `echo` is refused, and the error names just
    // the program, not its arguments.
    zovane::runtime::sandbox::install_global_policy(store.policy_for_mode(ExecutionMode::Build));
    const auto registry = zovane::runtime::tools::ToolRegistry::builtin();
    const auto listed = registry.execute("shell.exec", {{"command", "ls -la"}});
    EXPECT_TRUE(listed.success);
    EXPECT_THAT(listed.data["stdout"].get<std::string>(), ::testing::HasSubstr(".zovane"));
    EXPECT_EQ(thrown_by([&] { registry.execute("shell.exec", {{"command", "echo hi"}}); }),
              "command 'echo' is blocked by sandbox policy");
}

}  // namespace
