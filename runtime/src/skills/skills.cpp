/*
 * Parses skill files (header lines, then a prompt after "## Prompt") and gathers them from the
 * workspace, user and project folders into one map keyed by name. Saving and removing act on one
 * file each. list writes any missing default skills first and then reads the three folders in that
 * order, each later entry replacing an earlier one of the same header name. The files that save
 * writes use the same header lines that parse_skill reads back.
 */
#include "skills/skills.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "settings/store.hpp"
#include "text.hpp"
#include "time.hpp"

namespace zovane::runtime::skills {

namespace text = platform::text;
using platform::Error;

// The three skills that ensure_defaults writes when their files are missing, each given as name,
// description and prompt.
const std::vector<DefaultSkill> default_skills = {
    {"commit", "生成提交信息并总结当前变更", "阅读当前工作区改动，生成简洁提交信息，并给出建议的提交摘要。"},
    {"review-pr", "审查当前改动并输出风险与建议", "从代码审查视角分析当前变更，优先输出 bug、风险、回归点和测试缺口。"},
    {"explain", "解释当前代码或模块", "结合当前工作区上下文，解释用户指定文件、模块或函数的职责和执行流程。"},
};

namespace {

// stat follows links, so a dangling link, like any failed stat, counts as nothing being there.
bool has_metadata(const stdfs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search resumes after the inserted text, so a replacement that contains `from` is not
        // replaced again and the loop ends.
        pos += to.size();
    }
}

[[noreturn]] void not_found(std::string_view name) { throw Error::format("skill not found: {}", name); }

// The file of a skill in `dir`. The name becomes a file name, so one that would reach outside
// the folder (a separator, "." or "..") or name no file at all is refused.
stdfs::path skill_file(const stdfs::path& dir, std::string_view name) {
    // Surrounding whitespace is dropped first, so " foo " and "foo" name the same file, foo.md.
    const std::string_view trimmed = text::trim(name);
    if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find('/') != std::string_view::npos ||
        trimmed.find('\0') != std::string_view::npos)
        throw Error::format("invalid skill name: {}", name);
    return dir / (std::string(trimmed) + ".md");
}

void create_dirs(const stdfs::path& dir) {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) throw Error(ec.message());
}

void write_file(const stdfs::path& path, std::string_view content) {
    try {
        platform::fs::write_atomic(path, content);
    } catch (const Error& e) {
        throw Error(e.root_cause());
    }
}

// Prefixes are matched case-sensitively and include their trailing space, so a bare "Tags:" line
// is not a header.
struct Header {
    std::string_view prefix;
    void (*set)(SkillSpec&, std::string_view rest);
};

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Tested in this order on every line before the prompt section.
const std::array<Header, 7> headers{{
    {"# ", [](SkillSpec& s, std::string_view rest) { s.name = trimmed(rest); }},
    {"Description: ", [](SkillSpec& s, std::string_view rest) { s.description = trimmed(rest); }},
    {"Version: ", [](SkillSpec& s, std::string_view rest) { s.version = trimmed(rest); }},
    {"Author: ", [](SkillSpec& s, std::string_view rest) { s.author = trimmed(rest); }},
    {"Tags: ",
     [](SkillSpec& s, std::string_view rest) {
         // A later Tags line replaces the earlier list. Pieces between commas are trimmed and
         // empty ones are kept: "a, b,,c" gives a, b, an empty tag and c.
         s.tags.clear();
         std::size_t start = 0;
         while (true) {
             const std::size_t comma = rest.find(',', start);
             s.tags.push_back(trimmed(rest.substr(start, comma == std::string_view::npos ? rest.npos : comma - start)));
             if (comma == std::string_view::npos) break;
             start = comma + 1;
         }
     }},
    {"Created: ", [](SkillSpec& s, std::string_view rest) { s.created = trimmed(rest); }},
    {"Updated: ", [](SkillSpec& s, std::string_view rest) { s.updated = trimmed(rest); }},
}};

}  // namespace

