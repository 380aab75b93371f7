// `zovane init` and `zovane init-deep` of the built program against the fake chat server, with a
// temporary home and workspace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs.hpp"
#include "json/tree.hpp"
#include "support/connection_trap.hpp"
#include "support/fake_chat_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using json::Tree;
using Reply = FakeChatServer::Reply;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Separator and marker that the merge puts between existing AGENTS.md text and newly generated
// text; it matches the InitMerge unit test.
const std::string header = "\n\n---\n\n## Auto-generated updates\n";
// Expected system messages for plain and deep mode. They are compared exactly against messages[0]
// of the captured request.
const std::string plain_system =
    "你要为当前代码仓库生成一个 AGENTS.md 草稿。输出纯 Markdown，不要使用代码块包裹整个文件。重点覆盖项目概览、目录结构、常用命令、工作约定、修改边界、验证方式。";
const std::string deep_system =
    "你要为当前代码仓库生成分层 AGENTS.md 草稿。输出纯 Markdown，不要使用代码块包裹整个文件。根目录 AGENTS.md 需要极简，关键子目录的 AGENTS.md 只写该层独有约定。";

// The top-level keys of a pretty JSON text, in the order written.
std::vector<std::string> top_level_keys(const std::string& text) {
    std::vector<std::string> keys;
    std::size_t pos = 0;
    // A key at depth one follows a newline and exactly two spaces. Deeper keys have more spaces
    // before their quote, so they do not match. Example: "{\n  \"mode\": 1}" yields "mode".
    while ((pos = text.find("\n  \"", pos)) != std::string::npos) {
        // Skips the newline, both spaces and the opening quote; the key then runs to the next
        // quote, so keys with escaped quotes would be cut short.
        pos += 4;
        keys.push_back(text.substr(pos, text.find('"', pos) - pos));
    }
    return keys;
}

// Each test gets a fresh home, workspace, fake chat server and connection trap. The trap's url
// goes into the offline environment so that a test can assert that no connection was made.
class InitBinary : public ::testing::Test {
protected:
    TempDir home;
    TempDir ws;
    FakeChatServer server;
    ConnectionTrap trap;

    // The workspace folder name, which the program uses as the project name in prompts, fallback
    // text and project.json.
    std::string name() const { return ws.path().filename().string(); }
    stdfs::path project(const std::string& file) const { return ws.path() / ".zovane" / file; }
    std::string read(const stdfs::path& p) const { return platform::fs::read_file(p); }
    // Writes a file under the workspace, empty by default, creating its folders; it is used to
    // plant marker files and source folders for the scan.
    void put(const std::string& rel, const std::string& text = "") const { put_bytes(ws.path() / rel, text); }

    // The workspace's provider catalog with one provider "fake" at the fake server.
    void catalog() const {
        // With this catalog the run uses provider "fake" and model "gpt-test", which project.json
        // then reports as provider_name and model.
        put(".zovane/provider.json",
            json::dump(Tree{{"current", "fake"},
                            {"providers",
                             {{"fake", {{"base_url", server.base_url()}, {"api_key", "sk"}, {"model", "gpt-test"}}}}}}));
    }
    // The project config.json naming the fake server's model: no catalog, so no provider name.
    std::string project_config() const {
        // The model is given as provider/model ("fake/gpt-cfg"). The exact text is returned so
        // that a test can check that config.json is left byte for byte.
        const std::string text = json::dump(
            Tree{{"model", "fake/gpt-cfg"},
                 {"provider",
                  {{"fake",
                    {{"name", "fake"}, {"base_url", server.base_url()}, {"api_key", "sk"},
                     {"models", {{"gpt-cfg", Tree::object()}}}}}}}},
            json::Layout::Pretty);
        put(".zovane/config.json", text);
        return text;
    }

