// Reading a task run's child output back: the stream lines, the result document and the run
// result made of it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/tree.hpp"
#include "tui/stream_reader.hpp"

namespace zovane::cli::tui {
namespace {

using Tree = platform::json::Tree;
using Logged = std::vector<std::pair<std::string, std::string>>;

// Pairs the parsed result with every log call the parser made, kept in call order as (kind, text).
struct Parsed {
    ChildRunResult result;
    Logged logged;
};

// By default the child exited with code 0 and no signal. The callback records each log entry so
// that tests can check which kinds were written.
Parsed parse(std::string_view out, std::string_view err = "", std::optional<ChildExit> exit = ChildExit{0, {}}) {
    Parsed p;
    p.result = parse_background_task_output(out, err, exit, [&](std::string_view kind, std::string_view text) {
        p.logged.emplace_back(std::string(kind), std::string(text));
    });
    return p;
}

// One row of the table: the child's stdout, stderr and exit, then the expected result text and the
// expected log kinds in order.
struct TextCase {
    std::string name;
    std::string out;
    std::string err;
    ChildExit exit;
    std::string text;
    std::vector<std::string> logged_kinds;
};

TEST(TuiStreamReader, ResultTextFollowsThePrecedenceAndFailuresBecomeTexts) {
    // A stream line, CRLF included, is never taken as the result document, so output made only of
    // such lines has no document.
    const std::string stream = "__ZOVANE_STREAM__{\"content\":\"hi\",\"type\":\"chunk\"}\r\n";
    // The rows trace the precedence. A trimmed, non-blank task_run.output_text wins; next comes
    // provider_response, either as a string or as its Ok field; then summary_record, events, or
    // pending_question. In summary_record each section becomes "title: bullets" joined by "；" with
    // blank bullets dropped, a non-string title drops the whole section, and a section with no
    // bullets is its title alone, which gives "ov\nr: a；b\n: a\nt". Unknown or empty events add
    // nothing. A killed child shows "signal" as its exit code, and a document followed by any
    // other line is not found.
    const std::vector<TextCase> cases = {
        {"only stream lines, exit 1", stream, "", {1, {}},
         "任务执行失败: 后台进程没有返回 JSON 输出，退出码: 1。请查看日志定位启动错误。", {}},
        {"nothing, killed", "", "", {{}, 9},
         "任务执行失败: 后台进程没有返回 JSON 输出，退出码: signal。请查看日志定位启动错误。", {}},
        {"nothing but stderr", "", "boom\n", {3, {}},
         "任务执行失败: 后台进程没有返回结果，退出码: 3。stderr 已写入日志。", {"child_stderr"}},
        {"no document", "oops\n", "warn", {0, {}},
         "任务执行失败: 解析后台输出失败: 未找到合法 JSON 对象。原始输出已写入日志。",
         {"child_stdout_invalid_json", "child_stderr"}},
        {"output_text wins", stream + "log line\n{\n  \"task_run\": {\"output_text\": \" done \"},\n"
                                      "  \"provider_response\": \"other\"\n}\n", "", {0, {}}, "done", {}},
        {"blank output_text falls to provider_response", "{\"task_run\":{\"output_text\":\"  \"},\"provider_response\":\"pr\"}",
         "", {0, {}}, "pr", {}},
        {"provider_response Ok", "{\"provider_response\":{\"Ok\":\" ok \"}}", "", {0, {}}, "ok", {}},
        {"summary record", "{\"summary_record\":{\"overview\":\" ov \",\"sections\":[{\"title\":\"r\",\"bullets\":[\"a\",\" \",\"b\"]},"
                           "{\"title\":\"\",\"bullets\":[\"a\"]},{\"title\":7},{\"title\":\" t \"}]}}",
         "", {0, {}}, "ov\nr: a；b\n: a\nt", {}},
        {"events without answer", "{\"events\":[{\"type\":\"thinking\",\"content\":\"a\"},{\"type\":\"done\",\"summary\":\"b\"},"
                                  "{\"type\":\"error\",\"message\":\"m\"},{\"type\":\"message\",\"content\":\"c\"},{\"type\":\"other\"},{}]}",
         "", {0, {}}, "[思考] a\nb\n[错误] m\nc", {}},
        {"tool events", "{\"events\":[{\"type\":\"tool_call_started\",\"name\":\"fs.read\"},"
                        "{\"type\":\"tool_call_finished\",\"output\":{\"source\":\"fs\",\"content\":\"x\"}},"
                        "{\"type\":\"tool_call_finished\",\"name\":\"n\",\"success\":true,\"output\":null}]}",
         "", {0, {}}, "[工具] fs.read 开始执行\n[工具] 工具 失败: [fs] x\n[工具] n 完成", {}},
        {"pending question", "{\"pending_question\":{\"question\":\"go?\",\"options\":[{\"label\":\"yes\"},{\"label\":\"no\"},{}]}}",
         "", {0, {}}, "[等待用户回答] go?\n可选项: yes, no", {}},
        {"document, exit 2", "{\"task_run\":{}}", "e", {2, {}},
         "任务执行失败: 后台进程退出异常，退出码: 2。请查看日志确认原始输出。", {"child_stderr"}},
        {"document, exit 0", "[1,2]", "", {0, {}}, "任务执行异常: 模型未返回最终内容。请查看日志确认工具调用和后台输出。", {}},
        {"a line after the document", "{\"provider_response\":\"a\"}\ntrailer\n", "", {0, {}},
         "任务执行失败: 解析后台输出失败: 未找到合法 JSON 对象。原始输出已写入日志。", {"child_stdout_invalid_json"}},
        {"last of two documents", "{\"provider_response\":\"a\"}\n{\"provider_response\":\"b\"}\n", "", {0, {}}, "b", {}},
    };
    // SCOPED_TRACE names the failing row. Logged kinds are compared in order, not as a set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.out, c.err, c.exit);
        EXPECT_EQ(p.result.text, c.text);
        std::vector<std::string> kinds;
        for (const auto& [kind, text] : p.logged) kinds.push_back(kind);
        EXPECT_EQ(kinds, c.logged_kinds);
    }
}

// std::nullopt means that waiting for the child failed. That message wins even over a valid
// document, and stderr is not logged.
TEST(TuiStreamReader, NoExitStatusIsTheWaitFailureAndLogsNothing) {
    const Parsed p = parse("{\"provider_response\":\"a\"}", "err", std::nullopt);
    EXPECT_EQ(p.result.text, "任务执行失败: 无法等待后台执行进程退出");
    EXPECT_TRUE(p.logged.empty());
}

// Each field is read only when its JSON type matches. The plan is kept even though show is false,
// so confirm_required being true is enough on its own. The duration 7 is read, while -1 and 2.5,
// which are not unsigned integers, both read as 0.
TEST(TuiStreamReader, RecordFieldsAreReadWhenTheyHaveTheirTypes) {
    const std::string doc = R"({
  "task_run": {"state": "WaitingForApproval", "output_text": "ans"},
  "pending_question": {"kind": "tool_approval", "tool_name": "fs.write"},
  "learned_facts": [{"kind": "Preference", "content": "use tabs", "context": "c"}],
  "plan": {"task": "t", "steps": [{"id": 3, "description": "s", "tools": [], "expected_output": "", "status": "pending"}], "mode": "m"},
  "ui": {"todo_plan": {"show": false, "confirm_required": true}},
  "usage": {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 15},
  "api_duration_ms": 7, "tool_duration_ms": -1, "total_duration_ms": 2.5
})";
    const ChildRunResult r = parse(doc).result;
    EXPECT_EQ(r.text, "ans");
    ASSERT_TRUE(r.task_run && r.task_run->state);
    EXPECT_EQ(*r.task_run->state, kernel::execution::TaskRunState::WaitingForApproval);
    ASSERT_TRUE(r.pending_question);
    EXPECT_EQ((*r.pending_question)["tool_name"], "fs.write");
    ASSERT_EQ(r.learned_facts.size(), 1u);
    EXPECT_EQ(r.learned_facts[0].content, "use tabs");
    ASSERT_TRUE(r.plan);
    EXPECT_EQ(r.plan->steps.at(0).id, 3u);
    ASSERT_TRUE(r.usage);
    EXPECT_EQ(r.usage->total_tokens, 15u);
    EXPECT_EQ(r.api_duration_ms, 7u);
    EXPECT_EQ(r.tool_duration_ms, 0u);
    EXPECT_EQ(r.total_duration_ms, 0u);
}

