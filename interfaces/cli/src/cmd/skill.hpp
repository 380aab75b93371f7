#pragma once
// The `skill` command: lists, shows, removes and renders local skills, and searches, installs,
// describes and uploads skills through the skill hub.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.hpp"
#include "skills/skills.hpp"
#include "vantry/client.hpp"

namespace zovane::cli::cmd::skill {

namespace rskills = runtime::skills;
namespace vantry = runtime::vantry;

// The command's text for the words after `skill`, against the skills of `root` and the hub of
// ZOVANE_VANTRY_BASE_URL. Errors are thrown; a listing that fails after its heading is a
// PartialOutput carrying the heading.
std::string render_skill(const std::filesystem::path& root, const std::vector<std::string>& words);

// The eleven usage lines.
std::string show_default();
bool is_global(const std::vector<std::string>& words);

std::string list_skills(const rskills::SkillRegistry& registry);
std::string show_skill(const rskills::SkillRegistry& registry, std::string_view name);
std::string remove_skill(const rskills::SkillRegistry& registry, std::string_view name, bool global);
// The prompt rendered with the words joined by blanks, in the process's current directory.
std::string run_skill(const rskills::SkillRegistry& registry, std::string_view name,
                      const std::vector<std::string>& words);
std::string install_skill(const vantry::VantryClient& client, const runtime::settings::ZoVaneConfig& paths,
                          std::string_view name, bool global);
std::string upload_skill(const rskills::SkillRegistry& registry, const vantry::VantryClient& client,
                         std::string_view name, const std::vector<std::string>& words);

// Renders for "." and prints.
void run(const std::vector<std::string>& words);

}  // namespace zovane::cli::cmd::skill
