/*
 * Reads back what a task-run child process printed. While the child runs, stream_chunk_text
 * decodes each stream line (prefixed by the runtime's stream marker) into a piece of answer text.
 * After the child ends, parse_background_task_output drops those lines, finds the final JSON
 * result document with find_result_document, and maps its members into one ChildRunResult. The
 * result's text is picked in a fixed order: answer, rendered events, pending question, then a
 * message built from the exit. Non-empty stderr, and stdout that holds no document, are handed to
 * the caller's RawLogWriter.
 */
#include "tui/stream_reader.hpp"

#include <fmt/format.h>

#include <vector>

#include "cmd/runtime_entry.hpp"
#include "json/tree.hpp"
#include "text.hpp"

namespace zovane::cli::tui {

namespace json = platform::json;
namespace text = platform::text;
using json::Tree;

namespace {

// Taken from the runtime entry so the child that prints stream lines and this reader agree on the
// prefix.
constexpr std::string_view marker = cmd::runtime_entry::stream_marker;
constexpr std::string_view no_document = "未找到合法 JSON 对象";
// Used when a pending question has no string "question" member.
constexpr std::string_view default_question = "需要用户回答后继续执行。";

// The four characters JSON allows between tokens; only used to skip trailing white space before
// the last bracket.
bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Any parse exception becomes none, so a malformed text and an absent document look the same to
// callers.
std::optional<Tree> parse(std::string_view s) {
    try {
        return json::parse_tree(s);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Where the value that closes at the text's last bracket opens, matching brackets backwards and
// stepping over strings. Inside a valid JSON text a quote that is not escaped (an even run of
// backslashes before it) is always a string's end or start, so the match is exact for any tail
// that is one value; a tail that is none is refused by the parse that follows.
std::optional<std::size_t> matching_opener(std::string_view s) {
    std::size_t k = s.size();
    while (k > 0 && json_space(s[k - 1])) --k;
    // Only an object or array can be found this way; a tail ending in a scalar or other text is
    // refused here.
    if (k == 0 || (s[k - 1] != '}' && s[k - 1] != ']')) return std::nullopt;
    // Stack of the openers still expected, pushed as closers are met going backwards.
    std::vector<char> open;
    while (k > 0) {
        const char c = s[--k];
        // On a quote, scan back to the previous unescaped quote so brackets inside the string are
        // never counted. Example: in "a\"b" the inner quote has one backslash (odd), so scanning
        // goes on to the opening quote, which has none.
        if (c == '"') {
            while (true) {
                // Reaching the start inside a string means the quotes do not pair up.
                if (k == 0) return std::nullopt;
                if (s[--k] != '"') continue;
                std::size_t slashes = 0;
                while (slashes < k && s[k - 1 - slashes] == '\\') ++slashes;
                if (slashes % 2 == 0) break;
            }
        } else if (c == '}' || c == ']') {
            open.push_back(c == '}' ? '{' : '[');
        } else if (c == '{' || c == '[') {
            // A crossed pair such as [ matched to } refuses the tail.
            if (open.empty() || open.back() != c) return std::nullopt;
            open.pop_back();
            // The first time the stack empties is the opener of the outermost value ending at the
            // last bracket. Example: for log {x} {"a":[1]} this returns the offset of the second
            // {.
            if (open.empty()) return k;
        }
    }
    // Text ran out with openers still pending.
    return std::nullopt;
}

// Returns null for non-objects and missing keys, so lookups chain on any Tree; the pointer is into
// v and lives as long as v.
const Tree* member(const Tree& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    const auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

// Only string values count; a number or object under the key gives none.
std::optional<std::string> string_at(const Tree& v, std::string_view key) {
    const Tree* m = member(v, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

template <class T>
std::optional<T> read_as(const Tree* v) {
    if (!v) return std::nullopt;
    try {
        return json::from_tree<T>(*v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Accepts unsigned or non-negative signed integers; a negative, fractional, missing or non-number
// value reads as 0. Example: -5 gives 0.
std::uint64_t duration(const Tree& doc, std::string_view key) {
    const Tree* v = member(doc, key);
    if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return 0;
}

// A started call gives only its name. A finished call counts as done only when "success" is
// boolean true; missing or any other value reads as failed.
std::optional<std::string> tool_line(const Tree& e, bool finished) {
    const std::string name = string_at(e, "name").value_or("工具");
    if (!finished) return fmt::format("[工具] {} 开始执行", name);
    const Tree* success = member(e, "success");
    const std::string_view status = success && success->is_boolean() && success->get<bool>() ? "完成" : "失败";
    std::string detail;
    // Detail is the output's non-empty "source" in brackets, then a preview of its "content", or
    // of the whole output when it has no content member; a null output gives none.
    if (const Tree* output = member(e, "output"); output && !output->is_null()) {
        const auto source = string_at(*output, "source");
        if (source && !source->empty()) detail = fmt::format("[{}] ", *source);
        const Tree* content = member(*output, "content");
        detail += preview_json_text(content ? *content : *output);
    }
    // Without detail the line has no colon.
    if (detail.empty()) return fmt::format("[工具] {} {}", name, status);
    return fmt::format("[工具] {} {}: {}", name, status, detail);
}

// Only the listed event types render; an event with no string "type", or of another type, yields
// nothing. "done" and "message" give their string as it is, "error" and "thinking" get a prefix.
std::optional<std::string> event_line(const Tree& e) {
    const auto type = string_at(e, "type");
    if (!type) return std::nullopt;
    if (*type == "done") return string_at(e, "summary");
    if (*type == "error") {
        const auto m = string_at(e, "message");
        return m ? std::optional(fmt::format("[错误] {}", *m)) : std::nullopt;
    }
    if (*type == "message") return string_at(e, "content");
    if (*type == "thinking") {
        const auto c = string_at(e, "content");
        return c ? std::optional(fmt::format("[思考] {}", *c)) : std::nullopt;
    }
    if (*type == "tool_call_started") return tool_line(e, false);
    if (*type == "tool_call_finished") return tool_line(e, true);
    return std::nullopt;
}

// Non-object entries and events that render to nothing are skipped; none when no line is left, so
// the caller falls through to the next source of text.
std::optional<std::string> event_text(const Tree& doc) {
    const Tree* events = member(doc, "events");
    if (!events || !events->is_array()) return std::nullopt;
    std::vector<std::string> lines;
    for (const Tree& e : *events) {
        if (!e.is_object()) continue;
        if (auto line = event_line(e)) lines.push_back(std::move(*line));
    }
    if (lines.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Trimmed overview first, then one line per section that has a string title. Non-empty trimmed
// string bullets are joined after the title with a full-width semicolon. Example: title " A " with
// bullets [" x ", "", " y"] gives A: x；y. A section whose title trims to empty and has no bullets
// adds no line.
std::optional<std::string> summary_text(const Tree& summary) {
    std::vector<std::string> lines;
    if (auto overview = string_at(summary, "overview"); overview && !text::trim(*overview).empty()) {
        lines.push_back(trimmed(*overview));
    }
    if (const Tree* sections = member(summary, "sections"); sections && sections->is_array()) {
        for (const Tree& s : *sections) {
            const auto raw_title = string_at(s, "title");
            if (!raw_title) continue;
            const std::string title = trimmed(*raw_title);
            std::vector<std::string> bullets;
            if (const Tree* b = member(s, "bullets"); b && b->is_array()) {
                for (const Tree& item : *b) {
                    if (!item.is_string()) continue;
                    std::string t = trimmed(item.get<std::string>());
                    if (!t.empty()) bullets.push_back(std::move(t));
                }
            }
            if (!bullets.empty()) {
                lines.push_back(fmt::format("{}: {}", title, fmt::join(bullets, "；")));
            } else if (!title.empty()) {
                lines.push_back(title);
            }
        }
    }
    if (lines.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Preference order: task_run.output_text, then provider_response as a string or its "Ok" string
// member, then summary_record. Whitespace-only candidates are skipped; answers are trimmed.
std::optional<std::string> answer_text(const Tree& doc) {
    if (const Tree* run = member(doc, "task_run")) {
        if (auto out = string_at(*run, "output_text"); out && !text::trim(*out).empty()) return trimmed(*out);
    }
    if (const Tree* response = member(doc, "provider_response")) {
        std::optional<std::string> s;
        if (response->is_string()) s = response->get<std::string>();
        else s = string_at(*response, "Ok");
        if (s && !text::trim(*s).empty()) return trimmed(*s);
    }
    if (const Tree* summary = member(doc, "summary_record")) return summary_text(*summary);
    return std::nullopt;
}

// Options without a string "label" are left out; with no labels the options line is omitted.
std::string question_text(const Tree& q) {
    const std::string question = string_at(q, "question").value_or(std::string(default_question));
    std::vector<std::string> labels;
    if (const Tree* options = member(q, "options"); options && options->is_array()) {
        for (const Tree& o : *options) {
            if (auto label = string_at(o, "label")) labels.push_back(std::move(*label));
        }
    }
    if (labels.empty()) return fmt::format("[等待用户回答] {}", question);
    return fmt::format("[等待用户回答] {}\n可选项: {}", question, fmt::join(labels, ", "));
}

bool flag(const Tree& doc, std::string_view key) {
    const Tree* ui = member(doc, "ui");
    const Tree* todo = ui ? member(*ui, "todo_plan") : nullptr;
    const Tree* v = todo && todo->is_object() ? member(*todo, key) : nullptr;
    return v && v->is_boolean() && v->get<bool>();
}

ChildRunResult text_only(std::string text) {
    ChildRunResult r;
    r.text = std::move(text);
    return r;
}

}  // namespace

// A signal wins over a code; with neither set the text is "0".
std::string exit_code_text(const ChildExit& exit) {
    if (exit.signal) return "signal";
    return std::to_string(exit.code.value_or(0));
}

bool is_stream_line(std::string_view line) { return line.starts_with(marker); }

std::optional<std::string> stream_chunk_text(std::string_view line) {
    // Trailing white space, including a CR, is trimmed before the prefix test.
    line = text::trim_end(line);
    if (!is_stream_line(line)) return std::nullopt;
    const std::string rest = text::lossy_utf8(line.substr(marker.size()));
    const auto v = parse(rest);
    if (!v || !v->is_object()) return std::nullopt;
    // Anything but an object whose "type" is exactly "chunk" with a string "content" yields none.
    if (string_at(*v, "type") != "chunk") return std::nullopt;
    return string_at(*v, "content");
}

std::optional<Tree> find_result_document(std::string_view s) {
    // The whole text is tried first, so plain single-document output needs no bracket scan.
    if (auto whole = parse(s)) return whole;
    const auto start = matching_opener(s);
    if (!start) return std::nullopt;
    return parse(s.substr(*start));
}

std::string preview_json_text(const Tree& value) {
    std::string s;
    if (value.is_string()) {
        s = value.get<std::string>();
    } else {
        try {
            // A dump that throws leaves an empty preview instead of propagating.
            s = json::dump(value);
        } catch (const std::exception&) {
            s.clear();
        }
    }
    const std::string_view t = text::trim(s);
    const std::string_view head = text::take_chars(t, 120);
    // The cut is detected by comparing byte sizes: any shorter head means characters were dropped.
    if (head.size() < t.size()) return fmt::format("{}...", head);
    return std::string(t);
}

ChildRunResult parse_background_task_output(std::string_view out, std::string_view err,
                                            const std::optional<ChildExit>& exit, const RawLogWriter& raw_log) {
    // Without an exit nothing else is read; the result is text only.
    if (!exit) return text_only("任务执行失败: 无法等待后台执行进程退出");
    std::vector<std::string_view> kept;
    // Stream lines were already delivered as chunks, and left in they would stop the whole text
    // from parsing as one document.
    for (const std::string_view line : text::split_lines(out)) {
        if (!is_stream_line(line)) kept.push_back(line);
    }
    const std::string joined = fmt::format("{}", fmt::join(kept, "\n"));
    const std::string_view output = text::trim(joined);
    const bool has_err = !text::trim(err).empty();
    const std::string code = exit_code_text(*exit);

    // With no stdout left, the message depends only on whether stderr had content, which is logged
    // first.
    if (output.empty()) {
        if (has_err) {
            raw_log("child_stderr", err);
            return text_only(fmt::format("任务执行失败: 后台进程没有返回结果，退出码: {}。stderr 已写入日志。", code));
        }
        return text_only(
            fmt::format("任务执行失败: 后台进程没有返回 JSON 输出，退出码: {}。请查看日志定位启动错误。", code));
    }
    const auto doc = find_result_document(output);
    if (!doc) {
        // The unparsable stdout and any stderr go to the log; the text names only the no-document
        // reason.
        raw_log("child_stdout_invalid_json", output);
        if (has_err) raw_log("child_stderr", err);
        return text_only(fmt::format("任务执行失败: 解析后台输出失败: {}。原始输出已写入日志。", no_document));
    }
    if (has_err) raw_log("child_stderr", err);

    ChildRunResult r;
    // A null pending_question is treated as absent.
    if (const Tree* q = member(*doc, "pending_question"); q && !q->is_null()) {
        r.pending_question = std::make_shared<const Tree>(*q);
    }
    r.task_run = read_as<kernel::execution::TaskRun>(member(*doc, "task_run"));
    // The typed task run is kept only when the member is an object, even if another shape
    // converted.
    if (r.task_run && !member(*doc, "task_run")->is_object()) r.task_run.reset();

    // First non-empty source wins; a failed exit is only reported when the document carried no
    // text at all.
    if (auto answer = answer_text(*doc)) {
        r.text = std::move(*answer);
    } else if (auto events = event_text(*doc); events && !text::trim(*events).empty()) {
        r.text = std::move(*events);
    } else if (r.pending_question) {
        r.text = question_text(*r.pending_question);
    } else if (!exit->success()) {
        r.text = fmt::format("任务执行失败: 后台进程退出异常，退出码: {}。请查看日志确认原始输出。", code);
    } else {
        r.text = "任务执行异常: 模型未返回最终内容。请查看日志确认工具调用和后台输出。";
    }

    if (const Tree* facts = member(*doc, "learned_facts"); facts && facts->is_array()) {
        // A conversion failure gives an empty list rather than none.
        r.learned_facts = read_as<std::vector<learning::LearnedFact>>(facts).value_or(std::vector<learning::LearnedFact>{});
    }
    if (const Tree* plan = member(*doc, "plan"); plan && plan->is_object()) {
        if (flag(*doc, "show") || flag(*doc, "confirm_required")) r.plan = read_as<kernel::schema::Plan>(plan);
    }
    if (const Tree* usage = member(*doc, "usage"); usage && usage->is_object()) {
        r.usage = read_as<kernel::model::provider::ChatUsage>(usage);
    }
    // Missing or invalid durations become 0.
    r.api_duration_ms = duration(*doc, "api_duration_ms");
    r.tool_duration_ms = duration(*doc, "tool_duration_ms");
    r.total_duration_ms = duration(*doc, "total_duration_ms");
    return r;
}

}  // namespace zovane::cli::tui
