/*
 * Gathers the wiki context that goes into the prompt, and a status view of the files behind it.
 * load_wiki_context builds three layers: user (profile.json and the user wiki folder), project
 * (profile, project.json, mistakes and the project wiki) and session (the summaries of the two
 * most recently modified session files). Each item is cut to item_limit and each joined layer to
 * layer_limit. inspect_wiki reports the presence and size of the fifteen sources and attaches the
 * same context. Missing files yield nothing rather than an error, but a folder that exists and
 * cannot be listed throws through list_dir.
 */
#include "wiki/wiki.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "json/tree.hpp"
#include "memory/memory.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace zovane::runtime::wiki {

namespace text = platform::text;
namespace json = platform::json;
using memory::MemoryKind;
using memory::MemoryScope;
using platform::Error;

namespace {

// The cap counts the memory-kind sections too; other .md files only fill the slots that remain.
constexpr std::size_t max_markdown_sections = 5;
// The cap applies per memory kind, and only when an index is used.
constexpr std::size_t records_per_file = 3;
constexpr std::size_t session_files = 2;
constexpr std::size_t mistakes_shown = 3;

// True for any existing path, whatever its type; stat follows symbolic links.
bool has_metadata(const stdfs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const stdfs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string display(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

// The file's text; a file that vanished since its metadata was read counts as empty. The texts
// go into the system prompt, so bytes that are not UTF-8 are replaced rather than refused.
std::string read_text(const stdfs::path& path) { return settings::read_text_lossy(path).value_or(std::string()); }

// The readable entries of a directory, in the order the system lists them.
std::vector<stdfs::path> list_dir(const stdfs::path& dir) {
    // A folder that cannot be opened throws; an error partway through ends the listing quietly
    // with the entries already read.
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) throw Error(ec.message());
    std::vector<stdfs::path> out;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path());
    }
    return out;
}

// Invalid JSON counts as null here.
json::Tree parse_or_null(std::string_view s) {
    try {
        return json::parse_tree(s);
    } catch (const Error&) {
        return nullptr;
    }
}

