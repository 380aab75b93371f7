/*
 * Implements the hub client and two skill-file helpers. Each operation builds one GET or POST from
 * url(path) and caps it with bounded before sending it once. The reply then passes, in this order,
 * through check_status, a content-type check where one applies, and read_reply. The install
 * operations touch the disk only after all these checks pass. The two search operations skip
 * check_status, so a non-2xx reply fails only when its body does not read as the expected list.
 * detect_skill_source and parse_downloaded_skill turn a written file into a SkillSpec.
 */
#include "vantry/client.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "http.hpp"
#include "json/codec.hpp"
#include "mcp/config.hpp"
#include "path.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace zovane::runtime::vantry {

namespace http = platform::http;
namespace text = platform::text;
using platform::Error;

namespace {

// Sets the connect, idle and total time-outs all to request_timeout, so one exchange is also
// limited as a whole, not only per phase.
http::Request bounded(http::Request request) {
    request.connect_timeout = request_timeout;
    request.idle_timeout = request_timeout;
    request.total_timeout = request_timeout;
    return request;
}

// "404 Not Found"; a code without a standard phrase says so.
std::string status_text(int status) {
    // The status is padded to three digits: 404 gives "404 Not Found", and 799 gives "799 <unknown
    // status code>".
    const std::string_view reason = http::reason_phrase(status);
    return fmt::format("{:03} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

// Fails with `what` ("skill download failed") when the status is outside 2xx.
void check_status(const http::Response& response, std::string_view what) {
    if (response.success()) return;
    // The body is converted lossily so that any reply text can go into the message.
    throw Error::format("{} ({}): {}", what, status_text(response.status), text::lossy_utf8(response.body));
}

// The first Content-Type, lower-cased; empty when missing or holding anything but visible
// ASCII and tabs.
std::string content_type(const http::Response& response) {
    // Only the first Content-Type header is considered.
    const auto value = response.header("Content-Type");
    if (!value) return {};
    std::string out;
    for (char c : *value) {
        const auto b = static_cast<unsigned char>(c);
        // A single control byte or non-ASCII byte empties the whole value, which then fails every
        // prefix check in the callers.
        if (b != '\t' && (b < 32 || b > 126)) return {};
        // Only ASCII letters are lowered, so "Text/Markdown; charset=UTF-8" becomes
        // "text/markdown; charset=utf-8" and passes the starts_with check.
        out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : c;
    }
    return out;
}

// Only the codec's Error is rewrapped, with the request URL added; any other exception passes
// through unchanged.
template <class T>
T read_reply(const http::Request& request, const http::Response& response) {
    try {
        return platform::json::from_text<T>(response.body);
    } catch (const Error& e) {
        throw Error::format("invalid reply from the skill hub at {}: {}", request.url, e.message());
    }
}

// The stem of a skill file as its default name.
std::string stem_name(const stdfs::path& path) {
    const std::string stem = path.stem().string();
    // For example "notes.md" gives "notes"; an empty stem or one that is not UTF-8 gives
    // "unknown".
    return !stem.empty() && text::is_valid_utf8(stem) ? stem : std::string("unknown");
}

// The name becomes a file name in the skills folder: one that would reach outside it is refused,
// as the skill registry refuses it for saving and removing.
void check_skill_file_name(std::string_view name) {
    // Rejects "", ".", "..", any '/' and any NUL byte; it runs before the request, so a rejected
    // name sends nothing.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        throw Error::format("invalid skill name: {}", name);
}

}  // namespace

VantryClient VantryClient::create() {
    // A set variable is used as long as it is UTF-8, even when empty; an empty base then leaves
    // URLs as the bare path.
    const char* env = std::getenv(std::string(base_url_env).c_str());
    if (env && text::is_valid_utf8(env)) return VantryClient(env);
    return VantryClient(std::string(default_base_url));
}

std::string VantryClient::url(std::string_view path) const {
    std::string_view base = base_url_;
    while (base.ends_with('/')) base.remove_suffix(1);
    return fmt::format("{}{}", base, path);
}

// There is no status check here: an error reply whose body is not a list fails in read_reply
// instead.
std::vector<VantrySkillMeta> VantryClient::search_skills(std::string_view query) const {
    auto request = bounded(http::Request::get(url("/api/skills/search")));
    request.param("q", std::string(query));
    return read_reply<std::vector<VantrySkillMeta>>(request, http::send(request));
}

std::vector<VantryMcpMeta> VantryClient::search_mcp(std::string_view query) const {
    auto request = bounded(http::Request::get(url("/api/mcp/search")));
    request.param("q", std::string(query));
    return read_reply<std::vector<VantryMcpMeta>>(request, http::send(request));
}

// The steps run in this order: name check, download, status check, type check, creating the
// folders, writing the file, and parsing it. The type check accepts text/markdown, text/plain and
// application/octet-stream as prefixes, so parameters such as a charset are allowed.
skills::SkillSpec VantryClient::install_skill(std::string_view name, const stdfs::path& dir) const {
    check_skill_file_name(name);
    const auto request = bounded(http::Request::get(url(fmt::format("/api/skills/{}/download", name))));
    const http::Response response = http::send(request);
    check_status(response, "skill download failed");
    const std::string type = content_type(response);
    if (!type.starts_with("text/markdown") && !type.starts_with("text/plain") &&
        !type.starts_with("application/octet-stream"))
        throw Error::format("unexpected skill content-type: {}", type);
    // The written file is always valid UTF-8, even when the reply was not.
    const std::string content = text::lossy_utf8(response.body);

    std::error_code ec;
    stdfs::create_directories(dir, ec);
    // A folder that cannot be created fails the install before anything is written.
    if (ec) throw Error(ec.message());
    const stdfs::path file = dir / (std::string(name) + ".md");
    settings::write_text(file, content);
    // Parses the text already in memory rather than reading the file back; the source follows from
    // where `dir` lies.
    return parse_downloaded_skill(file, content, detect_skill_source(dir));
}

// The name is only a key in mcp.json, so it is not run through the file-name check.
McpInstallOutcome VantryClient::install_mcp(std::string_view name, const stdfs::path& mcp_json) const {
    const auto request = bounded(http::Request::get(url(fmt::format("/api/mcp/{}/install", name))));
    const http::Response response = http::send(request);
    check_status(response, "mcp install failed");
    const std::string type = content_type(response);
    if (!type.starts_with("application/json")) throw Error::format("unexpected mcp content-type: {}", type);
    McpInstallOutcome outcome;
    try {
        outcome.record = read_reply<VantryMcpMeta>(request, response);
    } catch (Error& e) {
        // Adds context on top of read_reply's message, which already names the hub URL.
        throw std::move(e).context("failed to parse mcp install response as json");
    }

    mcp::McpConfig config;
    // A missing file starts from an empty config, so the saved file then holds only this entry.
    if (platform::path::exists(mcp_json)) {
        if (auto loaded = settings::load<mcp::McpConfig>(mcp_json)) config = std::move(*loaded);
    }
    // Stored under the name the user asked for: an entry the hub's own name would hit stays.
    outcome.kept_existing = outcome.record.name != name && config.mcp.contains(outcome.record.name);
    // insert_or_assign replaces only the entry stored under `name`; all other entries are saved
    // back as they were read.
    config.mcp.insert_or_assign(std::string(name), mcp::McpServerConfig{"remote", outcome.record.url, true});
    settings::save(mcp_json, config);
    return outcome;
}

// The upload record is written as JSON in full, and the reply's `success` flag is not examined
// here.
VantryUploadResponse VantryClient::upload_skill(const VantryUploadRequest& upload) const {
    const auto request =
        bounded(http::Request::post_json(url("/api/skills/upload"), platform::json::to_text(upload)));
    const http::Response response = http::send(request);
    check_status(response, "skill upload failed");
    return read_reply<VantryUploadResponse>(request, response);
}

std::vector<VantryVersionMeta> VantryClient::list_skill_versions(std::string_view name) const {
    const auto request = bounded(http::Request::get(url(fmt::format("/api/skills/{}/versions", name))));
    const http::Response response = http::send(request);
    check_status(response, "failed to list skill versions");
    return read_reply<std::vector<VantryVersionMeta>>(request, response);
}

VantrySkillMeta VantryClient::get_skill_info(std::string_view name) const {
    const auto request = bounded(http::Request::get(url(fmt::format("/api/skills/{}/info", name))));
    const http::Response response = http::send(request);
    check_status(response, "failed to get skill info");
    return read_reply<VantrySkillMeta>(request, response);
}

skills::SkillSource detect_skill_source(const stdfs::path& dir) {
    // Compares whole path components: "/home/u/.zovane/skills" is Project, while "/home/u/zovane"
    // and "/home/u/.zovane2" are User.
    for (const auto& part : dir) {
        if (part == ".zovane") return skills::SkillSource::Project;
    }
    return skills::SkillSource::User;
}

skills::SkillSpec parse_downloaded_skill(const stdfs::path& path, std::string_view content,
                                         skills::SkillSource source) {
    // The path and source set here override whatever parse_skill produced.
    skills::SkillSpec spec = skills::parse_skill(content, stem_name(path));
    spec.path = path;
    spec.source = source;
    return spec;
}

}  // namespace zovane::runtime::vantry
