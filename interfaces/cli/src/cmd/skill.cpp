/*
 * Implements the `skill` sub-commands. render_skill creates a SkillRegistry, the config paths and
 * a VantryClient for the root, then dispatches on the first word. Local work goes to the registry
 * (list, show, remove, run), and remote work to the client (search, install/update, versions,
 * info), with upload reading a local skill and sending it through the client. Each handler returns
 * its reply as text, and errors from the registry or client propagate, except in list, which wraps
 * them in a PartialOutput that carries the header already built. run hands the rendering to
 * print_rendered.
 */
#include "cmd/skill.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/partial_output.hpp"
#include "error.hpp"
#include "path.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::skill {

using platform::Error;

namespace {

// Reached only for a known sub-command that lacks its name; "rm" and "publish" share the texts of
// remove and upload, and any other word gets the info usage.
std::string usage(std::string_view sub) {
    if (sub == "search") return "Usage: zovane skill search <keyword>\n";
    if (sub == "install") return "Usage: zovane skill install <name> [--global|-g]\n";
    if (sub == "show") return "Usage: zovane skill show <name>\n";
    if (sub == "update") return "Usage: zovane skill update <name> [--global|-g]\n";
    if (sub == "remove" || sub == "rm") return "Usage: zovane skill remove <name> [--global|-g]\n";
    if (sub == "run") return "Usage: zovane skill run <name> [args...]\n";
    if (sub == "upload" || sub == "publish")
        return "Usage: zovane skill upload <name> [--author <author>] [--version <version>] [--tags <tags>]\n";
    if (sub == "versions") return "Usage: zovane skill versions <name>\n";
    return "Usage: zovane skill info <name>\n";
}

// Prints one line per result, formatted as name, description, author and version.
std::string search(const vantry::VantryClient& client, std::string_view keyword) {
    const auto found = client.search_skills(keyword);
    if (found.empty()) return "No skills found.\n";
    std::string out = "Vantry results:\n";
    for (const auto& s : found)
        out += fmt::format("  {} - {} ({}, v{})\n", s.name, s.description, s.author, s.version);
    return out;
}

std::string versions(const vantry::VantryClient& client, std::string_view name) {
    const auto listed = client.list_skill_versions(name);
    if (listed.empty()) return fmt::format("No versions found for skill {}\n", name);
    std::string out = fmt::format("Versions for {}:\n", name);
    for (const auto& v : listed) out += fmt::format("  v{} - {}\n", v.version, v.created_at);
    return out;
}

// Optional fields are printed only when present; the rating has one decimal, so 3.86 prints as
// "3.9".
std::string info(const vantry::VantryClient& client, std::string_view name) {
    const vantry::VantrySkillMeta s = client.get_skill_info(name);
    std::string out = fmt::format("Name: {}\nDescription: {}\nAuthor: {}\nVersion: {}\n", s.name, s.description,
                                  s.author, s.version);
    if (s.rating) out += fmt::format("Rating: {:.1f}\n", *s.rating);
    if (s.download_count) out += fmt::format("Downloads: {}\n", *s.download_count);
    if (!s.tags.empty()) out += fmt::format("Tags: {}\n", fmt::join(s.tags, ", "));
    if (s.created_at) out += fmt::format("Created: {}\n", *s.created_at);
    if (s.updated_at) out += fmt::format("Updated: {}\n", *s.updated_at);
    out += fmt::format("Download URL: {}\n", s.download_url);
    return out;
}

// Unlike the list splitting in sandbox, empty pieces are kept: "a,,b" gives {"a","","b"}, and ""
// gives {""}.
std::vector<std::string> split_tags(std::string_view value) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        tags.emplace_back(platform::text::trim(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start)));
        if (comma == std::string_view::npos) return tags;
        start = comma + 1;
    }
}

}  // namespace

std::string show_default() {
    return "Skill commands:\n"
           "  zovane skill search <keyword>\n"
           "  zovane skill install <name> [--global|-g]\n"
           "  zovane skill list\n"
           "  zovane skill show <name>\n"
           "  zovane skill update <name> [--global|-g]\n"
           "  zovane skill remove <name> [--global|-g]\n"
           "  zovane skill run <name> [args...]\n"
           "  zovane skill upload <name> [--author <author>] [--version <version>] [--tags <tags>]\n"
           "  zovane skill versions <name>\n"
           "  zovane skill info <name>\n";
}

// A flag anywhere in the words counts.
bool is_global(const std::vector<std::string>& words) {
    for (const auto& w : words)
        if (w == "--global" || w == "-g") return true;
    return false;
}

// The "Skills:" header is built before the registry call so that, when listing fails, it travels
// with the error inside PartialOutput.
std::string list_skills(const rskills::SkillRegistry& registry) {
    std::string out = "Skills:\n";
    std::vector<rskills::SkillSpec> skills;
    try {
        skills = registry.list();
    } catch (const Error& e) {
        throw PartialOutput(std::move(out), e);
    }
    for (const auto& s : skills) out += fmt::format("  {} - {} [{}]\n", s.name, s.description, rskills::to_text(s.source));
    return out;
}

