/*
 * Checks the output-style command at three levels: normalize_outstyle turning a word into one of
 * three style names, render_outstyle reading or writing the user and project config.json in a
 * TempWorkspace and returning the reply, and outstyle_instruction giving the instruction for the
 * style in effect. A project value, when present, decides the effective style over the user
 * default. The last test runs the built binary with HOME set to the workspace's home, so it edits
 * the same files.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cmd/outstyle/mod.hpp"
#include "error.hpp"
#include "support/run_binary.hpp"
#include "support/workspace.hpp"

using namespace zovane::cli::cmd::outstyle;
using zovane::test::TempWorkspace;
namespace stdfs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// Expected instruction texts, one per style; their byte lengths are pinned at the end of the first
// test.
const std::string concise = "当前输出风格: concise。请直接给答案，控制解释长度，减少铺垫和延伸。";
const std::string explanatory = "当前输出风格: explanatory。请分步骤解释过程和原理，把关键逻辑拆开讲清楚。";
const std::string teaching =
    "当前输出风格: teaching。请采用教学式表达：先用简短问题或判断引导，再讲解，再给简短总结与下一步练习方向。";

// The reply to a bare /outstyle with the effective, user and project values filled in; an unset
// scope shows "default".
std::string overview(const std::string& effective, const std::string& user, const std::string& project) {
    return "当前输出风格\n生效: " + effective + "\n用户默认: " + user + "\n项目覆盖: " + project +
           "\n可用风格:\n- concise: 只给答案，少解释\n- explanatory: 分步骤讲过程和原理\n"
           "- teaching: 用教学式方式引导、讲解、总结\n用法:\n- /outstyle concise\n- /outstyle explain\n"
           "- /outstyle teach\n- /outstyle clear\n- /outstyle project concise";
}

TEST(Outstyle, WordsNormaliseToTheThreeStyles) {
    struct Case {
        std::string word;
        std::optional<std::string> style;
    };
    // Style words match case-insensitively after ASCII and ideographic (U+3000) spaces are
    // trimmed, "learning" counts as teaching, and "clear", unknown words and the empty string give
    // no style.
    for (const Case& c : std::vector<Case>{
             {"concise", "concise"},
             {"explain", "explanatory"},
             {"Explain", "explanatory"},
             {"explanatory", "explanatory"},
             {"teach", "teaching"},
             {"TEACH", "teaching"},
             {" \u3000learning\t", "teaching"},
             {"teaching", "teaching"},
             {"clear", std::nullopt},
             {"fancy", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(normalize_outstyle(c.word), c.style) << c.word;
    // size() counts UTF-8 bytes, not characters, so these pin the exact encoded texts.
    EXPECT_EQ(concise.size(), 96u);
    EXPECT_EQ(explanatory.size(), 103u);
    EXPECT_EQ(teaching.size(), 151u);
}

class OutstyleCommand : public testing::Test {
protected:
    TempWorkspace ws;
    std::string render(Words words) { return render_outstyle(ws.root(), words); }
    std::string user_text() { return TempWorkspace::read(ws.user_file("config.json")); }
    std::string project_text() { return TempWorkspace::read(ws.project_file("config.json")); }
};

TEST_F(OutstyleCommand, OverviewShowsEachScopeAndTheInstructionFollowsTheEffectiveOne) {
    // With no config files, no word, "show" and "status" all give the overview with every scope at
    // default, and there is no instruction.
    for (const Words& w : {Words{}, Words{"show"}, Words{"status"}}) EXPECT_EQ(render(w), overview("default", "default", "default"));
    EXPECT_EQ(outstyle_instruction(ws.root()), std::nullopt);

    EXPECT_EQ(render({"teach"}), "用户级默认输出风格已设置为 teaching。");
    EXPECT_EQ(outstyle_instruction(ws.root()), teaching);
    // The style word after "project" sets the project scope; the trailing "extra" is ignored.
    EXPECT_EQ(render({"project", "explain", "extra"}), "项目级输出风格已设置为 explanatory。");
    EXPECT_EQ(render({}), overview("explanatory", "teaching", "explanatory"));
    EXPECT_EQ(render({"project"}), "项目级输出风格: explanatory");
    EXPECT_EQ(outstyle_instruction(ws.root()), explanatory);

    // A project word that is no style still wins, and then there is no style at all.
    TempWorkspace::put(ws.project_file("config.json"), R"({"outstyle": "fancy"})");
    // The unknown project value shows as default in both the effective and project columns, and
    // the user's teaching is not used.
    EXPECT_EQ(render({}), overview("default", "teaching", "default"));
    EXPECT_EQ(outstyle_instruction(ws.root()), std::nullopt);

    // Clearing the project override lets the effective style fall back to the user default.
    EXPECT_EQ(render({"project", "clear"}), "项目级输出风格已清除，当前项目将回退到用户默认风格。");
    EXPECT_EQ(outstyle_instruction(ws.root()), teaching);
    // "default" clears the user scope as "clear" does.
    EXPECT_EQ(render({"default"}), "用户级默认输出风格已清除。");
    EXPECT_EQ(outstyle_instruction(ws.root()), std::nullopt);
}

TEST_F(OutstyleCommand, UserScopeStartsFromAnEmptyRecordAndProjectScopeFromTheDefaults) {
    // Clearing with no user file still writes one, starting from a record with an empty provider
    // object.
    EXPECT_EQ(render({"clear"}), "用户级默认输出风格已清除。");
    EXPECT_NE(user_text().find("\"provider\": {}"), std::string::npos) << "no preset providers: " << user_text();

    EXPECT_EQ(render({"project", "concise"}), "项目级输出风格已设置为 concise。");
    // A new project file instead starts from the defaults, which carry preset providers.
    EXPECT_NE(project_text().find("\"deepseek\""), std::string::npos) << "the presets come along: " << project_text();
    EXPECT_NE(project_text().find("\"outstyle\": \"concise\""), std::string::npos);
}

TEST_F(OutstyleCommand, SavingKeepsTheSettingsKeysOfTheFile) {
    TempWorkspace::put(ws.user_file("config.json"), R"({"language": "zh", "outstyle": "concise"})");
    // "learning" is saved as teaching, and other keys in the file stay.
    EXPECT_EQ(render({"learning"}), "用户级默认输出风格已设置为 teaching。");
    EXPECT_NE(user_text().find("\"language\": \"zh\""), std::string::npos) << user_text();
    EXPECT_NE(user_text().find("\"outstyle\": \"teaching\""), std::string::npos) << user_text();
}

TEST_F(OutstyleCommand, OtherWordsGiveTheUsageAndWriteNothing) {
    // Subcommand words are case-sensitive, unlike style words: "CLEAR" and "Default" get the usage
    // text as an unknown word does, and no config file is created.
    for (const char* w : {"CLEAR", "Default", "fancy"})
        EXPECT_EQ(render({w}), "用法: /outstyle [show|concise|explain|teach|clear|path|project ...]") << w;
    EXPECT_EQ(render({"project", "Clear"}), "用法: /outstyle project [show|concise|explain|teach|clear|path]");
    EXPECT_FALSE(stdfs::exists(ws.user_file("config.json")));
    EXPECT_FALSE(stdfs::exists(ws.project_file("config.json")));
}

TEST_F(OutstyleCommand, PathsAndBrokenFiles) {
    EXPECT_EQ(render({"path"}), "用户级配置: " + ws.user_file("config.json").string() + "\n项目级配置: " +
                                    ws.project_file("config.json").string());
    EXPECT_EQ(render({"project", "path"}), ws.project_file("config.json").string());

    TempWorkspace::put(ws.user_file("config.json"), "{ broken");
    // An unparsable user file makes both showing and setting throw, while the project view,
    // reading only the project file, still answers and the broken file stays as it was.
    EXPECT_THROW(render({}), zovane::platform::Error);
    EXPECT_THROW(render({"teach"}), zovane::platform::Error);
    EXPECT_EQ(render({"project"}), "项目级输出风格: default") << "reads the project file only";
    EXPECT_EQ(outstyle_instruction(ws.root()), std::nullopt) << "a broken file only drops the instruction";
    EXPECT_EQ(TempWorkspace::read(ws.user_file("config.json")), "{ broken");
}

TEST(OutstyleBinary, SetsAndShowsTheUserDefault) {
    TempWorkspace ws;
    // HOME points at the workspace's home, so the binary's user scope is the file the fixture
    // reads.
    zovane::test::RunOptions options{.args = {"outstyle", "teach"}, .env = {{"HOME", ws.home().string()}}, .cwd = ws.root()};
    auto r = zovane::test::run_zovane(options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "用户级默认输出风格已设置为 teaching。\n");
    options.args = {"outstyle", "project", "show"};
    r = zovane::test::run_zovane(options);
    EXPECT_EQ(r.out, "项目级输出风格: default\n");
    options.args = {"outstyle"};
    EXPECT_EQ(zovane::test::run_zovane(options).out, overview("teaching", "teaching", "default") + "\n");
}

}  // namespace
