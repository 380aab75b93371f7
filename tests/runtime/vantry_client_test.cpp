// The skill-hub client against a local fake hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http.hpp"
#include "json/codec.hpp"
#include "support/fake_chat_server.hpp"
#include "support/read_error.hpp"
#include "support/scoped_env.hpp"
#include "support/workspace.hpp"
#include "vantry/client.hpp"

namespace zovane::test {
namespace {

namespace v = runtime::vantry;
using Reply = FakeChatServer::Reply;
using runtime::skills::SkillSource;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A full skill record plus an unknown key "extra", which decoding must ignore. updated_at is null
// and must read back as nullopt.
const char* const skill_json =
    R"({"name":"lint","description":"Lints","author":"ann","version":"1.2.0","download_url":"https://h/lint.md",)"
    R"("rating":4,"download_count":12,"tags":["a","b"],"created_at":"2026-01-01","updated_at":null,"extra":[1]})";

class VantryClientTest : public ::testing::Test {
protected:
    NoProxyEnv no_proxy_;
    TempWorkspace ws;
    // base_path is empty, so handlers are registered at the bare API paths.
    FakeChatServer hub{FakeChatServer::Options{.base_path = ""}};
    // The base URL ends in two slashes. The requests checked below still arrive at single-slash
    // paths, so the client strips trailing slashes before joining paths.
    v::VantryClient client{hub.url() + "//"};

