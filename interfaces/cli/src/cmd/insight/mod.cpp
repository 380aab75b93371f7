/*
 * Collects the user and assistant messages of a workspace's stored sessions, runs the `insight`
 * command over them, and builds the system-prompt instruction from what was stored before. `run`
 * takes the current directory, `collect_session_messages` reads each session JSON in sorted path
 * order through `add_messages`, and `analyze_messages` does the merging and saving.
 * `insight_instruction` works the other way: it reads the store, never writes it, and adds the
 * three user files through `file_sections`.
 */
#include "cmd/insight/mod.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error.hpp"
#include "fs.hpp"
#include "json/tree.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::insight {

namespace {

namespace text = platform::text;
using platform::Error;

// Joins at most `n` leading entries; the `min` keeps the end iterator inside the list, so 3
// entries with `n` = 5 join all 3.
std::string join_first(const std::vector<std::string>& list, std::size_t n, std::string_view sep) {
    return fmt::format("{}", fmt::join(list.begin(), list.begin() + std::min(n, list.size()), sep));
}

// Each file's trimmed text is cut to this many characters by `take_chars`, which bounds what one
// file adds to the prompt.
constexpr std::size_t file_chars = 1200;

// The "[LABEL]" sections of the three user files; nothing when any of them cannot be read,
// so that the model never sees a partial set of the user's rules.
std::optional<std::vector<std::string>> file_sections(const InsightStore& store) {
    // The array order fixes the section order: AGENTS, then MEMORY, then RULES.
    const std::pair<stdfs::path, std::string_view> files[] = {
        {store.agents_path(), "AGENTS"},
        {store.memory_path(), "MEMORY"},
        {store.rules_path(), "RULES"},
    };
    std::vector<std::string> sections;
    for (const auto& [path, label] : files) {
        std::string content;
        try {
            content = platform::fs::read_file(path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Invalid UTF-8 drops every section, the same as a read failure.
        if (!text::is_valid_utf8(content)) return std::nullopt;
        const std::string_view trimmed = text::trim(content);
        // A file that is empty or only whitespace is skipped without failing; if all three are
        // like that, the result is an empty vector, which the caller treats as nothing.
        if (trimmed.empty()) continue;
        sections.push_back(fmt::format("[{}]\n{}", label, text::take_chars(trimmed, file_chars)));
    }
    return sections;
}

// Non-object sessions and a missing or non-array "messages" add nothing. Roles other than the four
// spellings below are dropped. A non-string content becomes an empty string, but its message is
// still kept.
void add_messages(const platform::json::Tree& session, std::vector<InsightMessage>& out) {
    if (!session.is_object()) return;
    const auto messages = session.find("messages");
    if (messages == session.end() || !messages->is_array()) return;
    for (const auto& m : *messages) {
        std::string role;
        std::string content;
        if (m.is_object()) {
            if (auto r = m.find("role"); r != m.end() && r->is_string()) role = r->get<std::string>();
            if (auto c = m.find("content"); c != m.end() && c->is_string()) content = c->get<std::string>();
        }
        if (role == "user" || role == "User") {
            out.push_back({"user", std::move(content)});
        } else if (role == "assistant" || role == "Assistant") {
            out.push_back({"assistant", std::move(content)});
        }
    }
}

}  // namespace

// Any exception from `load`, such as a parse error, gives nothing instead of propagating, and so
// does a missing profile.
std::optional<std::string> insight_instruction() {
    const InsightStore store{user_zovane_dir()};
    std::optional<InsightArtifacts> stored;
    try {
        stored = store.load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!stored) return std::nullopt;

    const CodingInsight& p = stored->insight;
    std::vector<std::string> entries;
    // Each list is capped (5, 4, 4, then 3 optimizations), and a list that is empty adds no entry.
    if (!p.tech_stack.empty()) entries.push_back(fmt::format("常见技术栈: {}", join_first(p.tech_stack, 5, ", ")));
    if (!p.task_types.empty()) entries.push_back(fmt::format("常见任务: {}", join_first(p.task_types, 4, ", ")));
    if (!p.code_styles.empty()) entries.push_back(fmt::format("代码风格偏好: {}", join_first(p.code_styles, 4, ", ")));
    if (const auto& o = stored->report.optimizations; !o.empty())
        entries.push_back(fmt::format("长期优化项: {}", join_first(o, 3, "；")));
    // Sections go in only when all three files were readable and at least one had text.
    if (auto sections = file_sections(store); sections && !sections->empty())
        entries.push_back(fmt::format("用户级规则与记忆:\n{}", fmt::join(*sections, "\n\n")));

    // A stored profile whose lists are all empty, with no user file text, still gives nothing.
    if (entries.empty()) return std::nullopt;
    return fmt::format("用户级 insight 洞察：\n{}\n请在后续所有项目中参考这些长期规则和偏好。",
                       fmt::join(entries, "\n"));
}

std::vector<InsightMessage> collect_session_messages(const stdfs::path& workspace) {
    const stdfs::path dir = workspace / ".zovane" / "sessions";
    std::vector<InsightMessage> out;
    std::error_code ec;
    // A status error counts as a missing folder, so the result is empty rather than an error.
    if (!stdfs::exists(stdfs::status(dir, ec))) return out;

    stdfs::directory_iterator it(dir, ec);
    if (ec) throw Error::format("failed to read directory {}: {}", display_path(dir), ec.message());
    std::vector<stdfs::path> paths;
    // An entry that fails to read ends the listing there; what was listed still counts.
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        paths.push_back(it->path());
    }
    // Sorting makes the message order the same on every run, because `directory_iterator` gives no
    // order.
    std::sort(paths.begin(), paths.end());

    for (const auto& path : paths) {
        // The filter comes after listing; any entry named *.json that fails to read or parse is
        // skipped below.
        if (path.extension() != ".json") continue;
        platform::json::Tree session;
        try {
            session = platform::json::parse_tree(platform::fs::read_file(path));
        } catch (const std::exception&) {
            continue;
        }
        add_messages(session, out);
    }
    return out;
}

void run() {
    std::error_code ec;
    const stdfs::path workspace = stdfs::current_path(ec);
    if (ec) throw Error::format("failed to read the current directory: {}", ec.message());

    const auto messages = collect_session_messages(workspace);
    // Returns before the store is touched, so no files are created when there is nothing to
    // analyse.
    if (messages.empty()) {
        fmt::print("当前没有可分析的对话记录。请先在 TUI 或 REPL 中积累一些消息。\n");
        return;
    }
    // A store failure from `analyze_messages` propagates as platform::Error, and nothing is
    // printed.
    const InsightArtifacts a = analyze_messages(messages);
    fmt::print("Insight 网页报告已生成并尝试自动打开。\nHTML: {}\nJSON: {}\n用户级 AGENTS: {}\n用户级 MEMORY: {}\n"
               "用户级规则: {}\n可在网页中复制修复指令后写入对应文件。\n",
               a.html_path, a.json_path, a.user_agents_path, a.user_memory_path, a.user_rules_path);
}

}  // namespace zovane::cli::cmd::insight