// Returns null for a non-object, a missing key or a non-string value; the pointer stays valid only
// as long as `value` lives.
const std::string* string_at(const json::Tree& value, const char* key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string memory_section(MemoryKind kind, std::string_view body) {
    return fmt::format("### {} ({})\n{}", memory::kind_file_name(kind), memory::kind_label(kind), body);
}

std::optional<std::string> summarize_markdown_dir(const stdfs::path& dir, std::string_view label, MemoryScope scope) {
    if (!is_dir(dir)) return std::nullopt;

    // An index that does not read is left as it is, never rebuilt over: it may hold archived
    // and promoted records that exist nowhere else. The files are then read directly.
    std::optional<memory::MemoryIndex> index;
    try {
        index = memory::load_memory_index(dir);
    } catch (const Error&) {
    }
    // An index that loads but holds no entries is rebuilt from the files under `scope`; if the
    // rebuild fails, the files are read directly instead.
    if (index && index->entries.empty()) {
        try {
            index = memory::rebuild_memory_index(dir, scope);
        } catch (const Error&) {
            index.reset();
        }
    }

    std::vector<std::string> sections;
    for (MemoryKind kind : memory::all_kinds) {
        const std::string_view file_name = memory::kind_file_name(kind);
        if (index) {
            std::vector<std::string> lines;
            for (const auto& r : index->entries) {
                // Walks the entries in index order and keeps the first three belonging to this
                // kind's file.
                if (lines.size() == records_per_file) break;
                if (r.file_name == file_name)
                    lines.push_back(fmt::format("- [{}] {}", memory::kind_id_word(r.kind), r.content));
            }
            if (lines.empty()) continue;
            sections.push_back(memory_section(kind, truncate_text(fmt::format("{}", fmt::join(lines, "\n")), item_limit)));
        } else {
            // Without an index, each kind's file is read whole, trimmed and cut; missing or blank
            // files are skipped.
            const stdfs::path path = memory::memory_file_path(dir, kind);
            if (!has_metadata(path)) continue;
            const std::string body = truncate_text(text::trim(read_text(path)), item_limit);
            if (text::trim(body).empty()) continue;
            sections.push_back(memory_section(kind, body));
        }
    }

    // Other .md files are sorted by path and cut to the free slots before they are read, so a
    // blank file still uses a slot without being replaced. For example, with three memory sections
    // and a.md, b.md and c.md present, only a.md and b.md are read.
    if (sections.size() < max_markdown_sections) {
        std::vector<stdfs::path> others;
        for (auto& p : list_dir(dir)) {
            if (p.extension() != ".md") continue;
            const std::string name = p.filename().string();
            const bool is_memory_file = std::any_of(memory::all_kinds.begin(), memory::all_kinds.end(),
                                                    [&](MemoryKind k) { return memory::kind_file_name(k) == name; });
            if (!is_memory_file) others.push_back(std::move(p));
        }
        std::sort(others.begin(), others.end(), [](const stdfs::path& a, const stdfs::path& b) { return a.compare(b) < 0; });
        others.resize(std::min(others.size(), max_markdown_sections - sections.size()));
        for (const auto& p : others) {
            const std::string body = truncate_text(text::trim(read_text(p)), item_limit);
            if (text::trim(body).empty()) continue;
            const std::string name = p.filename().string();
            // A file name that is not UTF-8 is shown as "unknown.md".
            sections.push_back(fmt::format("### {}\n{}", text::is_valid_utf8(name) ? name : "unknown.md", body));
        }
    }

    if (sections.empty()) return std::nullopt;
    return fmt::format("{}\n{}", label, fmt::join(sections, "\n\n"));
}

// Needs an object with an "entries" array. The heading gives the total count, then up to three
// entries follow, newest (last) first: with five entries, indexes 4, 3 and 2 are shown. An empty
// array still yields the heading with a count of 0.
std::optional<std::string> mistakes_item(const stdfs::path& path) {
    if (!has_metadata(path)) return std::nullopt;
    const json::Tree book = parse_or_null(read_text(path));
    if (!book.is_object()) return std::nullopt;
    auto it = book.find("entries");
    if (it == book.end() || !it->is_array()) return std::nullopt;
    const json::Tree& entries = *it;

    std::vector<std::string> lines{fmt::format("项目级 mistakes\n共 {} 条", entries.size())};
    for (std::size_t shown = 0; shown < mistakes_shown && shown < entries.size(); ++shown) {
        const json::Tree& entry = entries[entries.size() - 1 - shown];
        const std::string* scope = string_at(entry, "scope");
        const std::string* summary = string_at(entry, "summary");
        // A missing scope or summary is replaced with a fixed fallback text, so a malformed entry
        // still takes a line.
        lines.push_back(fmt::format("- [{}] {}", scope ? *scope : std::string("unknown"),
                                    summary ? *summary : std::string("未命名错误")));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Keeps the two .json files with the latest modification keys before any file is read, so a file
// without a summary is skipped, not replaced. compressed_summary is preferred over summary.
std::optional<std::string> session_layer(const stdfs::path& dir) {
    if (!has_metadata(dir)) return std::nullopt;
    struct File {
        stdfs::path path;
        ModifiedKey modified;
    };
    std::vector<File> files;
    for (auto& p : list_dir(dir)) {
        if (p.extension() != ".json") continue;
        const ModifiedKey key = file_modified_key(p);
        files.push_back({std::move(p), key});
    }
    // stable_sort keeps the listing order for files with equal keys.
    std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.modified > b.modified; });
    if (files.size() > session_files) files.resize(session_files);

    std::vector<std::string> lines;
    for (const auto& f : files) {
        const std::string name = f.path.filename().string();
        if (!text::is_valid_utf8(name)) continue;
        const json::Tree session = parse_or_null(read_text(f.path));
        const std::string* summary = string_at(session, "compressed_summary");
        if (!summary) summary = string_at(session, "summary");
        if (!summary) continue;
        const std::string body = truncate_text(text::trim(*summary), item_limit);
        if (text::trim(body).empty()) continue;
        lines.push_back(fmt::format("- {}: {}", name, body));
    }
    if (lines.empty()) return std::nullopt;
    return fmt::format("最近会话摘要\n{}", fmt::join(lines, "\n"));
}

// `directory` decides whether inspect_wiki uses dir_status or file_status.
struct Source {
    std::string_view label;
    stdfs::path path;
    bool directory;
};

// The fifteen sources in the order of the status view: user (6), project (8), session (1).
std::vector<Source> sources(const stdfs::path& workspace) {
    const stdfs::path user = user_zovane_dir();
    const stdfs::path project = settings::project_dir(workspace);
    return {
        {"用户级 profile", user / "profile.json", false},
        {"用户级 wiki", user / "wiki", true},
        {"用户级 memory", user / "wiki" / "memory.md", false},
        {"用户级 preferences", user / "wiki" / "preferences.md", false},
        {"用户级 workflows", user / "wiki" / "workflows.md", false},
        {"用户级 decisions", user / "wiki" / "decisions.md", false},
        {"项目级 profile", project / "profile.json", false},
        {"项目级 project", project / "project.json", false},
        {"项目级 mistakes", project / "mistakes.json", false},
        {"项目级 wiki", project / "wiki", true},
        {"项目级 memory", project / "wiki" / "memory.md", false},
        {"项目级 preferences", project / "wiki" / "preferences.md", false},
        {"项目级 workflows", project / "wiki" / "workflows.md", false},
        {"项目级 decisions", project / "wiki" / "decisions.md", false},
        {"项目级 sessions", project / "sessions", true},
    };
}

}  // namespace