    // Runs the built binary in the workspace. Entries in extra_env replace same-named keys of the
    // offline environment.
    RunResult zovane(std::vector<std::string> args,
                     const std::map<std::string, std::optional<std::string>>& extra_env = {}) const {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = ws.path();
        o.env = offline_env(home.path(), trap.url());
        for (const auto& [k, v] : extra_env) o.env[k] = v;
        return run_zovane(o);
    }
    // Init reports nothing on either stream and exits 0, even when the model call fails and the
    // fallback is used.
    void expect_silent_success(const RunResult& r) const {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    // Parses the body of the nth captured chat request; at() throws if fewer requests arrived.
    Tree request(std::size_t n) const { return json::parse_tree(server.chat_requests().at(n).body); }
};

// A 500 from the model does not fail init. The fallback AGENTS.md is written, one mistake entry is
// recorded, and the config, profile, project and mcp files are still written.
TEST_F(InitBinary, ModelFailureGivesTheFallbackTheMistakeAndTheProjectFiles) {
    catalog();
    put("package.json", R"({"scripts":{"dev":"vite"}})");
    put("src/main.ts");
    server.reply(Reply::error(500, "boom"));
    expect_silent_success(zovane({"init"}));

    // The request: the plain system prompt and the scan, low temperature, no tools, not streamed.
    ASSERT_EQ(server.chat_requests().size(), 1u);
    const Tree body = request(0);
    EXPECT_EQ(body["model"], "gpt-test");
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["stream"], false);
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("thinking"));
    // Raw-body checks beside the parsed ones: the serialized JSON has no spaces, and temperature
    // is written as exactly 0.2 and is not the last key.
    EXPECT_NE(server.chat_requests().at(0).body.find("\"stream\":false"), std::string::npos);
    EXPECT_NE(server.chat_requests().at(0).body.find("\"temperature\":0.2,"), std::string::npos);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0], (Tree{{"role", "system"}, {"content", plain_system}}));
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_THAT(body["messages"][1]["content"].get<std::string>(),
                StartsWith(fmt::format("项目名：{}\n项目类型：Node.js\n根目录条目：", name())));

    // "npm run dev" is listed twice because the command map holds both "dev" and its "run" alias,
    // and the fallback lists each value.
    EXPECT_EQ(read(ws.path() / "AGENTS.md"),
              fmt::format("# {0} AGENTS\n\n## 项目概览\n- 工作区：{0}\n- 技术栈：Node.js\n- 项目类型：Node.js\n\n"
                          "## 常用命令\n- `npm run dev`\n- `npm run dev`\n\n## 全局约定\n"
                          "- 先阅读现有代码与文档，再做最小正确改动。\n- 优先遵循目录就近的 `AGENTS.md`，全局规则只写一次。\n"
                          "- 修改后执行与当前技术栈对应的验证命令。\n\n## 修改边界\n- 只修改与当前任务直接相关的文件。\n"
                          "- 优先保留既有目录结构和模块边界。",
                          name()));

    const Tree mistakes = json::parse_tree(read(project("mistakes.json")));
    ASSERT_EQ(mistakes["entries"].size(), 1u);
    EXPECT_EQ(mistakes["entries"][0]["scope"], "init:provider");
    EXPECT_EQ(mistakes["entries"][0]["summary"], "初始化时模型生成 AGENTS.md 失败");
    EXPECT_THAT(mistakes["entries"][0]["details"].get<std::string>(), StartsWith("Provider error (500"));

    // With no project config present, an empty catalog is written and restricted to owner
    // read/write.
    EXPECT_EQ(read(project("config.json")), "{\n  \"current\": \"\",\n  \"providers\": {}\n}");
    struct stat st {};
    ASSERT_EQ(::stat(project("config.json").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(json::parse_tree(read(project("profile.json")))["current"], "default");

    const std::string meta_text = read(project("project.json"));
    // Keys are checked in written order, which a parsed Tree would not show, and the file ends
    // without a newline.
    EXPECT_THAT(top_level_keys(meta_text), ElementsAre("initialized_at", "mode", "generator", "provider_name", "model",
                                                       "project_name", "stacks", "commands", "root_entries"));
    EXPECT_FALSE(meta_text.ends_with("\n"));
    const Tree meta = json::parse_tree(meta_text);
    // initialized_at is decimal Unix seconds, as current_timestamp produces.
    EXPECT_EQ(meta["initialized_at"].get<std::string>().find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(meta["mode"], "init");
    EXPECT_EQ(meta["generator"], "provider:fake");
    EXPECT_EQ(meta["provider_name"], "fake");
    EXPECT_EQ(meta["model"], "gpt-test");
    EXPECT_EQ(meta["project_name"], name());
    EXPECT_EQ(meta["stacks"], Tree::array({"Node.js"}));
    EXPECT_EQ(meta["commands"], (Tree{{"dev", "npm run dev"}, {"run", "npm run dev"}}));
    EXPECT_THAT(meta["root_entries"].get<std::vector<std::string>>(),
                UnorderedElementsAre(".zovane", "package.json", "src"));

    const Tree mcp = json::parse_tree(read(project("mcp.json")));
    EXPECT_EQ(mcp, (Tree{{"mcp", {{"context7", {{"type", "remote"}, {"url", "http://127.0.0.1:9/mcp"}, {"enabled", true}}}}}}));
    // Plain mode drafts the root file alone and writes no workflow file.
    EXPECT_FALSE(stdfs::exists(ws.path() / "src/AGENTS.md"));
    EXPECT_FALSE(stdfs::exists(project("workflows.json")));
}

// The fenced answer is stored without its fence. A second run keeps the first text and adds the
// header and the new text. A third run also gives the newest part an "Update at" heading.
TEST_F(InitBinary, AFencedDraftIsWrittenBareAndLaterRunsAddTheUpdateSection) {
    const std::string config = project_config();
    server.reply(Reply::completion("```markdown\n# Demo\n```\n"));
    expect_silent_success(zovane({"init", "Deep"}));  // only the exact word "deep" selects deep mode
    EXPECT_EQ(read(ws.path() / "AGENTS.md"), "# Demo");
    // config.json already exists here, so init leaves it exactly as written.
    EXPECT_EQ(read(project("config.json")), config);
    const Tree meta = json::parse_tree(read(project("project.json")));
    EXPECT_EQ(meta["mode"], "init");
    // Without a catalog there is no provider name, so the generator label is built from the model
    // and provider_name is null.
    EXPECT_EQ(meta["generator"], "provider:gpt-cfg");
    EXPECT_EQ(meta["provider_name"], nullptr);
    EXPECT_EQ(meta["model"], "gpt-cfg");
    // An empty workspace has no scripts or marker files, so only the placeholder "inspect" command
    // is recorded.
    EXPECT_EQ(meta["commands"], (Tree{{"inspect", "补充项目构建与测试命令"}}));
    // A successful draft still creates the mistakes file, with an empty list.
    EXPECT_EQ(json::parse_tree(read(project("mistakes.json"))), (Tree{{"entries", Tree::array()}}));

    server.reply(Reply::completion("# Second"));
    expect_silent_success(zovane({"init"}));
    EXPECT_EQ(read(ws.path() / "AGENTS.md"), "# Demo" + header + "# Second");

    server.reply(Reply::completion("# Third"));
    expect_silent_success(zovane({"init"}));
    const std::string third = read(ws.path() / "AGENTS.md");
    // On the third run the earlier marker gains a "---" line before it, and the previous generated
    // text moves under the new layout; this matches the second merge in the InitMerge test.
    const std::string prefix = "# Demo\n\n---" + header + "\n# Second\n### Update at ";
    ASSERT_THAT(third, StartsWith(prefix));
    EXPECT_TRUE(third.ends_with("\n# Third")) << third;
    EXPECT_EQ(server.chat_requests().size(), 3u);
}

// Deep mode sends a lower temperature and the deep prompt. The root file comes from the model,
// while the directory drafts come from templates chosen by the scan. The ESLint style line comes
// from the .eslintrc marker.
TEST_F(InitBinary, DeepInitWritesTheDirectoryDrafts) {
    catalog();
    put("package.json", "{}");
    put(".eslintrc", "{}");
    put("src/components/Button.tsx");
    put("src/api/users.ts");
    put("tests/AGENTS.md", "Mine\n");
    put("tests/a.test.ts");
    server.reply(Reply::completion("# Root"));
    expect_silent_success(zovane({"init-deep"}));

    const Tree body = request(0);
    EXPECT_EQ(body["temperature"], 0.1);
    EXPECT_EQ(body["messages"][0]["content"], deep_system);

    EXPECT_EQ(read(ws.path() / "AGENTS.md"), "# Root");
    const std::string style = "\n\n## 风格工具\n- 当前项目检测到：ESLint";
    EXPECT_EQ(read(ws.path() / "src/AGENTS.md"),
              "# src AGENTS\n\n## 目录职责\n- `src/` 放业务源码，公共抽象优先集中管理。\n- 跨层依赖保持单向，避免循环导入。\n\n"
              "## 导入约定\n- 优先复用现有模块，新增抽象保持最小。" + style);
    EXPECT_EQ(read(ws.path() / "src/api/AGENTS.md"),
              "# src/api AGENTS\n\n## API 约定\n- 路由命名保持一致，错误处理统一。\n- 鉴权、校验和错误返回风格保持同层一致。" + style);
    // Only the start is checked here; the full components text is pinned in the unit tests.
    EXPECT_THAT(read(ws.path() / "src/components/AGENTS.md"), StartsWith("# src/components AGENTS\n\n## 组件约定\n"));
    // An existing directory file is merged into, not replaced.
    EXPECT_EQ(read(ws.path() / "tests/AGENTS.md"),
              "Mine" + header +
                  "# tests AGENTS\n\n## 测试约定\n- 测试名称应表达行为，fixture 与 mock 复用已有模式。\n- 新增测试尽量贴近对应模块目录结构。" +
                  style);

    // The workflow file is written only by init-deep. It is pretty-printed with no trailing
    // newline and holds the same placeholder command as project.json would.
    EXPECT_EQ(read(project("workflows.json")),
              "{\n  \"mode\": \"deep\",\n  \"commands\": {\n    \"inspect\": \"补充项目构建与测试命令\"\n  }\n}");
    // The template comes first; the default server then joins it.
    EXPECT_EQ(json::parse_tree(read(project("mcp.json")))["mcp"].size(), 1u);
    // The mode records the command that ran, not the argument form.
    EXPECT_EQ(json::parse_tree(read(project("project.json")))["mode"], "init-deep");
}

// A provider without a key is refused before any connection, as a task run refuses it: the
// draft falls back with its mistake entry and nothing reaches the fake server or the trap.
TEST_F(InitBinary, AProviderWithoutAKeyIsNeverContacted) {
    struct Case {
        const char* name;
        const char* command;
        std::string project_config;  // empty: no project config.json
        std::map<std::string, std::optional<std::string>> env;
    };
    // An api_key of only spaces is treated as no key, so this provider must not be contacted.
    const std::string blank_key = json::dump(
        Tree{{"model", "fake/gpt-cfg"},
             {"provider",
              {{"fake", {{"name", "fake"}, {"base_url", server.base_url()}, {"api_key", "  "},
                         {"models", {{"gpt-cfg", Tree::object()}}}}}}}});
    const std::vector<Case> cases{
        {"no settings at all", "init", "", {}},
        {"no settings, deep", "init-deep", "", {}},
        {"a key only in the environment", "init", "", {{"OPENAI_API_KEY", "sk-env"}}},
        {"a configured provider with a blank key", "init", blank_key, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Cases share the workspace, so earlier results are cleared. The error_code overloads keep
        // an absent path from throwing.
        stdfs::remove_all(ws.path() / ".zovane", ec);
        stdfs::remove(ws.path() / "AGENTS.md", ec);
        if (!c.project_config.empty()) put(".zovane/config.json", c.project_config);
        expect_silent_success(zovane({c.command}, c.env));
        // Neither the fake server nor the trap saw any traffic, so the refusal happened before any
        // connection.
        EXPECT_EQ(server.request_count(), 0u);
        EXPECT_EQ(trap.count(), 0);
        const Tree mistakes = json::parse_tree(read(project("mistakes.json")));
        ASSERT_EQ(mistakes["entries"].size(), 1u);
        // The mistake scope names the command that ran, e.g. "init-deep:provider".
        EXPECT_EQ(mistakes["entries"][0]["scope"], fmt::format("{}:provider", c.command));
        EXPECT_EQ(mistakes["entries"][0]["summary"], "初始化时模型生成 AGENTS.md 失败");
        EXPECT_EQ(mistakes["entries"][0]["details"], "没有可用的 provider 配置，请先运行 /login 或 zovane init");
        EXPECT_THAT(read(ws.path() / "AGENTS.md"), StartsWith(fmt::format("# {} AGENTS\n\n## 项目概览\n", name())));
    }
}

// An existing AGENTS.md that is not UTF-8 makes the run exit 1 with a read error, and the file is
// left as it was.
TEST_F(InitBinary, AnAgentsFileThatIsNotUtf8EndsTheApplyWithAnError) {
    catalog();
    put("AGENTS.md", "bad \xff bytes");
    server.reply(Reply::completion("# New"));
    const RunResult r = zovane({"init"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("failed to read "));
    EXPECT_NE(r.err.find("valid UTF-8"), std::string::npos) << r.err;
    EXPECT_EQ(read(ws.path() / "AGENTS.md"), "bad \xff bytes");
    // config, profile and mistakes exist while project.json does not, so those three are written
    // before AGENTS.md is read and project.json only after it.
    EXPECT_TRUE(stdfs::exists(project("config.json")));
    EXPECT_TRUE(stdfs::exists(project("profile.json")));
    EXPECT_TRUE(stdfs::exists(project("mistakes.json")));
    EXPECT_FALSE(stdfs::exists(project("project.json")));
}

}  // namespace
}  // namespace zovane::test
