#pragma once
// Skills: named, reusable prompts kept as one Markdown file each, found in three folders of a
// workspace (the workspace's own `skills`, the user's `~/.zovane/skills`, the project's
// `.zovane/skills`; a later folder's skill hides an earlier one of the same name). Every
// operation reads the disk afresh; nothing is cached. Listing writes the three default skills
// into the workspace folder when their files are missing.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.hpp"

namespace zovane::runtime::skills {

namespace stdfs = std::filesystem;

enum class SkillSource { User, Project, Workspace, Builtin };

// "user", "project", "workspace", "builtin"
std::string_view to_text(SkillSource source);

struct SkillSpec {
    std::string name;
    std::string description;
    std::string prompt;
    stdfs::path path;
    std::vector<std::string> tags;
    std::optional<std::string> version;
    std::optional<std::string> author;
    std::optional<std::string> created;
    std::optional<std::string> updated;
    SkillSource source = SkillSource::Workspace;

    bool operator==(const SkillSpec&) const = default;
};

// The header lines and the body after "## Prompt" of one skill file; `default_name` stands when
// the file has no "# " line. `path` and `source` are left to the caller.
SkillSpec parse_skill(std::string_view text, std::string_view default_name);

struct DefaultSkill {
    std::string_view name;
    std::string_view description;
    std::string_view prompt;
};
extern const std::vector<DefaultSkill> default_skills;

class SkillRegistry {
public:
    // Paths only; reads HOME.
    static SkillRegistry create(const stdfs::path& workspace);

    // Every skill, one per name, in byte order of the names.
    std::vector<SkillSpec> list() const;
    // "skill not found: {}" with the name as given.
    SkillSpec get(std::string_view name) const;
    // The skill's prompt with {{args}}, {{cwd}}, {{skill_name}} and {{description}} filled in,
    // in that order.
    std::string render_prompt(std::string_view name, std::string_view args, const stdfs::path& cwd) const;

    // Writes "<trimmed name>.md" into the source's folder, over any file of that name.
    stdfs::path save_skill(std::string_view name, std::string_view description, std::string_view prompt,
                           SkillSource source) const;
    stdfs::path save_project_skill(std::string_view name, std::string_view description, std::string_view prompt) const;
    // Deletes "<trimmed name>.md" of the source's folder; "skill not found: {}" when it is missing.
    void remove_skill(std::string_view name, SkillSource source) const;
    void remove_project_skill(std::string_view name) const;

    // Writes each default skill whose file is missing from the workspace folder.
    void ensure_defaults() const;
    // Adds the skills of one folder to `skills`; a missing folder adds nothing.
    static void collect_skills_from_dir(const stdfs::path& root, const stdfs::path& dir, SkillSource source,
                                        std::map<std::string, SkillSpec>& skills);

    // The folder of a source; none for Builtin.
    std::optional<stdfs::path> dir_of(SkillSource source) const;

private:
    explicit SkillRegistry(settings::ZoVaneConfig paths) : paths_(std::move(paths)) {}
    settings::ZoVaneConfig paths_;
};

}  // namespace zovane::runtime::skills
