#pragma once
// The user's long-lived insight profile: where it lives under the user folder, its records, and
// the store that writes the record, its report page and the rule suggestions together.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::cli::cmd::insight {

namespace stdfs = std::filesystem;

struct InsightStats {
    std::uint64_t task_type_count = 0;
    std::uint64_t tech_stack_count = 0;
    std::uint64_t issue_count = 0;
    std::uint64_t help_pattern_count = 0;
    std::uint64_t keyword_count = 0;  // stored, not shown on the page
    std::uint64_t style_count = 0;
    std::uint64_t error_pattern_count = 0;

    bool operator==(const InsightStats&) const = default;
};

// Text the user may copy into one of the user-level files.
struct RepairInstruction {
    std::string title;
    std::string target;
    std::string reason;
    std::string content;

    bool operator==(const RepairInstruction&) const = default;
};

struct InsightReport {
    InsightStats stats;
    std::vector<std::string> habits_summary;
    std::vector<std::string> insights;
    std::vector<std::string> optimizations;
    std::vector<RepairInstruction> repair_instructions;

    bool operator==(const InsightReport&) const = default;
};

struct CodingInsight {
    std::vector<std::string> task_types;
    std::vector<std::string> tech_stack;
    std::vector<std::string> common_issues;
    std::vector<std::string> help_patterns;
    std::vector<std::string> keywords;
    std::vector<std::string> code_styles;
    std::vector<std::string> error_handling;
    std::string generated_at;
    std::uint64_t update_count = 0;  // 1 after the first generation

    bool operator==(const CodingInsight&) const = default;
};

// The whole of insight/insights.json.
struct InsightArtifacts {
    CodingInsight insight;
    InsightReport report;
    std::string generated_at;
    std::string html_path;
    std::string json_path;
    std::string user_agents_path;
    std::string user_memory_path;
    std::string user_rules_path;

    bool operator==(const InsightArtifacts&) const = default;
};

// $HOME/.zovane, else $USERPROFILE/.zovane, else ./.zovane; a variable set to nothing counts.
stdfs::path user_zovane_dir();
// The path as shown to the user: invalid UTF-8 replaced, backslashes turned into "/".
std::string display_path(const stdfs::path& path);
// Writes `content` as a new file unless something (even a folder) is already at `path`.
void ensure_file(const stdfs::path& path, std::string_view content);
// Local time as "%Y-%m-%d %H:%M:%S".
std::string now_text();
std::string escape_html(std::string_view text);
// "<ul>" + one escaped "<li>…</li>" per item, joined by "\n" + "</ul>".
std::string render_html_list(const std::vector<std::string>& items);

struct InsightStore {
    stdfs::path root;

    stdfs::path json_path() const { return root / "insight" / "insights.json"; }
    stdfs::path html_path() const { return root / "insight" / "report.html"; }
    stdfs::path rules_path() const { return root / "rules" / "insight-rules.md"; }
    stdfs::path agents_path() const { return root / "AGENTS.md"; }
    stdfs::path memory_path() const { return root / "MEMORY.md"; }

    // Creates the insight and rules folders and seeds AGENTS.md, MEMORY.md and the rules file
    // where they are missing; an existing file is never touched.
    void ensure_layout() const;
    // Nothing when no record is stored; a file that does not read as a whole record is an
    // Error naming the file.
    std::optional<InsightArtifacts> load() const;
    // Rewrites insights.json, report.html and the rules file, each atomically.
    void save(const InsightArtifacts& artifacts) const;
};

}  // namespace zovane::cli::cmd::insight

ZOVANE_JSON_DECLARE(zovane::cli::cmd::insight::InsightStats);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::insight::RepairInstruction);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::insight::InsightReport);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::insight::CodingInsight);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::insight::InsightArtifacts);