TEST(TuiStreamReader, PlanIsKeptOnlyWithAUiFlagAndBadRecordsGiveEmptyValues) {
    const std::string plan = R"("plan": {"task": "t", "steps": [], "mode": "m"})";
    EXPECT_FALSE(parse("{" + plan + "}").result.plan);
    EXPECT_TRUE(parse("{" + plan + R"(, "ui": {"todo_plan": {"show": true}}})").result.plan);
    EXPECT_FALSE(parse("{" + plan + R"(, "ui": {"todo_plan": {"show": "yes"}}})").result.plan);
    const ChildRunResult bad = parse(R"({"task_run": {"state": "Nope"}, "learned_facts": [1], "usage": "x",
                                        "pending_question": null, "provider_response": "p"})").result;
    EXPECT_FALSE(bad.task_run);
    EXPECT_TRUE(bad.learned_facts.empty());
    EXPECT_FALSE(bad.usage);
    EXPECT_FALSE(bad.pending_question);
    EXPECT_EQ(bad.text, "p");
}

// Text comes back only from a line that has the stream prefix, a JSON object, type "chunk" and
// string content. Trailing spaces and CR are trimmed, and the invalid byte 0xFF becomes U+FFFD,
// which is EF BF BD in UTF-8.
TEST(TuiStreamReader, StreamLinesCarryChunksOnly) {
    EXPECT_EQ(stream_chunk_text("__ZOVANE_STREAM__{\"content\":\"a b\",\"type\":\"chunk\"}  \r"), "a b");
    EXPECT_EQ(stream_chunk_text("__ZOVANE_STREAM__{\"content\":\"x\xff\",\"type\":\"chunk\"}"), "x\xEF\xBF\xBD");
    EXPECT_FALSE(stream_chunk_text("__ZOVANE_STREAM__{\"content\":1,\"type\":\"chunk\"}"));
    EXPECT_FALSE(stream_chunk_text("__ZOVANE_STREAM__{\"content\":\"a\",\"type\":\"done\"}"));
    EXPECT_FALSE(stream_chunk_text("__ZOVANE_STREAM__ not json"));
    EXPECT_FALSE(stream_chunk_text("{\"content\":\"a\",\"type\":\"chunk\"}"));
}

