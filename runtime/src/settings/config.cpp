/*
 * Derives a workspace's user, project and skills folders by joining fixed names onto HOME and the
 * workspace path.
 */
#include "settings/config.hpp"

#include <cstdlib>

namespace zovane::runtime::settings {

stdfs::path home_dir() {
    const char* home = std::getenv("HOME");
    // An unset HOME falls back to the current directory, giving "./.zovane".
    return home ? stdfs::path(home) : stdfs::path(".");
}

stdfs::path user_dir() { return home_dir() / ".zovane"; }

stdfs::path project_dir(const stdfs::path& workspace) { return workspace / ".zovane"; }

ZoVaneConfig ZoVaneConfig::create(const stdfs::path& workspace) {
    return {.user_dir = settings::user_dir(), .project_dir = settings::project_dir(workspace), .skills_dir = workspace / "skills"};
}

}  // namespace zovane::runtime::settings
