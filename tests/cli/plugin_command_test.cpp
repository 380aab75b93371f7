// The `plugin` command run as the built binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "cli/command_fixture.hpp"
#include "stores/plugin_config.hpp"
#include "support/fake_mcp_server.hpp"
#include "tools/registry.hpp"

namespace zovane::test {
namespace {

using cli::PluginConfigStore;
using cli::PluginEntry;
using cli::PluginScope;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the binary through CommandTest and opens a PluginConfigStore on the same workspace root, so
// tests can seed plugins.json files and read back what the command wrote.
class PluginCommand : public CommandTest {
protected:
    PluginConfigStore store = PluginConfigStore::create(ws.root());

    // One scope's entries as stored, in file order, with no merging across scopes.
    std::vector<PluginEntry> entries(PluginScope scope) const { return store.load_from_source(scope).plugins; }

    // The three lines of every built-in tool, whatever order the registry gives them in.
    static void expect_builtin_section(const std::string& out) {
        EXPECT_THAT(out, StartsWith("Built-in tools:\n"));
        const auto registry = runtime::tools::ToolRegistry::builtin();
        ASSERT_GT(registry.size(), 0u);
        // Each tool's block is looked up as a substring, so the registry's order does not matter.
        for (std::string_view name : registry.names()) {
            const auto& spec = registry.get(name)->spec;
            // Approval reads auto only for a read-only tool that does not require approval; every
            // other tool shows required.
            const bool automatic =
                spec.side_effect_level == runtime::tools::SideEffectLevel::ReadOnly && !spec.requires_approval;
            EXPECT_THAT(out, HasSubstr(fmt::format("  {} - {}\n    Side effect: {}\n    Approval: {}\n", spec.name,
                                                   spec.description, runtime::tools::to_text(spec.side_effect_level),
                                                   automatic ? "auto" : "required")));
        }
    }
};

TEST_F(PluginCommand, UsageAndHints) {
    expect_out({"plugin"},
               "Plugin commands:\n  zovane plugin list - List available tools\n"
               "  zovane plugin install <name> [--global|-g]\n  zovane plugin remove <name> [--global|-g]\n"
               "  zovane plugin enable <name> [--global|-g]\n  zovane plugin disable <name> [--global|-g]\n");
    // Subcommands are case-sensitive, so LIST is unknown; rm is accepted for remove, and without a
    // name it prints the usage line.
    expect_out({"plugin", "LIST"}, "Unknown plugin command: LIST\nAvailable: list, install, remove, enable, disable\n");
    expect_out({"plugin", "rm"}, "Usage: zovane plugin remove <name> [--global|-g]\n");
}

TEST_F(PluginCommand, InstallRemoveEnableDisableEditTheChosenFile) {
    const std::string user_file = (ws.home() / ".zovane" / "plugins.json").string();
    // -g targets the user file under home and prints its path; without it the project file is
    // named by a relative path.
    expect_out({"plugin", "install", "foo", "-g"}, "Installed plugin foo to " + user_file + " [user]\n");
    expect_out({"plugin", "install", "foo"}, "Installed plugin foo to ./.zovane/plugins.json [project]\n");
    EXPECT_EQ(entries(PluginScope::User), (std::vector<PluginEntry>{{"foo", "latest", true}}));
    EXPECT_EQ(entries(PluginScope::Project), (std::vector<PluginEntry>{{"foo", "latest", true}}));

    // The name is never a flag; only words after it are.
    expect_out({"plugin", "install", "--global", "foo"}, "Installed plugin --global to ./.zovane/plugins.json [project]\n");

    // Index 1 because the project file now holds "--global" and "foo" in name order, and '-' sorts
    // before 'f'.
    expect_out({"plugin", "disable", "foo"}, "Disabled plugin foo [project]\n");
    EXPECT_FALSE(entries(PluginScope::Project).at(1).enabled);
    expect_out({"plugin", "enable", "foo", "--global"}, "Enabled plugin foo [user]\n");
    // Removing from the user scope leaves the project copy; disabling there then fails, and
    // removing a never-installed name fails the same way.
    expect_out({"plugin", "rm", "foo", "-g"}, "Removed plugin foo [user]\n");
    EXPECT_TRUE(entries(PluginScope::User).empty());
    expect_error({"plugin", "disable", "foo", "-g"}, "plugin not found: foo");
    expect_error({"plugin", "remove", "bar"}, "plugin not found: bar");
}

TEST_F(PluginCommand, InstallingAgainResetsVersionAndFlag) {
    // Installing a name already present replaces the entry with version latest and enabled true.
    store.upsert({"foo", "2.1", false}, PluginScope::Project);
    expect_out({"plugin", "install", "foo"}, "Installed plugin foo to ./.zovane/plugins.json [project]\n");
    EXPECT_EQ(entries(PluginScope::Project), (std::vector<PluginEntry>{{"foo", "latest", true}}));
}

TEST_F(PluginCommand, DisablingAUserOnlyPluginInTheProjectFails) {
    // Without -g only the project file is edited, so a user-only plugin is not found, and the
    // failure creates no project file.
    store.upsert({"foo", "1", true}, PluginScope::User);
    expect_error({"plugin", "disable", "foo"}, "plugin not found: foo");
    EXPECT_FALSE(stdfs::exists(store.project_path()));
}

TEST_F(PluginCommand, ListingWithoutMcpOrPluginsHasOnlyTheBuiltInSection) {
    const std::string out = out_of({"plugin", "list"});
    expect_builtin_section(out);
    EXPECT_THAT(out, Not(HasSubstr("MCP tools:")));
    EXPECT_THAT(out, Not(HasSubstr("Configured plugins:")));
}

TEST_F(PluginCommand, ListingShowsMcpToolsAndConfiguredPlugins) {
    // The project mcp.json names the FakeMcpServer as a remote server, so the listing asks it for
    // its one tool.
    FakeMcpServer server;
    server.tools(platform::json::Tree::array({FakeMcpServer::tool("echo", "Says it back")}));
    TempWorkspace::put(ws.project_file("mcp.json"),
                       fmt::format(R"({{"mcp":{{"fake":{{"type":"remote","url":"{}","enabled":true}}}}}})", server.url()));
    // zeta is in both scopes and the project entry wins; blank versions, three spaces or empty,
    // list as latest.
    store.upsert({"zeta", "   ", false}, PluginScope::User);
    store.upsert({"alpha", "1.0", true}, PluginScope::Project);
    store.upsert({"zeta", "2", true}, PluginScope::Project);
    store.upsert({"solo", "", true}, PluginScope::User);

    const std::string out = out_of({"plugin", "ls"});
    expect_builtin_section(out);
    // An MCP tool is listed as mcp.<server>.<tool>, as Execute with approval required, then its
    // input schema on one line.
    const std::string tail = "MCP tools:\n"
                             "  mcp.fake.echo - Says it back\n    Side effect: Execute\n    Approval: required\n"
                             "    Input schema: {\"type\":\"object\"}\n"
                             "Configured plugins:\n"
                             "  alpha 1.0 | enabled [project]\n"
                             "  solo latest | enabled [user]\n"
                             "  zeta 2 | enabled [project]\n";
    EXPECT_TRUE(out.ends_with(tail)) << out;

    // Blank versions list as "latest" and stay as stored.
    store.remove("zeta", PluginScope::Project);
    EXPECT_THAT(out_of({"plugin", "list"}), HasSubstr("  zeta latest | disabled [user]\n"));
    // Index 1 because the user file holds solo and zeta in name order; the three spaces are kept.
    EXPECT_EQ(entries(PluginScope::User).at(1).version, "   ");
}

TEST_F(PluginCommand, BrokenSettingsInTheListing) {
    // A broken mcp.json only drops the MCP section.
    TempWorkspace::put(ws.project_file("mcp.json"), "{not json");
    store.upsert({"alpha", "1", true}, PluginScope::Project);
    const std::string out = out_of({"plugin", "list"});
    // Only the MCP section is dropped; configured plugins still list.
    EXPECT_THAT(out, Not(HasSubstr("MCP tools:")));
    EXPECT_TRUE(out.ends_with("Configured plugins:\n  alpha 1 | enabled [project]\n")) << out;

    // A broken plugin list fails the command after the tool sections went out.
    TempWorkspace::put(store.user_path(), "[1");
    // Exit code 1 with a message on stderr, while stdout still holds the built-in section printed
    // before the plugin file was read.
    const RunResult r = zovane({"plugin", "list"});
    EXPECT_EQ(r.exit_code, 1);
    expect_builtin_section(r.out);
    EXPECT_THAT(r.out, Not(HasSubstr("Configured plugins:")));
    EXPECT_THAT(r.err, Not(::testing::IsEmpty()));
}

}  // namespace
}  // namespace zovane::test