// Strings are trimmed, other scalars are printed as JSON, and objects are dumped compactly with
// sorted keys. The limit counts characters, not bytes: 121 x give 120 plus "...", and 121
// three-byte CJK characters are cut at byte 360, which is also 120 characters.
TEST(TuiStreamReader, PreviewOfJsonValues) {
    EXPECT_EQ(preview_json_text(Tree("  abc  ")), "abc");
    EXPECT_EQ(preview_json_text(Tree(5)), "5");
    EXPECT_EQ(preview_json_text(Tree(nullptr)), "null");
    EXPECT_EQ(preview_json_text(platform::json::parse_tree(R"({"b":1,"a":[true]})")), R"({"a":[true],"b":1})");
    const std::string s120(120, 'x');
    EXPECT_EQ(preview_json_text(Tree(s120)), s120);
    EXPECT_EQ(preview_json_text(Tree(s120 + "y")), s120 + "...");
    std::string cjk;
    for (int i = 0; i < 121; ++i) cjk += "字";
    EXPECT_EQ(preview_json_text(Tree(cjk)), cjk.substr(0, 360) + "...");
}

// What the document rule means, tried the slow way: every "{" or "[" from the end backwards.
std::optional<Tree> reference_document(std::string_view s) {
    // The whole text is tried first.
    try {
        return platform::json::parse_tree(s);
    } catch (const std::exception&) {
    }
    // Then each "{" or "[" is tried, starting from the last one and moving back. The first suffix
    // that parses all the way to the end wins, so a later document beats an earlier one. For
    // {"a":1} {"b":[2]}, the whole text fails, the suffix from "[" fails on its trailing "}", and
    // the suffix from the second "{" gives {"b":[2]}.
    for (std::size_t k = s.size(); k-- > 0;) {
        if (s[k] != '{' && s[k] != '[') continue;
        try {
            return platform::json::parse_tree(s.substr(k));
        } catch (const std::exception&) {
        }
    }
    // Reached when no bracket starts a parsable suffix, as in "{]" or {"a":1} [.
    return std::nullopt;
}

TEST(TuiStreamReader, DocumentSearchAgreesWithTryingEveryBracket) {
    // These cover brackets and quotes inside strings, escaped backslashes, stray closing brackets
    // before or after a document, and two documents in a row.
    const std::vector<std::string> fixed = {
        "log {\n  \"a\": [1, {\"b\": \"}\\\"]\"}]\n}",
        "x\"{\"a\":\"\\\\\"}",
        "{\"a\":1} {\"b\":[2]}",
        "{\"a\":1} [",
        "[1] x ]",
        "{\"a\":\"[\"}",
        "}{\"a\":{}}",
        "\"{\" {\"k\":\"v\"}",
        "{]",
    };
    for (const auto& s : fixed) {
        SCOPED_TRACE(s);
        EXPECT_EQ(find_result_document(s), reference_document(s));
    }
    // Random texts over the characters that matter.
    std::mt19937 rng(7);
    const std::string alphabet = "{}[]\"\\:,1 ax";
    // 3000 texts of 1 to 16 symbols each. About half get a valid document appended, with a "}"
    // inside one of its strings, so many texts end in something parsable. ASSERT stops at the
    // first mismatch and shows that text in the trace.
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const int n = 1 + static_cast<int>(rng() % 16);
        for (int k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
        if (rng() % 2) s += "{\"k\":[1,\"}\"]}";
        SCOPED_TRACE(s);
        ASSERT_EQ(find_result_document(s), reference_document(s));
    }
}

}  // namespace
}  // namespace zovane::cli::tui