std::string show_skill(const rskills::SkillRegistry& registry, std::string_view name) {
    const rskills::SkillSpec s = registry.get(name);
    return fmt::format("Name: {}\nDescription: {}\nSource: {}\nPath: {}\n\nPrompt:\n{}\n", s.name, s.description,
                       rskills::to_text(s.source), platform::text::lossy_utf8(s.path.string()), s.prompt);
}

std::string remove_skill(const rskills::SkillRegistry& registry, std::string_view name, bool global) {
    // The global flag selects User, otherwise Project. The directories in the reply are fixed
    // text, not paths read from the config.
    registry.remove_skill(name, global ? rskills::SkillSource::User : rskills::SkillSource::Project);
    return fmt::format("Removed skill {} from {}\n", name, global ? "~/.zovane/skills" : "./.zovane/skills");
}

// The remaining words are joined with single spaces into one argument string. The prompt is
// rendered against the process's current directory, not the root.
std::string run_skill(const rskills::SkillRegistry& registry, std::string_view name,
                      const std::vector<std::string>& words) {
    const std::filesystem::path cwd = platform::path::current_dir();
    return registry.render_prompt(name, fmt::format("{}", fmt::join(words, " ")), cwd) + "\n";
}

// update also comes here, so it installs again into the same user or project skills directory.
std::string install_skill(const vantry::VantryClient& client, const runtime::settings::ZoVaneConfig& paths,
                          std::string_view name, bool global) {
    const auto dir = global ? paths.user_skills_dir() : paths.project_skills_dir();
    const rskills::SkillSpec installed = client.install_skill(name, dir);
    return fmt::format("Installed skill {} to {} [{}]\n", name, platform::text::lossy_utf8(installed.path.string()),
                       global ? "user" : "project");
}

// Author and version default to "local" and "1.0.0" when the skill has none. -a, -v and -t are
// short forms, a later occurrence overrides an earlier one, and unknown words are ignored.
std::string upload_skill(const rskills::SkillRegistry& registry, const vantry::VantryClient& client,
                         std::string_view name, const std::vector<std::string>& words) {
    const rskills::SkillSpec skill = registry.get(name);
    vantry::VantryUploadRequest request{skill.name, skill.description, skill.author.value_or("local"),
                                        skill.version.value_or("1.0.0"), skill.prompt, skill.tags};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        std::string* target = nullptr;
        std::string_view option;
        bool tags = false;
        if (w == "--author" || w == "-a") {
            target = &request.author;
            option = "--author";
        } else if (w == "--version" || w == "-v") {
            target = &request.version;
            option = "--version";
        } else if (w == "--tags" || w == "-t") {
            tags = true;
            option = "--tags";
        } else {
            continue;
        }
        // Example: words ["--author"] gives i+1 = 1 >= 1, so this throws "--author requires a
        // value".
        if (i + 1 >= words.size()) throw Error::format("{} requires a value", option);
        // The pre-increment consumes the value, so a value spelled like an option is not read as
        // one.
        const std::string& value = words[++i];
        if (tags)
            request.tags = split_tags(value);
        else
            *target = value;
    }
    const vantry::VantryUploadResponse reply = client.upload_skill(request);
    // An unsuccessful reply becomes a FailureReport carrying the server's message instead of a
    // normal reply.
    if (!reply.success) throw FailureReport(fmt::format("Failed to upload skill: {}\n", reply.message));
    std::string out = fmt::format("Skill {} uploaded successfully!\n", skill.name);
    if (reply.download_url) out += fmt::format("Download URL: {}\n", *reply.download_url);
    return out;
}

// The unknown-command check comes before the name check, so "skill foo" reports the unknown
// command even with no name given. list needs no name.
std::string render_skill(const std::filesystem::path& root, const std::vector<std::string>& words) {
    const auto registry = rskills::SkillRegistry::create(root);
    const auto paths = runtime::settings::ZoVaneConfig::create(root);
    const auto client = vantry::VantryClient::create();
    if (words.empty()) return show_default();

    const std::string& sub = words.front();
    if (sub == "list" || sub == "ls") return list_skills(registry);
    static const std::vector<std::string_view> named{"search", "install", "update", "show", "remove", "rm",
                                                     "run",    "upload",  "publish", "versions", "info"};
    if (std::find(named.begin(), named.end(), sub) == named.end())
        return fmt::format(
            "Unknown skill command: {}\nAvailable: search, install, list, show, update, remove, run, upload, versions, "
            "info\n",
            sub);
    if (words.size() < 2) return usage(sub);

    const std::string& name = words[1];
    // The words after the name: flags for install, update and remove, prompt arguments for run,
    // options for upload.
    const std::vector<std::string> rest(words.begin() + 2, words.end());
    if (sub == "search") return search(client, name);
    if (sub == "install" || sub == "update") return install_skill(client, paths, name, is_global(rest));
    if (sub == "show") return show_skill(registry, name);
    if (sub == "remove" || sub == "rm") return remove_skill(registry, name, is_global(rest));
    if (sub == "run") return run_skill(registry, name, rest);
    if (sub == "upload" || sub == "publish") return upload_skill(registry, client, name, rest);
    if (sub == "versions") return versions(client, name);
    // Only "info" remains by this point, since every other named sub-command has returned above.
    return info(client, name);
}

void run(const std::vector<std::string>& words) {
    // Renders with the current directory as the root.
    print_rendered([&] { return render_skill(".", words); });
}

}  // namespace zovane::cli::cmd::skill
