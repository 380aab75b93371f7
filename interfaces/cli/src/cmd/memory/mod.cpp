/*
 * Implements the memory command. Each call loads the user-level and project-level memory files,
 * creating missing ones, then dispatches on the first word to a renderer that returns text. Show,
 * path and summary work on the loaded file texts. List and search read the memory index in each
 * level's folder, and a broken index counts as empty. Append, archive and promote change files or
 * indexes through the memory library. Bad list options throw an Error, while other misuse returns
 * a usage or hint text.
 */
#include "cmd/memory/mod.hpp"

#include <algorithm>
#include <iostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/memory/rendering.hpp"
#include "error.hpp"
#include "settings/config.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::memory {

namespace stdfs = std::filesystem;
using mem::MemoryKind;
using mem::MemoryScope;
using platform::Error;

namespace {

constexpr std::string_view general_usage =
    "/memory [show|list [--type memory|preference|workflow|decision] [--scope user|project]|summary|path|search "
    "<关键词>|append <内容> [--type memory|preference|workflow|decision] [--global|-g]|promote <entry_id>|archive "
    "<entry_id>]";
constexpr std::string_view type_error = "支持的类型: memory, preference, workflow, decision";
constexpr std::string_view append_usage =
    "用法: /memory append <内容> [--type memory|preference|workflow|decision] [--global|-g]";

std::string join_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

// The index directory of a level: the folder of its loaded memory files.
stdfs::path dir_of(const Files& files) { return files.front().path.parent_path(); }

// Unreadable or malformed indexes read as empty here: listing and searching only look.
mem::MemoryIndex index_or_empty(const stdfs::path& dir) {
    try {
        return mem::load_memory_index(dir);
    } catch (const Error&) {
        return {};
    }
}

// Prints user files before project files, each under its kind label with its text trimmed; a blank
// line precedes every file section.
std::string render_show(const Files& user, const Files& project) {
    std::vector<std::string> lines{"# 生效记忆", "", "## 用户级"};
    auto add = [&](const Files& files) {
        for (const auto& f : files) {
            lines.emplace_back();
            lines.push_back(fmt::format("### {}", mem::kind_label(f.kind)));
            lines.emplace_back(platform::text::trim(f.text));
        }
    };
    add(user);
    lines.emplace_back();
    lines.emplace_back("## 项目级");
    add(project);
    return join_lines(lines);
}

std::string render_list(const std::vector<std::string>& args, const Files& user, const Files& project) {
    std::optional<MemoryKind> kind;
    std::optional<MemoryScope> scope;
    // Options are read in pairs from the second word. For example, `list --type workflow --scope
    // user` sets the kind at i = 1 and the scope at i = 3. A later repeat of an option overrides
    // the earlier one, and an unknown option or a missing value throws.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        const bool is_type = option == "--type" || option == "-t";
        const bool is_scope = option == "--scope" || option == "-s";
        if (!is_type && !is_scope) throw Error::format("不支持的参数: {}", option);
        if (i + 1 >= args.size())
            throw Error("用法: /memory list [--type memory|preference|workflow|decision] [--scope user|project]");
        const std::string& value = args[i + 1];
        if (is_type) {
            kind = kind_from_flag(value);
            if (!kind) throw Error(std::string(type_error));
        } else if (value == "user") {
            scope = MemoryScope::User;
        } else if (value == "project") {
            scope = MemoryScope::Project;
        } else {
            throw Error("支持的范围: user, project");
        }
    }
    // Both filters are compared against each entry's own kind and scope, in the user and project
    // sections alike. An empty section shows a single placeholder line.
    auto section = [&](const Files& files) {
        std::vector<std::string> lines;
        for (const auto& e : mem::list_memory_entries(index_or_empty(dir_of(files)))) {
            if (kind && e.kind != *kind) continue;
            if (scope && e.scope != *scope) continue;
            lines.push_back(rendering::render_list_entry(e));
        }
        if (lines.empty()) lines.emplace_back("- 无条目");
        return lines;
    };
    std::vector<std::string> lines{"记忆索引", "", "用户级:"};
    for (auto& l : section(user)) lines.push_back(std::move(l));
    lines.emplace_back();
    lines.emplace_back("项目级:");
    for (auto& l : section(project)) lines.push_back(std::move(l));
    return join_lines(lines);
}

