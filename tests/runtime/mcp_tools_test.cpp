// MCP tools in the tool registry: registration from mcp.json and calls through the registry.
#include "mcp/tools.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http.hpp"
#include "support/fake_mcp_server.hpp"
#include "web_fixture.hpp"

namespace mcp = zovane::runtime::mcp;
namespace stdfs = std::filesystem;
using zovane::runtime::tools::SideEffectLevel;
using zovane::test::FakeMcpServer;
using zovane::test::put_file;
using zovane::test::ScopedEnv;
using zovane::test::TempDir;
using zovane::test::thrown_by;
using Reply = zovane::test::FakeChatServer::Reply;
using Tree = zovane::platform::json::Tree;
using ::testing::ElementsAre;

// tool_info_to_spec turns one listed tool into a registry spec. The name is mcp.<server>.<tool>,
// the tags are mcp and the server name, and the input schema becomes the parameters. The output is
// a bare object schema, and each such tool needs approval, is ranked Execute and has a 30000 ms
// timeout.
TEST(McpToolSpec, FromAListedTool) {
    mcp::McpToolInfo info{"search", "Search", std::nullopt, Tree{{"type", "object"}, {"required", Tree::array({"q"})}}};
    auto spec = mcp::tool_info_to_spec("docs", info);
    EXPECT_EQ(spec.name, "mcp.docs.search");
    // With no description from the server, a fixed placeholder text is used.
    EXPECT_EQ(spec.description, "Remote MCP tool");
    EXPECT_THAT(spec.tags, ElementsAre("mcp", "docs"));
    EXPECT_EQ(spec.parameters, info.input_schema);
    EXPECT_EQ(spec.output, (Tree{{"type", "object"}}));
    EXPECT_EQ(spec.timeout_ms, 30000u);
    EXPECT_TRUE(spec.requires_approval);
    EXPECT_EQ(spec.side_effect_level, SideEffectLevel::Execute);
    info.description = "Finds";
    info.name = "a.b c";
    // Spaces and dots in the server or tool name are kept as they are, neither escaped nor
    // replaced.
    EXPECT_EQ(mcp::tool_info_to_spec("my server", info).name, "mcp.my server.a.b c");
    EXPECT_EQ(mcp::tool_info_to_spec("my server", info).description, "Finds");
}

namespace {

// Sessions are forgotten in the constructor and destructor, so no test reuses a session from
// another. The members initialize in the same order as in the store tests, with HOME set before
// the store is made.
class McpRegistryTest : public zovane::test::WebToolTest {
protected:
    TempDir dir_;
    const stdfs::path home = dir_.path() / "home";
    const stdfs::path w = dir_.path() / "w";
    ScopedEnv home_env_{"HOME", home.string()};
    const mcp::McpConfigStore store = mcp::McpConfigStore::create(w);

    McpRegistryTest() { mcp::forget_sessions(); }
    ~McpRegistryTest() override { mcp::forget_sessions(); }

    // Writes the given servers as remote entries, enabled or disabled. They replace the whole
    // server list of the project file, or of the user file when user is true.
    void servers(std::vector<std::tuple<std::string, std::string, bool>> list, bool user = false) {
        mcp::McpServers map;
        for (auto& [name, url, enabled] : list) map[name] = {"remote", url, enabled};
        store.save_to_source(map, user ? mcp::McpConfigSource::User : mcp::McpConfigSource::Project);
    }
    // The fake server is destroyed when the function returns, so the URL it hands back points at a
    // server that is no longer there.
    static std::string dead_url() {
        FakeMcpServer gone;
        return gone.url();
    }
};

}  // namespace

// Three servers are set up. docs is enabled and lists search twice, off is disabled, and down is
// enabled but gone.
TEST_F(McpRegistryTest, EnabledServersAddTheirToolsAndTheRestAreSkipped) {
    FakeMcpServer docs, off;
    docs.tools(Tree::array({FakeMcpServer::tool("search", "Search docs"), FakeMcpServer::tool("fetch"),
                            FakeMcpServer::tool("search", "Search docs, again")}));
    off.tools(Tree::array({FakeMcpServer::tool("never")}));
    servers({{"docs", docs.url(), true}, {"off", off.url(), false}, {"down", dead_url(), true}});

    auto names = mcp::register_enabled_tools_sync(store, registry);
    // Names are unique and sorted, and the dead server adds nothing without failing the others.
    EXPECT_THAT(names, ElementsAre("mcp.docs.fetch", "mcp.docs.search"));
    // A disabled server gets no request at all.
    EXPECT_TRUE(off.requests().empty());
    ASSERT_NE(registry.get("mcp.docs.search"), nullptr);
    // For a duplicate name, the later listing replaces the earlier one in the registry.
    EXPECT_EQ(registry.get("mcp.docs.search")->spec.description, "Search docs, again");
    EXPECT_EQ(registry.get("mcp.off.never"), nullptr);
    // Built-in tools stay registered alongside the MCP ones.
    EXPECT_NE(registry.get("web.fetch"), nullptr);

    auto specs = mcp::list_enabled_tool_specs(store);
    std::vector<std::string> spec_names;
    for (const auto& s : specs) spec_names.push_back(s.name);
    // list_enabled_tool_specs keeps duplicates and sorts by name while keeping the server's order
    // among equal names. So specs[1] is the first search, with its first description.
    EXPECT_THAT(spec_names, ElementsAre("mcp.docs.fetch", "mcp.docs.search", "mcp.docs.search"));
    EXPECT_EQ(specs[1].description, "Search docs");
}