std::string_view to_text(SkillSource source) {
    switch (source) {
    case SkillSource::User: return "user";
    case SkillSource::Project: return "project";
    case SkillSource::Workspace: return "workspace";
    case SkillSource::Builtin: return "builtin";
    }
    return "builtin";
}

SkillSpec parse_skill(std::string_view content, std::string_view default_name) {
    SkillSpec spec;
    spec.name = std::string(default_name);
    std::string prompt;
    bool in_prompt = false;

    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        std::string_view line = content.substr(start, end == std::string_view::npos ? content.npos : end - start);
        // A carriage return is removed only from lines that end in a line feed.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = end == std::string_view::npos ? content.size() : end + 1;

        // Once the prompt has begun its lines are the prompt's own, whatever they start with, so
        // a saved prompt reads back as it was written.
        bool header = false;
        // Headers count anywhere before the prompt and in any order; a repeated one overwrites the
        // earlier value, and other lines before the prompt are ignored.
        for (const auto& h : headers) {
            if (in_prompt) break;
            if (line.starts_with(h.prefix)) {
                h.set(spec, line.substr(h.prefix.size()));
                header = true;
                break;
            }
        }
        if (header) continue;
        if (text::trim(line) == "## Prompt") {
            in_prompt = true;
        } else if (in_prompt) {
            if (!prompt.empty()) prompt += '\n';
            prompt += line;
        }
    }
    // Trimming drops the blank lines around the body: "## Prompt\n\nbody\n" collects "" and then
    // "body", which gives "body".
    spec.prompt = trimmed(prompt);
    return spec;
}

SkillRegistry SkillRegistry::create(const stdfs::path& workspace) {
    return SkillRegistry(settings::ZoVaneConfig::create(workspace));
}

std::optional<stdfs::path> SkillRegistry::dir_of(SkillSource source) const {
    switch (source) {
    case SkillSource::User: return paths_.user_skills_dir();
    case SkillSource::Project: return paths_.project_skills_dir();
    case SkillSource::Workspace: return paths_.skills_dir;
    case SkillSource::Builtin: return std::nullopt;
    }
    return std::nullopt;
}

void SkillRegistry::collect_skills_from_dir(const stdfs::path& root, const stdfs::path& dir, SkillSource source,
                                            std::map<std::string, SkillSpec>& skills) {
    // A folder that cannot be stat'ed adds nothing; once it exists, any failure to open it or step
    // through it is thrown.
    if (!has_metadata(dir)) return;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) throw Error(ec.message());
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) throw Error(ec.message());
        const stdfs::path& path = it->path();
        if (path.extension() != ".md") continue;
        // Skills go into prompts: bytes that are not UTF-8 are replaced, not refused; a skill
        // file that links out of its scope's folder is left out.
        const auto read = settings::read_text_lossy_inside(root, path);
        if (!read) continue;
        const std::string& content = *read;
        const std::string stem = path.stem().string();
        // The file stem stands in when there is no "# " line, or "unknown" when the stem is not
        // UTF-8.
        SkillSpec spec = parse_skill(content, text::is_valid_utf8(stem) ? std::string_view(stem) : "unknown");
        spec.path = path;
        spec.source = source;
        std::string name = spec.name;
        // The key is the header name, not the file name, so a later file with the same name, in
        // this folder or a later one, replaces the entry.
        skills.insert_or_assign(std::move(name), std::move(spec));
    }
    if (ec) throw Error(ec.message());
}

void SkillRegistry::ensure_defaults() const {
    // Creating the folder or writing a file can throw, and list calls this first, so an unwritable
    // workspace makes listing fail.
    create_dirs(paths_.skills_dir);
    for (const auto& skill : default_skills) {
        const stdfs::path path = paths_.skills_dir / (std::string(skill.name) + ".md");
        // Files that already exist are left as they are, so edited default skills survive.
        if (has_metadata(path)) continue;
        write_file(path, fmt::format("# {}\n\nDescription: {}\n\n## Prompt\n\n{}\n", skill.name, skill.description,
                                     skill.prompt));
    }
}

