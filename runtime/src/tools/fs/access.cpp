/*
 * Resolves a path given to a file tool against the canonical current directory. It checks the
 * result first against the sandbox policy and then, outside yolo mode, against the project's
 * allowed roots.
 */
#include "tools/fs/access.hpp"

#include "error.hpp"
#include "path.hpp"
#include "sandbox/policy.hpp"
#include "settings/project_access.hpp"

namespace zovane::runtime::tools::fs::access {

namespace stdfs = std::filesystem;
using platform::Error;

AllowedPath resolve_allowed(std::string_view path, bool write) {
    const stdfs::path root = platform::path::canonical(platform::path::current_dir());
    const stdfs::path given(path);
    // A relative path is joined to the canonical working directory before
    // canonicalize_existing_prefix.
    stdfs::path resolved = settings::canonicalize_existing_prefix(given.is_absolute() ? given : root / given);

    if (!sandbox::active_policy().check_path(resolved, write)) throw Error("path is blocked by sandbox policy");
    // Yolo mode skips the workspace check but not the sandbox one, and reports "/" as the root.
    if (sandbox::current_mode() == sandbox::ExecutionMode::Yolo) return {std::move(resolved), "/"};
    auto allowed = settings::ProjectAccessConfigStore::create(root).allowed_root(root, resolved);
    if (!allowed) throw Error("path is outside workspace");
    return {std::move(resolved), std::move(*allowed)};
}

stdfs::path resolve_allowed_path(std::string_view path, bool write) { return resolve_allowed(path, write).path; }

}  // namespace zovane::runtime::tools::fs::access
