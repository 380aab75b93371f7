// mcp.json records and the merged server list of the user and the project file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "mcp/config.hpp"
#include "sandbox_fixture.hpp"
#include "settings/config.hpp"
#include "support/read_error.hpp"
#include "support/scoped_env.hpp"

namespace json = zovane::platform::json;
namespace stdfs = std::filesystem;
using zovane::runtime::mcp::McpConfig;
using zovane::runtime::mcp::McpServerConfig;
using zovane::runtime::settings::ZoVaneConfig;
using zovane::test::put_file;
using zovane::test::ScopedEnv;
using zovane::test::TempDir;
using zovane::test::thrown_by;

// Unknown fields are ignored at both levels. type, url and enabled are each required, and enabled
// must be a boolean. Duplicate field names are errors, reported with line and column like every
// other error.
TEST(McpConfigRecord, ReadingRules) {
    struct Case {
        std::string text, outcome;
    };
    const Case cases[] = {
        {"{}", "no error"},
        {R"({"mcp":{}, "other": [1]})", "no error"},
        {R"({"mcp":{"a":{"type":"remote","url":"u","enabled":true,"extra":1}}})", "no error"},
        {R"({"mcp":{}, "mcp":{}})", "duplicate field `mcp` at line 1 column 16"},
        {R"({"mcp":{"a":{"url":"u","enabled":true}}})", "missing field `type` at line 1 column 37"},
        {R"({"mcp":{"a":{"type":"remote","enabled":true}}})", "missing field `url` at line 1 column 43"},
        {R"({"mcp":{"a":{"type":"remote","url":"u"}}})", "missing field `enabled` at line 1 column 38"},
        {R"({"mcp":{"a":{"type":"remote","url":"u","url":"v","enabled":true}}})",
         "duplicate field `url` at line 1 column 44"},
        {R"({"mcp":{"a":{"type":"remote","url":"u","enabled":"yes"}}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 54"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{} {}", "trailing characters at line 1 column 4"},
    };
    // read_error yields "no error" on success, or else the message.
    for (const auto& c : cases) EXPECT_EQ(zovane::test::read_error<McpConfig>(c.text), c.outcome) << c.text;

    // A repeated server name is not an error: the later entry wins (url "3"). Any type string is
    // accepted. Entries come back sorted by name, so "a" comes first.
    const auto config = json::from_text<McpConfig>(
        R"({"mcp":{"b":{"type":"remote","url":"1","enabled":true},"a":{"type":"x","url":"2","enabled":false},)"
        R"("b":{"type":"remote","url":"3","enabled":false}}})");
    ASSERT_EQ(config.mcp.size(), 2u);
    EXPECT_EQ(config.mcp.begin()->first, "a");
    EXPECT_EQ(config.mcp.at("b"), (McpServerConfig{"remote", "3", false}));
}

// Servers are written in name order, whatever the insertion order, and each record's fields in
// type, url, enabled order.
TEST(McpConfigRecord, WritesEveryKeyInOrder) {
    McpConfig config;
    config.mcp["z"] = {"remote", "https://z", true};
    config.mcp["a"] = {"remote", "https://a", false};
    EXPECT_EQ(json::to_text(config),
              R"({"mcp":{"a":{"type":"remote","url":"https://a","enabled":false},)"
              R"("z":{"type":"remote","url":"https://z","enabled":true}}})");
}

// home_env_ is declared before config, so HOME already points into the temporary directory when
// create runs.
class MergedMcpTest : public ::testing::Test {
protected:
    TempDir dir_;
    const stdfs::path home = dir_.path() / "home";
    const stdfs::path w = dir_.path() / "w";
    ScopedEnv home_env_{"HOME", home.string()};
    const ZoVaneConfig config = ZoVaneConfig::create(w);

    static std::string server(const std::string& url, bool enabled) {
        return R"({"type":"remote","url":")" + url + R"(","enabled":)" + (enabled ? "true" : "false") + "}";
    }
    std::string merged_error() const {
        return thrown_by([&] { config.load_merged_mcp_config(); });
    }
};

// A project entry replaces the user's entry of the same name wholesale, url and enabled alike.
// Names found in only one file are kept, and the result is sorted.
TEST_F(MergedMcpTest, ProjectEntriesReplaceUserEntriesOfTheSameName) {
    put_file(home / ".zovane/mcp.json",
             R"({"mcp":{"b":)" + server("https://user-b", true) + R"(,"a":)" + server("https://a", true) + "}}");
    put_file(w / ".zovane/mcp.json",
             R"({"mcp":{"c":)" + server("https://c", true) + R"(,"b":)" + server("https://project-b", false) + "}}");
    const McpConfig merged = config.load_merged_mcp_config();
    std::vector<std::string> names;
    for (const auto& [name, s] : merged.mcp) names.push_back(name);
    EXPECT_THAT(names, testing::ElementsAre("a", "b", "c"));
    EXPECT_EQ(merged.mcp.at("a"), (McpServerConfig{"remote", "https://a", true}));
    EXPECT_EQ(merged.mcp.at("b"), (McpServerConfig{"remote", "https://project-b", false}));
    EXPECT_EQ(merged.mcp.at("c").url, "https://c");
}

// Reading with neither file present gives an empty list and creates no directories.
TEST_F(MergedMcpTest, EitherFileAloneOrNeither) {
    EXPECT_TRUE(config.load_merged_mcp_config().mcp.empty());
    EXPECT_FALSE(stdfs::exists(home / ".zovane"));
    EXPECT_FALSE(stdfs::exists(w / ".zovane"));

    put_file(w / ".zovane/mcp.json", R"({"mcp":{"p":)" + server("https://p", true) + "}}");
    EXPECT_EQ(config.load_merged_mcp_config().mcp.size(), 1u);
    // A user file with no mcp object adds nothing to the project's entries.
    put_file(home / ".zovane/mcp.json", "{}");
    EXPECT_EQ(config.load_merged_mcp_config().mcp.size(), 1u);
    stdfs::remove(w / ".zovane/mcp.json");
    EXPECT_TRUE(config.load_merged_mcp_config().mcp.empty());
}

// Any unreadable or invalid file, the user's or the project's, fails the whole read with that
// file's error. A directory in the file's place gives the system's error text.
TEST_F(MergedMcpTest, ABadFileFailsTheWholeRead) {
    const std::string good = R"({"mcp":{"p":)" + server("https://p", true) + "}}";
    put_file(home / ".zovane/mcp.json", "{");
    put_file(w / ".zovane/mcp.json", good);
    EXPECT_EQ(merged_error(), "EOF while parsing an object at line 1 column 1");

    put_file(home / ".zovane/mcp.json", good);
    put_file(w / ".zovane/mcp.json", R"({"mcp":{"p":{"type":"remote","url":"u"}}})");
    EXPECT_EQ(merged_error(), "missing field `enabled` at line 1 column 38");

    put_file(w / ".zovane/mcp.json", R"({"mcp":{}, "mcp":{}})");
    EXPECT_EQ(merged_error(), "duplicate field `mcp` at line 1 column 16");

    put_file(w / ".zovane/mcp.json", "");
    EXPECT_EQ(merged_error(), "EOF while parsing a value at line 1 column 0");

    stdfs::remove(w / ".zovane/mcp.json");
    stdfs::create_directory(w / ".zovane/mcp.json");
    EXPECT_EQ(merged_error(), "Is a directory");
}

// With HOME unset the user path is "./.zovane/mcp.json", and with HOME empty it is
// ".zovane/mcp.json". Workspace paths are joined onto "w" as given, without being made absolute.
TEST(WorkspacePaths, FollowHomeAndTheWorkspaceAsGiven) {
    {
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(ZoVaneConfig::create("w").user_mcp_config(), stdfs::path("./.zovane/mcp.json"));
    }
    {
        ScopedEnv home("HOME", "");
        EXPECT_EQ(ZoVaneConfig::create("w").user_mcp_config(), stdfs::path(".zovane/mcp.json"));
    }
    const ZoVaneConfig c = ZoVaneConfig::create("w");
    EXPECT_EQ(c.project_server_config(), stdfs::path("w/.zovane/server.json"));
    EXPECT_EQ(c.skills_dir, stdfs::path("w/skills"));
    EXPECT_EQ(c.project_mcp_config(), stdfs::path("w/.zovane/mcp.json"));
}