std::vector<SkillSpec> SkillRegistry::list() const {
    ensure_defaults();
    std::map<std::string, SkillSpec> skills;
    // The workspace and project folders are confined to the parent of the workspace skills folder,
    // or to "." when that path has no parent; user skills are confined to the user folder.
    const stdfs::path workspace = paths_.skills_dir.parent_path().empty() ? stdfs::path(".")
                                                                         : paths_.skills_dir.parent_path();
    // The order sets precedence: project over user, and user over workspace.
    collect_skills_from_dir(workspace, paths_.skills_dir, SkillSource::Workspace, skills);
    collect_skills_from_dir(paths_.user_dir, paths_.user_skills_dir(), SkillSource::User, skills);
    collect_skills_from_dir(workspace, paths_.project_skills_dir(), SkillSource::Project, skills);
    std::vector<SkillSpec> out;
    out.reserve(skills.size());
    for (auto& [name, spec] : skills) out.push_back(std::move(spec));
    return out;
}

SkillSpec SkillRegistry::get(std::string_view name) const {
    // Names are compared byte for byte without trimming, and every call lists, and so reads, all
    // three folders again.
    for (auto& spec : list()) {
        if (spec.name == name) return std::move(spec);
    }
    not_found(name);
}

// The order of the substitutions matters: text in args that holds {{cwd}}, {{skill_name}} or
// {{description}} is filled in by the later steps, so args "in {{cwd}}" becomes "in " followed by
// the folder.
std::string SkillRegistry::render_prompt(std::string_view name, std::string_view args, const stdfs::path& cwd) const {
    const SkillSpec spec = get(name);
    std::string prompt = spec.prompt;
    replace_all(prompt, "{{args}}", args);
    replace_all(prompt, "{{cwd}}", text::lossy_utf8(cwd.string()));
    replace_all(prompt, "{{skill_name}}", spec.name);
    replace_all(prompt, "{{description}}", spec.description);
    return prompt;
}

stdfs::path SkillRegistry::save_skill(std::string_view name, std::string_view description, std::string_view prompt,
                                      SkillSource source) const {
    const auto dir = dir_of(source);
    // Builtin is refused here and an invalid name in the next step, both before any folder is
    // created.
    if (!dir) throw Error("cannot save builtin skill");
    const stdfs::path path = skill_file(*dir, name);
    create_dirs(*dir);
    // Created and Updated get the same local time, and an existing file is replaced whole, its
    // earlier dates included.
    const std::string now = platform::time::rfc3339_local(platform::time::now());
    write_file(path, fmt::format("# {}\n\nDescription: {}\n\nVersion: 1.0.0\n\nAuthor: local\n\nCreated: {}\n\n"
                                 "Updated: {}\n\n## Prompt\n\n{}\n",
                                 text::trim(name), text::trim(description), now, now, text::trim(prompt)));
    return path;
}

stdfs::path SkillRegistry::save_project_skill(std::string_view name, std::string_view description,
                                              std::string_view prompt) const {
    return save_skill(name, description, prompt, SkillSource::Project);
}

void SkillRegistry::remove_skill(std::string_view name, SkillSource source) const {
    const auto dir = dir_of(source);
    if (!dir) throw Error("cannot remove builtin skill");
    const stdfs::path path = skill_file(*dir, name);
    // The file name comes from the given name, not from any header inside the file; a dangling
    // link at that path counts as not found.
    if (!has_metadata(path)) not_found(name);
    std::error_code ec;
    stdfs::remove(path, ec);
    if (ec) throw Error(ec.message());
}

void SkillRegistry::remove_project_skill(std::string_view name) const { remove_skill(name, SkillSource::Project); }

}  // namespace zovane::runtime::skills