TEST_F(McpRegistryTest, CallsGoThroughTheRegistryToTheServer) {
    FakeMcpServer docs;
    docs.tools(Tree::array({FakeMcpServer::tool("search")}));
    // Arguments with a fail key get a result flagged isError; any other call gets a text result
    // naming the tool.
    docs.on_call([](const std::string& name, const Tree& args) {
        if (args.contains("fail")) return Tree{{"content", Tree::array({Tree{{"text", "no"}, {"type", "text"}}})}, {"isError", true}};
        return FakeMcpServer::text_result(name + " ok");
    });
    servers({{"docs", docs.url(), true}});
    mcp::register_enabled_tools_sync(store, registry);

    Tree d = data_of("mcp.docs.search", Tree{{"q", "x"}});
    // The registry wraps the server's content with is_error, the server and tool names, and source
    // mcp.
    EXPECT_EQ(d, (Tree{{"content", FakeMcpServer::text_result("search ok")["content"]},
                       {"is_error", false},
                       {"server", "docs"},
                       {"source", "mcp"},
                       {"tool", "search"}}));
    // Serialization is compact and its keys sort, so content comes first.
    EXPECT_EQ(zovane::platform::json::dump(d).substr(0, 12), "{\"content\":[");
    Tree failed = data_of("mcp.docs.search", Tree{{"fail", true}});
    EXPECT_TRUE(failed["is_error"]);
    EXPECT_EQ(failed["source"], "mcp");

    // The guard looks at MCP tools' arguments too.
    zovane::test::ScopedSandboxSlots::install(zovane::runtime::sandbox::ExecutionMode::Plan);
    // In Plan mode the sandbox guard reads the MCP tool's url argument, even with spaces around
    // it, and the call throws before anything is sent.
    EXPECT_EQ(thrown_by([&] { run("mcp.docs.search", Tree{{"url", " https://x.test "}}); }),
              "network access blocked by sandbox policy");
    // One session served the listing and every call.
    EXPECT_EQ(docs.sessions_opened(), 1u);
}

TEST_F(McpRegistryTest, AServerGoneAtCallTimeIsTheCallsError) {
    auto docs = std::make_unique<FakeMcpServer>();
    docs->tools(Tree::array({FakeMcpServer::tool("search")}));
    servers({{"docs", docs->url(), true}});
    mcp::register_enabled_tools_sync(store, registry);
    docs.reset();
    // Once the server is gone, the call throws a TransportError instead of returning an is_error
    // result.
    EXPECT_THROW(run("mcp.docs.search", Tree::object()), zovane::platform::http::TransportError);
}

TEST_F(McpRegistryTest, SettingsDecideWhatIsAsked) {
    // With no mcp.json at all, nothing is registered.
    EXPECT_TRUE(mcp::register_enabled_tools_sync(store, registry).empty());

    FakeMcpServer user_one, project_one;
    user_one.tools(Tree::array({FakeMcpServer::tool("u")}));
    project_one.tools(Tree::array({FakeMcpServer::tool("p")}));
    servers({{"s", user_one.url(), true}}, true);
    servers({{"s", project_one.url(), true}});
    // The name s is in both files. Only the project server is asked, and its tool is the one
    // registered.
    EXPECT_THAT(mcp::register_enabled_tools_sync(store, registry), ElementsAre("mcp.s.p"));
    EXPECT_TRUE(user_one.requests().empty());

    put_file(w / ".zovane" / "mcp.json", "{");
    std::size_t before = registry.size();
    // A truncated project file makes registration throw the parse error, and nothing is added to
    // the registry.
    EXPECT_EQ(thrown_by([&] { mcp::register_enabled_tools_sync(store, registry); }),
              "EOF while parsing an object at line 1 column 1");
    EXPECT_EQ(registry.size(), before);
}

TEST_F(McpRegistryTest, AServerThatDoesNotAnswerDoesNotHoldTheListingUp) {
    FakeMcpServer stuck, fine;
    // The stuck server stalls its reply head, and its name sorts first. Registration still returns
    // the tool of the server that answers.
    stuck.once(Reply::json(200, "{}").stall_head());
    fine.tools(Tree::array({FakeMcpServer::tool("ok")}));
    servers({{"a-stuck", stuck.url(), true}, {"b-fine", fine.url(), true}});
    EXPECT_THAT(mcp::register_enabled_tools_sync(store, registry), ElementsAre("mcp.b-fine.ok"));
}

