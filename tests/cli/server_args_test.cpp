/*
 * Checks how the acp, lsp and serve commands read their argument words. For acp and lsp,
 * apply_args fills a config's host and port, and for lsp also a tcp flag; a missing or unparsable
 * value leaves the earlier setting. serve's guidance picks a message from which flags appear
 * anywhere in the words. Each test is a table of word lists run under SCOPED_TRACE, so a failing
 * row names its input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/acp.hpp"
#include "cmd/lsp.hpp"
#include "cmd/serve.hpp"

namespace zovane::cli::cmd {
namespace {

using Words = std::vector<std::string>;

// A port must be a whole number from 0 to 65535, and a leading + is accepted. A sign of -, text,
// an empty word or a trailing option with no value keeps the earlier port. Option names match
// exactly, so "--HOST" and "--port=1" are ignored, as are other words such as "status".
TEST(AcpApplyArgs, HostAndPort) {
    const struct {
        Words words;
        std::string host;
        std::uint16_t port;
    } cases[] = {
        {{}, "127.0.0.1", 9527},
        {{"status", "--host", "0.0.0.0", "--port", "8080"}, "0.0.0.0", 8080},
        {{"--port", "70000"}, "127.0.0.1", 9527},
        {{"--port", "-1"}, "127.0.0.1", 9527},
        {{"--port", "abc"}, "127.0.0.1", 9527},
        {{"--port", ""}, "127.0.0.1", 9527},
        {{"--port", "+80"}, "127.0.0.1", 80},
        {{"--port", "0"}, "127.0.0.1", 0},
        {{"--port", "65535"}, "127.0.0.1", 65535},
        {{"--port", "8080", "--port", "bad"}, "127.0.0.1", 8080},  // a bad value keeps the earlier one
        {{"--port"}, "127.0.0.1", 9527},
        {{"--host"}, "127.0.0.1", 9527},
        {{"--host", ""}, "", 9527},
        {{"--host", "--port", "8080"}, "--port", 9527},  // the value is taken whatever it is
        {{"--host", "a", "--host", "b"}, "b", 9527},
        {{"--HOST", "a", "--port=1"}, "127.0.0.1", 9527},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        acp::AcpConfig config;
        acp::apply_args(config, c.words);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        // No word changes max_connections, so it keeps its default of 10.
        EXPECT_EQ(config.max_connections, 10u);
    }
}

// The same port rules apply, with default 9528. --tcp sets the flag only when it is a word of its
// own; after --port it is taken and rejected as a port value.
TEST(LspApplyArgs, HostPortAndTcpFlag) {
    const struct {
        Words words;
        std::string host;
        std::uint16_t port;
        bool tcp;
    } cases[] = {
        {{}, "127.0.0.1", 9528, false},
        {{"status", "--tcp", "--port", "7000"}, "127.0.0.1", 7000, true},
        {{"--tcp"}, "127.0.0.1", 9528, true},
        {{"--port", "+80"}, "127.0.0.1", 80, false},
        {{"--port", "abc"}, "127.0.0.1", 9528, false},
        {{"--port", "70000"}, "127.0.0.1", 9528, false},
        {{"--port", "-1"}, "127.0.0.1", 9528, false},
        {{"--port", ""}, "127.0.0.1", 9528, false},
        {{"--port"}, "127.0.0.1", 9528, false},
        {{"--host", "a", "--host", "b"}, "b", 9528, false},
        {{"--host", "--tcp"}, "--tcp", 9528, false},  // both words consumed: no flag
        {{"--port", "--tcp"}, "127.0.0.1", 9528, false},
        {{"serve", "--TCP", "--tcp=1"}, "127.0.0.1", 9528, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        lsp::LspConfig config;
        bool tcp = false;
        lsp::apply_args(config, c.words, tcp);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        EXPECT_EQ(tcp, c.tcp);
    }
}

// guidance looks for the exact words --acp and --lsp in any position: both give the combined
// message, one gives that server's command, and neither gives the usage line.
TEST(ServeGuidance, FlagsAnywhere) {
    const std::string both = "Combined serve mode is scaffolded. Start ACP and LSP in separate processes for now.\n";
    const std::string lsp = "Use `zovane lsp serve` to start LSP server.\n";
    const std::string acp = "Use `zovane acp serve` to start ACP server.\n";
    const std::string usage = "Usage: zovane serve --acp --lsp\n";
    const struct {
        Words words;
        std::string text;
    } cases[] = {
        {{"--acp", "--lsp"}, both}, {{"--lsp", "x", "--acp"}, both}, {{"--lsp"}, lsp},
        {{"x", "--acp"}, acp},      {{}, usage},                     {{"--ACP", "acp", "lsp"}, usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(serve::guidance(c.words), c.text);
    }
}

}  // namespace
}  // namespace zovane::cli::cmd
