/*
 * Handles paths mostly as text, with a few system calls. Paths are split into a root and names,
 * ".." is resolved against those names without touching the file system, and the result is joined
 * back. starts_with compares whole components. The stat-based checks and canonical do touch the
 * file system. canonicalize_existing_prefix combines both: it reduces lexically, walks up to the
 * deepest existing ancestor, resolves that with realpath, then appends the missing names.
 */
#include "path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>

#include "error.hpp"

namespace zovane::platform::path {

namespace {

// Joins components as `components` gives them; no trailing "/" unless only the root is left.
stdfs::path build(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (part == "/") {
            // A root part resets the text, so ["/", "a", "b"] gives /a/b, ["/"] gives /, and no
            // parts give an empty path.
            out.assign(1, '/');
            continue;
        }
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
    }
    return stdfs::path(out);
}

// Reduces the components; false when a ".." finds nothing to remove and `strict` is set.
bool reduce_parts(const stdfs::path& p, bool strict, std::vector<std::string>& out) {
    for (auto& part : components(p)) {
        if (part != "..") {
            out.push_back(std::move(part));
            continue;
        }
        // In non-strict mode, surplus .. parts are dropped: a/../.. reduces to an empty path and
        // /.. to /; strict mode returns false for both.
        const bool nothing_to_remove = out.empty() || (out.size() == 1 && out.front() == "/");
        if (nothing_to_remove) {
            if (strict) return false;
            continue;
        }
        out.pop_back();
    }
    return true;
}

Error errno_error(int err) { return Error(std::strerror(err)); }

}  // namespace

std::vector<std::string> components(const stdfs::path& p) {
    const std::string& text = p.native();
    std::vector<std::string> parts;
    std::string_view rest = text;
    // /a//./b/ gives ["/", "a", "b"]: empty names from repeated or trailing slashes are dropped,
    // and so is ., while .. is kept.
    if (rest.starts_with('/')) parts.emplace_back("/");
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (!name.empty() && name != ".") parts.emplace_back(name);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

stdfs::path reduce(const stdfs::path& p) {
    std::vector<std::string> parts;
    reduce_parts(p, false, parts);
    return build(parts);
}

std::optional<stdfs::path> reduce_strict(const stdfs::path& p) {
    std::vector<std::string> parts;
    if (!reduce_parts(p, true, parts)) return std::nullopt;
    return build(parts);
}

bool starts_with(const stdfs::path& p, const stdfs::path& base) {
    const auto whole = components(p);
    const auto lead = components(base);
    // A relative base (an empty one included) never holds an absolute path, nor the reverse.
    const bool p_absolute = !whole.empty() && whole.front() == "/";
    const bool base_absolute = !lead.empty() && lead.front() == "/";
    if (p_absolute != base_absolute) return false;
    // Whole components are compared, so /a/bc does not start with /a/b.
    if (lead.size() > whole.size()) return false;
    for (std::size_t i = 0; i < lead.size(); ++i)
        if (whole[i] != lead[i]) return false;
    return true;
}

bool exists(const stdfs::path& p) {
    struct stat st {};
    // Any stat failure, not only a missing file, reads as false; a dangling symbolic link is false
    // here but true for exists_no_follow.
    return ::stat(p.c_str(), &st) == 0;
}

bool exists_no_follow(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_directory(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

stdfs::path canonical(const stdfs::path& p) {
    // realpath with a null buffer allocates the result, which is freed after the copy; on failure,
    // errno's message becomes the Error text.
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (!resolved) throw errno_error(errno);
    stdfs::path out(resolved);
    std::free(resolved);
    return out;
}

stdfs::path current_dir() {
    std::error_code ec;
    stdfs::path dir = stdfs::current_path(ec);
    if (ec) throw Error(ec.message());
    return dir;
}

std::optional<stdfs::path> current_exe() {
    std::error_code ec;
    stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe;
}

std::optional<stdfs::path> canonicalize_existing_prefix(const stdfs::path& p) {
    auto reduced = reduce_strict(p);
    if (!reduced) return std::nullopt;
    stdfs::path current = std::move(*reduced);
    std::deque<stdfs::path> missing;
    // /tmp/x/../new/f reduces to /tmp/new/f; if /tmp/new is absent, missing becomes [new, f] and
    // the result is canonical(/tmp)/new/f.
    while (!exists_no_follow(current)) {
        // An empty reduced path has no filename, and a relative path with no existing component
        // runs out of parents at the next check; both give nullopt.
        if (!current.has_filename()) return std::nullopt;
        missing.push_front(current.filename());
        if (!current.has_parent_path()) return std::nullopt;
        current = current.parent_path();
    }
    stdfs::path out = path::canonical(current);
    // missing was filled front-first, so names are appended from the root outward.
    for (const auto& name : missing) out /= name;
    return out;
}

}  // namespace zovane::platform::path
