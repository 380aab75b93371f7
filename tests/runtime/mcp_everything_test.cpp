// The MCP client against the real example server from npm, in its Streamable HTTP mode.
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/client.hpp"
#include "mcp/tools.hpp"
#include "support/mcp_everything.hpp"
#include "web_fixture.hpp"

namespace mcp = zovane::runtime::mcp;
namespace stdfs = std::filesystem;
using zovane::test::EverythingServer;
using zovane::test::ScopedEnv;
using zovane::test::TempDir;
using Tree = zovane::platform::json::Tree;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// One EverythingServer is shared by every test in the suite. It is started once in SetUpTestSuite
// and released in TearDownTestSuite.
class McpEverythingTest : public zovane::test::WebToolTest {
protected:
    static void SetUpTestSuite() {
        // When unavailable() gives a reason, the server is never started and server_ stays null.
        // SetUp then skips each test with that reason.
        if (EverythingServer::unavailable()) return;
        server_ = std::make_unique<EverythingServer>();
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (auto why = EverythingServer::unavailable()) GTEST_SKIP() << *why;
        // This line runs only when the server is available, so a null server_ here means its start
        // failed rather than that the test was skipped.
        ASSERT_TRUE(server_) << "the example MCP server did not start";
        // Sessions are forgotten before and after each test, so no test reuses a session opened by
        // an earlier one.
        mcp::forget_sessions();
    }
    void TearDown() override { mcp::forget_sessions(); }

    // Each call builds a fresh, enabled remote config at the shared server's URL.
    static mcp::McpServerConfig config() { return {"remote", server_->url(), true}; }

    static inline std::unique_ptr<EverythingServer> server_;
};

}  // namespace

TEST_F(McpEverythingTest, ListsItsToolsAndEchoes) {
    mcp::McpInspection about = mcp::inspect_server(config());
    EXPECT_TRUE(about.server_name && !about.server_name->empty());
    EXPECT_TRUE(about.protocol_version);

    auto tools = mcp::list_tools(config());
    std::vector<std::string> names;
    for (const auto& t : tools) names.push_back(t.name);
    EXPECT_THAT(names, Contains("echo"));
    auto echo = std::find_if(tools.begin(), tools.end(), [](const auto& t) { return t.name == "echo"; });
    ASSERT_NE(echo, tools.end());
    EXPECT_EQ(echo->description, "Echoes back the input string");
    EXPECT_EQ(echo->input_schema["properties"]["message"]["type"], "string");

    // The message mixes ASCII and non-ASCII text to check that UTF-8 survives the round trip
    // unchanged.
    mcp::McpToolCallResult r = mcp::call_tool(config(), "echo", Tree{{"message", "hello 你好"}});
    EXPECT_FALSE(r.is_error);
    EXPECT_EQ(r.content, Tree::array({Tree{{"text", "Echo: hello 你好"}, {"type", "text"}}}));
}

TEST_F(McpEverythingTest, BadArgumentsAreAnErrorNotASuccess) {
    // Two bad inputs are tried: no message at all, and a number where a string is expected. Each
    // must come back as an error result whose first text names the field, not as a thrown
    // exception.
    for (Tree args : {Tree::object(), Tree{{"message", 42}}}) {
        mcp::McpToolCallResult r = mcp::call_tool(config(), "echo", args);
        EXPECT_TRUE(r.is_error) << args.dump();
        ASSERT_TRUE(r.content.is_array() && !r.content.empty()) << r.content.dump();
        EXPECT_THAT(r.content[0]["text"].get<std::string>(), HasSubstr("message")) << r.content.dump();
    }
    // An unknown tool name is reported the same way, through is_error.
    mcp::McpToolCallResult unknown = mcp::call_tool(config(), "no-such-tool", Tree::object());
    EXPECT_TRUE(unknown.is_error);
}

TEST_F(McpEverythingTest, ItsToolsJoinTheRegistry) {
    TempDir dir;
    // HOME points into the temp dir, so the user-level mcp.json read during registration is one
    // the test controls.
    ScopedEnv home("HOME", (dir.path() / "home").string());
    const auto store = mcp::McpConfigStore::create(dir.path() / "w");
    store.add_remote("everything", server_->url(), mcp::McpConfigSource::Project);

    // Registered names take the form mcp.<server>.<tool> and come back sorted.
    auto names = mcp::register_enabled_tools_sync(store, registry);
    EXPECT_THAT(names, Contains("mcp.everything.echo"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const auto* echo = registry.get("mcp.everything.echo");
    ASSERT_NE(echo, nullptr);
    EXPECT_TRUE(echo->spec.requires_approval);

    Tree d = data_of("mcp.everything.echo", Tree{{"message", "via registry"}});
    EXPECT_EQ(d["content"][0]["text"], "Echo: via registry");
    EXPECT_EQ(d["is_error"], false);
    EXPECT_EQ(d["server"], "everything");
    EXPECT_EQ(d["source"], "mcp");
    EXPECT_EQ(d["tool"], "echo");
    // Empty arguments reach the server through the registry and return data with is_error true
    // instead of throwing.
    EXPECT_EQ(data_of("mcp.everything.echo", Tree::object())["is_error"], true);
}
