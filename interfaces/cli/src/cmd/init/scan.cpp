/*
 * Condenses a workspace into one ProjectSummary. The root is listed first (gitignore-filtered,
 * capped at 60 entries), and the root marker files are read into key_configs. A depth-first walk
 * then classifies folders and files by path patterns and names, and reads each package.json it
 * meets for scripts and dependency names. Stacks found from markers and dependencies are added at
 * the end, and every list except root_entries is sorted and deduplicated. command_map,
 * detected_commands and stack_summary work only on the finished summary.
 */
#include "cmd/init/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "json/tree.hpp"
#include "stores/mistakes.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::init {

namespace {

namespace text = platform::text;

constexpr std::size_t max_depth = 5;
constexpr std::size_t max_root_entries = 60;
constexpr std::size_t max_config_bytes = 4000;
constexpr std::size_t max_dependency_names = 12;

// Read at the root only; files with these names deeper in the tree are not read.
constexpr std::array<std::string_view, 17> marker_files{
    "package.json",   "tsconfig.json",   "pyproject.toml",  "requirements.txt", "Cargo.toml",  "go.mod",
    "vite.config.ts", "vite.config.js",  "vite.config.mts", "vite.config.mjs",  ".eslintrc",   ".eslintrc.json",
    ".eslintrc.js",   ".prettierrc",     ".prettierrc.json", "pytest.ini",      "README.md"};

// Matched at any depth of the walk.
constexpr std::array<std::string_view, 11> entry_file_names{"lib.rs",   "app.ts",    "main.rs",  "main.ts",
                                                            "app.tsx",  "main.py",   "main.tsx", "index.ts",
                                                            "index.tsx", "server.ts", "server.js"};

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& names) {
    return std::find(names.begin(), names.end(), s) != names.end();
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Byte-order sort, then duplicates dropped.
void sort_unique(std::vector<std::string>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// A folder as the system knows it, links followed: the walk enters each one once, so a link
// that points back up the tree cannot repeat it.
using DirId = std::pair<dev_t, ino_t>;

// stat follows links, so a link and its target share one id. A failed stat gives nothing, and that
// folder is then walked without being tracked.
std::optional<DirId> dir_id(const stdfs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
    return DirId{st.st_dev, st.st_ino};
}

// State shared by one recursive walk: the root's rules, the summary being filled, and the ids of
// the folders already entered.
struct Walk {
    const platform::gitignore::Matcher& rules;
    ProjectSummary& summary;
    std::set<DirId> entered;
};

// The text of a regular file when it reads whole as UTF-8.
std::optional<std::string> read_utf8(const stdfs::path& path) {
    try {
        auto content = platform::fs::read_regular_file(path);
        if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
        return content;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A file that does not parse, or whose top level is not an object, leaves the summary untouched.
// Only string-valued scripts count. A script name already seen, for example from another
// package.json, is overwritten.
void read_package_json(const stdfs::path& path, ProjectSummary& summary) {
    auto content = read_utf8(path);
    if (!content) return;
    platform::json::Tree doc;
    try {
        doc = platform::json::parse_tree(*content);
    } catch (const std::exception&) {
        return;
    }
    if (!doc.is_object()) return;
    if (auto it = doc.find("scripts"); it != doc.end() && it->is_object()) {
        for (const auto& [name, command] : it->items())
            if (command.is_string()) summary.scripts[name] = command.get<std::string>();
    }
    for (const char* key : {"dependencies", "devDependencies"}) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_object()) continue;
        std::size_t taken = 0;
        // The tree keeps keys in byte order, so these are the names that sort first.
        for (const auto& item : it->items()) {
            // The post-increment stops at the 13th item, so each of the two lists adds at most 12
            // names.
            if (taken++ == max_dependency_names) break;
            summary.dependency_hints.push_back(item.key());
        }
    }
}

// Matching uses the lower-cased path, while the original case is stored. Example:
// "Packages/web/SRC" matches through "/src" and is recorded as written. One folder can land in
// several lists.
void classify_dir(const std::string& rel, ProjectSummary& summary) {
    const std::string l = text::to_lower(rel);
    if (is_named_segment(l, "src") || l.ends_with("/src") || contains(l, "/src/")) summary.source_dirs.push_back(rel);
    if (is_named_segment(l, "test") || is_named_segment(l, "tests") || contains(l, "/__tests__"))
        summary.test_dirs.push_back(rel);
    if (is_named_segment(l, "api") || contains(l, "/api/")) summary.route_dirs.push_back(rel);
    if (contains(l, "component")) summary.component_dirs.push_back(rel);
    if (contains(l, "utils") || contains(l, "helpers") || l.ends_with("/lib")) summary.util_dirs.push_back(rel);
}

// Files are classified at every depth, so a nested go.mod or package.json counts too. The else-if
// chain gives each name at most one of these roles.
void classify_file(const stdfs::path& path, const std::optional<std::string>& name, const std::string& rel,
                   ProjectSummary& summary) {
    if (name) {
        const std::string_view n = *name;
        if (n == "go.mod") summary.stacks.emplace_back("Go");
        else if (n == "Cargo.toml") summary.stacks.emplace_back("Rust");
        else if (n == "pyproject.toml" || n == "requirements.txt") summary.stacks.emplace_back("Python");
        else if (n == ".eslintrc" || n == ".eslintrc.js" || n == ".eslintrc.json") summary.formatters.emplace_back("ESLint");
        else if (n == ".prettierrc" || n == ".prettierrc.json") summary.formatters.emplace_back("Prettier");
        else if (n == "package.json") read_package_json(path, summary);
        // A file under a name that is not UTF-8 has no path to show; it is no entry file then.
        else if (one_of(n, entry_file_names) && !rel.empty()) summary.entry_files.push_back(rel);
    }
    const std::string l = text::to_lower(rel);
    // Substring match on the file's lower-cased path; the file's parent folder is recorded.
    // Example: "web/app/page.tsx" contains "app/", so "web/app" is added. A file at the root adds
    // the empty string.
    if (contains(l, "route") || contains(l, "router") || contains(l, "pages/") || contains(l, "app/")) {
        const auto slash = rel.rfind('/');
        summary.route_dirs.push_back(slash == std::string::npos ? std::string() : rel.substr(0, slash));
    }
}

// `rel`: the folder's relative path; nothing once a name on the way is not UTF-8.
void walk(Walk& w, const stdfs::path& dir, const std::optional<std::string>& rel, std::size_t depth) {
    if (depth >= max_depth) return;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const stdfs::directory_entry& entry = *it;
        const std::string raw_name = entry.path().filename().string();
        std::optional<std::string> name;
        if (text::is_valid_utf8(raw_name)) name = raw_name;
        std::optional<std::string> child_rel;
        // Once any name on the way is not UTF-8, every path below it stays empty.
        if (rel && name) child_rel = rel->empty() ? *name : *rel + "/" + *name;
        const std::string shown = child_rel.value_or(std::string());

        std::error_code type_ec;
        // A type error reads as "not a folder", so the entry is classified as a file.
        const bool is_dir = entry.is_directory(type_ec);
        if (w.rules.excluded(shown, is_dir)) continue;
        if (is_dir) {
            // Classified before the repeat check, so a folder reached through a second link is
            // classified under that path too, but still walked only once.
            classify_dir(shown, w.summary);
            const auto id = dir_id(entry.path());
            if (id && !w.entered.insert(*id).second) continue;
            walk(w, entry.path(), child_rel, depth + 1);
        } else {
            classify_file(entry.path(), name, shown, w.summary);
        }
    }
}

// Only the root's .gitignore is read. When it is absent, or reading it throws, the matcher is
// empty and nothing is excluded.
platform::gitignore::Matcher load_rules(const stdfs::path& root) {
    platform::gitignore::Matcher rules;
    try {
        if (auto content = platform::fs::read_regular_file(root / ".gitignore")) rules.add_text(*content);
    } catch (const std::exception&) {
        return {};
    }
    return rules;
}

// The last component of `root` that names something (not "." or ".."), when it is UTF-8.
std::string project_name_of(const stdfs::path& root) {
    std::optional<std::string> last;
    for (const auto& part : root) {
        const std::string s = part.string();
        if (s.empty() || s == ".") continue;
        last = s;
    }
    if (!last || *last == ".." || *last == "/" || !text::is_valid_utf8(*last)) return "workspace";
    return *last;
}

// `root` without a leading "./", so relative paths never start with one.
stdfs::path without_dot_prefix(const stdfs::path& root) {
    std::string s = root.string();
    while (s.size() > 2 && s.starts_with("./")) s.erase(0, 2);
    return s;
}

}  // namespace

