/*
 * Runs the built zovane binary as an ACP or LSP server in a temporary workspace with an offline
 * environment, and talks to it over TCP or standard input. RunningZovane starts the process on a
 * background thread, and its stop() requests a stop and joins before handing back the captured
 * result. connect_when_listening retries until the server accepts. Each test calls stop before
 * reading the server's output.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "process.hpp"
#include "support/line_client.hpp"
#include "support/run_binary.hpp"
#include "support/workspace.hpp"
#include "tcp.hpp"

namespace zovane::test {
namespace {

namespace process = platform::process;

// Binding port 0 lets the system choose an unused port; the temporary listener is closed at the
// end of the statement, leaving the number for the server to bind.
std::uint16_t free_port() { return platform::tcp::Listener::bind("127.0.0.1", 0).address().port(); }

// `zovane` with some words, running until the object goes.
class RunningZovane {
public:
    // The command is copied into the thread. process::run gets the thread's stop token, so stop()
    // can end a server that would otherwise run until the 120-second timeout.
    RunningZovane(const TempWorkspace& workspace, std::vector<std::string> args) {
        process::Command command{.program = zovane_binary().string(), .args = std::move(args), .cwd = workspace.root()};
        command.env = offline_env(workspace.home());
        runner_ = std::jthread([this, command](std::stop_token stop) {
            process::Options options;
            options.stop = stop;
            options.timeout = std::chrono::seconds(120);
            result_ = process::run(command, options);
        });
    }

    // The result once it has ended by itself or been stopped.
    const process::Result& stop() {
        runner_.request_stop();
        runner_.join();
        return *result_;
    }

private:
    // Written by the runner thread and read only after join, which orders the write before the
    // read.
    std::optional<process::Result> result_;
    // Declared after result_ so it is destroyed first; the jthread destructor requests a stop and
    // joins before result_ goes away.
    std::jthread runner_;
};

// The server's first connection, once it listens; none when it never does.
std::optional<LineClient> connect_when_listening(std::uint16_t port) {
    // A refused connection throws, so this retries every 10 ms for up to 60 seconds while the
    // server starts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        try {
            return LineClient(port);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return std::nullopt;
}

TEST(ServerBinary, AcpServeAnswersOnThePortGiven) {
    TempWorkspace workspace;
    const auto port = free_port();
    RunningZovane server(workspace, {"acp", "serve", "--port", std::to_string(port), "--host", "127.0.0.1"});
    auto client = connect_when_listening(port);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->call(R"({"jsonrpc":"2.0","id":7,"method":"session/list"})"),
              R"({"jsonrpc":"2.0","id":7,"result":[],"error":null})");
    const auto& r = server.stop();
    // The server writes nothing on either stream while it runs and stops.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(ServerBinary, AcpServeOnAnOpenAddressWarnsThatOtherHostsCanRunTasks) {
    TempWorkspace workspace;
    const auto port = free_port();
    RunningZovane server(workspace, {"acp", "serve", "--host", "0.0.0.0", "--port", std::to_string(port)});
    ASSERT_TRUE(connect_when_listening(port));
    EXPECT_THAT(server.stop().err, ::testing::HasSubstr("every host that can reach it can create sessions and run tasks"));
}

TEST(ServerBinary, LspTcpModeClosesEveryConnectionWithoutAByte) {
    TempWorkspace workspace;
    const auto port = free_port();
    RunningZovane server(workspace, {"lsp", "serve", "--tcp", "--port", std::to_string(port)});
    // Two connections in turn, each reaching end of stream with no data, show the server keeps
    // accepting after closing one.
    for (int i = 0; i < 2; ++i) {
        auto client = connect_when_listening(port);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->read_line(), std::nullopt);
    }
    EXPECT_EQ(server.stop().out, "");
}

TEST(ServerBinary, LspWithNoWordsServesStandardInput) {
    TempWorkspace workspace;
    // Frames a message the way the language server protocol does: a Content-Length header with the
    // body's byte count, a blank line, then the body.
    const auto frame = [](std::string_view body) { return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body); };
    RunOptions options{.args = {"lsp"}, .env = offline_env(workspace.home()), .cwd = workspace.root()};
    // Debug logging is on so the test can show that log lines go to standard error and leave the
    // framed answers on standard output intact.
    options.env["SPDLOG_LEVEL"] = "debug";
    options.stdin_text = frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})") +
                         frame(R"({"jsonrpc":"2.0","method":"exit"})");
    const auto r = run_zovane(options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Only the answer reaches standard output; the debug log goes to standard error.
    EXPECT_EQ(r.out, frame(R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":true,)"
                           R"("completionProvider":{},"hoverProvider":true,"textDocumentSync":1}}})"));
    EXPECT_THAT(r.err, ::testing::HasSubstr("running command"));

    // Empty input is an immediate end of file: the server exits with status 0 and writes nothing.
    options.stdin_text = "";  // an editor that goes away at once
    const auto gone = run_zovane(options);
    EXPECT_EQ(gone.exit_code, 0);
    EXPECT_EQ(gone.out, "");
}

TEST(ServerBinary, ABusyPortFailsTheCommand) {
    TempWorkspace workspace;
    // Kept open through the loop so both commands find the port already in use.
    const auto taken = platform::tcp::Listener::bind("127.0.0.1", 0);
    const std::string port = std::to_string(taken.address().port());
    for (const auto& args : {std::vector<std::string>{"acp", "serve", "--port", port},
                             std::vector<std::string>{"lsp", "serve", "--tcp", "--port", port}}) {
        SCOPED_TRACE(args[0]);
        RunOptions options{.args = args, .env = offline_env(workspace.home()), .cwd = workspace.root()};
        const auto r = run_zovane(options);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Address already in use (os error 98)\n");
    }
}

}  // namespace
}  // namespace zovane::test