// Counts characters and appends truncation_mark when the text is cut.
std::string truncate_text(std::string_view s, std::size_t max) { return text::truncate_chars(s, max, truncation_mark); }

// Blank sections are dropped; the joined layer is cut once at layer_limit, and a layer with
// nothing left is empty.
std::optional<std::string> join_sections(const std::vector<std::string>& sections) {
    std::vector<std::string_view> kept;
    for (const auto& s : sections) {
        if (!text::trim(s).empty()) kept.push_back(s);
    }
    const std::string joined = fmt::format("{}", fmt::join(kept, "\n\n"));
    if (text::trim(joined).empty()) return std::nullopt;
    return truncate_text(joined, layer_limit);
}

// The file text is included raw (trimmed and cut), not parsed as JSON.
std::optional<std::string> summarize_json_file(const stdfs::path& path, std::string_view label) {
    if (!has_metadata(path)) return std::nullopt;
    const std::string body = truncate_text(text::trim(read_text(path)), item_limit);
    if (text::trim(body).empty()) return std::nullopt;
    return fmt::format("{}\n{}", label, body);
}

// This overload is for callers that do not know the scope; load_wiki_context passes the scope
// itself.
std::optional<std::string> summarize_markdown_dir(const stdfs::path& dir, std::string_view label) {
    // The user's own wiki records user-level entries; every other memory directory belongs to
    // a project.
    const stdfs::path user_wiki = user_zovane_dir() / "wiki";
    std::error_code ec;
    bool user = stdfs::equivalent(dir, user_wiki, ec);
    // std::filesystem::equivalent fails when either path is missing, so the lexical comparison
    // decides in that case.
    if (ec) user = dir.lexically_normal() == user_wiki.lexically_normal();
    return summarize_markdown_dir(dir, label, user ? MemoryScope::User : MemoryScope::Project);
}

ModifiedKey file_modified_key(const stdfs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
    // Milliseconds since the epoch: tv_sec 12 with tv_nsec 345678901 gives 12345. A failed stat or
    // a negative time gives 0, which sorts last among sessions.
    return static_cast<ModifiedKey>(st.st_mtim.tv_sec) * 1000 + static_cast<ModifiedKey>(st.st_mtim.tv_nsec / 1000000);
}

WikiSourceStatus file_status(std::string_view label, const stdfs::path& path) {
    WikiSourceStatus status{.label = std::string(label), .path = display(path), .detail = "缺失", .present = false};
    if (!has_metadata(path)) return status;
    struct stat st {};
    // A second stat reads the size; if the file vanishes in between, the size shown is 0 while the
    // file still counts as present.
    const auto size = ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0ULL;
    status.detail = fmt::format("存在，{} bytes", size);
    status.present = true;
    return status;
}

WikiSourceStatus dir_status(std::string_view label, const stdfs::path& path) {
    WikiSourceStatus status{.label = std::string(label), .path = display(path), .detail = "缺失", .present = false};
    if (!is_dir(path)) return status;
    // Counts every entry list_dir returns; a folder that cannot be listed throws here.
    status.detail = fmt::format("存在，{} 个条目", list_dir(path).size());
    status.present = true;
    return status;
}

stdfs::path user_zovane_dir() { return settings::user_dir(); }

// The order of the add calls fixes the order of the items within each layer.
WikiContext load_wiki_context(const stdfs::path& workspace) {
    const stdfs::path user = user_zovane_dir();
    const stdfs::path project = settings::project_dir(workspace);
    WikiContext context;

    std::vector<std::string> items;
    auto add = [&](std::optional<std::string> item) {
        if (item) items.push_back(std::move(*item));
    };
    add(summarize_json_file(user / "profile.json", "用户级 profile"));
    add(summarize_markdown_dir(user / "wiki", "用户级 wiki", MemoryScope::User));
    context.user = join_sections(items);

    items.clear();
    add(summarize_json_file(project / "profile.json", "项目级 profile"));
    add(summarize_json_file(project / "project.json", "项目级 project"));
    add(mistakes_item(project / "mistakes.json"));
    add(summarize_markdown_dir(project / "wiki", "项目级 wiki", MemoryScope::Project));
    context.project = join_sections(items);

    context.session = session_layer(project / "sessions");
    return context;
}

WikiStatus inspect_wiki(const stdfs::path& workspace) {
    WikiStatus status;
    const auto all = sources(workspace);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Source& s = all[i];
        WikiSourceStatus one = s.directory ? dir_status(s.label, s.path) : file_status(s.label, s.path);
        // Relies on the order in sources(): indexes 0–5 are user sources, 6–13 project sources and
        // 14 the sessions folder.
        auto& group = i < 6 ? status.user_sources : i < 14 ? status.project_sources : status.session_sources;
        group.push_back(std::move(one));
    }
    status.context = load_wiki_context(workspace);
    return status;
}

}  // namespace zovane::runtime::wiki
