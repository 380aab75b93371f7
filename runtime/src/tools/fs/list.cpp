/*
 * Lists a directory for fs.list. `execute` resolves the path through the access check and confirms
 * it is a directory. `collect` then walks it through `Dir`, which opens each directory beneath the
 * checked root and yields every entry except "." and "..". Each entry is examined without
 * following links, dropped if hidden or denied by the sandbox policy, and named relative to the
 * listed directory by `name_prefix`; subdirectories are visited only after their parent's reader
 * is closed. `execute` sorts the entries, directories first, and builds the JSON reply, while
 * `collect_entries` runs the same walk with no policy and `dir` as its own checked root.
 */
#include "tools/fs/list.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "path.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"
#include "tools/arguments.hpp"
#include "tools/fs/access.hpp"

namespace zovane::runtime::tools::fs::list {

namespace stdfs = std::filesystem;
using platform::Error;
using platform::json::Tree;

ToolSpec spec() {
    return {
        .name = "fs.list",
        .description = "列出目录内容",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"path", {{"type", "string"}, {"default", "."}, {"description", "目录路径"}}},
                         {"recursive", {{"type", "boolean"}, {"default", false}, {"description", "是否递归列出"}}},
                         {"include_hidden",
                          {{"type", "boolean"}, {"default", false}, {"description", "是否包含隐藏文件"}}}}}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"path", {{"type", "string"}}},
                     {"entries", {{"type", "array"}}},
                     {"total_entries", {{"type", "integer"}}}}}},
        .tags = {"fs", "list"},
        .timeout_ms = 10000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

