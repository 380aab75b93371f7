#pragma once
// What the sandbox, guard and registry tests share: the process-wide slots and the current
// directory restored after each test, and a small workspace on disk with a folder outside it,
// an extra directory listed in dirs.json, a link out of the workspace and a dangling link.
//
//   <base>/w             the workspace and current directory
//   <base>/w/src/a.rs
//   <base>/w/secret/key
//   <base>/w/link     -> <base>/other
//   <base>/w/dead     -> <base>/nowhere
//   <base>/w2/a          a sibling whose name begins with the workspace's
//   <base>/other/x       outside
//   <base>/extra/y       outside, added to <base>/w/.zovane/dirs.json (granted by the user)
//   <base>/home          HOME, where the grant is kept
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "error.hpp"
#include "sandbox/executor.hpp"
#include "sandbox/policy.hpp"
#include "settings/project_access.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"

namespace zovane::test {

namespace stdfs = std::filesystem;

// The installed mode, policy and back end, put back when the scope ends.
class ScopedSandboxSlots {
public:
    ScopedSandboxSlots()
        : mode_(runtime::sandbox::current_mode()),
          policy_(runtime::sandbox::active_policy()),
          backend_(runtime::sandbox::active_backend()) {}
    ~ScopedSandboxSlots() {
        runtime::sandbox::install_current_mode(mode_);
        runtime::sandbox::install_global_policy(policy_);
        runtime::sandbox::install_global_backend(backend_);
    }
    ScopedSandboxSlots(const ScopedSandboxSlots&) = delete;
    ScopedSandboxSlots& operator=(const ScopedSandboxSlots&) = delete;

    // Installs the mode and its built-in policy, as a task run does.
    static void install(runtime::sandbox::ExecutionMode mode) {
        runtime::sandbox::install_current_mode(mode);
        runtime::sandbox::install_global_policy(runtime::sandbox::SandboxPolicy::for_mode(mode));
    }

private:
    runtime::sandbox::ExecutionMode mode_;
    runtime::sandbox::SandboxPolicy policy_;
    std::shared_ptr<const runtime::sandbox::SandboxBackend> backend_;
};

inline void put_file(const stdfs::path& p, const std::string& content) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_whole(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message of the platform::Error that `f` throws, or "no error".
template <class F>
std::string thrown_by(F&& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.what();
    }
    return "no error";
}

class SandboxTest : public ::testing::Test {
protected:
    SandboxTest() {
        put_file(w / "src" / "a.rs", "fn main() {}");
        put_file(w / "secret" / "key", "k");
        put_file(base / "w2" / "a", "a");
        put_file(base / "other" / "x", "x");
        put_file(base / "extra" / "y", "y");
        stdfs::create_directory_symlink(base / "other", w / "link");
        stdfs::create_symlink(base / "nowhere", w / "dead");
        runtime::settings::ProjectAccessConfigStore::create(w).add_dir(base / "extra");
    }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_.path() / "home").string()};
    ScopedSandboxSlots slots_;
    const stdfs::path base = dir_.path();
    const stdfs::path w = base / "w";
    // Created by the constructor body before the workspace is entered.
    std::unique_ptr<ScopedCwd> cwd_ = nullptr;

    void SetUp() override { cwd_ = std::make_unique<ScopedCwd>(w); }
    void TearDown() override { cwd_.reset(); }
};

}  // namespace zovane::test
