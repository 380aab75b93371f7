// The REPL session's own rules: the ring of recent messages, the task prompt built from it,
// the answer to a pending question, /compress, /mode, the questions of the slash commands and
// the learned-facts line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "json/tree.hpp"
#include "repl/session.hpp"
#include "runner/learned_summary.hpp"
#include "store_fixture.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using cli::repl::ReplSession;
using cli::repl::Terminal;
using json::Tree;
using ::testing::HasSubstr;
using ::testing::Not;

class ReplSessionTest : public StoreTest {
protected:
    // Members are built in declaration order, so the working directory moves to the store root
    // before the session below is constructed, and project files land where the session reads
    // them.
    ScopedCwd cwd{root()};
    // Both streams are declared before `session` so they already exist when its Terminal is bound
    // to them.
    std::istringstream in;
    std::ostringstream out;
    ReplSession session{Terminal{in, out}};

    // Hands back everything written since the last call and empties the buffer, so each assertion
    // sees only the output of the command just run.
    std::string take_output() {
        std::string s = out.str();
        out.str("");
        return s;
    }
    // Replaces the pending input. clear() resets the end-of-file and fail flags left by an earlier
    // read that hit end of input; without it every later read would fail at once.
    void feed(const std::string& lines) {
        in.str(lines);
        in.clear();
    }
};

// Twenty user/assistant pairs push 40 messages. The ring keeps the 12 newest, pairs 15 to 20,
// stored as given. The prompt takes only the six newest, pairs 18 to 20, trims each one and joins
// them with blank lines.
TEST_F(ReplSessionTest, TheRingKeepsTwelveAndThePromptTheSixNewest) {
    for (int i = 1; i <= 20; ++i) {
        session.push_recent_message("user", fmt::format("  q{}  ", i));
        session.push_recent_message("assistant", fmt::format("a{}", i));
    }
    ASSERT_EQ(session.recent_messages().size(), 12u);
    EXPECT_EQ(session.recent_messages().front().content, "  q15  ");  // untrimmed copy

    // The request is trimmed as well: "  now  " becomes "now" after the separator.
    EXPECT_EQ(session.build_task_prompt("  now  "),
              "以下是最近对话，请结合这些内容继续处理：\n"
              "[user] q18\n\n[assistant] a18\n\n[user] q19\n\n[assistant] a19\n\n[user] q20\n\n[assistant] a20"
              "\n\n---\n\n当前用户请求：\nnow");
}

// With no recent messages and no summary, the prompt is only the request header and the request.
TEST_F(ReplSessionTest, AFreshSessionSendsTheRequestAlone) {
    EXPECT_EQ(session.build_task_prompt("do it"), "当前用户请求：\ndo it");
}

