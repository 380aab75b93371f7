#pragma once
// The built binary run in a temporary workspace with a temporary HOME, logging off, proxies
// off and the skill hub pointed at nothing unless a test says where.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_binary.hpp"
#include "support/scoped_env.hpp"
#include "support/workspace.hpp"

namespace zovane::test {

class CommandTest : public ::testing::Test {
protected:
    using Words = std::vector<std::string>;
    using Env = std::map<std::string, std::optional<std::string>>;

    NoProxyEnv no_proxy_;
    TempWorkspace ws;
    Env env{{"HOME", ws.home().string()},
            {"SPDLOG_LEVEL", std::nullopt},
            {"NO_COLOR", std::nullopt},
            {"ZOVANE_VANTRY_BASE_URL", std::nullopt}};

    RunResult zovane(Words args) const {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = ws.root();
        o.env = env;
        return run_zovane(o);
    }
    // Succeeds with exactly `out` on standard output and nothing on standard error.
    void expect_out(const Words& args, const std::string& out) const {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = zovane(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
    // Fails with `message` alone on standard error, after `out` on standard output.
    void expect_error(const Words& args, const std::string& message, const std::string& out = "") const {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = zovane(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, message + "\n");
    }
    // The standard output of a run that must succeed.
    std::string out_of(const Words& args) const {
        const RunResult r = zovane(args);
        EXPECT_EQ(r.exit_code, 0) << ::testing::PrintToString(args) << ": " << r.err;
        return r.out;
    }
};

}  // namespace zovane::test