// Whole segments only: "src/app" and "a/src" match "src", while "srcx" and "a/src/b" do not.
// classify_dir covers the middle case with "/src/".
bool is_named_segment(std::string_view path, std::string_view name) {
    if (path == name) return true;
    if (path.size() > name.size() && path.starts_with(name) && path[name.size()] == '/') return true;
    return path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/';
}

// The start folder is marked as entered first, so a link back to it is not walked. Its relative
// path is empty at the root, the relative path when it lies inside the root and is UTF-8, and
// nothing otherwise.
void scan_project_tree(const stdfs::path& root, const stdfs::path& dir, const platform::gitignore::Matcher& rules,
                       std::size_t depth, ProjectSummary& summary) {
    Walk w{rules, summary, {}};
    if (auto id = dir_id(dir)) w.entered.insert(*id);
    std::optional<std::string> rel;
    const std::string r = dir.lexically_relative(root).generic_string();
    if (r == "." || r.empty()) rel = std::string();
    else if (text::is_valid_utf8(r) && !r.starts_with("..")) rel = r;
    walk(w, dir, rel, depth);
}

ProjectSummary summarize_project(const stdfs::path& given_root) {
    const stdfs::path root = without_dot_prefix(given_root);
    const platform::gitignore::Matcher rules = load_rules(root);
    ProjectSummary s;
    s.project_name = project_name_of(given_root);

    std::error_code ec;
    stdfs::directory_iterator it(root, ec), end;
    if (ec)
        throw platform::Error::format("failed to list {}: {}", root.string(), ec.message());
    // Names that are not UTF-8 are skipped and do not count toward the cap.
    for (; it != end && s.root_entries.size() < max_root_entries; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!text::is_valid_utf8(name)) continue;
        std::error_code type_ec;
        if (rules.excluded(name, it->is_directory(type_ec))) continue;
        s.root_entries.push_back(name);
    }

    for (std::string_view marker : marker_files) {
        // Each marker's content is cut to 4000 bytes.
        if (auto content = read_utf8(root / marker))
            s.key_configs.emplace(std::string(marker), std::string(text::cut_bytes(*content, max_config_bytes)));
    }

    scan_project_tree(root, root, rules, 0, s);

    // Node.js comes only from a root package.json; nested ones add scripts and dependency names
    // but not this stack.
    if (s.key_configs.count("package.json")) s.stacks.emplace_back("Node.js");
    for (const char* vite : {"vite.config.ts", "vite.config.js", "vite.config.mts", "vite.config.mjs"}) {
        if (s.key_configs.count(vite)) {
            s.stacks.emplace_back("Vite");
            break;
        }
    }
    if (has(s.dependency_hints, "next") || has(s.dependency_hints, "nextjs")) s.stacks.emplace_back("Next.js");
    if (has(s.dependency_hints, "express")) s.stacks.emplace_back("Express");
    // Needs two or more source folders together with an "apps" or "packages" entry at the root.
    if (s.source_dirs.size() >= 2 && (has(s.root_entries, "apps") || has(s.root_entries, "packages")))
        s.stacks.emplace_back("Monorepo");

    for (auto* list : {&s.stacks, &s.source_dirs, &s.test_dirs, &s.route_dirs, &s.component_dirs, &s.util_dirs,
                       &s.entry_files, &s.formatters, &s.dependency_hints})
        sort_unique(*list);
    return s;
}

