/*
 * Tests for ensure_default_context7, which puts a remote "context7" server entry into the project
 * mcp.json when neither the user nor the project scope has that exact key. When it writes, it
 * returns true; when either scope already has the key, it returns false and changes nothing. The
 * fixture gives a temporary workspace with both file paths and unsets ZOVANE_DEFAULT_MCP_URL so
 * the built-in endpoint applies. The program rewrites the file pretty-printed with keys in byte
 * order. A file in either scope that does not parse throws platform::Error before any write.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmd/status/default_mcp.hpp"
#include "error.hpp"
#include "support/scoped_env.hpp"
#include "support/workspace.hpp"

using zovane::cli::cmd::status::ensure_default_context7;
using zovane::test::TempWorkspace;
namespace stdfs = std::filesystem;

namespace {

// Builds one compact member, e.g. server("zz", "u", false) gives "zz": {"type": "remote", "url":
// "u", "enabled": false}; file() wraps such members in a top-level "mcp" object.
std::string server(const std::string& name, const std::string& url, bool enabled) {
    return "\"" + name + "\": {\"type\": \"remote\", \"url\": \"" + url + "\", \"enabled\": " + (enabled ? "true" : "false") + "}";
}
std::string file(const std::string& servers) { return "{\"mcp\": {" + servers + "}}"; }

// The inserted entry as it appears in the rewritten file, at four-space indent inside "mcp", so
// the tests can splice it between neighbouring entries.
const std::string default_entry =
    "    \"context7\": {\n"
    "      \"type\": \"remote\",\n"
    "      \"url\": \"https://mcp.context7.com/mcp\",\n"
    "      \"enabled\": true\n"
    "    }";

class DefaultMcp : public testing::Test {
protected:
    TempWorkspace ws;
    // Unset for every test so the default endpoint is written; TheEndpointSettingIsUsed layers a
    // second ScopedEnv over it.
    zovane::test::ScopedEnv url{"ZOVANE_DEFAULT_MCP_URL", std::nullopt};
    stdfs::path user() const { return ws.user_file("mcp.json"); }
    stdfs::path project() const { return ws.project_file("mcp.json"); }
};

TEST_F(DefaultMcp, IsWrittenIntoTheProjectWhenNoScopeHasIt) {
    // With no file in either scope, only the project file is created. The user file is never
    // touched.
    EXPECT_TRUE(ensure_default_context7(ws.root()));
    EXPECT_EQ(TempWorkspace::read(project()), "{\n  \"mcp\": {\n" + default_entry + "\n  }\n}");
    EXPECT_FALSE(stdfs::exists(user()));
    EXPECT_FALSE(ensure_default_context7(ws.root())) << "the second call finds it";
}

// "Context7" differs only in case, so it does not count as the default entry. The new key sorts
// between "Context7" ('C' is 0x43) and "zz", and the existing entries are re-emitted in the pretty
// layout.
TEST_F(DefaultMcp, OtherServersSurviveAndOtherCasesDoNotCount) {
    TempWorkspace::put(project(), file(server("Context7", "https://elsewhere/mcp", true) + ", " + server("zz", "u", false)));
    EXPECT_TRUE(ensure_default_context7(ws.root()));
    EXPECT_EQ(TempWorkspace::read(project()),
              "{\n  \"mcp\": {\n"
              "    \"Context7\": {\n      \"type\": \"remote\",\n      \"url\": \"https://elsewhere/mcp\",\n"
              "      \"enabled\": true\n    },\n" +
                  default_entry +
                  ",\n    \"zz\": {\n      \"type\": \"remote\",\n      \"url\": \"u\",\n      \"enabled\": false\n    }\n"
                  "  }\n}");
}

TEST_F(DefaultMcp, AnExistingEntryIsLeftAsTheUserHasIt) {
    struct Case {
        const char* what;
        std::string user_file, project_file;
    };
    // Any "context7" key in either scope blocks the write, whatever its enabled flag, url or type.
    for (const Case& c : std::vector<Case>{
             {"enabled in the user file", file(server("context7", "https://mcp.context7.com/mcp", true)), ""},
             {"disabled in the user file", file(server("context7", "https://mcp.context7.com/mcp", false)), ""},
             {"disabled in the project file with its own URL", "", file(server("context7", "https://mine/mcp", false))},
             {"enabled elsewhere with another type", "",
              "{\"mcp\": {\"context7\": {\"type\": \"stdio\", \"url\": \"x\", \"enabled\": true}}}"},
         }) {
        // The cases share one workspace, so both scopes are cleared before each case.
        stdfs::remove(user());
        stdfs::remove(project());
        if (!c.user_file.empty()) TempWorkspace::put(user(), c.user_file);
        if (!c.project_file.empty()) TempWorkspace::put(project(), c.project_file);
        EXPECT_FALSE(ensure_default_context7(ws.root())) << c.what;
        // For project-only cases this compares against empty text, so it relies on read giving ""
        // for an absent user file.
        EXPECT_EQ(TempWorkspace::read(user()), c.user_file) << c.what;
        // A user-scope entry alone must not cause a project file to be created.
        EXPECT_EQ(stdfs::exists(project()), !c.project_file.empty()) << c.what;
        if (!c.project_file.empty()) {
            EXPECT_EQ(TempWorkspace::read(project()), c.project_file) << c.what;
        }
    }
}

TEST_F(DefaultMcp, ABrokenFileInEitherScopeFailsAndWritesNothing) {
    // Each scope is broken in turn while the other is absent, so the check cannot pass by reading
    // the good scope first.
    for (const stdfs::path& broken : {user(), project()}) {
        stdfs::remove(user());
        stdfs::remove(project());
        TempWorkspace::put(broken, "{ not json");
        EXPECT_THROW(ensure_default_context7(ws.root()), zovane::platform::Error) << broken;
        EXPECT_EQ(TempWorkspace::read(broken), "{ not json");
        // The other scope never existed, so its absence shows the failed call created nothing.
        EXPECT_FALSE(stdfs::exists(broken == user() ? project() : user()));
    }
}

TEST_F(DefaultMcp, TheEndpointSettingIsUsed) {
    // The variable's value replaces the built-in url in the written entry.
    zovane::test::ScopedEnv custom{"ZOVANE_DEFAULT_MCP_URL", "http://127.0.0.1:9/mcp"};
    EXPECT_TRUE(ensure_default_context7(ws.root()));
    EXPECT_NE(TempWorkspace::read(project()).find("\"url\": \"http://127.0.0.1:9/mcp\""), std::string::npos);
}

}  // namespace