    // Every request to path gets the same reply. Serving the same path again changes the reply,
    // which the loops below rely on.
    void serve(const std::string& path, Reply reply) {
        hub.handle(path, [reply](const RecordedRequest&) { return reply; });
    }
    // A markdown skill whose heading, Description, Version and Prompt sections parse into the spec
    // checked in the download test.
    static std::string skill_text() { return "# lint\nDescription: Lints\nVersion: 1.2.0\n## Prompt\nRun the linter.\n"; }
};

TEST_F(VantryClientTest, ReadsAGoodListingAndSendsTheQuery) {
    // The second record leaves out rating, tags and both dates, which come back as nullopt or
    // empty.
    serve("/api/skills/search", Reply::json(200, std::string("[") + skill_json + R"(,{"name":"b","description":"",)"
                                                     R"("author":"","version":"0","download_url":""}])"));
    const auto found = client.search_skills("lint tools");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "lint");
    EXPECT_EQ(found[0].rating, 4.0f);
    EXPECT_EQ(found[0].download_count, 12u);
    EXPECT_EQ(found[0].tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(found[0].created_at, "2026-01-01");
    EXPECT_EQ(found[0].updated_at, std::nullopt);
    EXPECT_TRUE(found[1].tags.empty());
    EXPECT_EQ(found[1].rating, std::nullopt);

    const auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/skills/search") << "trailing slashes of the base are dropped";
    // The space in the query may be encoded either way.
    EXPECT_THAT(requests[0].query, ::testing::AnyOf("q=lint%20tools", "q=lint+tools"));
    // Searches send no Authorization header.
    EXPECT_FALSE(requests[0].header("Authorization"));
}

// Search calls decode the body even on a 500 or 502 status. They fail only when the body does not
// decode, and the message then names the full request URL.
TEST_F(VantryClientTest, SearchesTakeTheBodyWhateverTheStatus) {
    serve("/api/mcp/search", Reply::json(500, R"([{"name":"ctx","url":"http://x/mcp","description":"docs"}])"));
    EXPECT_EQ(client.search_mcp("ctx"), (std::vector<v::VantryMcpMeta>{{"ctx", "http://x/mcp", "docs"}}));

    serve("/api/skills/search", Reply::text(502, "<html>Bad Gateway</html>", "text/html"));
    const std::string e = error_of([&] { client.search_skills("x"); });
    EXPECT_THAT(e, StartsWith("invalid reply from the skill hub at " + hub.url() + "/api/skills/search: ")) << e;
}

// get_skill_info fails on a 200 whose body is not a valid record: a missing field, a non-object,
// null tags, a negative download_count or a repeated key. Each message gives the URL first and
// then the decoder's detail.
TEST_F(VantryClientTest, RecordsThatDoNotReadFailTheReply) {
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"name":"a"})", "missing field `description`"},
        {"true", "struct VantrySkillMeta"},
        {R"("text")", "struct VantrySkillMeta"},
        {R"({"name":"a","description":"","author":"","version":"","download_url":"","tags":null})", "invalid type"},
        {R"({"name":"a","description":"","author":"","version":"","download_url":"","download_count":-1})",
         "invalid value"},
        {R"({"name":"a","name":"b","description":"","author":"","version":"","download_url":""})",
         "duplicate field `name`"},
    };
    for (const auto& c : cases) {
        serve("/api/skills/a/info", Reply::json(200, c.body));
        const std::string e = error_of([&] { client.get_skill_info("a"); });
        EXPECT_THAT(e, StartsWith("invalid reply from the skill hub at " + hub.url() + "/api/skills/a/info: "))
            << c.body;
        EXPECT_THAT(e, HasSubstr(c.error)) << c.body;
    }
}

// Outside 2xx, non-search calls fail with an operation prefix, the status with its reason phrase
// (599 has none), and the body verbatim, even when it is empty.
TEST_F(VantryClientTest, StatusOutside2xxFailsWithTheStatusAndBody) {
    serve("/api/skills/a/info", Reply::text(404, "no such skill"));
    EXPECT_EQ(error_of([&] { client.get_skill_info("a"); }), "failed to get skill info (404 Not Found): no such skill");
    serve("/api/skills/a/versions", Reply::text(599, ""));
    EXPECT_EQ(error_of([&] { client.list_skill_versions("a"); }),
              "failed to list skill versions (599 <unknown status code>): ");
    serve("/api/skills/upload", Reply::text(500, "down"));
    EXPECT_EQ(error_of([&] { client.upload_skill({}); }), "skill upload failed (500 Internal Server Error): down");
    serve("/api/mcp/a/install", Reply::text(403, "no"));
    EXPECT_EQ(error_of([&] { client.install_mcp("a", ws.root() / "mcp.json"); }), "mcp install failed (403 Forbidden): no");
    // A refused MCP install creates no file.
    EXPECT_FALSE(stdfs::exists(ws.root() / "mcp.json"));
}

// The content type is compared case-insensitively and its parameters are ignored. Markdown, plain
// text and octet-stream are accepted. HTML and an empty type are refused, and the skills folder is
// not created.
TEST_F(VantryClientTest, DownloadChecksTheContentTypeAndWritesTheFile) {
    const stdfs::path dir = ws.root() / ".zovane" / "skills";
    const struct {
        const char* type;
        bool accepted;
    } cases[] = {
        {"Text/Markdown; charset=utf-8", true}, {"text/plain", true}, {"application/octet-stream", true},
        {"text/html", false},                   {"", false},
    };
    for (const auto& c : cases) {
        // Clearing the folder each round lets the refused cases prove that nothing was created.
        stdfs::remove_all(dir);
        serve("/api/skills/lint/download", Reply::text(200, skill_text(), c.type));
        if (c.accepted) {
            const auto spec = client.install_skill("lint", dir);
            EXPECT_EQ(spec.name, "lint") << c.type;
            EXPECT_EQ(spec.prompt, "Run the linter.") << c.type;
            EXPECT_EQ(spec.path, dir / "lint.md");
            EXPECT_EQ(spec.source, SkillSource::Project);
            EXPECT_EQ(TempWorkspace::read(dir / "lint.md"), skill_text());
        } else {
            std::string lowered = c.type;
            // The error message reports the type lowercased.
            for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(error_of([&] { client.install_skill("lint", dir); }), "unexpected skill content-type: " + lowered);
            EXPECT_FALSE(stdfs::exists(dir)) << c.type;
        }
    }

    // A non-2xx download fails before any folder or file is written.
    serve("/api/skills/lint/download", Reply::text(404, "gone"));
    EXPECT_EQ(error_of([&] { client.install_skill("lint", dir); }), "skill download failed (404 Not Found): gone");
    EXPECT_FALSE(stdfs::exists(dir));

    // Installing again replaces the file; bytes that are not UTF-8 become U+FFFD.
    serve("/api/skills/lint/download", Reply::text(200, "# lint\n## Prompt\nold", "text/markdown"));
    client.install_skill("lint", dir);
    serve("/api/skills/lint/download", Reply::text(200, "## Prompt\nbad \xff byte", "text/markdown"));
    // The second install overwrites the first file, and the 0xFF byte is stored as its UTF-8
    // replacement sequence.
    const auto spec = client.install_skill("lint", dir);
    EXPECT_EQ(TempWorkspace::read(dir / "lint.md"), "## Prompt\nbad \xef\xbf\xbd byte");
    // The body has no heading, so the name comes from the file stem.
    EXPECT_EQ(spec.name, "lint") << "the file stem";
}

TEST_F(VantryClientTest, ASkillNameThatLeavesTheFolderIsRefused) {
    serve("/api/skills/x/download", Reply::text(200, skill_text(), "text/markdown"));
    // Names containing a slash, "..", or an empty name are refused before any request is made, as
    // the zero request count below confirms.
    for (const char* bad : {"../x", "a/b", "", ".."})
        EXPECT_EQ(error_of([&] { client.install_skill(bad, ws.root() / "skills"); }), std::string("invalid skill name: ") + bad);
    EXPECT_EQ(hub.request_count(), 0u);
}

// The hub replies with the name "docs", but the server is stored under the requested name "mine"
// with enabled true. The existing entries, including "docs", keep their old values, and the file
// is rewritten with two-space indentation.
TEST_F(VantryClientTest, McpInstallStoresTheServerUnderTheTypedName) {
    const stdfs::path file = ws.root() / ".zovane" / "mcp.json";
    TempWorkspace::put(file, R"({"mcp":{"docs":{"type":"remote","url":"http://old","enabled":false},)"
                             R"("keep":{"type":"remote","url":"http://k","enabled":true}}})");
    serve("/api/mcp/mine/install",
          Reply::text(200, R"({"name":"docs","url":"http://new/mcp","description":"d"})", "application/json; charset=utf-8"));
    const auto outcome = client.install_mcp("mine", file);
    EXPECT_EQ(outcome.record.name, "docs");
    // kept_existing is true here, where the file already held an entry under the reply's name, and
    // false below, where the file did not exist yet.
    EXPECT_TRUE(outcome.kept_existing);
    EXPECT_EQ(TempWorkspace::read(file),
              "{\n  \"mcp\": {\n"
              "    \"docs\": {\n      \"type\": \"remote\",\n      \"url\": \"http://old\",\n      \"enabled\": false\n    },\n"
              "    \"keep\": {\n      \"type\": \"remote\",\n      \"url\": \"http://k\",\n      \"enabled\": true\n    },\n"
              "    \"mine\": {\n      \"type\": \"remote\",\n      \"url\": \"http://new/mcp\",\n      \"enabled\": true\n    }\n"
              "  }\n}");

    serve("/api/mcp/fresh/install", Reply::json(200, R"({"name":"fresh","url":"http://f","description":""})"));
    // The missing file and its parent folder are created.
    EXPECT_FALSE(client.install_mcp("fresh", ws.root() / "new" / "mcp.json").kept_existing);
    EXPECT_TRUE(stdfs::exists(ws.root() / "new" / "mcp.json"));
}

TEST_F(VantryClientTest, McpInstallRefusesBadRepliesAndLeavesTheFile) {
    const stdfs::path file = ws.root() / "mcp.json";
    const std::string before = R"({"mcp":{}})";
    TempWorkspace::put(file, before);

    // A reply without url fails with a fixed top-level message. The decoder's detail and the hub
    // URL appear only in the chained text.
    serve("/api/mcp/a/install", Reply::json(200, R"({"name":"a","description":"no url"})"));
    try {
        client.install_mcp("a", file);
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.message(), "failed to parse mcp install response as json");
        EXPECT_THAT(e.chained(), HasSubstr("missing field `url`"));
        EXPECT_THAT(e.chained(), HasSubstr(hub.url()));
    }
    serve("/api/mcp/a/install", Reply::text(200, "{}", "Text/HTML"));
    // The MCP content type is also checked case-insensitively and reported lowercased.
    EXPECT_EQ(error_of([&] { client.install_mcp("a", file); }), "unexpected mcp content-type: text/html");

    // A broken mcp.json is not overwritten.
    serve("/api/mcp/a/install", Reply::json(200, R"({"name":"a","url":"http://a","description":""})"));
    TempWorkspace::put(file, "{broken");
    // Only checks that some error is raised for the unreadable mcp.json.
    EXPECT_NE(error_of([&] { client.install_mcp("a", file); }), "no error");
    EXPECT_EQ(TempWorkspace::read(file), "{broken");
}

TEST_F(VantryClientTest, UploadSendsTheWholeRecordAndReturnsAnyVerdict) {
    serve("/api/skills/upload", Reply::json(200, R"({"success":false,"message":"taken","skill_id":null})"));
    // From the body sent below, the fields are name, description, author, version, prompt and
    // tags, in that order.
    const v::VantryUploadResponse reply = client.upload_skill({"n", "d", "a", "1", "p", {"x", ""}});
    // The hub's verdict is returned even when success is false, and a missing download_url reads
    // as nullopt.
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.message, "taken");
    EXPECT_EQ(reply.download_url, std::nullopt);
    const auto sent = hub.requests().at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // The body is compact JSON in field order, and the empty tag is kept.
    EXPECT_EQ(sent.body, R"({"name":"n","description":"d","author":"a","version":"1","prompt":"p","tags":["x",""]})");
}

TEST_F(VantryClientTest, VersionsKeepTheHubsOrder) {
    serve("/api/skills/lint/versions",
          Reply::json(200, R"([{"version":"2","created_at":"t2","download_url":"u2"},)"
                           R"({"version":"1","created_at":"t1","download_url":"u1"}])"));
    // Versions come back in the hub's order, newest first here, with no re-sorting.
    EXPECT_EQ(client.list_skill_versions("lint"),
              (std::vector<v::VantryVersionMeta>{{"2", "t2", "u2"}, {"1", "t1", "u1"}}));
}

TEST(VantryClient, BaseUrlComesFromTheEnvironment) {
    {
        // With the variable unset, the client uses the built-in default, which is an https URL.
        ScopedEnv env("ZOVANE_VANTRY_BASE_URL", std::nullopt);
        EXPECT_EQ(v::VantryClient::create().base_url(), v::default_base_url);
        EXPECT_THAT(v::VantryClient::create().base_url(), StartsWith("https://"));
    }
    // An empty value is taken as the base URL as is, not replaced by the default, so the first
    // request fails with an InvalidUrl transport error.
    ScopedEnv env("ZOVANE_VANTRY_BASE_URL", "");
    const auto client = v::VantryClient::create();
    EXPECT_EQ(client.base_url(), "");
    try {
        client.search_skills("x");
        ADD_FAILURE() << "no error";
    } catch (const platform::http::TransportError& e) {
        EXPECT_EQ(e.failure(), platform::http::Failure::InvalidUrl);
    }
}

// Project is chosen only when the path ends in a folder named exactly ".zovane" followed by
// "skills". "x.zovane" or ".Zovane" give User.
TEST(VantryClient, SkillSourceAndDownloadedSkills) {
    const struct {
        const char* dir;
        SkillSource source;
    } cases[] = {
        {"/home/u/.zovane/skills", SkillSource::Project}, {"./.zovane/skills", SkillSource::Project},
        {"/tmp/skills", SkillSource::User},               {"/tmp/x.zovane/skills", SkillSource::User},
        {"../.Zovane/skills", SkillSource::User},
    };
    for (const auto& c : cases) EXPECT_EQ(v::detect_skill_source(c.dir), c.source) << c.dir;

    // A body with no sections still parses, leaving description and prompt empty.
    const auto spec = v::parse_downloaded_skill("/d/tidy.md", "just text\n", SkillSource::User);
    EXPECT_EQ(spec.name, "tidy");
    EXPECT_EQ(spec.description, "");
    EXPECT_EQ(spec.prompt, "");
    EXPECT_EQ(spec.path, "/d/tidy.md");
    EXPECT_EQ(spec.source, SkillSource::User);
    // A path with no file stem gets the name "unknown".
    EXPECT_EQ(v::parse_downloaded_skill("/d/", "## Prompt\nx", SkillSource::User).name, "unknown");
}

}  // namespace
}  // namespace zovane::test
