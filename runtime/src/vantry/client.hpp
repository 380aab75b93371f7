#pragma once
// The client of the Vantry skill hub: skill search, download, details, versions and upload, and
// the hub's catalogue of remote MCP servers. Each operation is one blocking request through
// platform::http, bounded by request_timeout; nothing is kept between operations and no
// credential is sent.
//
// Errors: the HTTP client's TransportError (URL, connection, time-out); for a status outside
// 2xx the operation's own message with the status and the body; a reply that does not read as
// the expected record names the hub's URL and the reader's error.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skills.hpp"
#include "vantry/records.hpp"

namespace zovane::runtime::vantry {

namespace stdfs = std::filesystem;

// The hub used when ZOVANE_VANTRY_BASE_URL is not set.
inline constexpr std::string_view default_base_url = "https://hub.vantry.dev";
inline constexpr std::string_view base_url_env = "ZOVANE_VANTRY_BASE_URL";
inline constexpr std::chrono::seconds request_timeout{20};

// What an MCP install stored.
struct McpInstallOutcome {
    VantryMcpMeta record;  // as the hub sent it
    // The hub gave the server another name, and the file already held an entry of that name,
    // which was left as it was.
    bool kept_existing = false;
};

class VantryClient {
public:
    // ZOVANE_VANTRY_BASE_URL when set and valid UTF-8 (taken as given, even empty), else the
    // default. Never fails.
    static VantryClient create();
    explicit VantryClient(std::string base_url) : base_url_(std::move(base_url)) {}

    const std::string& base_url() const { return base_url_; }

    // GET {base}/api/skills/search?q=...; no status rule: the body must be the list.
    std::vector<VantrySkillMeta> search_skills(std::string_view query) const;
    // GET {base}/api/mcp/search?q=...
    std::vector<VantryMcpMeta> search_mcp(std::string_view query) const;
    // Downloads {base}/api/skills/{name}/download into `dir`/{name}.md (folders created, any
    // file of that name replaced) and returns it parsed. Nothing is written when the download
    // fails its status or content-type check.
    skills::SkillSpec install_skill(std::string_view name, const stdfs::path& dir) const;
    // Fetches {base}/api/mcp/{name}/install and stores the server in the mcp.json at `mcp_json`
    // under `name` (type "remote", enabled), replacing an entry of that name only. The file is
    // written only after the reply and the file both read.
    McpInstallOutcome install_mcp(std::string_view name, const stdfs::path& mcp_json) const;
    // POST {base}/api/skills/upload; the reply is returned whatever its `success`.
    VantryUploadResponse upload_skill(const VantryUploadRequest& request) const;
    // GET {base}/api/skills/{name}/versions
    std::vector<VantryVersionMeta> list_skill_versions(std::string_view name) const;
    // GET {base}/api/skills/{name}/info
    VantrySkillMeta get_skill_info(std::string_view name) const;

private:
    std::string url(std::string_view path) const;

    std::string base_url_;
};

// Project when a component of `dir` is exactly ".zovane", else User.
skills::SkillSource detect_skill_source(const stdfs::path& dir);
// `text` read as a skill file; the name defaults to the stem of `path` ("unknown" when it has
// none or it is not UTF-8). Never fails.
skills::SkillSpec parse_downloaded_skill(const stdfs::path& path, std::string_view text, skills::SkillSource source);

}  // namespace zovane::runtime::vantry
