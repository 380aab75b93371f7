// The MCP settings store over the user and the project mcp.json.
#include "mcp/store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox_fixture.hpp"
#include "support/scoped_env.hpp"

namespace stdfs = std::filesystem;
using zovane::runtime::mcp::McpConfigSource;
using zovane::runtime::mcp::McpConfigStore;
using zovane::runtime::mcp::McpServerConfig;
using zovane::runtime::mcp::McpServerEntry;
using zovane::test::put_file;
using zovane::test::read_whole;
using zovane::test::ScopedEnv;
using zovane::test::TempDir;
using zovane::test::thrown_by;

namespace {

// Members initialize in declaration order. home and w derive from dir_, and home_env_ comes before
// store, so HOME already points into the temp dir when the store is created. user_file and
// project_file are the two files the store reads and writes.
class McpStoreTest : public ::testing::Test {
protected:
    TempDir dir_;
    const stdfs::path home = dir_.path() / "home";
    const stdfs::path w = dir_.path() / "w";
    ScopedEnv home_env_{"HOME", home.string()};
    const McpConfigStore store = McpConfigStore::create(w);
    const stdfs::path user_file = home / ".zovane" / "mcp.json";
    const stdfs::path project_file = w / ".zovane" / "mcp.json";
};

}  // namespace

TEST_F(McpStoreTest, NothingConfigured) {
    // With neither file present, every read is empty and every lookup or change by name throws not
    // found.
    EXPECT_TRUE(store.load().empty());
    EXPECT_TRUE(store.list_entries().empty());
    EXPECT_EQ(thrown_by([&] { store.get("docs"); }), "mcp server not found: docs");
    EXPECT_EQ(thrown_by([&] { store.set_enabled("docs", false, McpConfigSource::Project); }), "mcp server not found: docs");
    EXPECT_EQ(thrown_by([&] { store.remove("docs", McpConfigSource::User); }), "mcp server not found: docs");
    // Reads and failed changes create nothing, so neither .zovane directory appears.
    EXPECT_FALSE(stdfs::exists(home / ".zovane"));
    EXPECT_FALSE(stdfs::exists(w / ".zovane"));
}

TEST_F(McpStoreTest, AddRemoteWritesTheFileFormat) {
    store.add_remote("docs", "https://docs.test/mcp", McpConfigSource::Project);
    // The file is written with two-space indentation, the fields in the order type, url, enabled,
    // and no trailing newline.
    EXPECT_EQ(read_whole(project_file),
              "{\n  \"mcp\": {\n    \"docs\": {\n      \"type\": \"remote\",\n      \"url\": \"https://docs.test/mcp\",\n"
              "      \"enabled\": true\n    }\n  }\n}");
    EXPECT_EQ(store.get("docs"), (McpServerConfig{"remote", "https://docs.test/mcp", true}));

    store.remove("docs", McpConfigSource::Project);
    // Removing the last entry keeps the file, now holding an empty mcp object.
    EXPECT_EQ(read_whole(project_file), "{\n  \"mcp\": {}\n}");
}

TEST_F(McpStoreTest, ChangesActOnTheChosenFileOnly) {
    put_file(user_file, R"({"mcp":{"shared":{"type":"remote","url":"https://user","enabled":true},)"
                        R"("mine":{"type":"x","url":"https://mine","enabled":false,"note":"dropped"}},"extra":1})");
    put_file(project_file, R"({"mcp":{"shared":{"type":"remote","url":"https://project","enabled":true}}})");

    // The merged list is sorted by name. For a name in both files the project entry wins and
    // reports Project as its source, while the user-only entry reports User.
    EXPECT_EQ(store.list_entries(),
              (std::vector<McpServerEntry>{{"mine", {"x", "https://mine", false}, McpConfigSource::User},
                                           {"shared", {"remote", "https://project", true}, McpConfigSource::Project}}));
    EXPECT_EQ(store.get("shared").url, "https://project");

    // Changing the user copy leaves the merged view alone, because the project entry for shared
    // still overrides it.
    store.set_enabled("shared", false, McpConfigSource::User);
    EXPECT_TRUE(store.get("shared").enabled);
    EXPECT_FALSE(store.load_from_source(McpConfigSource::User).at("shared").enabled);
    // The rewrite drops the keys the reader skipped.
    EXPECT_THAT(read_whole(user_file), ::testing::Not(::testing::HasSubstr("note")));
    EXPECT_THAT(read_whole(user_file), ::testing::Not(::testing::HasSubstr("extra")));

    const std::string before = read_whole(project_file);
    // mine exists only in the user file, so a change aimed at the project file throws and leaves
    // that file byte for byte as it was.
    EXPECT_EQ(thrown_by([&] { store.set_enabled("mine", true, McpConfigSource::Project); }), "mcp server not found: mine");
    EXPECT_EQ(read_whole(project_file), before);

    // Replacing an entry enables it again and keeps the names in order.
    store.add_remote("mine", "https://new", McpConfigSource::User);
    // add_remote over an existing name replaces the whole entry: the type becomes remote, the URL
    // is new and enabled is true again.
    EXPECT_EQ(store.load_from_source(McpConfigSource::User).at("mine"), (McpServerConfig{"remote", "https://new", true}));
    // Entries are written in name order, so mine comes before shared.
    EXPECT_LT(read_whole(user_file).find("\"mine\""), read_whole(user_file).find("\"shared\""));
}

TEST_F(McpStoreTest, BrokenFilesFailEveryMergedRead) {
    // An empty project file makes load, list_entries and get all throw the parser's message
    // unchanged.
    put_file(project_file, "");
    for (const auto& message : {thrown_by([&] { store.load(); }), thrown_by([&] { store.list_entries(); }),
                                thrown_by([&] { store.get("x"); })})
        EXPECT_EQ(message, "EOF while parsing a value at line 1 column 0");
    put_file(project_file, R"({"mcp":{"a":{"type":"remote","url":"u"}}})");
    EXPECT_EQ(thrown_by([&] { store.list_entries(); }), "missing field `enabled` at line 1 column 38");
    // add_remote reads the target file before writing, so a malformed entry makes it throw as
    // well.
    EXPECT_EQ(thrown_by([&] { store.add_remote("b", "u", McpConfigSource::Project); }),
              "missing field `enabled` at line 1 column 38");
    put_file(project_file, R"({"mcp":{"a":{"type":"remote","url":"u","enabled":true}},"mcp":{}})");
    // A repeated top-level key is an error rather than a silent override.
    EXPECT_EQ(thrown_by([&] { store.load(); }), "duplicate field `mcp` at line 1 column 61");
}

TEST(McpDefaults, TheDefaultServerAndItsOverride) {
    // With the variable unset, the built-in default URL applies. Once the variable is set, its
    // value is returned as is.
    ScopedEnv none("ZOVANE_DEFAULT_MCP_URL", std::nullopt);
    EXPECT_EQ(zovane::runtime::mcp::default_server_name, "context7");
    EXPECT_EQ(zovane::runtime::mcp::default_server_url(), "https://mcp.context7.com/mcp");
    ScopedEnv set("ZOVANE_DEFAULT_MCP_URL", "http://127.0.0.1:9/mcp");
    EXPECT_EQ(zovane::runtime::mcp::default_server_url(), "http://127.0.0.1:9/mcp");
    // to_text gives the lower-case names of the two sources.
    EXPECT_EQ(zovane::runtime::mcp::to_text(McpConfigSource::User), "user");
    EXPECT_EQ(zovane::runtime::mcp::to_text(McpConfigSource::Project), "project");
}
