// The REPL on a real terminal: the built program runs inside a private tmux server, keys are
// typed with send-keys and the screen is read with capture-pane. This is the only way to see
// that the API keys typed at /login and /connect are not echoed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "support/tmux.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t count_of(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
    return n;
}

class ReplTerminal : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    TempDir bin;
    FakeChatServer server;
    TmuxServer tmux{bin.path() / "sock"};

    void SetUp() override {
        if (!tmux.available()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";

        platform::fs::write_atomic(home.path() / ".zovane/config.json", R"({"provider":{}})");
        // The start-up version check finds this program up to date.
        const auto npm = bin.path() / "npm";
        platform::fs::write_atomic(npm, fmt::format("#!/bin/sh\ncase \"$1\" in\n  --version) echo 10.0.0 ;;\n"
                                                    "  view) echo {} ;;\n  *) exit 1 ;;\nesac\n",
                                                    ZOVANE_VERSION));
        std::filesystem::permissions(npm, std::filesystem::perms::owner_all);

        const char* path = std::getenv("PATH");
        const auto script = bin.path() / "session.sh";
        platform::fs::write_atomic(
            script,
            fmt::format("#!/bin/sh\ncd {ws}\n"
                        "export HOME={home} PATH={path}\n{offline}"
                        "{exe} repl\necho \"EXIT=$?\"\nsleep 300\n",
                        fmt::arg("ws", single_quoted(ws.path().string())),
                        fmt::arg("home", single_quoted(home.path().string())),
                        fmt::arg("path", single_quoted(bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"))),
                        fmt::arg("offline", offline_shell_env),
                        fmt::arg("exe", single_quoted(zovane_binary().string()))));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const RunResult started = tmux.start(script, 200, 50);
        ASSERT_EQ(started.exit_code, 0) << started.err;
    }

    std::string screen() const { return tmux.capture({"-J", "-S", "-"}); }

    // Waits until the screen shows `needle` more often than `seen` times; a bounded wait, not a
    // measurement.
    std::string wait_for(const std::string& needle, std::size_t seen = 0) const {
        return TmuxServer::wait_until([this] { return screen(); },
                                      [&](const std::string& s) { return count_of(s, needle) > seen; }, needle);
    }

    void type(const std::string& line) const {
        tmux.send_text(line);
        tmux.send_keys({"Enter"});
    }
};

TEST_F(ReplTerminal, KeysAreNotEchoedAndABadSelectionKeepsTheSession) {
    server.set_models({"m-a"});
    wait_for(">>> ");

    type("/login");
    wait_for("Provider name");
    type("mine");
    wait_for("Base URL");
    type(server.base_url());
    wait_for("API Key: ");
    type("sk-login-secret");
    wait_for("Discovered");

    type("/connect");
    wait_for("Select provider number: ");
    type("1");
    wait_for("API Key (ollama");
    type("sk-connect-secret");
    wait_for("已连接");

    type("/connect");
    wait_for("Select provider number: ", 1);
    type("6");
    wait_for("Invalid selection: 6");
    type("/exit");
    const std::string s = wait_for("EXIT=");

    EXPECT_THAT(s, HasSubstr("Saved provider mine to .zovane/config.json"));
    EXPECT_THAT(s, HasSubstr("Invalid selection: 6"));
    EXPECT_THAT(s, HasSubstr("Bye!"));
    EXPECT_THAT(s, HasSubstr("EXIT=0"));
    EXPECT_THAT(s, Not(HasSubstr("sk-login-secret")));
    EXPECT_THAT(s, Not(HasSubstr("sk-connect-secret")));
    // The keys were read all the same.
    const auto catalog = json::parse_tree(platform::fs::read_file(ws.path() / ".zovane/provider.json"));
    EXPECT_EQ(catalog["providers"]["mine"]["api_key"], "sk-login-secret");
    EXPECT_EQ(catalog["providers"]["ollama"]["api_key"], "sk-connect-secret");
}

}  // namespace
}  // namespace zovane::test