// Counts lines that start with '[' and end with ']' after dropping a trailing carriage return. For
// example, three CRLF lines [a], note, [b] give 2, and empty text gives 0.
std::size_t count_entries(std::string_view text) {
    std::size_t count = 0;
    std::size_t start = 0;
    // The <= test lets the final piece after the last newline be examined, even when it is empty.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[') && line.ends_with(']')) ++count;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return count;
}

std::string render_summary(const Files& user, const Files& project) {
    auto total = [](const Files& files) {
        std::size_t n = 0;
        for (const auto& f : files) n += count_entries(f.text);
        return n;
    };
    const std::size_t u = total(user), p = total(project);
    // The first element already holds four lines joined by newlines; the per-kind counts of each
    // level follow it.
    std::vector<std::string> lines{
        fmt::format("记忆摘要\n用户级条目: {}\n项目级条目: {}\n总条目: {}", u, p, u + p), "用户级: "};
    for (const auto& f : user) lines.push_back(fmt::format("- {}: {} 条", mem::kind_id_word(f.kind), count_entries(f.text)));
    lines.emplace_back("项目级: ");
    for (const auto& f : project)
        lines.push_back(fmt::format("- {}: {} 条", mem::kind_id_word(f.kind), count_entries(f.text)));
    return join_lines(lines);
}

// Returns the second word trimmed, or empty when there is none; callers treat empty as a usage
// error.
std::string entry_id(const std::vector<std::string>& args) {
    return args.size() < 2 ? std::string() : std::string(platform::text::trim(args[1]));
}

}  // namespace

// Accepts memory for the general kind and both singular and plural forms of the other three kinds;
// anything else gives nullopt.
std::optional<MemoryKind> kind_from_flag(std::string_view word) {
    if (word == "memory") return MemoryKind::General;
    if (word == "preference" || word == "preferences") return MemoryKind::Preference;
    if (word == "workflow" || word == "workflows") return MemoryKind::Workflow;
    if (word == "decision" || word == "decisions") return MemoryKind::Decision;
    return std::nullopt;
}

std::string render_paths(const Files& user, const Files& project) {
    std::vector<std::string> lines{"Memory Paths", "", "用户级:"};
    auto add = [&](const Files& files) {
        for (const auto& f : files)
            lines.push_back(fmt::format("- {}: {}", mem::kind_id_word(f.kind), platform::text::lossy_utf8(f.path.string())));
    };
    add(user);
    lines.emplace_back();
    lines.emplace_back("项目级:");
    add(project);
    return join_lines(lines);
}

std::string render_search(const std::vector<std::string>& args, const Files& user, const Files& project) {
    // Every word after search is joined with single spaces and trimmed to form the query.
    const std::vector<std::string> words(args.begin() + std::min<std::size_t>(1, args.size()), args.end());
    const std::string query(platform::text::trim(fmt::format("{}", fmt::join(words, " "))));
    if (query.empty()) return "用法: /memory search <关键词>";

    std::vector<std::string> blocks;
    for (const Files* files : {&user, &project}) {
        for (const auto& e : mem::search_memory_index(index_or_empty(dir_of(*files)), query))
            blocks.push_back(rendering::render_index_match(e, query));
    }
    // The plain-text search of file contents runs only when neither index has a match. Its results
    // are kept unless they start with the not-found prefix of the search's own message.
    if (blocks.empty()) {
        for (const Files* files : {&user, &project}) {
            for (const auto& f : *files) {
                const std::string found = rendering::search_memory(f.text, query);
                if (found.starts_with("未找到与")) continue;
                blocks.push_back(fmt::format("[{}] {}\n{}", mem::kind_id_word(f.kind),
                                             platform::text::lossy_utf8(f.path.string()), found));
            }
        }
    }
    if (blocks.empty()) return fmt::format("未找到与 `{}` 相关的记忆。", query);
    return fmt::format("{}", fmt::join(blocks, "\n\n"));
}

