#pragma once
// What the web, browser, media and MCP tests share: the sandbox slots and proxies put back after
// each test, the built-in registry, and a policy installed for one test.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sandbox/policy.hpp"
#include "support/scoped_env.hpp"
#include "sandbox_fixture.hpp"
#include "tools/registry.hpp"

namespace zovane::test {

class WebToolTest : public ::testing::Test {
protected:
    using Tree = platform::json::Tree;
    using Policy = runtime::sandbox::SandboxPolicy;

    NoProxyEnv no_proxy_;
    ScopedSandboxSlots slots_;
    runtime::tools::ToolRegistry registry = runtime::tools::ToolRegistry::builtin();

    // The build policy, changed by `change`, installed for this test.
    static void install(const std::function<void(Policy&)>& change) {
        Policy p = Policy::build();
        change(p);
        runtime::sandbox::install_global_policy(std::move(p));
    }
    static void allow_hosts(std::vector<std::string> hosts) {
        install([&](Policy& p) { p.network.host_allowlist = std::move(hosts); });
    }

    runtime::tools::ToolOutput run(std::string_view tool, Tree arguments) const {
        return registry.execute(tool, std::move(arguments));
    }
    // The data of a successful run; a failed one fails the test.
    Tree data_of(std::string_view tool, Tree arguments) const {
        auto out = run(tool, std::move(arguments));
        EXPECT_TRUE(out.success) << tool << ": " << out.message.value_or("");
        return out.data;
    }
};

}  // namespace zovane::test