// A string `question` is restated as it stands, even when empty. A number or a missing member
// falls back to the fixed sentence.
TEST_F(ReplSessionTest, APendingAnswerRestatesTheQuestionAndIsTakenOnce) {
    struct Case {
        const char* what;
        Tree question;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a text question", {{"pending", true}, {"question", "Which file?"}}, "Which file?"},
        {"an empty text counts", {{"question", ""}}, ""},
        {"a number is no question", {{"question", 7}}, "需要用户补充回答后继续执行。"},
        {"no member", Tree::object(), "需要用户补充回答后继续执行。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets a fresh question, because the previous case already consumed its own.
        session.set_pending_question(c.question);
        // The answer is trimmed, so "  main.rs \n" becomes "main.rs", and is wrapped together with
        // the restated question.
        EXPECT_EQ(session.decorate_pending_answer("  main.rs \n"),
                  "你上一轮通过 interaction.ask 提出了这个问题：\n" + c.shown +
                      "\n\n用户给出的回答是：\nmain.rs\n\n请基于这个回答继续完成原任务。");
        // Decorating clears the pending question. The second call then passes its input through
        // unchanged and untrimmed.
        EXPECT_FALSE(session.pending_question());
        EXPECT_EQ(session.decorate_pending_answer("  again "), "  again ");
    }
}

// Only object entries with a string label are kept. "B" is a bare string, {"value":"C"} has no
// label and {"label":3} has a number, so only "A" survives. When nothing qualifies, or `options`
// is not an array, the result is nullopt rather than an empty list.
TEST_F(ReplSessionTest, PendingOptionsListOnlyLabelledObjects) {
    const Tree q = json::parse_tree(R"({"question":"Q","options":[{"label":"A"},"B",{"value":"C"},{"label":3}]})");
    EXPECT_EQ(cli::repl::pending_question_title(q), "Q");
    EXPECT_EQ(cli::repl::pending_question_options(q), std::vector<std::string>{"A"});
    EXPECT_EQ(cli::repl::pending_question_options(json::parse_tree(R"({"options":["B"]})")), std::nullopt);
    EXPECT_EQ(cli::repl::pending_question_options(json::parse_tree(R"({"options":{"label":"A"}})")), std::nullopt);
}

// An answer matches either a label after trimming or a 1-based index with an optional plus. Here 1
// is deny, 2 allows once and 3 always allows, and both allow options give Approve. "0" and "4"
// fall outside the list, and "yes", the partial label "允许" and an empty answer match nothing, so
// all of them give nullopt.
TEST_F(ReplSessionTest, AnApprovalAnswerGivesThePolicyOfItsOption) {
    using cli::repl::approval_from_answer;
    using Policy = kernel::execution::ApprovalPolicy;
    const Tree options = Tree::array({Tree{{"description", "d"}, {"label", "拒绝"}},
                                      Tree{{"description", "d"}, {"label", "允许一次"}},
                                      Tree{{"description", "d"}, {"label", "本会话总是允许"}}});
    const Tree approval = {{"kind", "tool_approval"}, {"options", options}, {"question", "q"}};
    const struct {
        const char* answer;
        std::optional<Policy> policy;
    } cases[] = {
        {"允许一次", Policy::Approve}, {" 本会话总是允许 ", Policy::Approve}, {"2", Policy::Approve},
        {"+3", Policy::Approve},      {"拒绝", Policy::Deny},               {"1", Policy::Deny},
        {"0", std::nullopt},          {"4", std::nullopt},                  {"yes", std::nullopt},
        {"允许", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(approval_from_answer(approval, c.answer), c.policy) << c.answer;

    // Only a tool approval grants anything; a question to the user with the same labels does not.
    Tree question = approval;
    // Switching the kind to a plain question drops the grant even though the labels are identical.
    question["kind"] = "question";
    EXPECT_EQ(approval_from_answer(question, "允许一次"), std::nullopt);
    // A tree with no `kind` at all also grants nothing, whether answered by label or by number.
    question.erase("kind");
    EXPECT_EQ(approval_from_answer(question, "2"), std::nullopt);
    // A tree that is not an object at all yields nullopt.
    EXPECT_EQ(approval_from_answer(Tree("允许一次"), "允许一次"), std::nullopt);
}

// Two entries are too few, so they are left in place. With four entries, each message becomes one
// summary line. Runs of whitespace collapse ("  spread \n\t out   words " becomes "spread out
// words") and text is cut at 220 characters, so 230 x's become 220. The ring is then emptied and
// the summary stored.
TEST_F(ReplSessionTest, CompressNeedsThreeEntriesThenCarriesTheSummaryForward) {
    session.push_recent_message("user", "one");
    session.push_recent_message("assistant", "two");
    session.compress_context();
    EXPECT_EQ(take_output(), "Current REPL context is too short to compress.\n\n");
    EXPECT_EQ(session.recent_messages().size(), 2u);

    session.push_recent_message("user", "  spread \n\t out   words ");
    session.push_recent_message("assistant", std::string(230, 'x'));
    session.compress_context();
    const std::string first = "Recent REPL summary:\n- user: one\n- assistant: two\n- user: spread out words\n"
                              "- assistant: " + std::string(220, 'x');
    EXPECT_EQ(take_output(), "Compressed current REPL context.\n\nSummary preview:\n" + first + "\n\n");
    EXPECT_TRUE(session.recent_messages().empty());
    EXPECT_EQ(session.context_summary(), first);

    for (const char* m : {"p", "q", "r"}) session.push_recent_message("user", m);
    session.compress_context();
    // A second compression nests the stored summary under "Existing summary:" ahead of the new
    // lines.
    EXPECT_EQ(session.context_summary(),
              "Existing summary:\n" + first + "\nRecent REPL summary:\n- user: p\n- user: q\n- user: r");
    // The ring is empty again after that compression, so the prompt carries only the summary
    // header and the request.
    EXPECT_EQ(session.build_task_prompt("x"),
              "以下是当前 REPL 会话的历史摘要，请在后续任务中延续这些上下文与约束：\n" + *session.context_summary() +
                  "\n\n---\n\n当前用户请求：\nx");
}

// The mode word is compared case-sensitively, so "Plan" is rejected and the fresh session stays in
// Build. Leading spaces are skipped and only the first word counts, so "build" is ignored. A bare
// /mode reports the current mode. Each call returns true, which keeps the session running.
TEST_F(ReplSessionTest, ModeWordsAreExactAndOnlyTheFirstCounts) {
    EXPECT_TRUE(session.handle_command("/mode Plan"));
    EXPECT_EQ(take_output(), "Unknown mode: Plan\n");
    EXPECT_EQ(session.mode(), cli::repl::ExecutionMode::Build);
    EXPECT_TRUE(session.handle_command("/mode   plan build"));
    EXPECT_EQ(take_output(), "Mode set to: Plan\n");
    EXPECT_TRUE(session.handle_command("/mode"));
    EXPECT_EQ(take_output(), "Current mode: Plan\nAvailable: plan, build, yolo\n");
}

// "/HELP" is unknown because command words are case-sensitive. Each exit word prints Bye! and
// returns false, which ends the loop.
TEST_F(ReplSessionTest, CommandWordsAreCaseSensitiveAndExitEnds) {
    EXPECT_TRUE(session.handle_command("/HELP"));
    EXPECT_EQ(take_output(), "Unknown command: /HELP\n");
    EXPECT_TRUE(session.handle_command("/clear"));
    EXPECT_EQ(take_output(), "\n");
    for (const char* word : {"/exit", "/quit", "/q"}) {
        EXPECT_FALSE(session.handle_command(word));
        EXPECT_EQ(take_output(), "Bye!\n");
    }
}

TEST_F(ReplSessionTest, QuestionsTakeTheDefaultOrRequireAnAnswer) {
    // A second Terminal over the same streams, used to call the free prompt_input directly.
    Terminal term{in, out};
    feed("  typed  \n\n");
    // The typed answer is trimmed. The next line is empty, so the default is taken.
    EXPECT_EQ(cli::repl::prompt_input(term, "Provider name", std::string("default")), "typed");
    EXPECT_EQ(cli::repl::prompt_input(term, "Provider name", std::string("default")), "default");
    // With a default, the question shows it in brackets. Both questions land on one line because
    // the answers themselves are read, not echoed.
    EXPECT_EQ(take_output(), "Provider name [default]: Provider name [default]: ");
    // End of input.
    EXPECT_EQ(error_of([&] { cli::repl::prompt_input(term, "Select model number", std::nullopt); }),
              "Select model number is required");
    EXPECT_EQ(take_output(), "Select model number: ");
}

// The two configured models are m1 and m2. Answers "0" and "1" both pick m1, "+2" picks m2 and "3"
// is out of range. Letters and a minus sign fail to parse, and a number past the target type
// reports overflow. The choice is written to config.json as "p/<model>".
TEST_F(ReplSessionTest, ModelNumbersParseAsUnsignedWithAnOptionalPlus) {
    // Two providers of the catalog with their config.json models; no model list is fetched
    // from the unreachable endpoint.
    put(project_file("provider.json"),
        R"({"current":"p","providers":{"p":{"base_url":"http://127.0.0.1:9/v1","api_key":"k","model":"m1"}}})");
    put(project_file("config.json"),
        R"({"model":"p/m1","provider":{"p":{"name":"p","base_url":"http://127.0.0.1:9/v1","api_key":"k","models":{"m1":{},"m2":{}}}}})");
    struct Case {
        std::string answer;
        std::string chosen;  // empty: the command fails with `error`
        std::string error;
    };
    const std::vector<Case> cases = {
        {"0", "m1", ""},
        {"+2", "m2", ""},
        {"1", "m1", ""},
        {"3", "", "Invalid model index"},
        {"x", "", "invalid digit found in string"},
        {"-1", "", "invalid digit found in string"},
        {"99999999999999999999999", "", "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        feed(c.answer + "\n");
        // error_of returns the thrown message. Leftover menu output is discarded so the next case
        // starts from an empty buffer.
        if (c.chosen.empty()) {
            EXPECT_EQ(error_of([&] { session.handle_command("/models"); }), c.error);
            take_output();
            continue;
        }
        EXPECT_TRUE(session.handle_command("/models"));
        EXPECT_THAT(take_output(), HasSubstr("Default model set to " + c.chosen + "\n\n"));
        EXPECT_THAT(read(project_file("config.json")), HasSubstr("\"model\": \"p/" + c.chosen + "\""));
    }
}

// A number outside the menu and a non-number fail with different messages. Neither attempt writes
// provider.json.
TEST_F(ReplSessionTest, ConnectRefusesNumbersOutsideTheMenu) {
    feed("6\n");
    EXPECT_EQ(error_of([&] { session.handle_command("/connect"); }), "Invalid selection: 6");
    feed("abc\n");
    EXPECT_EQ(error_of([&] { session.handle_command("/connect"); }), "Invalid number");
    EXPECT_FALSE(stdfs::exists(project_file("provider.json")));
}

// Each bad form prints its usage or names the unknown subcommand, and the session continues. The
// MCP usages end with a blank line; the skill usages do not.
TEST_F(ReplSessionTest, SkillWordsNeedTheirArguments) {
    struct Case {
        std::string line;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"/skill add name-only", "Usage: /skill add <name> <description> <prompt>\n"},
        {"/skill add n d", "Usage: /skill add <name> <description> <prompt>\n"},
        {"/skill run", "Usage: /skill run <name> [args...]\n"},
        {"/skill show", "Usage: /skill show <name>\n"},
        {"/skill remove", "Usage: /skill remove <name>\n"},
        {"/skill purge", "Unknown /skill command: purge\n"},
        {"/add-dir", "Usage: /add-dir <absolute-path>\n"},
        {"/mcps-show", "Usage: /mcps-show <name>\n\n"},
        {"/mcps-remove", "Usage: /mcps-remove <name>\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(session.handle_command(c.line));
        EXPECT_EQ(take_output(), c.out);
    }
}

TEST_F(ReplSessionTest, SkillAddTakesOneWordOfDescriptionAndTheRestAsPrompt) {
    // Name "review", description only the single word "W", prompt the rest. The double space
    // between X and Y is not kept, as the later run output "X Y" shows.
    EXPECT_TRUE(session.handle_command("/skill add review W X  Y"));
    const std::string saved = take_output();
    EXPECT_THAT(saved, HasSubstr("Saved project skill to "));
    EXPECT_TRUE(session.handle_command("/skill show review"));
    EXPECT_THAT(take_output(), HasSubstr("Name: review\nDescription: W\nSource: project\n"));
    EXPECT_TRUE(session.handle_command("/skill run review"));
    EXPECT_EQ(take_output(), "\nX Y\n\n");
    EXPECT_TRUE(session.handle_command("/skill remove review"));
    EXPECT_EQ(take_output(), "Removed project skill review\n\n");
    // Once removed, showing the skill throws rather than printing.
    EXPECT_EQ(error_of([&] { session.handle_command("/skill show review"); }), "skill not found: review");
}

// Both the user and the project mcp.json are listed, each entry tagged with its source. Removing
// "u", held only in the user file, throws not found. The project entry "p" is removed.
TEST_F(ReplSessionTest, RemovingAnMcpServerOnlyTheUserFileHoldsFails) {
    put(user_file("mcp.json"), R"({"mcp":{"u":{"type":"remote","url":"http://127.0.0.1:9/u","enabled":true}}})");
    put(project_file("mcp.json"), R"({"mcp":{"p":{"type":"remote","url":"http://127.0.0.1:9/p","enabled":false}}})");
    EXPECT_TRUE(session.handle_command("/mcps"));
    EXPECT_EQ(take_output(),
              "\nConfigured MCP servers:\n  p - disabled - http://127.0.0.1:9/p [project]\n"
              "  u - enabled - http://127.0.0.1:9/u [user]\n\n");
    EXPECT_TRUE(session.handle_command("/mcps-show u"));
    EXPECT_EQ(take_output(), "\nName: u\nType: remote\nEnabled: true\nURL: http://127.0.0.1:9/u\n\n");
    EXPECT_EQ(error_of([&] { session.handle_command("/mcps-remove u"); }), "mcp server not found: u");
    EXPECT_TRUE(session.handle_command("/mcps-remove p"));
    EXPECT_EQ(take_output(), "Removed MCP server p\n\n");
}

// A malformed project mcp.json does not throw. The load error is printed inside the server list
// instead.
TEST_F(ReplSessionTest, ABrokenMcpFileIsShownNotFatal) {
    put(project_file("mcp.json"), "{");
    EXPECT_TRUE(session.handle_command("/mcps"));
    EXPECT_THAT(take_output(), HasSubstr("\nConfigured MCP servers:\n  failed to load MCP config: "));
}

// The current provider "a" is never offered. The menu lists b and c, and c exists only in
// config.json. Picking 2 removes c, then b is removed from provider.json too. With only the
// current provider left, nothing is removable.
TEST_F(ReplSessionTest, RemoveAndRenameLeaveTheCurrentProviderInPlace) {
    put(project_file("config.json"),
        R"({"model":"a/m","provider":{"a":{"name":"a","models":{"m":{}}},"b":{"name":"b"},"c":{"name":"c"}}})");
    put(project_file("provider.json"),
        R"({"current":"a","providers":{"a":{"base_url":"u","api_key":"k","model":"m"},"b":{"base_url":"u","api_key":"k","model":""}}})");
    feed("2\n");
    EXPECT_TRUE(session.handle_command("/provider-remove"));
    EXPECT_EQ(take_output(), "\nRemovable providers:\n  1. b\n  2. c\nSelect provider number to remove: "
                             "Removed provider c\n\n");
    feed("1\n");
    EXPECT_TRUE(session.handle_command("/provider-remove"));
    EXPECT_THAT(take_output(), HasSubstr("Removed provider b\n\n"));
    EXPECT_THAT(read(project_file("provider.json")), Not(HasSubstr("\"b\"")));
    EXPECT_TRUE(session.handle_command("/provider-remove"));
    EXPECT_EQ(take_output(), "\nNo removable providers. Keep one current provider configured.\n\n");

    // An empty first answer keeps the default name "a". Renaming to z rewrites the model "a/m" to
    // "z/m" and sets the current provider to z.
    feed("\nz\n");
    EXPECT_TRUE(session.handle_command("/provider-rename"));
    EXPECT_EQ(take_output(), "\nCurrent provider name [a]: New provider name: Provider a renamed to z\n\n");
    EXPECT_THAT(read(project_file("config.json")), HasSubstr("\"model\": \"z/m\""));
    EXPECT_THAT(read(project_file("provider.json")), HasSubstr("\"current\": \"z\""));

    // Accepting "z" and then leaving the new name empty throws instead of renaming.
    feed("z\n\n");
    EXPECT_EQ(error_of([&] { session.handle_command("/provider-rename"); }), "New provider name is required");
}

// With no chat history, /insight prints a notice and the session continues.
TEST_F(ReplSessionTest, InsightNeedsAHistory) {
    EXPECT_TRUE(session.handle_command("/insight"));
    EXPECT_EQ(take_output(), "No chat history to analyze. Send some messages first.\n\n");
}

TEST(LearnedFactsSummary, CountsPreferencesWorkflowsAndDecisions) {
    using cli::learning::LearnedFact;
    using runtime::memory::MemoryKind;
    // Builds one fact per kind, all with the same text, so only the kinds differ.
    auto facts = [](std::initializer_list<MemoryKind> kinds) {
        std::vector<LearnedFact> out;
        for (auto k : kinds) out.push_back(LearnedFact{k, "c", "x"});
        return out;
    };
    // No facts give nullopt. Preferences, decisions and workflows are counted by kind. A General
    // fact is not counted, which leaves only the header text.
    EXPECT_EQ(cli::runner::format_learned_facts_summary({}), std::nullopt);
    EXPECT_EQ(cli::runner::format_learned_facts_summary(
                  facts({MemoryKind::Preference, MemoryKind::Preference, MemoryKind::Decision})),
              "本轮已写入项目 wiki：偏好 2 条，决策 1 条");
    EXPECT_EQ(cli::runner::format_learned_facts_summary(facts({MemoryKind::Workflow})), "本轮已写入项目 wiki：流程 1 条");
    EXPECT_EQ(cli::runner::format_learned_facts_summary(facts({MemoryKind::General})), "本轮已写入项目 wiki：");
}

}  // namespace
}  // namespace zovane::test
