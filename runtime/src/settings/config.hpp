#pragma once
// Where the settings of one workspace live: the user folder under the home directory, the
// project folder inside the workspace, and the workspace's own skills folder. Holds paths only;
// nothing here touches the disk except load_merged_mcp_config.
#include <filesystem>

namespace zovane::runtime::mcp {
struct McpConfig;
}

namespace zovane::runtime::settings {

namespace stdfs = std::filesystem;

// HOME as the operating system gives it, or "." when it is not set.
stdfs::path home_dir();
// home_dir() / ".zovane"
stdfs::path user_dir();
// workspace / ".zovane", the workspace taken as given (not made absolute).
stdfs::path project_dir(const stdfs::path& workspace);

struct ZoVaneConfig {
    stdfs::path user_dir;
    stdfs::path project_dir;
    stdfs::path skills_dir;

    // Reads HOME; never fails.
    static ZoVaneConfig create(const stdfs::path& workspace);

    stdfs::path user_mcp_config() const { return user_dir / "mcp.json"; }
    stdfs::path user_skills_dir() const { return user_dir / "skills"; }
    stdfs::path project_mcp_config() const { return project_dir / "mcp.json"; }
    stdfs::path project_skills_dir() const { return project_dir / "skills"; }
    stdfs::path project_server_config() const { return project_dir / "server.json"; }

    // The servers of the user and the project mcp.json, the project entry replacing a user
    // entry of the same name. Only reads.
    mcp::McpConfig load_merged_mcp_config() const;
};

}  // namespace zovane::runtime::settings
