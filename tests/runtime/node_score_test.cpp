#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model_routing/model_routing.hpp"

using namespace zovane::runtime::model_routing;

namespace {

using Texts = std::vector<std::string>;

TaskProfile profile(Texts languages = {}, Texts kinds = {}) {
    TaskProfile p;
    p.languages = std::move(languages);
    p.task_kinds = std::move(kinds);
    return p;
}

std::string pad(std::string s, std::size_t bytes) {
    s.resize(std::max(bytes, s.size()), '.');
    return s;
}

TEST(NodeScore, ErrorsSwitchWithTheFirstMatchingReason) {
    struct Case {
        std::string error, reason;
    };
    for (const Case& c : std::vector<Case>{
             {"request Timed Out after 30s", "provider timeout, switching model"},
             {"Provider error (429 Too Many Requests): slow down", "rate limited, switching model"},
             {"503 Service Unavailable: Unauthorized", "authentication error, switching model"},
             {"bad gateway 502", "service unavailable, switching model"},
             {"Connection Reset by peer", "provider error: Connection Reset by peer"},
             {"", "provider error: "},
         }) {
        EXPECT_EQ(NodeScore::evaluate(c.error, "a fine answer", {}, profile()), (NodeScore{{c.reason}, true})) << c.error;
    }
}

TEST(NodeScore, RepliesAreJudgedInOrder) {
    struct Case {
        const char* what;
        std::string reply;
        std::vector<ToolOutcome> tools;
        TaskProfile profile;
        NodeScore expected;
    };
    const std::string clarify_both = "Could you clarify the scope? I need more context.";
    for (const Case& c : std::vector<Case>{
             {"blank reply", " \n\t\n", {}, profile(), {{"empty response from model"}, true}},
             {"majority of tools failed",
              "done",
              {{"fs.read", true}, {"shell.exec", false}, {"fs \"x\"", false}},
              profile(),
              {{"majority of tools failed: [\"shell.exec\", \"fs \\\"x\\\"\"]"}, true}},
             {"two of four failed is no majority",
              "done",
              {{"a", false}, {"b", false}, {"c", true}, {"d", true}},
              profile(),
              {{"node completed successfully"}, false}},
             {"short refusal in any case", "Sorry, I CANNOT access that file.", {}, profile(),
              {{"model indicates inability to proceed"}, true}},
             {"the same sentence in a long reply is no refusal",
              pad("Sorry, I cannot access that file. ", 300),
              {},
              profile(),
              {{"node completed successfully"}, false}},
             {"two clarification phrases switch",
              clarify_both,
              {},
              profile(),
              {{"model asks for clarification without progress: i need more context",
                "model asks for clarification without progress: could you clarify"},
               true}},
             {"one clarification phrase does not",
              "Could you clarify?",
              {},
              profile(),
              {{"model asks for clarification without progress: could you clarify"}, false}},
             {"one repetition phrase is fine", "As I mentioned, it works.", {}, profile(),
              {{"node completed successfully"}, false}},
             {"two repetition phrases", "As I mentioned, and to reiterate: it works.", {}, profile(),
              {{"response contains repetitive patterns"}, false}},
             {"long reply without the language", pad("An answer about parsers.", 600), {}, profile({"rust"}),
              {{"response does not reflect expected language context"}, false}},
             {"and without code for an implementation",
              pad("An answer about parsers.", 600),
              {},
              profile({"rust"}, {"implementation"}),
              {{"response does not reflect expected language context", "implementation task but no code or tool usage"},
               true}},
             {"code markers are case-sensitive", "Use Fn main", {}, profile({}, {"implementation"}),
              {{"implementation task but no code or tool usage"}, false}},
             {"a code fence counts as code", "```\nx\n```", {}, profile({}, {"implementation"}),
              {{"node completed successfully"}, false}},
             {"tool use counts as progress", "Done.", {{"fs.edit", true}}, profile({}, {"implementation"}),
              {{"node completed successfully"}, false}},
         }) {
        EXPECT_EQ(NodeScore::evaluate(std::nullopt, c.reply, c.tools, c.profile), c.expected) << c.what;
    }
}

TEST(FailoverContext, RendersOnlyTheBlocksThatHoldSomething) {
    FailoverContext only{.original_task = "fix it"};
    EXPECT_EQ(only.to_prompt_section(), "[Failover Context]\nOriginal Task:\nfix it");

    const FailoverContext all{
        .original_task = "line 1\nline 2",
        .completed_steps = {"s1", "s2"},
        .tool_summary = {"fs.read ok"},
        .low_score_reasons = {"node scored low, switching model"},
        .workspace_summary = {"Cargo.toml exists"},
        .retained_facts = {"f"},
        .last_error = "Provider error (500): boom",
    };
    EXPECT_EQ(all.to_prompt_section(),
              "[Failover Context]\nOriginal Task:\nline 1\nline 2\n"
              "Completed Steps:\n- s1\n- s2\n"
              "Tool Summary:\n- fs.read ok\n"
              "Last Error:\nProvider error (500): boom\n"
              "Low Score Reasons:\n- node scored low, switching model\n"
              "Workspace Summary:\n- Cargo.toml exists\n"
              "Retained Facts:\n- f");
}

}  // namespace