namespace {

// Carries only the system's text for `err`, so errno must be passed at once, before another call
// can change it.
Error system_error(int err) { return Error(std::strerror(err)); }

class Dir {
public:
    // Opened beneath the directory the listing was allowed under: a directory swapped for a
    // link since it was looked at is refused, never followed.
    Dir(const stdfs::path& checked_root, const stdfs::path& path) {
        // On success fdopendir hands the descriptor to the DIR stream, which is why `release`
        // comes only after the null check: on failure `fd` still holds the descriptor.
        platform::fs::Fd fd = platform::fs::open_beneath(checked_root, path, O_RDONLY | O_DIRECTORY);
        dir_ = ::fdopendir(fd.get());
        if (!dir_) throw system_error(errno);
        fd.release();
    }
    // `dir_` is never null here, because a failed constructor throws. closedir also closes the
    // descriptor taken over from `fd`; the deleted copies keep two objects from closing the same
    // stream.
    ~Dir() { ::closedir(dir_); }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    // Lets `fstatat` look names up in the already opened directory rather than through the path
    // again.
    int fd() const { return ::dirfd(dir_); }
    // The next entry other than "." and "..", or null at the end.
    const dirent* next() {
        while (true) {
            // readdir returns null both at the end and on error, and only a changed errno tells
            // the two apart.
            errno = 0;
            const dirent* entry = ::readdir(dir_);
            if (!entry) {
                if (errno != 0) throw system_error(errno);
                return nullptr;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") return entry;
        }
    }

private:
    DIR* dir_ = nullptr;
};

// How names below `dir` begin: its components after those of `root`, or all of `dir` when
// `root` does not lead it.
std::string name_prefix(const stdfs::path& root, const stdfs::path& dir) {
    // With root /w and dir /w/src/x, the root's components are skipped and "src/x" is left; when
    // dir equals root the prefix is empty, so entries get bare names.
    if (!platform::path::starts_with(dir, root)) return dir.native();
    const auto skip = platform::path::components(root).size();
    const auto parts = platform::path::components(dir);
    std::string out;
    for (std::size_t i = skip; i < parts.size(); ++i) {
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out;
}

}  // namespace

namespace {

// Holds references, so both paths must outlive the walk. `checked_root` is what each `Dir` opens
// beneath; `root` is what names are made relative to.
struct Walk {
    const stdfs::path& checked_root;
    const stdfs::path& root;
    bool recursive;
    bool include_hidden;
    const sandbox::SandboxPolicy* policy;  // leaves its denied paths out, when given
};

void collect(const Walk& walk, const stdfs::path& dir, std::vector<Entry>& entries) {
    const std::string prefix = name_prefix(walk.root, dir);
    std::vector<std::string> below;
    {
        // Read and closed before descending, so a deep tree holds one directory open at a time.
        Dir reader(walk.checked_root, dir);
        while (const dirent* entry = reader.next()) {
            const std::string_view name = entry->d_name;
            // Hidden directories are skipped before they can be queued in `below`, so they are
            // never descended into.
            if (!walk.include_hidden && name.starts_with('.')) continue;
            // Checked on the full path before any stat, so a denied entry is neither listed nor
            // descended into.
            if (walk.policy && walk.policy->denies(dir / entry->d_name)) continue;
            struct stat st {};
            // A link reports itself, so a link to a directory is not S_ISDIR and is never
            // followed, and its size is the link's own. Any failure, such as an entry removed
            // since readdir, aborts the whole listing.
            if (::fstatat(reader.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) throw system_error(errno);
            // An empty prefix gives "name", a prefix already ending in "/" gives "/name", and
            // otherwise "src/x" gives "src/x/name".
            std::string full = prefix.empty() ? std::string(name)
                               : prefix.ends_with('/') ? prefix + std::string(name)
                                                       : prefix + '/' + std::string(name);
            const bool is_dir = S_ISDIR(st.st_mode);
            entries.push_back({platform::text::lossy_utf8(full), is_dir, static_cast<std::uint64_t>(st.st_size)});
            if (walk.recursive && is_dir) below.emplace_back(name);
        }
    }
    for (const auto& name : below) collect(walk, dir / name, entries);
}

}  // namespace

void collect_entries(const stdfs::path& root, const stdfs::path& dir, bool recursive, bool include_hidden,
                     std::vector<Entry>& entries) {
    // Policy is null, so nothing is filtered, and `dir` serves as its own checked root.
    collect({dir, root, recursive, include_hidden, nullptr}, dir, entries);
}

ToolOutput execute(Tree arguments) {
    const std::string path = arguments::string(arguments, "path").value_or(".");
    const bool recursive = arguments::boolean(arguments, "recursive").value_or(false);
    const bool include_hidden = arguments::boolean(arguments, "include_hidden").value_or(false);

    const auto allowed = access::resolve_allowed(path, false);
    const stdfs::path& resolved = allowed.path;
    struct stat st {};
    // `stat` follows links, and any failure, not only a missing path, is reported as "directory
    // not found".
    if (::stat(resolved.c_str(), &st) != 0) return ToolOutput::failure(fmt::format("directory not found: {}", path));
    if (!S_ISDIR(st.st_mode)) return ToolOutput::failure(fmt::format("path is not a directory: {}", path));

    // `resolved` is canonical: a link named as the path has been replaced by its target.
    std::vector<Entry> entries;
    // Kept in a local for the whole call because `Walk` holds its address.
    const sandbox::SandboxPolicy policy = sandbox::active_policy();
    collect({allowed.root, resolved, recursive, include_hidden, &policy}, resolved, entries);
    // Across all levels every directory comes before every file, so a recursive listing is not
    // grouped by parent: "src/x" (a directory) precedes "a.txt" (a file).
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.directory != b.directory) return a.directory;  // "directory" sorts before "file"
        return a.name < b.name;
    });

    Tree listing = Tree::array();
    listing.get_ref<Tree::array_t&>().reserve(entries.size());
    // Names are moved out, but the vector keeps its size, so `total_entries` below is still
    // correct.
    for (auto& entry : entries)
        listing.push_back(
            {{"name", std::move(entry.name)}, {"size", entry.size}, {"type", entry.directory ? "directory" : "file"}});
    return ToolOutput::ok({
        {"entries", std::move(listing)},
        {"path", platform::text::lossy_utf8(resolved.native())},
        {"total_entries", entries.size()},
    });
}

}  // namespace zovane::runtime::tools::fs::list
