#pragma once
// Typed long-lived memory: one Markdown file per kind in a memory directory (the user's
// `~/.zovane/wiki` or the project's `.zovane/wiki`), each entry also recorded in `index.json`
// beside the files. Every operation reads what it needs afresh and writes whole files through
// the atomic writer; nothing is locked, so concurrent writers of one directory lose changes.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::runtime::memory {

namespace stdfs = std::filesystem;

enum class MemoryKind { General, Preference, Workflow, Decision };
enum class MemoryScope { User, Project };
enum class MemoryEntrySource { ManualAppend, AutoLearned };
enum class MemoryStatus { Active, Archived };

inline constexpr std::array<MemoryKind, 4> all_kinds{MemoryKind::General, MemoryKind::Preference,
                                                     MemoryKind::Workflow, MemoryKind::Decision};

// "memory", "preference", "workflow", "decision": in ids, entry blocks, search and the views.
std::string_view kind_id_word(MemoryKind kind);
// "memory.md", "preferences.md", "workflows.md", "decisions.md"
std::string_view kind_file_name(MemoryKind kind);
// "通用记忆", "偏好记忆", "工作流记忆", "决策记忆": the kind's name in headings and command texts.
std::string_view kind_label(MemoryKind kind);
// "用户级", "项目级"
std::string_view scope_word(MemoryScope scope);
// "[记忆条目]", "[自动学习条目]": the first line of an entry block.
std::string_view source_marker(MemoryEntrySource source);
// 1.0 for entries the user appended, 0.7 for learned ones.
float source_confidence(MemoryEntrySource source);
// "active", "archived"
std::string_view status_word(MemoryStatus status);

// A new entry handed to append_memory_entry.
struct MemoryEntry {
    std::string content;  // may hold several lines
    std::string context;  // one line: where the memory comes from
    MemoryScope scope = MemoryScope::Project;
    MemoryEntrySource source = MemoryEntrySource::ManualAppend;
    MemoryKind kind = MemoryKind::General;
};

// One record of index.json.
struct MemoryIndexEntry {
    std::string id;  // not necessarily unique
    MemoryKind kind = MemoryKind::General;
    MemoryScope scope = MemoryScope::Project;
    MemoryEntrySource source = MemoryEntrySource::ManualAppend;
    MemoryStatus status = MemoryStatus::Active;
    std::optional<float> confidence;
    std::string content;     // exactly as appended
    std::string context;
    std::string file_name;   // bare name of the kind's memory file
    std::string created_at;  // local "%Y-%m-%d", or "unknown" after a rebuild of an undated block

    bool operator==(const MemoryIndexEntry&) const = default;
};

// The whole of index.json, records in insertion order.
struct MemoryIndex {
    std::vector<MemoryIndexEntry> entries;

    bool operator==(const MemoryIndex&) const = default;
};

// One entry block read back from a memory file.
struct ParsedMemorySection {
    std::string date;  // "unknown" when the block has none
    std::string context;
    std::string content;  // content lines joined with "\n"
    MemoryEntrySource source = MemoryEntrySource::ManualAppend;

    bool operator==(const ParsedMemorySection&) const = default;
};

// dir / kind_file_name(kind); touches nothing.
stdfs::path memory_file_path(const stdfs::path& dir, MemoryKind kind);
// Creates the file (and its folders) with the kind's title, description and heading when
// nothing exists at the path; anything already there is left alone.
void ensure_memory_file(const stdfs::path& path, MemoryScope scope, MemoryKind kind);

// The index of `dir`; empty when there is no index.json. A file that cannot be read, or whose
// text is not a valid index, is an Error: it may hold records found nowhere else, so it must
// never be taken for an empty index that the next save would overwrite.
MemoryIndex load_memory_index(const stdfs::path& dir);
// Writes dir/index.json (folders created), two-space pretty JSON without a final newline.
void save_memory_index(const stdfs::path& dir, const MemoryIndex& index);

// "{kind word}-{date}-{slug}": the slug is the first eight ASCII words of the content,
// lowercased, or "entry" when it has none.
std::string build_entry_id(const MemoryEntry& entry, std::string_view date);

// Appends the entry's block to the file at `path`, whose current text is `current_text`, and
// records it in the index of the file's folder. False, with nothing written, when the index
// already has the same kind, scope and content (ASCII case aside) or the text already contains
// the content (case aside).
bool append_memory_entry(const stdfs::path& path, std::string_view current_text, const MemoryEntry& entry);

// All records, newest date first, then by id.
std::vector<MemoryIndexEntry> list_memory_entries(const MemoryIndex& index);
// Active records whose content, context, kind word or file name contains the trimmed query,
// ASCII letters compared without case; index order. An empty query finds nothing.
std::vector<MemoryIndexEntry> search_memory_index(const MemoryIndex& index, std::string_view query);

// Archives the first record with that id; false when there is none or it is archived already.
bool archive_memory_entry(const stdfs::path& dir, std::string_view id);
// Copies the first project record with that id into the user index as "user-{id}"; false when
// there is none or the user index already holds its content.
bool promote_memory_entry(const stdfs::path& project_dir, const stdfs::path& user_dir, std::string_view id);
// A new index made from the directory's memory files alone, every record under `scope`; also
// saved as its index.json.
MemoryIndex rebuild_memory_index(const stdfs::path& dir, MemoryScope scope);
// The entry blocks of a memory file's text, in file order.
std::vector<ParsedMemorySection> parse_memory_sections(std::string_view text);

}  // namespace zovane::runtime::memory

template <>
struct zovane::platform::json::EnumNames<zovane::runtime::memory::MemoryKind> {
    using E = zovane::runtime::memory::MemoryKind;
    static constexpr std::array<std::string_view, 4> names{"General", "Preference", "Workflow", "Decision"};
    static constexpr std::array<E, 4> values{E::General, E::Preference, E::Workflow, E::Decision};
};
template <>
struct zovane::platform::json::EnumNames<zovane::runtime::memory::MemoryScope> {
    using E = zovane::runtime::memory::MemoryScope;
    static constexpr std::array<std::string_view, 2> names{"User", "Project"};
    static constexpr std::array<E, 2> values{E::User, E::Project};
};
template <>
struct zovane::platform::json::EnumNames<zovane::runtime::memory::MemoryEntrySource> {
    using E = zovane::runtime::memory::MemoryEntrySource;
    static constexpr std::array<std::string_view, 2> names{"ManualAppend", "AutoLearned"};
    static constexpr std::array<E, 2> values{E::ManualAppend, E::AutoLearned};
};
template <>
struct zovane::platform::json::EnumNames<zovane::runtime::memory::MemoryStatus> {
    using E = zovane::runtime::memory::MemoryStatus;
    static constexpr std::array<std::string_view, 2> names{"Active", "Archived"};
    static constexpr std::array<E, 2> values{E::Active, E::Archived};
};

ZOVANE_JSON_DECLARE(zovane::runtime::memory::MemoryIndexEntry);
ZOVANE_JSON_DECLARE(zovane::runtime::memory::MemoryIndex);
