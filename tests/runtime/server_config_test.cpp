/*
 * Checks the store that reads and writes the IDE server settings of a workspace, using a fresh
 * temporary directory per test. The fixture writes raw text straight to the store's path and reads
 * it back byte for byte, so each case can set up a file, load it and then confirm the file was
 * left as it was. load_error cuts the message at " at line " so cases compare only the reason, not
 * the parse position.
 */
#include "settings/server_config.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "error.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::runtime::settings {
namespace {

class ServerConfigTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared after `dir`, so the temporary directory already exists when the store is created
    // from its path.
    IdeServerConfigStore store = IdeServerConfigStore::create(dir.path());

    void put(const std::string& text) const {
        stdfs::create_directories(store.path().parent_path());
        std::ofstream(store.path(), std::ios::binary) << text;
    }
    std::string read() const {
        std::ifstream in(store.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string load_error() const {
        try {
            store.load();
        } catch (const platform::Error& e) {
            std::string m = e.message();
            // When " at line " is absent, find gives npos and substr keeps the whole message.
            return m.substr(0, m.find(" at line "));
        }
        return "no error";
    }
};

TEST_F(ServerConfigTest, NoFileGivesTheDefaultsAndCreatesNothing) {
    EXPECT_EQ(store.path(), dir.path() / ".zovane" / "server.json");
    IdeServerConfig config = store.load();
    EXPECT_EQ(config.acp, (ProtocolServerConfig{"127.0.0.1", 0}));
    EXPECT_EQ(config.lsp, (ProtocolServerConfig{"127.0.0.1", 0}));
    // Loading without a file creates no .zovane directory.
    EXPECT_FALSE(stdfs::exists(dir.path() / ".zovane"));
}

TEST_F(ServerConfigTest, AbsentKeysTakeTheirDefaultsOneByOne) {
    struct Case {
        std::string text;
        IdeServerConfig expected;
    };
    const std::vector<Case> cases = {
        {"{}", {}},
        {R"({"lsp": {"port": 9528}})", {{"127.0.0.1", 0}, {"127.0.0.1", 9528}}},
        {R"({"acp": {"host": ""}, "lsp": {"port": 65535, "host": "::1"}, "extra": 1})", {{"", 0}, {"::1", 65535}}},
    };
    for (const auto& c : cases) {
        put(c.text);
        EXPECT_EQ(store.load(), c.expected) << c.text;
    }
}

TEST_F(ServerConfigTest, BadValuesAreRefused) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"acp": {"port": 70000}})", "invalid value: integer `70000`, expected u16"},
        {R"({"acp": {"port": 65536}})", "invalid value: integer `65536`, expected u16"},
        {R"({"acp": {"port": -1}})", "invalid value: integer `-1`, expected u16"},
        {R"({"acp": {"port": null}})", "invalid type: null, expected u16"},
        {R"({"acp": {"port": "9527"}})", "invalid type: string \"9527\", expected u16"},
        {R"({"acp": {"port": 1.5}})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"acp": {"host": null}})", "invalid type: null, expected a string"},
        {R"({"lsp": {}, "lsp": {}})", "duplicate field `lsp`"},
        {R"({"acp": {"port": 1, "port": 2}})", "duplicate field `port`"},
        {"", "EOF while parsing a value"},
    };
    for (const auto& c : cases) {
        put(c.text);
        EXPECT_EQ(load_error(), c.error) << c.text;
        // A failed load leaves the file exactly as written.
        EXPECT_EQ(read(), c.text);
    }
}

TEST_F(ServerConfigTest, SaveWritesBothBlocksInOrderAndDropsUnknownKeys) {
    store.save(IdeServerConfig{});
    EXPECT_EQ(read(),
              "{\n  \"acp\": {\n    \"host\": \"127.0.0.1\",\n    \"port\": 0\n  },\n"
              "  \"lsp\": {\n    \"host\": \"127.0.0.1\",\n    \"port\": 0\n  }\n}");
    // Unknown keys at both levels are dropped on save, and the missing acp block is written with
    // its defaults; blocks go acp then lsp, each host then port, with two-space indent and no
    // final newline.
    put(R"({"extra": true, "lsp": {"port": 9528, "x": 1}})");
    IdeServerConfig config = store.load();
    config.acp.port = 9527;
    store.save(config);
    EXPECT_EQ(read(),
              "{\n  \"acp\": {\n    \"host\": \"127.0.0.1\",\n    \"port\": 9527\n  },\n"
              "  \"lsp\": {\n    \"host\": \"127.0.0.1\",\n    \"port\": 9528\n  }\n}");
}

}  // namespace
}  // namespace zovane::runtime::settings
