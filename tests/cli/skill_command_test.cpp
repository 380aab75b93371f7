// The `skill` command run as the built binary, against a local fake skill hub.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command_fixture.hpp"
#include "skills/skills.hpp"
#include "support/fake_chat_server.hpp"

namespace zovane::test {
namespace {

namespace rskills = runtime::skills;
using Reply = FakeChatServer::Reply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture for the skill command tests, which run the built binary. `registry` writes skills
// straight into the test workspace so a test can seed them without going through the command.
// `hub` is the fake skill hub the command is sent to.
class SkillCommand : public CommandTest {
protected:
    // Built over the workspace root. Saves made through it land in the same project and user skill
    // directories the command reads, as the remove tests show.
    rskills::SkillRegistry registry = rskills::SkillRegistry::create(ws.root());
    // An empty base path makes handler paths such as "/api/skills/search" match request paths
    // exactly as written.
    FakeChatServer hub{FakeChatServer::Options{.base_path = ""}};

    // Points the command's hub base URL at the fake server, so every hub request in these tests is
    // recorded by `hub`.
    void SetUp() override { env["ZOVANE_VANTRY_BASE_URL"] = hub.url(); }
    // Every request to `path` gets a copy of `reply`. When a path is served again, the tests then
    // see the newer reply, as the second search shows.
    void serve(const std::string& path, Reply reply) {
        hub.handle(path, [reply](const RecordedRequest&) { return reply; });
    }
    // The three built-in workspace skills in the order `skill list` prints them: sorted by name,
    // each tagged with its source in brackets.
    static constexpr const char* defaults =
        "  commit - 生成提交信息并总结当前变更 [workspace]\n"
        "  explain - 解释当前代码或模块 [workspace]\n"
        "  review-pr - 审查当前改动并输出风险与建议 [workspace]\n";
};

// The command matching is case sensitive ("LIST" is unknown). "rm" and "publish" are accepted as
// aliases of remove and upload. A subcommand given without its name prints only that subcommand's
// usage line.
TEST_F(SkillCommand, UsageAndUnknownWords) {
    expect_out({"skill"},
               "Skill commands:\n  zovane skill search <keyword>\n  zovane skill install <name> [--global|-g]\n"
               "  zovane skill list\n  zovane skill show <name>\n  zovane skill update <name> [--global|-g]\n"
               "  zovane skill remove <name> [--global|-g]\n  zovane skill run <name> [args...]\n"
               "  zovane skill upload <name> [--author <author>] [--version <version>] [--tags <tags>]\n"
               "  zovane skill versions <name>\n  zovane skill info <name>\n");
    // Each case pairs a word list with the exact stdout it must produce.
    const struct {
        Words args;
        const char* out;
    } cases[] = {
        {{"skill", "LIST"},
         "Unknown skill command: LIST\nAvailable: search, install, list, show, update, remove, run, upload, versions, "
         "info\n"},
        {{"skill", "rm"}, "Usage: zovane skill remove <name> [--global|-g]\n"},
        {{"skill", "publish"},
         "Usage: zovane skill upload <name> [--author <author>] [--version <version>] [--tags <tags>]\n"},
        {{"skill", "update"}, "Usage: zovane skill update <name> [--global|-g]\n"},
        {{"skill", "info"}, "Usage: zovane skill info <name>\n"},
    };
    for (const auto& c : cases) expect_out(c.args, c.out);
    // Usage and unknown-word handling never reach the hub.
    EXPECT_EQ(hub.request_count(), 0u);
}

TEST_F(SkillCommand, ListShowAndRemoveLocalSkills) {
    // "ls" lists the same as "list". After a listing, the default skills exist as files under the
    // workspace's skills directory.
    expect_out({"skill", "ls"}, std::string("Skills:\n") + defaults);
    EXPECT_TRUE(stdfs::exists(ws.root() / "skills" / "commit.md"));

    // A saved prompt with header-like lines reads back unchanged.
    const std::string prompt = "Plan the change.\n\n# Steps\n1. read\nTags: none\n2. write";
    registry.save_project_skill("steps", "step by step", prompt);
    // The trailing "extra" word is ignored. The project path is printed relative to the workspace
    // as "./.zovane/skills/<name>.md".
    expect_out({"skill", "show", "steps", "extra"},
               "Name: steps\nDescription: step by step\nSource: project\nPath: ./.zovane/skills/steps.md\n\nPrompt:\n" +
                   prompt + "\n");
    expect_error({"skill", "show", "nope"}, "skill not found: nope");

    // A user-level skill joins the listing. Skills from all sources are merged and sorted by name,
    // and each one carries its own source tag.
    registry.save_skill("mine", "user one", "p", rskills::SkillSource::User);
    expect_out({"skill", "list"}, std::string("Skills:\n") +
                                      "  commit - 生成提交信息并总结当前变更 [workspace]\n"
                                      "  explain - 解释当前代码或模块 [workspace]\n"
                                      "  mine - user one [user]\n"
                                      "  review-pr - 审查当前改动并输出风险与建议 [workspace]\n"
                                      "  steps - step by step [project]\n");

    // Removal without a flag only looks in the project directory, so the user skill "mine" is not
    // found until -g is given. The flag must follow the name: "--global" placed first is taken as
    // the name.
    expect_out({"skill", "rm", "steps"}, "Removed skill steps from ./.zovane/skills\n");
    expect_error({"skill", "remove", "steps"}, "skill not found: steps");
    expect_error({"skill", "remove", "mine"}, "skill not found: mine");
    expect_out({"skill", "remove", "mine", "-g"}, "Removed skill mine from ~/.zovane/skills\n");
    expect_error({"skill", "remove", "--global", "mine"}, "skill not found: --global");
}

TEST_F(SkillCommand, RunRendersThePrompt) {
    // A skill written by hand. "run" renders {{args}} as the remaining words joined by single
    // spaces, and {{cwd}} as the workspace root. "-g" is not a flag for run, so it passes through
    // as an argument.
    TempWorkspace::put(ws.project_file("skills/echo.md"), "# echo\n## Prompt\nargs=[{{args}}] in {{cwd}}");
    expect_out({"skill", "run", "echo"}, "args=[] in " + ws.root().string() + "\n");
    expect_out({"skill", "run", "echo", "a", "-g", "b"}, "args=[a -g b] in " + ws.root().string() + "\n");
    expect_error({"skill", "run", "nope"}, "skill not found: nope");
}

TEST_F(SkillCommand, SearchesTheHub) {
    // Only the first word after "search" is sent, as the query "q=lint". Each result is printed as
    // "name - description (author, v<version>)", and an empty array prints "No skills found.".
    serve("/api/skills/search",
          Reply::json(200, R"([{"name":"lint","description":"Lints","author":"ann","version":"1.2.0",)"
                           R"("download_url":"u"}])"));
    expect_out({"skill", "search", "lint", "more"}, "Vantry results:\n  lint - Lints (ann, v1.2.0)\n");
    EXPECT_EQ(hub.requests().at(0).query, "q=lint");
    serve("/api/skills/search", Reply::json(200, "[]"));
    expect_out({"skill", "search", "x"}, "No skills found.\n");
}

// Install writes the downloaded markdown byte for byte into the project skills directory. "update
// -g" downloads again into the user directory, and its path is printed in full rather than
// relative.
TEST_F(SkillCommand, InstallsAndUpdatesFromTheHub) {
    serve("/api/skills/lint/download",
          Reply::text(200, "# lint\nDescription: Lints\n## Prompt\nRun it.\n", "text/markdown; charset=utf-8"));
    expect_out({"skill", "install", "lint"}, "Installed skill lint to ./.zovane/skills/lint.md [project]\n");
    EXPECT_EQ(TempWorkspace::read(ws.project_file("skills/lint.md")), "# lint\nDescription: Lints\n## Prompt\nRun it.\n");
    EXPECT_THAT(out_of({"skill", "list"}), HasSubstr("  lint - Lints [project]\n"));

    const std::string user_path = (ws.home() / ".zovane" / "skills" / "lint.md").string();
    expect_out({"skill", "update", "lint", "-g"}, "Installed skill lint to " + user_path + " [user]\n");
    EXPECT_TRUE(stdfs::exists(user_path));

    // A non-success status, or a content type other than markdown, fails the install before any
    // file is written. The two existence checks below confirm this.
    serve("/api/skills/gone/download", Reply::text(404, "missing"));
    expect_error({"skill", "install", "gone"}, "skill download failed (404 Not Found): missing");
    serve("/api/skills/page/download", Reply::text(200, "<html/>", "text/html"));
    expect_error({"skill", "install", "page"}, "unexpected skill content-type: text/html");
    EXPECT_FALSE(stdfs::exists(ws.project_file("skills/gone.md")));
    EXPECT_FALSE(stdfs::exists(ws.project_file("skills/page.md")));
}

TEST_F(SkillCommand, InfoAndVersions) {
    // With only the basic fields present, info prints name, description, author, version and
    // download URL, in that order.
    serve("/api/skills/lint/info", Reply::json(200, R"({"name":"lint","description":"Lints","author":"ann",)"
                                                    R"("version":"1.2.0","download_url":"https://h/lint.md"})"));
    expect_out({"skill", "info", "lint"},
               "Name: lint\nDescription: Lints\nAuthor: ann\nVersion: 1.2.0\nDownload URL: https://h/lint.md\n");
    // Optional fields appear only when present. A rating of 4 prints as "4.0", tags are joined
    // with ", ", and the download URL still comes last.
    serve("/api/skills/full/info",
          Reply::json(200, R"({"name":"full","description":"d","author":"a","version":"2","download_url":"u",)"
                           R"("rating":4,"download_count":7,"tags":["x","y"],"created_at":"c","updated_at":"u2"})"));
    expect_out({"skill", "info", "full"},
               "Name: full\nDescription: d\nAuthor: a\nVersion: 2\nRating: 4.0\nDownloads: 7\nTags: x, y\n"
               "Created: c\nUpdated: u2\nDownload URL: u\n");
    serve("/api/skills/nope/info", Reply::text(404, "no"));
    expect_error({"skill", "info", "nope"}, "failed to get skill info (404 Not Found): no");

    // An empty version list prints a notice. Otherwise each version is printed as "v<version> -
    // <created_at>".
    serve("/api/skills/lint/versions", Reply::json(200, "[]"));
    expect_out({"skill", "versions", "lint"}, "No versions found for skill lint\n");
    serve("/api/skills/lint/versions",
          Reply::json(200, R"([{"version":"1.2.0","created_at":"2026-02-01","download_url":"u"}])"));
    expect_out({"skill", "versions", "lint"}, "Versions for lint:\n  v1.2.0 - 2026-02-01\n");
}

TEST_F(SkillCommand, UploadsALocalSkill) {
    // The local skill supplies the name, description, prompt and its own tags for the upload body.
    TempWorkspace::put(ws.project_file("skills/tidy.md"), "# tidy\nDescription: Tidies\nTags: old\n## Prompt\nTidy up.");
    serve("/api/skills/upload",
          Reply::json(200, R"({"success":true,"message":"ok","download_url":"https://h/tidy.md"})"));
    // "-t" and "-a" are short forms. A repeated author keeps the last value ("x" then "ann" sends
    // "ann"). Tags are split on commas with empty items kept: "a,,b" gives ["a","","b"]. The
    // version defaults to "1.0.0".
    expect_out({"skill", "upload", "tidy", "-t", "a,,b", "--author", "x", "-a", "ann"},
               "Skill tidy uploaded successfully!\nDownload URL: https://h/tidy.md\n");
    EXPECT_EQ(hub.requests().at(0).body,
              R"({"name":"tidy","description":"Tidies","author":"ann","version":"1.0.0","prompt":"Tidy up.",)"
              R"("tags":["a","","b"]})");

    // The hub answers 200 but with success false, and its message is shown as the failure.
    serve("/api/skills/upload", Reply::json(200, R"({"success":false,"message":"name taken"})"));
    {
        // A refused upload fails the command; its text stays where it was.
        const RunResult r = zovane({"skill", "publish", "tidy"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "Failed to upload skill: name taken\n");
        EXPECT_EQ(r.err, "");
    }
    // Without flags, the author defaults to "local" and the tags come from the skill file.
    EXPECT_THAT(hub.requests().at(1).body, HasSubstr(R"("author":"local","version":"1.0.0")"));
    EXPECT_THAT(hub.requests().at(1).body, HasSubstr(R"("tags":["old"])"));

    // A flag missing its value, or an unknown skill, fails before any upload request is sent.
    const std::size_t sent = hub.request_count();
    expect_error({"skill", "upload", "tidy", "--version"}, "--version requires a value");
    expect_error({"skill", "upload", "nope"}, "skill not found: nope");
    EXPECT_EQ(hub.request_count(), sent);
}

}  // namespace
}  // namespace zovane::test
