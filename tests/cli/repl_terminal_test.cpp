// The REPL on a real terminal: the built program runs inside a private tmux server, keys are
// typed with send-keys and the screen is read with capture-pane. This is the only way to see
// that the API keys typed at /login and /connect are not echoed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using ::testing::HasSubstr;
using ::testing::Not;

std::string single_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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
    std::filesystem::path tmux;

    void SetUp() override {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
            if (std::filesystem::exists(std::filesystem::path(dir) / "tmux")) tmux = std::filesystem::path(dir) / "tmux";
        if (tmux.empty()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";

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
                        "export HOME={home} PATH={path}\n"
                        "export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 "
                        "HTTPS_PROXY=http://127.0.0.1:9 no_proxy=127.0.0.1 NO_PROXY=127.0.0.1\n"
                        "export ZOVANE_DEFAULT_MCP_URL=http://127.0.0.1:9/mcp\n"
                        "unset ZOVANE_MODEL DEFAULT_MODEL OPENAI_API_KEY DEEPSEEK_API_KEY SPDLOG_LEVEL ALL_PROXY "
                        "all_proxy\n"
                        "{exe} repl\necho \"EXIT=$?\"\nsleep 300\n",
                        fmt::arg("ws", single_quoted(ws.path().string())),
                        fmt::arg("home", single_quoted(home.path().string())),
                        fmt::arg("path", single_quoted(bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"))),
                        fmt::arg("exe", single_quoted(zovane_binary().string()))));
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const RunResult started =
            tmux_do({"new-session", "-d", "-s", "t", "-x", "200", "-y", "50", script.string()});
        ASSERT_EQ(started.exit_code, 0) << started.err;
    }

    void TearDown() override {
        if (!tmux.empty()) tmux_do({"kill-server"});
    }

    RunResult tmux_do(std::vector<std::string> words) const {
        words.insert(words.begin(), {"-S", (bin.path() / "sock").string()});
        return run_process(tmux, {.args = std::move(words), .timeout = std::chrono::seconds(20)});
    }

    std::string screen() const { return tmux_do({"capture-pane", "-p", "-J", "-S", "-", "-t", "t"}).out; }

    // Waits until the screen shows `needle` more often than `seen` times; a bounded wait, not a
    // measurement.
    std::string wait_for(const std::string& needle, std::size_t seen = 0) const {
        std::string s;
        for (int i = 0; i < 600; ++i) {
            s = screen();
            if (count_of(s, needle) > seen) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never saw " << needle << " in:\n" << s;
        return s;
    }

    void type(const std::string& line) const {
        tmux_do({"send-keys", "-t", "t", "-l", line});
        tmux_do({"send-keys", "-t", "t", "Enter"});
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