// Each script becomes "npm run {name}" under its own label. Between "dev" and "start", "dev" sorts
// first and takes the "run" label. try_emplace lets scripts win over marker defaults, and Cargo
// over Go. Example: a "test" script plus Cargo.toml gives test "npm run test" and build "cargo
// build".
std::map<std::string, std::string> command_map(const ProjectSummary& summary) {
    std::map<std::string, std::string> out;
    for (const auto& [name, command] : summary.scripts) {
        out[name] = fmt::format("npm run {}", name);
        if (name == "start" || name == "dev") out.try_emplace("run", fmt::format("npm run {}", name));
    }
    const auto& k = summary.key_configs;
    if (k.count("Cargo.toml")) {
        out.try_emplace("build", "cargo build");
        out.try_emplace("test", "cargo test");
        out.try_emplace("check", "cargo check");
    }
    if (k.count("go.mod")) {
        out.try_emplace("build", "go build ./...");
        out.try_emplace("test", "go test ./...");
    }
    if (k.count("pyproject.toml") || k.count("requirements.txt")) out.try_emplace("test", "pytest");
    // A single fixed hint entry when no command is known.
    if (out.empty()) out.emplace("inspect", "补充项目构建与测试命令");
    return out;
}

std::vector<std::string> detected_commands(const ProjectSummary& summary) {
    std::vector<std::string> out;
    for (auto& [label, command] : command_map(summary)) out.push_back(command);
    return out;
}

std::vector<std::string> stack_summary(const ProjectSummary& summary) {
    std::vector<std::string> out = summary.stacks;
    sort_unique(out);
    if (out.empty()) out.emplace_back("Unknown");
    return out;
}

std::string current_timestamp() { return unix_timestamp_string(); }

}  // namespace zovane::cli::cmd::init
