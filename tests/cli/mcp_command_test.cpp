// The `mcp` command run as the built binary, against the example MCP server from npm and a
// local fake skill hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include <fmt/format.h>

#include "cli/command_fixture.hpp"
#include "mcp/store.hpp"
#include "support/fake_chat_server.hpp"
#include "support/mcp_everything.hpp"

namespace zovane::test {
namespace {

namespace rmcp = runtime::mcp;
using Reply = FakeChatServer::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test gets a config store rooted at the workspace root and a fake skill hub with an empty
// base path. The test seeds and checks entries through the store while the binary reads the same
// files.
class McpCommand : public CommandTest {
protected:
    // Rooted at `ws.root()`, so `Project` writes land in the workspace and `User` writes land
    // under its home.
    rmcp::McpConfigStore store = rmcp::McpConfigStore::create(ws.root());
    FakeChatServer hub{FakeChatServer::Options{.base_path = ""}};

    // The binary finds the hub through this variable. Subclasses call this first in their own
    // SetUp.
    void SetUp() override { env["ZOVANE_VANTRY_BASE_URL"] = hub.url(); }
    // Every request to `path` gets the same canned reply. The tests rely on a later `serve` for
    // the same path taking effect, as SearchesTheHub does.
    void serve(const std::string& path, Reply reply) {
        // The reply is captured by value, so the handler owns its copy after `serve` returns.
        hub.handle(path, [reply](const RecordedRequest&) { return reply; });
    }
};

// Bare `mcp` prints the summary to stdout. Subcommand words are case-sensitive: `LIST` is unknown.
// `rm` answers with the usage of `remove`. A subcommand with too few words prints its usage line
// on stdout instead of failing.
TEST_F(McpCommand, SummaryUsageAndUnknownWords) {
    expect_out({"mcp"},
               "MCP commands:\n  zovane mcp search <keyword>\n  zovane mcp install <name> [--global|-g]\n"
               "  zovane mcp list\n  zovane mcp show <name>\n  zovane mcp add <name> <url>\n"
               "  zovane mcp enable <name> [--global|-g]\n  zovane mcp disable <name> [--global|-g]\n"
               "  zovane mcp remove <name> [--global|-g]\n  zovane mcp inspect <name>\n  zovane mcp tools <name>\n"
               "  zovane mcp call <server> <tool> <json>\n");
    // Each case pairs the argument words with the whole expected stdout, so a changed usage line
    // must be updated here word for word.
    const struct {
        Words args;
        const char* out;
    } cases[] = {
        {{"mcp", "LIST"},
         "Unknown mcp command: LIST\nAvailable: search, install, list, show, add, enable, disable, remove, inspect, "
         "tools, call\n"},
        {{"mcp", "add", "a"}, "Usage: zovane mcp add <name> <url>\n"},
        {{"mcp", "rm"}, "Usage: zovane mcp remove <name> [--global|-g]\n"},
        {{"mcp", "call", "a", "b"}, "Usage: zovane mcp call <server> <tool> <json-args>\n"},
        {{"mcp", "search"}, "Usage: zovane mcp search <keyword>\n"},
        {{"mcp", "install"}, "Usage: zovane mcp install <name> [--global|-g]\n"},
        {{"mcp", "show"}, "Usage: zovane mcp show <name>\n"},
        {{"mcp", "tools"}, "Usage: zovane mcp tools <name>\n"},
    };
    for (const auto& c : cases) expect_out(c.args, c.out);
    // None of these runs wrote a project config or sent a request to the hub, so usage checks
    // happen before any I/O.
    EXPECT_FALSE(stdfs::exists(ws.project_file("mcp.json")));
    EXPECT_EQ(hub.request_count(), 0u);
}

// Walks one entry set through every edit command, with entries in both the project file and the
// user file.
TEST_F(McpCommand, ListShowAddEnableDisableRemove) {
    expect_out({"mcp", "list"}, "No MCP servers configured.\n");
    // `--global` has no effect on `add`: the entry goes to the project file, which the user-file
    // check on the next line confirms.
    expect_out({"mcp", "add", "docs", "http://d/mcp", "--global"}, "Added MCP server: docs\n");
    EXPECT_EQ(store.load_from_source(rmcp::McpConfigSource::User).size(), 0u) << "add always writes the project file";
    // A user entry named `docs` sits beside the project `docs`, so the listing shows which level
    // wins a name clash.
    store.add_remote("home", "http://h/mcp", rmcp::McpConfigSource::User);
    store.add_remote("docs", "http://user-docs", rmcp::McpConfigSource::User);

    // `ls` is an alias of `list`. Entries are sorted by name, and the project `docs` hides the
    // user `docs` of the same name.
    expect_out({"mcp", "ls"}, "MCP Servers:\n  docs - http://d/mcp enabled [project]\n  home - http://h/mcp enabled [user]\n");
    expect_out({"mcp", "show", "docs"}, "Name: docs\nType: remote\nEnabled: true\nURL: http://d/mcp\n");
    // `-g` selects the user file, where `home` lives.
    expect_out({"mcp", "disable", "home", "-g"}, "Disabled MCP server: home\n");
    expect_out({"mcp", "show", "home"}, "Name: home\nType: remote\nEnabled: false\nURL: http://h/mcp\n");
    // Without `-g` only the project file is searched, and `home` is not there.
    expect_error({"mcp", "disable", "home"}, "mcp server not found: home");
    // The name is the first word after the subcommand, so a flag placed before it is taken as the
    // name.
    expect_error({"mcp", "enable", "-g", "home"}, "mcp server not found: -g");
    expect_out({"mcp", "enable", "home", "--global"}, "Enabled MCP server: home\n");
    // Removing the project `docs` uncovers the user entry of that name, as the next listing shows.
    expect_out({"mcp", "rm", "docs"}, "Removed MCP server: docs\n");
    expect_out({"mcp", "list"},
               "MCP Servers:\n  docs - http://user-docs enabled [user]\n  home - http://h/mcp enabled [user]\n");
    expect_error({"mcp", "show", "nope"}, "mcp server not found: nope");

    // An entry without `enabled` fails the whole load: `list` exits 1 naming the missing field
    // rather than skipping the entry.
    TempWorkspace::put(ws.project_file("mcp.json"), R"({"mcp":{"x":{"type":"remote","url":"u"}}})");
    const RunResult r = zovane({"mcp", "list"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("missing field `enabled`"));
}

// Words after the keyword are ignored, and the keyword is sent as the `q` query parameter. An
// empty array prints a "none found" line. A JSON object where an array is expected exits 1 with
// the hub URL and path in the error.
TEST_F(McpCommand, SearchesTheHub) {
    serve("/api/mcp/search",
          Reply::json(200, R"([{"name":"ctx","url":"http://c/mcp","description":"docs"},)"
                           R"({"name":"git","url":"http://g/mcp","description":"repos"}])"));
    expect_out({"mcp", "search", "doc", "ignored"},
               "Vantry MCP results:\n  ctx - http://c/mcp - docs\n  git - http://g/mcp - repos\n");
    EXPECT_EQ(hub.requests().at(0).query, "q=doc");
    serve("/api/mcp/search", Reply::json(200, "[]"));
    expect_out({"mcp", "search", "x"}, "No MCP servers found.\n");
    serve("/api/mcp/search", Reply::json(200, R"({"servers":[]})"));
    const RunResult r = zovane({"mcp", "search", "x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, StartsWith("invalid reply from the skill hub at " + hub.url() + "/api/mcp/search: "));
}

// Without `-g` the install goes to the project file, shown by relative path. With `-g` it goes to
// the user file, shown by absolute path. The following `list` shows `ctx` once, from the project
// level.
TEST_F(McpCommand, InstallsFromTheHub) {
    serve("/api/mcp/ctx/install", Reply::json(200, R"({"name":"ctx","url":"http://c/mcp","description":"d"})"));
    expect_out({"mcp", "install", "ctx"}, "Installed MCP server ctx to ./.zovane/mcp.json [project]\n");
    expect_out({"mcp", "install", "ctx", "-g"},
               "Installed MCP server ctx to " + (ws.home() / ".zovane" / "mcp.json").string() + " [user]\n");
    expect_out({"mcp", "list"}, "MCP Servers:\n  ctx - http://c/mcp enabled [project]\n");

    // The hub's own name differs and is taken: the entry goes under the typed name only.
    store.add_remote("docs", "http://mine", rmcp::McpConfigSource::Project);
    // The hub answers for `d2` with the name `docs`, which already exists in the project file.
    serve("/api/mcp/d2/install", Reply::json(200, R"({"name":"docs","url":"http://hub-docs","description":""})"));
    expect_out({"mcp", "install", "d2"},
               "Installed MCP server d2 to ./.zovane/mcp.json [project]\n"
               "The hub names this server docs; the existing entry of that name was left unchanged.\n");
    EXPECT_EQ(store.get("docs").url, "http://mine");
    EXPECT_EQ(store.get("d2").url, "http://hub-docs");

    // Each failing install below must leave the project file byte-for-byte as it is now.
    const std::string before = TempWorkspace::read(ws.project_file("mcp.json"));
    // A non-2xx reply reports the status line and body. An HTML content type is refused before
    // parsing. A JSON reply without `url` fails to parse.
    serve("/api/mcp/gone/install", Reply::text(404, "unknown server"));
    expect_error({"mcp", "install", "gone"}, "mcp install failed (404 Not Found): unknown server");
    serve("/api/mcp/page/install", Reply::text(200, "<html/>", "text/html; charset=utf-8"));
    expect_error({"mcp", "install", "page"}, "unexpected mcp content-type: text/html; charset=utf-8");
    serve("/api/mcp/nourl/install", Reply::json(200, R"({"name":"nourl","description":""})"));
    expect_error({"mcp", "install", "nourl"}, "failed to parse mcp install response as json");
    EXPECT_EQ(TempWorkspace::read(ws.project_file("mcp.json")), before);
}

// An empty base URL fails at URL parsing with exit 1 before any request is made.
TEST_F(McpCommand, HubUnreachableIsAnError) {
    env["ZOVANE_VANTRY_BASE_URL"] = "";
    const RunResult r = zovane({"mcp", "search", "x"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, StartsWith("invalid URL"));
}

// One example server is shared by the whole suite. It is started once in SetUpTestSuite when it is
// available. Each test skips with the given reason when it is not, and otherwise registers the
// server as the project entry `everything`.
class McpCommandEverything : public McpCommand {
protected:
    static void SetUpTestSuite() {
        // `unavailable()` returns an optional reason. When a reason is present no server is
        // started, and SetUp then skips.
        if (EverythingServer::unavailable()) return;
        server_ = std::make_unique<EverythingServer>();
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        McpCommand::SetUp();
        if (auto why = EverythingServer::unavailable()) GTEST_SKIP() << *why;
        // Catches the case where the server reported itself available but was not created.
        ASSERT_TRUE(server_);
        store.add_remote("everything", server_->url(), rmcp::McpConfigSource::Project);
    }
    // `static inline` gives the suite a single server that outlives each test and is released in
    // TearDownTestSuite.
    static inline std::unique_ptr<EverythingServer> server_;
};

// The call output is `is_error` followed by the pretty-printed content array, and non-ASCII text
// comes back unchanged. Trailing text after the JSON is a parse error naming line and column. An
// unknown server is reported before the JSON argument is parsed. A tool-level error such as `echo`
// without `message` still exits 0 with `is_error: true`.
TEST_F(McpCommandEverything, CallsATool) {
    expect_out({"mcp", "call", "everything", "echo", R"({"message":"hi 你好"})"},
               "is_error: false\ncontent:\n[\n  {\n    \"text\": \"Echo: hi 你好\",\n    \"type\": \"text\"\n  }\n]\n");
    const RunResult bad = zovane({"mcp", "call", "everything", "echo", "{} x"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_THAT(bad.err, HasSubstr("line 1 column"));
    expect_error({"mcp", "call", "nope", "echo", "{not json"}, "mcp server not found: nope");

    const RunResult wrong = zovane({"mcp", "call", "everything", "echo", "{}"});
    EXPECT_EQ(wrong.exit_code, 0);
    EXPECT_THAT(wrong.out, StartsWith("is_error: true\ncontent:\n"));
}

// `tools` and `inspect` connect even when the entry is disabled. `inspect` prints URL before
// Enabled, unlike `show`.
TEST_F(McpCommandEverything, ListsToolsAndInspectsEvenWhenDisabled) {
    store.set_enabled("everything", false, rmcp::McpConfigSource::Project);
    const std::string tools = out_of({"mcp", "tools", "everything"});
    EXPECT_THAT(tools, StartsWith("MCP tools from everything:\n"));
    EXPECT_THAT(tools, HasSubstr("\n  echo - Echoes back the input string\n"));

    const std::string about = out_of({"mcp", "inspect", "everything"});
    EXPECT_THAT(about, StartsWith(fmt::format("Name: everything\nType: remote\nURL: {}\nEnabled: false\nProtocol: ",
                                              server_->url())));
    EXPECT_THAT(about, HasSubstr("\nServer: "));
}

}  // namespace
}  // namespace zovane::test
