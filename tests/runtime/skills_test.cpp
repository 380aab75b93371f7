/*
 * Tests skill files, first by parsing text directly with parse_skill and then through a
 * SkillRegistry built over a temporary workspace. Skills come from the workspace skills folder,
 * the user folder under home and the project .zovane folder; a project copy of a name hides the
 * others. Listing seeds three default skills into the workspace folder, and save, remove and
 * render_prompt act on named files. Slash tasks are expanded through the prompt module, and the
 * last test checks what listing does with links and FIFOs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "error.hpp"
#include "prompt/prompt.hpp"
#include "skills/skills.hpp"
#include "support/workspace.hpp"

using namespace zovane::runtime::skills;
using zovane::test::TempWorkspace;
namespace stdfs = std::filesystem;

namespace {

// Returns the message of the platform Error the callable throws, and records a test failure when
// it throws nothing.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const zovane::platform::Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

std::vector<std::string> names(const std::vector<SkillSpec>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills) out.push_back(s.name);
    return out;
}

TEST(SkillFile, ParsesHeadersAndThePromptBody) {
    struct Case {
        const char* what;
        std::string text;
        std::string name, description, prompt;
        std::vector<std::string> tags;
        std::optional<std::string> version;
    };
    // Each case gives input text and the fields parse_skill must produce, with "file" as the
    // fallback name. Header values and the name are trimmed of spaces and CR. Tags split on commas
    // and keep empty entries. After ## Prompt, leading blank lines and trailing whitespace are
    // dropped, while inner blank lines and indentation stay.
    for (const Case& c : std::vector<Case>{
             {"full header, CRLF, blank lines before the body vanish",
              "# review \r\nDescription:  look closely \r\nVersion: 2\r\nTags: a, b ,,c,\r\n\r\n## Prompt\r\n\r\n\r\n"
              "line one\r\n\r\n  indented\r\n\r\n",
              "review", "look closely", "line one\n\n  indented", {"a", "b", "", "c", ""}, "2"},
             {"no name line: the file name; no prompt line: empty prompt", "Description: d\nbody text\n", "file", "d",
              "", {}, std::nullopt},
             {"header prefixes before the body: the last one wins",
              "# first\nVersion: 1\n# second\nVersion: 2\n## Prompt\nkeep", "second", "", "keep", {}, "2"},
             {"header prefixes inside the body are prompt text",
              "# first\n## Prompt\nkeep\n# Steps\nTags: x\nVersion: 3\nkeep too", "first", "",
              "keep\n# Steps\nTags: x\nVersion: 3\nkeep too", {}, std::nullopt},
             {"a prefix without its blank is prompt text after ## Prompt",
              "Description:nospace\n  ## Prompt  \nDescription:body\n## Prompt\nmore", "file", "", "Description:body\nmore",
              {}, std::nullopt},
             {"a line holding only '# ' gives the empty name", "# \n", "", "", "", {}, std::nullopt},
         }) {
        const SkillSpec s = parse_skill(c.text, "file");
        EXPECT_EQ(s.name, c.name) << c.what;
        EXPECT_EQ(s.description, c.description) << c.what;
        EXPECT_EQ(s.prompt, c.prompt) << c.what;
        EXPECT_EQ(s.tags, c.tags) << c.what;
        EXPECT_EQ(s.version, c.version) << c.what;
    }
}

class Skills : public testing::Test {
protected:
    TempWorkspace ws;
    // Declared after ws, so the workspace exists before the registry is created over its root.
    SkillRegistry registry = SkillRegistry::create(ws.root());

    stdfs::path workspace_dir() const { return ws.root() / "skills"; }
    stdfs::path user_dir() const { return ws.home() / ".zovane" / "skills"; }
    stdfs::path project_dir() const { return ws.root() / ".zovane" / "skills"; }
};

TEST_F(Skills, ListingSeedsTheThreeDefaultsAndKeepsEditedOnes) {
    // Listing alone writes the three default files into the workspace folder.
    EXPECT_EQ(names(registry.list()), (std::vector<std::string>{"commit", "explain", "review-pr"}));
    EXPECT_EQ(TempWorkspace::read(workspace_dir() / "commit.md"),
              "# commit\n\nDescription: 生成提交信息并总结当前变更\n\n## Prompt\n\n"
              "阅读当前工作区改动，生成简洁提交信息，并给出建议的提交摘要。\n");
    const SkillSpec explain = registry.get("explain");
    EXPECT_EQ(explain.description, "解释当前代码或模块");
    EXPECT_EQ(explain.source, SkillSource::Workspace);
    EXPECT_EQ(explain.path, workspace_dir() / "explain.md");

    // An edited default is read back as edited and not overwritten, while a deleted default is
    // recreated by the next lookup.
    ws.put(workspace_dir() / "explain.md", "# explain\n## Prompt\nmine");
    stdfs::remove(workspace_dir() / "commit.md");
    EXPECT_EQ(registry.get("explain").prompt, "mine");
    EXPECT_TRUE(stdfs::exists(workspace_dir() / "commit.md")) << "a deleted default is written again";
}

TEST_F(Skills, OnlyLowerCaseMdFilesCountAndLaterFoldersWin) {
    ws.put(user_dir() / "a.md", "# a\nDescription: user");
    ws.put(user_dir() / "b.MD", "# b");
    ws.put(user_dir() / "notes.txt", "# notes");
    ws.put(workspace_dir() / "shared.md", "# shared\nDescription: workspace");
    ws.put(user_dir() / "shared.md", "# shared\nDescription: user");
    ws.put(project_dir() / "shared.md", "# shared\nDescription: project");
    ws.put(project_dir() / "x.md", "# Other\nDescription: named inside");

    // x.md lists under the name written inside it, Other, and names sort in byte order. b.MD and
    // notes.txt are absent because only a lower-case .md suffix counts.
    EXPECT_EQ(names(registry.list()), (std::vector<std::string>{"Other", "a", "commit", "explain", "review-pr", "shared"}));
    const SkillSpec shared = registry.get("shared");
    EXPECT_EQ(shared.description, "project");
    EXPECT_EQ(shared.source, SkillSource::Project);
    EXPECT_EQ(shared.path, project_dir() / "shared.md");
    EXPECT_EQ(to_text(shared.source), "project");
    EXPECT_EQ(to_text(registry.get("a").source), "user");

    // Removal goes by file name, not by the name inside the file.
    EXPECT_EQ(error_of([&] { registry.remove_project_skill("Other"); }), "skill not found: Other");
    registry.remove_project_skill("x");
    EXPECT_FALSE(stdfs::exists(project_dir() / "x.md"));
    EXPECT_EQ(error_of([&] { registry.get("Other"); }), "skill not found: Other");
}

TEST_F(Skills, RenderFillsPlaceholdersInOrder) {
    ws.put(project_dir() / "t.md",
           "# t\nDescription: uses {{args}}\n## Prompt\n{{args}} | {{args}} | {{cwd}} | {{skill_name}} | {{description}}");
    // {{args}} is filled first, and the {{cwd}} pass then also fills the {{cwd}} that arrived
    // inside the args. The description goes in afterwards, so its own {{args}} stays literal.
    EXPECT_EQ(registry.render_prompt("t", "x {{cwd}}", "/w"), "x /w | x /w | /w | t | uses {{args}}");
    EXPECT_EQ(error_of([&] { registry.render_prompt("missing", "", "/w"); }), "skill not found: missing");
}

TEST_F(Skills, SaveWritesTheFileLayoutAndReadsBack) {
    // Name, description and prompt are trimmed, and the file is named after the trimmed name.
    const stdfs::path path = registry.save_project_skill("  deploy ", " ship it ", "\n run the release \n");
    EXPECT_EQ(path, project_dir() / "deploy.md");
    const std::string text = TempWorkspace::read(path);
    static const std::regex layout(
        "# deploy\n\nDescription: ship it\n\nVersion: 1\\.0\\.0\n\nAuthor: local\n\nCreated: ([^\n]+)\n\n"
        "Updated: ([^\n]+)\n\n## Prompt\n\nrun the release\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, layout)) << text;
    // On first save, Created and Updated hold the same timestamp: a date and time with optional
    // fractions and a UTC offset.
    EXPECT_EQ(m[1], m[2]);
    EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)")))
        << m[1];

    const SkillSpec s = registry.get("deploy");
    EXPECT_EQ(s.description, "ship it");
    EXPECT_EQ(s.prompt, "run the release");
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_EQ(s.author, "local");
    EXPECT_EQ(s.created, s.updated);
    EXPECT_TRUE(s.tags.empty());

    // A user-level save of the same name is accepted, but lookups still return the project copy.
    registry.save_skill("deploy", "again", "p", SkillSource::User);
    EXPECT_EQ(registry.get("deploy").source, SkillSource::Project) << "the project copy still hides the user one";
}

TEST_F(Skills, APromptWithHeaderLikeLinesReadsBackUnchanged) {
    // Header-like lines inside the prompt must survive a save and reload, because header parsing
    // stops at ## Prompt.
    const std::string prompt = "Do this.\n\n# Steps\n1. look\nDescription: of the change\nTags: a, b\n# Other";
    registry.save_project_skill("steps", "numbered", prompt);
    const SkillSpec s = registry.get("steps");
    EXPECT_EQ(s.name, "steps");
    EXPECT_EQ(s.description, "numbered");
    EXPECT_EQ(s.prompt, prompt);
    EXPECT_TRUE(s.tags.empty());
}

TEST_F(Skills, BuiltinAndUnsafeNamesAreRefused) {
    EXPECT_EQ(error_of([&] { registry.save_skill("x", "", "", SkillSource::Builtin); }), "cannot save builtin skill");
    EXPECT_EQ(error_of([&] { registry.remove_skill("x", SkillSource::Builtin); }), "cannot remove builtin skill");
    // Path separators, dot names and blank names are refused for both save and remove, and nothing
    // is written outside the skills folder.
    for (const char* bad : {"../escape", "a/b", "  ", "..", "."}) {
        EXPECT_EQ(error_of([&] { registry.save_project_skill(bad, "d", "p"); }), std::string("invalid skill name: ") + bad);
        EXPECT_EQ(error_of([&] { registry.remove_project_skill(bad); }), std::string("invalid skill name: ") + bad);
    }
    EXPECT_FALSE(stdfs::exists(ws.root() / ".zovane" / "escape.md"));
    EXPECT_EQ(error_of([&] { registry.remove_project_skill("nope"); }), "skill not found: nope");
}

TEST_F(Skills, BadBytesAreReplacedButAnUnreadableEntryFailsTheListing) {
    ws.put(project_dir() / "bytes.md", "# bytes\n## Prompt\nok \xff");
    // Invalid UTF-8 in a skill file becomes U+FFFD instead of an error.
    EXPECT_EQ(registry.get("bytes").prompt, "ok \uFFFD");
    stdfs::create_directories(project_dir() / "folder.md");
    // A directory whose name looks like a skill file makes the whole listing throw the read error.
    EXPECT_EQ(error_of([&] { registry.list(); }), "Is a directory");
}

TEST_F(Skills, SlashTaskExpandsTheNamedSkill) {
    ws.put(project_dir() / "echo.md", "# echo\n## Prompt\nargs=[{{args}}]");
    struct Case {
        std::string task, expected;
    };
    // The word after the slash, with blanks allowed before or after it, names the skill. The
    // remaining words are joined with single spaces into {{args}}. Text naming an unknown skill,
    // giving no name, or having no leading slash comes back unchanged.
    for (const Case& c : std::vector<Case>{
             {"/echo  one   two\n three", "args=[one two three]"},
             {"  \t/echo", "args=[]"},
             {"/ echo x", "args=[x]"},
             {"/unknown skill", "/unknown skill"},
             {" / ", " / "},
             {"/usr/bin/ls is broken", "/usr/bin/ls is broken"},
             {"echo no slash", "echo no slash"},
         })
        EXPECT_EQ(zovane::runtime::prompt::maybe_expand_skill_prompt(c.task, ws.root()), c.expected) << c.task;
    EXPECT_EQ(zovane::runtime::prompt::maybe_expand_skill_prompt("/explain main.cpp  fully", ws.root()),
              "结合当前工作区上下文，解释用户指定文件、模块或函数的职责和执行流程。")
        << "the default prompt has no {{args}} and ignores them";
}

}  // namespace

// A skill file that links out of its folder's scope is left out; one that is a FIFO fails the
// listing naming it instead of hanging it.
TEST_F(Skills, SkillFilesLinkingOutAreLeftOutAndFifosFailByName) {
    ws.put(ws.home() / "elsewhere" / "leak.md", "# leak\n## Prompt\nSECRET");
    stdfs::create_directories(project_dir());
    // leak.md lies outside every skill folder, so the link to it must not be listed.
    stdfs::create_symlink(ws.home() / "elsewhere" / "leak.md", project_dir() / "leak.md");
    ws.put(workspace_dir() / "own.md", "# own\n## Prompt\nmine");
    // own.md is reachable both directly and through alias.md, yet the name own must be listed only
    // once.
    stdfs::create_symlink(workspace_dir() / "own.md", project_dir() / "alias.md");
    // Stderr is captured and discarded, so anything listing prints about the skipped link stays
    // out of the test output.
    testing::internal::CaptureStderr();
    const auto listed = names(registry.list());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "leak"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "own"), 1);

    ASSERT_EQ(::mkfifo((project_dir() / "pipe.md").c_str(), 0600), 0);
    // The error names the FIFO's full path and says it is not a regular file.
    EXPECT_EQ(error_of([&] { registry.list(); }), (project_dir() / "pipe.md").string() + " is not a regular file");
}