std::string render_append(const std::vector<std::string>& args, const Files& user, const Files& project) {
    bool global = false;
    MemoryKind kind = MemoryKind::General;
    std::vector<std::string> content_words;
    // Flags may appear anywhere after append, mixed with content words. A --type with no value or
    // an unknown kind returns text rather than throwing.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (w == "--global" || w == "-g") {
            global = true;
        } else if (w == "--type" || w == "-t") {
            if (i + 1 >= args.size()) return std::string(append_usage);
            const auto chosen = kind_from_flag(args[++i]);
            if (!chosen) return std::string(type_error);
            kind = *chosen;
        } else {
            content_words.push_back(w);
        }
    }
    // For example, `append use tabs -t preference -g` gives the content "use tabs", the kind
    // Preference and the user scope. Without -g the entry goes to the project file of that kind.
    const std::string content(platform::text::trim(fmt::format("{}", fmt::join(content_words, " "))));
    if (content.empty()) return std::string(append_usage);

    const MemoryScope scope = global ? MemoryScope::User : MemoryScope::Project;
    const Files& files = global ? user : project;
    const auto target = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.kind == kind; });
    // A level without a file of the chosen kind is an Error.
    if (target == files.end()) throw Error("记忆文件未初始化");
    const bool appended = mem::append_memory_entry(
        target->path, target->text,
        mem::MemoryEntry{content, "用户通过 /memory append 手动追加", scope, mem::MemoryEntrySource::ManualAppend, kind});
    // A false return from append_memory_entry is reported as a skipped duplicate.
    if (!appended) return "检测到重复内容，已跳过追加。";
    return fmt::format("已追加{}{}到 {}", mem::scope_word(scope), mem::kind_label(kind),
                       platform::text::lossy_utf8(target->path.string()));
}

std::string render_archive(const std::vector<std::string>& args, const Files& user, const Files& project) {
    const std::string id = entry_id(args);
    if (id.empty()) return "用法: /memory archive <entry_id>";
    // Tries the project level first, and || stops there on success, so an id found in both levels
    // is archived only in the project.
    const bool archived = mem::archive_memory_entry(dir_of(project), id) || mem::archive_memory_entry(dir_of(user), id);
    return archived ? fmt::format("已归档记忆条目: {}", id) : fmt::format("未找到可归档的记忆条目: {}", id);
}

std::string render_promote(const std::vector<std::string>& args, const Files& user, const Files& project) {
    const std::string id = entry_id(args);
    if (id.empty()) return "用法: /memory promote <entry_id>";
    // Moves the entry from the project folder to the user folder. A false result covers both an
    // unknown id and content already present at user level, as the message says.
    if (mem::promote_memory_entry(dir_of(project), dir_of(user), id))
        return fmt::format("已提升记忆条目到用户级: {}", id);
    return fmt::format("未找到可提升的记忆条目，或用户级中已存在相同内容: {}", id);
}

std::string render_memory(const stdfs::path& workspace, const std::vector<std::string>& args) {
    // Both levels are loaded, and missing files created, before the subcommand is looked at, even
    // when only usage is returned.
    const Files user = files::load_memory_files(files::user_wiki_dir(), MemoryScope::User);
    const Files project =
        files::load_memory_files(runtime::settings::project_dir(workspace) / "wiki", MemoryScope::Project);
    // No words means show; an unknown word returns the general usage line.
    const std::string_view sub = args.empty() ? std::string_view("show") : std::string_view(args.front());
    if (sub == "show") return render_show(user, project);
    if (sub == "list") return render_list(args, user, project);
    if (sub == "path") return render_paths(user, project);
    if (sub == "summary") return render_summary(user, project);
    if (sub == "search") return render_search(args, user, project);
    if (sub == "append") return render_append(args, user, project);
    if (sub == "promote") return render_promote(args, user, project);
    if (sub == "archive") return render_archive(args, user, project);
    return std::string(general_usage);
}

// Uses the current folder as the workspace.
void run(const std::vector<std::string>& args) { std::cout << render_memory(".", args) << '\n'; }

}  // namespace zovane::cli::cmd::memory
