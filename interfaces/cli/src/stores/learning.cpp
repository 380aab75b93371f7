/*
 * Turns a finished run's prompt and answer into project memory entries. lines_of splits each text
 * into trimmed, non-empty lines. Prompt lines are screened by should_skip_user_learning_line and
 * then matched against the preference and workflow cue lists, and answer lines against the
 * decision cues. Each hit becomes a LearnedFact whose content goes through normalize_line.
 * extract_learnings drops repeats of kind and content, and learn_from_task appends what is left,
 * one fact at a time, to the per-kind memory files under the project wiki.
 */
#include "learning.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "fs.hpp"
#include "json/codec.hpp"
#include "settings/config.hpp"
#include "text.hpp"

namespace zovane::platform::json {
using zovane::cli::learning::LearnedFact;
ZOVANE_JSON_RECORD(LearnedFact, "LearnedFact", Chat,
                   field("kind", &T::kind),
                   field("content", &T::content),
                   field("context", &T::context));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::cli::learning::LearnedFact)

namespace zovane::cli::learning {

namespace text = platform::text;
namespace mem = runtime::memory;
using mem::MemoryKind;

namespace {

using Cues = std::span<const std::string_view>;

constexpr std::array<std::string_view, 7> preference_cues{"以后", "每次", "默认", "统一", "优先", "请用", "请保持"};
constexpr std::array<std::string_view, 7> workflow_cues{"流程", "步骤", "先", "再", "然后", "完成后", "提交前"};
// keep_cues holds every preference cue and four of the seven workflow cues, so a prompt line with
// any preference cue is skipped only as a command; changing preference_cues without keep_cues
// would let request or action words drop preference lines.
constexpr std::array<std::string_view, 11> keep_cues{"以后", "每次", "默认", "统一", "优先", "请用", "请保持", "流程", "步骤", "提交前", "完成后"};
constexpr std::array<std::string_view, 8> request_phrases{"帮我", "请帮我", "请你", "麻烦", "看一下", "看一眼", "处理一下", "解决一下"};
constexpr std::array<std::string_view, 15> action_words{"修复", "实现", "增加", "添加", "删除", "修改", "重构", "解释",
                            "分析", "看看", "排查", "运行", "测试", "提交", "commit"};
constexpr std::array<std::string_view, 5> this_turn_phrases{"这次", "这一轮", "当前任务", "本次", "现在先"};
constexpr std::array<std::string_view, 2> start_now_phrases{"先把", "先做"};
constexpr std::array<std::string_view, 3> answer_skip_phrases{"这次", "这一轮", "本次"};
constexpr std::array<std::string_view, 3> direct_decision_cues{"为准", "采用", "落到"};
constexpr std::array<std::string_view, 4> counted_decision_cues{"以", "使用", "保留", "切到"};

constexpr std::string_view preference_context = "用户输入中出现明确长期偏好表达";
constexpr std::string_view workflow_context = "用户输入中出现明确流程约束表达";
constexpr std::string_view decision_context = "模型输出中出现明确项目决策表达";

bool contains(std::string_view line, std::string_view cue) { return line.find(cue) != std::string_view::npos; }

bool contains_any(std::string_view line, Cues cues) {
    return std::any_of(cues.begin(), cues.end(), [&](std::string_view c) { return contains(line, c); });
}

// Each cue counts once however often it occurs.
std::size_t count_cues(std::string_view line, Cues cues) {
    // Example: a line holding two different workflow cues counts 2 and passes the workflow test in
    // extract_learnings, while one cue repeated three times still counts 1.
    return static_cast<std::size_t>(
        std::count_if(cues.begin(), cues.end(), [&](std::string_view c) { return contains(line, c); }));
}

// Trimmed, non-empty lines, a carriage return before each line feed dropped.
std::vector<std::string_view> lines_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The `<=` lets a text without a final line feed still yield its last line; an empty text runs
    // the loop once on an empty line and returns nothing.
    while (pos <= s.size()) {
        std::size_t end = s.find('\n', pos);
        if (end == std::string_view::npos) end = s.size();
        std::string_view line = s.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

}  // namespace

bool should_skip_user_learning_line(std::string_view line) {
    line = text::trim(line);
    // Order matters here: a leading '/' skips the line even when it holds a keep cue, and a keep
    // cue then outranks every request, action, this-turn and start-now phrase below, so a line
    // with both a keep cue and an action word is kept.
    if (line.empty() || line.front() == '/') return true;
    if (contains_any(line, keep_cues)) return false;
    if (contains_any(line, request_phrases)) return true;
    if (contains_any(line, action_words)) return true;
    if (contains_any(line, this_turn_phrases)) return true;
    if (contains_any(line, start_now_phrases)) return true;
    return false;
}

std::string normalize_line(std::string_view line) {
    line = text::trim(line);
    // Example: "  -- use tabs " becomes "use tabs"; a line made only of dashes becomes empty.
    const std::size_t dashes = line.find_first_not_of('-');
    line = dashes == std::string_view::npos ? std::string_view() : line.substr(dashes);
    return std::string(text::trim(line));
}

std::vector<LearnedFact> extract_learnings(std::string_view prompt, std::string_view answer) {
    std::vector<LearnedFact> facts;
    for (std::string_view line : lines_of(prompt)) {
        // Because every preference cue is a keep cue, `skip` is true for a preference line only
        // when it starts with '/'; a line containing "/memory" anywhere gives no preference fact,
        // and one line can yield both a preference and a workflow fact, which deduplication keeps
        // since their kinds differ.
        const bool skip = should_skip_user_learning_line(line);
        if (!skip && contains_any(line, preference_cues) && !contains(line, "/memory"))
            facts.push_back({MemoryKind::Preference, normalize_line(line), std::string(preference_context)});
        if (skip) continue;
        if (count_cues(line, workflow_cues) >= 2)
            facts.push_back({MemoryKind::Workflow, normalize_line(line), std::string(workflow_context)});
    }
    for (std::string_view line : lines_of(answer)) {
        // lines_of never returns an empty line, so front() is defined; answer lines naming this
        // turn are dropped before any decision cue is tried.
        if (line.front() == '/' || contains_any(line, answer_skip_phrases)) continue;
        // A decision needs either any direct cue, or the literal "项目" together with at least two
        // distinct counted cues; "项目" with one counted cue yields nothing.
        const bool decision = contains_any(line, direct_decision_cues) ||
                              (contains(line, "项目") && count_cues(line, counted_decision_cues) >= 2);
        if (decision) facts.push_back({MemoryKind::Decision, normalize_line(line), std::string(decision_context)});
    }

    std::vector<LearnedFact> kept;
    // The first fact of each kind and content is kept and later repeats dropped, content compared
    // ignoring ASCII case only, so extraction order survives.
    for (auto& fact : facts) {
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const LearnedFact& k) {
            return k.kind == fact.kind && text::eq_ignore_ascii_case(k.content, fact.content);
        });
        if (!seen) kept.push_back(std::move(fact));
    }
    return kept;
}

std::vector<LearnedFact> learn_from_task(const std::filesystem::path& root, std::string_view prompt,
                                         std::string_view answer) {
    std::vector<LearnedFact> written;
    const auto facts = extract_learnings(prompt, answer);
    // Without facts, no directory or file is touched.
    if (facts.empty()) return written;
    const std::filesystem::path wiki = runtime::settings::project_dir(root) / "wiki";
    for (const auto& fact : facts) {
        const auto path = mem::memory_file_path(wiki, fact.kind);
        // The memory file is created before it is read, and it is re-read for every fact, so an
        // entry appended for an earlier fact of the same kind is already part of `current` for the
        // next one.
        mem::ensure_memory_file(path, mem::MemoryScope::Project, fact.kind);
        const std::string current = platform::fs::read_file(path);
        const mem::MemoryEntry entry{
            .content = fact.content,
            .context = fact.context,
            .scope = mem::MemoryScope::Project,
            .source = mem::MemoryEntrySource::AutoLearned,
            .kind = fact.kind,
        };
        // Only facts that append_memory_entry reports as written are returned.
        if (mem::append_memory_entry(path, current, entry)) written.push_back(fact);
    }
    return written;
}

}  // namespace zovane::cli::learning
