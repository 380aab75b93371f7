/*
 * Tests the automatic learning pass: extract_learnings scans prompt lines for preference and
 * workflow cues and answer lines for decision cues, returning prompt facts before answer facts,
 * and learn_from_task appends each new fact to a file for its kind under the project's
 * .zovane/wiki and records it in the memory index. The fixture gives each test its own temporary
 * project root. The cases pin the skip rules, line normalisation, deduplication against text
 * already in a file, creating nothing when nothing is learned, keeping earlier writes when a later
 * one fails, and the JSON form of LearnedFact.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"
#include "stores/learning.hpp"
#include "memory/memory.hpp"
#include "support/read_error.hpp"
#include "support/scoped_dir.hpp"
#include "time.hpp"

using namespace zovane::cli::learning;
namespace mem = zovane::runtime::memory;
namespace stdfs = std::filesystem;
using K = mem::MemoryKind;

namespace {

// Context strings carried by each fact according to its kind; the expected facts and the written
// wiki entries compare against them verbatim.
const std::string preference_context = "用户输入中出现明确长期偏好表达";
const std::string workflow_context = "用户输入中出现明确流程约束表达";
const std::string decision_context = "模型输出中出现明确项目决策表达";

// Builds an expected fact with the context of its kind; every kind other than Preference and
// Workflow, General included, gets the decision context.
LearnedFact fact(K kind, std::string content) {
    const std::string& context =
        kind == K::Preference ? preference_context : kind == K::Workflow ? workflow_context : decision_context;
    return {kind, std::move(content), context};
}

// tmp_ is declared before root_, so root_ is initialised from a temporary directory that already
// exists. wiki_ is only the path learn_from_task writes under; SetUp does not create it, which
// lets tests check that nothing was made.
class LearningTest : public testing::Test {
protected:
    void SetUp() override { wiki_ = root_ / ".zovane" / "wiki"; }

    // Byte-level helpers, so Chinese text and line endings are compared exactly.
    static std::string read(const stdfs::path& p) { return zovane::test::read_bytes(p); }
    static void put(const stdfs::path& p, const std::string& text) { zovane::test::put_bytes(p, text); }

    zovane::test::TempDir tmp_;
    stdfs::path root_ = tmp_.path();
    stdfs::path wiki_;
};

}  // namespace

// Each case gives one prompt and one answer and the facts expected from them. A single line can
// yield both a preference and a workflow fact, in that order, and each case name states the cue
// rule it pins.
TEST(Learning, PromptAndAnswerLinesYieldFactsByTheirCues) {
    struct Case {
        const char* name;
        std::string prompt, answer;
        std::vector<LearnedFact> facts;
    };
    const std::string rule = "以后每次先运行测试然后再提交";
    const std::vector<Case> cases = {
        {"preference and workflow", rule, "", {fact(K::Preference, rule), fact(K::Workflow, rule)}},
        {"a command line", "/以后每次先写文档然后部署", "", {}},
        {"/memory in the middle stops only the preference", "以后先写文档然后 /memory 记住", "",
         {fact(K::Workflow, "以后先写文档然后 /memory 记住")}},
        {"an action word without a keep cue", "先修复再部署", "", {}},
        {"提交前 is a keep cue", "先写文档然后提交前检查", "", {fact(K::Workflow, "先写文档然后提交前检查")}},
        {"a request phrase", "先写文档再帮我部署", "", {}},
        {"a keep cue beats the request phrase", "以后先写文档再帮我部署", "",
         {fact(K::Preference, "以后先写文档再帮我部署"), fact(K::Workflow, "以后先写文档再帮我部署")}},
        {"Commit in capitals is no action word", "Commit 前先写文档再部署", "", {fact(K::Workflow, "Commit 前先写文档再部署")}},
        {"commit in lower case is", "commit 前先写文档再部署", "", {}},
        {"this turn only", "这次先写文档再部署", "", {}},
        {"start now", "先把文档写完再部署", "", {}},
        {"one workflow cue is not enough", "然后部署", "", {}},
        {"every cue counts once", "先先先部署", "", {}},
        {"每次 with only 帮我", "每次帮我", "", {fact(K::Preference, "每次帮我")}},
        {"hyphens go, other marks stay", "-- * 以后用中文\n- 1. 默认用空格", "",
         {fact(K::Preference, "* 以后用中文"), fact(K::Preference, "1. 默认用空格")}},
        {"ASCII case duplicates", "以后用 Tabs\n\u3000以后用 TABS\u3000\r\n", "", {fact(K::Preference, "以后用 Tabs")}},
        {"non-ASCII case is no duplicate", "以后用 É\n以后用 é", "",
         {fact(K::Preference, "以后用 É"), fact(K::Preference, "以后用 é")}},
        {"a direct decision cue", "", "我们采用 CMake 构建", {fact(K::Decision, "我们采用 CMake 构建")}},
        {"项目 and two counted cues", "", "项目以 C++ 编写并使用 fmt", {fact(K::Decision, "项目以 C++ 编写并使用 fmt")}},
        {"项目 and one counted cue", "", "项目使用 fmt", {}},
        {"an answer about this run", "", "本次采用 X\n这次采用 Y\n这一轮以 A 使用 B 的项目", {}},
        {"当前任务 does not stop an answer line", "", "当前任务采用 X", {fact(K::Decision, "当前任务采用 X")}},
        {"an answer command", "", "/采用 X", {}},
        {"prompt facts first, then answer facts", "以后用中文", "- 以中文为准",
         {fact(K::Preference, "以后用中文"), fact(K::Decision, "以中文为准")}},
        {"nothing", "", "", {}},
    };
    // Comparing whole vectors checks the order of the facts as well as their content.
    for (const auto& c : cases) EXPECT_EQ(extract_learnings(c.prompt, c.answer), c.facts) << c.name;
}

// A line is skipped when it is empty, only spaces, or starts with a slash after leading spaces;
// the other pairs pin which cue words skip a line. normalize_line trims outer spaces, the
// ideographic space U+3000 included, and leading hyphens, but keeps hyphens in the middle and at
// the end, so a line of only hyphens becomes empty.
TEST(Learning, SkipRulesAndNormalisation) {
    const std::pair<std::string, bool> skips[] = {
        {"", true},         {"   ", true},      {" /以后", true},   {"以后帮我", false}, {"帮我看看", true},
        {"修复 bug", true}, {"本次不用", true}, {"先做这个", true}, {"用中文回答", false},
    };
    for (const auto& [line, skip] : skips) EXPECT_EQ(should_skip_user_learning_line(line), skip) << line;
    EXPECT_EQ(normalize_line("  --- 以后 - 用中文 -- "), "以后 - 用中文 --");
    EXPECT_EQ(normalize_line("---"), "");
    EXPECT_EQ(normalize_line("\u3000-\u3000x"), "x");
}

TEST_F(LearningTest, ACompletedRunWritesItsFactsIntoTheProjectWikiOnce) {
    // The entry stamps the local date as YYYY-MM-DD, so the expected text is built from the same
    // clock.
    const std::string date =
        zovane::platform::time::format_local(zovane::platform::time::now(), "%Y-%m-%d");
    const std::string rule = "以后每次先运行测试然后再提交";
    // One rule line with both cues yields two facts; each goes to the file of its kind, which
    // starts with that kind's heading and then the entry block built by expected below.
    const auto facts = learn_from_task(root_, rule, "好的，已完成。");
    EXPECT_EQ(facts, (std::vector<LearnedFact>{fact(K::Preference, rule), fact(K::Workflow, rule)}));

    auto expected = [&](const std::string& head, const std::string& kind, const std::string& context) {
        return head + "\n\n[自动学习条目]\n- Date: " + date + "\n- Scope: 项目级\n- Kind: " + kind +
               "\n- Context: " + context + "\n- Content:\n  - " + rule + "\n";
    };
    EXPECT_EQ(read(wiki_ / "preferences.md"),
              expected("# 项目级偏好记忆\n\n本文件记录当前项目内需要持续遵循的偏好。\n\n## 条目", "preference",
                       preference_context));
    EXPECT_EQ(read(wiki_ / "workflows.md"),
              expected("# 项目级工作流记忆\n\n本文件记录当前项目内的工作流和协作约定。\n\n## 条目", "workflow",
                       workflow_context));
    // No decision fact was found, so its file is not created, and no general memory.md is written
    // either.
    EXPECT_FALSE(stdfs::exists(wiki_ / "decisions.md"));
    EXPECT_FALSE(stdfs::exists(wiki_ / "memory.md"));

    // The index holds one entry per written fact, each auto-learned, project-scoped and at
    // confidence 0.7, with an id made of the kind's word, the date and the suffix entry, joined by
    // hyphens.
    const mem::MemoryIndex index = mem::load_memory_index(wiki_);
    ASSERT_EQ(index.entries.size(), 2u);
    for (const auto& r : index.entries) {
        EXPECT_EQ(r.source, mem::MemoryEntrySource::AutoLearned);
        EXPECT_EQ(r.scope, mem::MemoryScope::Project);
        EXPECT_EQ(r.confidence, 0.7f);
        EXPECT_EQ(r.content, rule);
        EXPECT_EQ(r.id, std::string(mem::kind_id_word(r.kind)) + "-" + date + "-entry");
    }

    // The same run again writes nothing new.
    const std::string prefs = read(wiki_ / "preferences.md"), flows = read(wiki_ / "workflows.md"),
                      index_text = read(wiki_ / "index.json");
    // The same task again finds both facts already in their files, so it returns nothing and
    // leaves every file, the index included, byte-identical.
    EXPECT_TRUE(learn_from_task(root_, rule, "好的，已完成。").empty());
    EXPECT_EQ(read(wiki_ / "preferences.md"), prefs);
    EXPECT_EQ(read(wiki_ / "workflows.md"), flows);
    EXPECT_EQ(read(wiki_ / "index.json"), index_text);
}

TEST_F(LearningTest, AFactAlreadyInTheFileIsNotWrittenOrReturned) {
    // The existing line differs from the new fact only in ASCII case, so it counts as already
    // present and is neither written nor returned; the other fact is appended after the existing
    // text, with a blank line before the entry marker.
    put(wiki_ / "preferences.md", "# mine\n以后用 TABS 缩进\n");
    EXPECT_EQ(learn_from_task(root_, "以后用 tabs 缩进\n默认用中文", ""),
              std::vector<LearnedFact>{fact(K::Preference, "默认用中文")});
    EXPECT_EQ(read(wiki_ / "preferences.md").rfind("# mine\n以后用 TABS 缩进\n\n[自动学习条目]\n", 0), 0u);
}

// Neither empty input nor a request with no cues creates the .zovane directory.
TEST_F(LearningTest, NothingLearnedTouchesNoFile) {
    EXPECT_TRUE(learn_from_task(root_, "", "").empty());
    EXPECT_TRUE(learn_from_task(root_, "帮我修复这个 bug", "已修复。").empty());
    EXPECT_FALSE(stdfs::exists(root_ / ".zovane"));
}

// A directory in place of decisions.md makes that write throw. The preference fact handled before
// it stays written in both its file and the index, so earlier writes are not undone.
TEST_F(LearningTest, AFailureStopsAtItsFactAndKeepsTheEarlierOnes) {
    stdfs::create_directories(wiki_ / "decisions.md");  // a folder where the file should be
    EXPECT_THROW(learn_from_task(root_, "以后用中文", "采用 CMake"), zovane::platform::Error);
    EXPECT_NE(read(wiki_ / "preferences.md").find("  - 以后用中文\n"), std::string::npos);
    EXPECT_EQ(mem::load_memory_index(wiki_).entries.size(), 1u);
}

// A fact encodes with keys kind, content and context in that order and the kind as its variant
// name. Decoding accepts any key order and ignores unknown keys, but rejects a missing field, a
// repeated key or an unknown kind, listing the four allowed variants.
TEST(Learning, FactsHaveAJsonForm) {
    namespace json = zovane::platform::json;
    const LearnedFact f = fact(K::Workflow, "先测再提交");
    EXPECT_EQ(json::to_text(f), R"({"kind":"Workflow","content":"先测再提交","context":")" + workflow_context + "\"}");
    EXPECT_EQ(json::from_text<LearnedFact>(R"({"context":"c","extra":[1],"content":"x","kind":"Decision"})"),
              (LearnedFact{K::Decision, "x", "c"}));
    using zovane::test::read_error_bare;
    EXPECT_EQ(read_error_bare<LearnedFact>(R"({"kind":"Decision","content":"x"})"), "missing field `context`");
    EXPECT_EQ(read_error_bare<LearnedFact>(R"({"kind":"Decision","kind":"General","content":"x","context":"c"})"),
              "duplicate field `kind`");
    EXPECT_EQ(read_error_bare<LearnedFact>(R"({"kind":"Other","content":"x","context":"c"})"),
              "unknown variant `Other`, expected one of `General`, `Preference`, `Workflow`, `Decision`");
    // A vector of facts decodes from a JSON array.
    EXPECT_EQ(json::from_text<std::vector<LearnedFact>>(R"([{"kind":"General","content":"a","context":"b"}])"),
              (std::vector<LearnedFact>{{K::General, "a", "b"}}));
}