namespace {

// The cache lives under the user's .zovane directory. names_now collects the registry's names that
// start with mcp., sorted.
class McpToolCacheTest : public McpRegistryTest {
protected:
    const mcp::McpToolCache cache{home / ".zovane"};

    std::vector<std::string> names_now() {
        std::vector<std::string> names;
        for (auto n : registry.names())
            if (n.starts_with("mcp.")) names.emplace_back(n);
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(McpToolCacheTest, AServerListedBeforeRegistersFromTheCacheAndIsListedAgainBesideTheRun) {
    FakeMcpServer docs;
    docs.tools(Tree::array({FakeMcpServer::tool("search", "Search docs")}));
    servers({{"docs", docs.url(), true}});

    // Never listed: the registration waits for the server, and the list is stored afterwards.
    mcp::McpCacheUpdate first = mcp::register_tools_cached(store.load(), registry, cache);
    // With no cached list, registration asks the server, so the tool is there at once. The cache
    // file is written only by update_tool_cache.
    EXPECT_THAT(names_now(), ElementsAre("mcp.docs.search"));
    EXPECT_FALSE(stdfs::exists(cache.path())) << "nothing is written before the run has its tools";
    mcp::update_tool_cache(first, cache);
    ASSERT_TRUE(cache.get(docs.url()));
    EXPECT_EQ(cache.get(docs.url())->at(0).description, "Search docs");
    EXPECT_EQ(cache.path(), home / ".zovane" / "mcp-tools-cache.json");

    // Listed before: no request at all, then the refresh stores what the server lists now.
    docs.tools(Tree::array({FakeMcpServer::tool("fetch")}));
    const std::size_t asked = docs.requests().size();
    // Each reset to the built-in registry starts the next run afresh.
    registry = zovane::runtime::tools::ToolRegistry::builtin();
    mcp::McpCacheUpdate second = mcp::register_tools_cached(store.load(), registry, cache);
    // A cached server gets no request during registration, so the run sees the stored search tool
    // although the server now lists fetch.
    EXPECT_EQ(docs.requests().size(), asked);
    EXPECT_THAT(names_now(), ElementsAre("mcp.docs.search"));
    mcp::update_tool_cache(second, cache);
    // update_tool_cache stored the server's current list, and the next registration uses it.
    EXPECT_EQ(cache.get(docs.url())->at(0).name, "fetch");

    registry = zovane::runtime::tools::ToolRegistry::builtin();
    mcp::register_tools_cached(store.load(), registry, cache);
    EXPECT_THAT(names_now(), ElementsAre("mcp.docs.fetch"));
}

TEST_F(McpToolCacheTest, AFailedRefreshKeepsTheLastListAndABrokenCacheHoldsNothing) {
    FakeMcpServer docs;
    docs.tools(Tree::array({FakeMcpServer::tool("search")}));
    // off is disabled, so its dead URL is never asked.
    servers({{"docs", docs.url(), true}, {"off", dead_url(), false}});
    mcp::update_tool_cache(mcp::register_tools_cached(store.load(), registry, cache), cache);

    docs.rpc_error("tools/list", -32603, "down for maintenance");
    // This refresh meets an RPC error on tools/list and leaves the stored list for docs as it was.
    mcp::update_tool_cache(mcp::register_tools_cached(store.load(), registry, cache), cache);
    ASSERT_TRUE(cache.get(docs.url()));
    EXPECT_EQ(cache.get(docs.url())->at(0).name, "search");

    put_file(cache.path(), "{\"servers\": [");
    // A cache file that does not parse yields no entry for the server rather than an error.
    EXPECT_FALSE(cache.get(docs.url()));
    registry = zovane::runtime::tools::ToolRegistry::builtin();
    // With no usable cache the server is asked directly, and its error means no MCP tools are
    // added.
    mcp::register_tools_cached(store.load(), registry, cache);
    EXPECT_TRUE(names_now().empty()) << "the server still fails, so it adds nothing";
}

TEST_F(McpToolCacheTest, ACachedToolTheServerNoLongerHasGivesThatToolsError) {
    FakeMcpServer docs;
    docs.tools(Tree::array({FakeMcpServer::tool("search"), FakeMcpServer::tool("gone")}));
    servers({{"docs", docs.url(), true}});
    mcp::update_tool_cache(mcp::register_tools_cached(store.load(), registry, cache), cache);

    docs.tools(Tree::array({FakeMcpServer::tool("search")}));
    docs.rpc_error("tools/call", -32602, "Unknown tool: gone");
    registry = zovane::runtime::tools::ToolRegistry::builtin();
    mcp::register_tools_cached(store.load(), registry, cache);
    // gone is still registered from the cache although the server no longer lists it. The server's
    // RPC error comes back as is_error data whose text is MCP error, then the code, then the
    // message.
    Tree d = data_of("mcp.docs.gone", Tree::object());
    EXPECT_TRUE(d["is_error"]);
    EXPECT_EQ(d["tool"], "gone");
    EXPECT_EQ(d["content"][0]["text"], "MCP error -32602: Unknown tool: gone");
}
