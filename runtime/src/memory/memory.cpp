#include "memory/memory.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "json/codec.hpp"
#include "settings/store.hpp"
#include "text.hpp"
#include "time.hpp"

namespace zovane::platform::json {

using namespace runtime::memory;

ZOVANE_JSON_RECORD(MemoryIndexEntry, "MemoryIndexEntry", Kernel,
                   field("id", &T::id),
                   field("kind", &T::kind),
                   field("scope", &T::scope),
                   field("source", &T::source),
                   field("status", &T::status),
                   field("confidence", &T::confidence),
                   field("content", &T::content),
                   field("context", &T::context),
                   field("file_name", &T::file_name),
                   field("created_at", &T::created_at));

ZOVANE_JSON_RECORD(MemoryIndex, "MemoryIndex", Kernel, field("entries", &T::entries));

}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::runtime::memory::MemoryIndexEntry)
ZOVANE_JSON_RECORD_CODEC(zovane::runtime::memory::MemoryIndex)

namespace zovane::runtime::memory {

namespace text = platform::text;
using platform::Error;

namespace {

constexpr std::string_view index_file_name = "index.json";
constexpr float promoted_confidence = 0.95f;

std::string today() { return platform::time::format_local(platform::time::now(), "%Y-%m-%d"); }

struct Heading {
    std::string_view title;
    std::string_view description;
};

Heading heading(MemoryKind kind, MemoryScope scope) {
    const bool user = scope == MemoryScope::User;
    switch (kind) {
        case MemoryKind::General:
            return user ? Heading{"# 用户级通用记忆", "本文件记录跨项目长期生效的通用经验和补充说明。"}
                        : Heading{"# 项目级通用记忆", "本文件记录当前项目内的通用经验和上下文补充。"};
        case MemoryKind::Preference:
            return user ? Heading{"# 用户级偏好记忆", "本文件记录跨项目长期生效的用户偏好。"}
                        : Heading{"# 项目级偏好记忆", "本文件记录当前项目内需要持续遵循的偏好。"};
        case MemoryKind::Workflow:
            return user ? Heading{"# 用户级工作流记忆", "本文件记录跨项目长期生效的协作和执行流程。"}
                        : Heading{"# 项目级工作流记忆", "本文件记录当前项目内的工作流和协作约定。"};
        case MemoryKind::Decision:
            return user ? Heading{"# 用户级决策记忆", "本文件记录跨项目长期生效的稳定决策。"}
                        : Heading{"# 项目级决策记忆", "本文件记录当前项目内的重要决策和约束。"};
    }
    return {};
}

bool same_record(const MemoryIndexEntry& record, MemoryKind kind, MemoryScope scope, std::string_view content) {
    return record.kind == kind && record.scope == scope && text::eq_ignore_ascii_case(record.content, content);
}

bool holds(const MemoryIndex& index, MemoryKind kind, MemoryScope scope, std::string_view content) {
    return std::any_of(index.entries.begin(), index.entries.end(),
                       [&](const MemoryIndexEntry& r) { return same_record(r, kind, scope, content); });
}

float raised_confidence(std::optional<float> confidence) {
    return confidence ? std::max(*confidence, promoted_confidence) : promoted_confidence;
}

MemoryIndexEntry* first_with_id(MemoryIndex& index, std::string_view id) {
    auto it = std::find_if(index.entries.begin(), index.entries.end(),
                           [&](const MemoryIndexEntry& r) { return r.id == id; });
    return it == index.entries.end() ? nullptr : &*it;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = s.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(s.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view kind_id_word(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::General: return "memory";
        case MemoryKind::Preference: return "preference";
        case MemoryKind::Workflow: return "workflow";
        case MemoryKind::Decision: return "decision";
    }
    return {};
}

std::string_view kind_file_name(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::General: return "memory.md";
        case MemoryKind::Preference: return "preferences.md";
        case MemoryKind::Workflow: return "workflows.md";
        case MemoryKind::Decision: return "decisions.md";
    }
    return {};
}

std::string_view kind_label(MemoryKind kind) {
    switch (kind) {
        case MemoryKind::General: return "通用记忆";
        case MemoryKind::Preference: return "偏好记忆";
        case MemoryKind::Workflow: return "工作流记忆";
        case MemoryKind::Decision: return "决策记忆";
    }
    return {};
}

std::string_view scope_word(MemoryScope scope) { return scope == MemoryScope::User ? "用户级" : "项目级"; }

std::string_view source_marker(MemoryEntrySource source) {
    return source == MemoryEntrySource::AutoLearned ? "[自动学习条目]" : "[记忆条目]";
}

float source_confidence(MemoryEntrySource source) {
    return source == MemoryEntrySource::AutoLearned ? 0.7f : 1.0f;
}

std::string_view status_word(MemoryStatus status) { return status == MemoryStatus::Archived ? "archived" : "active"; }

stdfs::path memory_file_path(const stdfs::path& dir, MemoryKind kind) { return dir / kind_file_name(kind); }

void ensure_memory_file(const stdfs::path& path, MemoryScope scope, MemoryKind kind) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(path, ec);
    if (status.type() != stdfs::file_type::not_found) {
        if (ec) throw Error(ec.message());
        return;
    }
    const Heading h = heading(kind, scope);
    platform::fs::write_atomic(path, fmt::format("{}\n\n{}\n\n## 条目\n", h.title, h.description));
}

MemoryIndex load_memory_index(const stdfs::path& dir) {
    const stdfs::path path = dir / index_file_name;
    const auto text = settings::read_text(path);
    if (!text) return {};
    // An index that was emptied by hand holds no records to lose.
    const std::string_view bare = text::trim(*text);
    if (bare == "{}" || bare == "[]") return {};
    try {
        return platform::json::from_text<MemoryIndex>(*text);
    } catch (const Error& e) {
        throw Error::format("invalid memory index {}: {}", path.string(), e.message());
    }
}

void save_memory_index(const stdfs::path& dir, const MemoryIndex& index) {
    settings::save(dir / index_file_name, index);
}

std::string build_entry_id(const MemoryEntry& entry, std::string_view date) {
    std::vector<std::string> words;
    std::string word;
    const std::string_view content = entry.content;
    std::size_t pos = 0;
    auto end_word = [&] {
        if (!word.empty() && words.size() < 8) words.push_back(word);
        word.clear();
    };
    while (pos < content.size()) {
        const auto c = static_cast<unsigned char>(content[pos]);
        if (c >= 0x80) {
            // A non-ASCII character (or a stray byte) separates words like any punctuation.
            text::next_char(content, pos);
            end_word();
            continue;
        }
        ++pos;
        if (c >= 'A' && c <= 'Z')
            word += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            word += static_cast<char>(c);
        else
            end_word();
    }
    end_word();
    std::string slug;
    for (const auto& w : words) {
        if (!slug.empty()) slug += '-';
        slug += w;
    }
    if (slug.empty()) slug = "entry";
    return fmt::format("{}-{}-{}", kind_id_word(entry.kind), date, slug);
}

bool append_memory_entry(const stdfs::path& path, std::string_view current_text, const MemoryEntry& entry) {
    if (!path.has_filename() || path.parent_path().empty()) throw Error("memory file missing parent directory");
    const stdfs::path dir = path.parent_path();

    MemoryIndex index = load_memory_index(dir);
    if (holds(index, entry.kind, entry.scope, entry.content)) return false;
    if (text::to_lower(current_text).find(text::to_lower(entry.content)) != std::string::npos) return false;

    std::string out(current_text);
    if (!out.ends_with('\n')) out += '\n';
    if (!out.ends_with("\n\n")) out += '\n';
    out += fmt::format("{}\n- Date: {}\n- Scope: {}\n- Kind: {}\n- Context: {}\n- Content:\n  - {}\n",
                       source_marker(entry.source), today(), scope_word(entry.scope), kind_id_word(entry.kind),
                       entry.context, replace_all(entry.content, "\n", "\n  - "));
    platform::fs::write_atomic(path, out);

    const std::string created_at = today();
    index.entries.push_back(MemoryIndexEntry{
        .id = build_entry_id(entry, created_at),
        .kind = entry.kind,
        .scope = entry.scope,
        .source = entry.source,
        .status = MemoryStatus::Active,
        .confidence = source_confidence(entry.source),
        .content = entry.content,
        .context = entry.context,
        .file_name = std::string(kind_file_name(entry.kind)),
        .created_at = created_at,
    });
    save_memory_index(dir, index);
    return true;
}

std::vector<MemoryIndexEntry> list_memory_entries(const MemoryIndex& index) {
    std::vector<MemoryIndexEntry> out = index.entries;
    std::stable_sort(out.begin(), out.end(), [](const MemoryIndexEntry& a, const MemoryIndexEntry& b) {
        if (a.created_at != b.created_at) return a.created_at > b.created_at;
        return a.id < b.id;
    });
    return out;
}

std::vector<MemoryIndexEntry> search_memory_index(const MemoryIndex& index, std::string_view query) {
    const std::string q = text::to_ascii_lower(text::trim(query));
    std::vector<MemoryIndexEntry> out;
    if (q.empty()) return out;
    for (const auto& r : index.entries) {
        if (r.status != MemoryStatus::Active) continue;
        const bool hit = text::to_ascii_lower(r.content).find(q) != std::string::npos ||
                         text::to_ascii_lower(r.context).find(q) != std::string::npos ||
                         kind_id_word(r.kind).find(q) != std::string_view::npos ||
                         text::to_ascii_lower(r.file_name).find(q) != std::string::npos;
        if (hit) out.push_back(r);
    }
    return out;
}

bool archive_memory_entry(const stdfs::path& dir, std::string_view id) {
    MemoryIndex index = load_memory_index(dir);
    MemoryIndexEntry* record = first_with_id(index, id);
    if (!record || record->status != MemoryStatus::Active) return false;
    record->status = MemoryStatus::Archived;
    save_memory_index(dir, index);
    return true;
}

bool promote_memory_entry(const stdfs::path& project_dir, const stdfs::path& user_dir, std::string_view id) {
    MemoryIndex project = load_memory_index(project_dir);
    MemoryIndexEntry* record = first_with_id(project, id);
    if (!record) return false;

    MemoryIndex user = load_memory_index(user_dir);
    if (holds(user, record->kind, MemoryScope::User, record->content)) return false;

    MemoryIndexEntry copy = *record;
    copy.scope = MemoryScope::User;
    copy.id = "user-" + record->id;
    copy.confidence = raised_confidence(record->confidence);
    user.entries.push_back(std::move(copy));
    save_memory_index(user_dir, user);

    record->confidence = raised_confidence(record->confidence);
    save_memory_index(project_dir, project);
    return true;
}

MemoryIndex rebuild_memory_index(const stdfs::path& dir, MemoryScope scope) {
    MemoryIndex index;
    for (MemoryKind kind : all_kinds) {
        const auto file_text = settings::read_text(memory_file_path(dir, kind));
        if (!file_text) continue;
        for (auto& section : parse_memory_sections(*file_text)) {
            if (text::trim(section.content).empty()) continue;
            if (holds(index, kind, scope, section.content)) continue;
            const MemoryEntry as_entry{.content = section.content, .kind = kind};
            index.entries.push_back(MemoryIndexEntry{
                .id = build_entry_id(as_entry, section.date),
                .kind = kind,
                .scope = scope,
                .source = section.source,
                .status = MemoryStatus::Active,
                .confidence = source_confidence(section.source),
                .content = std::move(section.content),
                .context = std::move(section.context),
                .file_name = std::string(kind_file_name(kind)),
                .created_at = std::move(section.date),
            });
        }
    }
    save_memory_index(dir, index);
    return index;
}

std::vector<ParsedMemorySection> parse_memory_sections(std::string_view file_text) {
    struct Open {
        MemoryEntrySource source;
        std::string date;
        std::string context;
        std::vector<std::string> lines;
    };
    std::vector<ParsedMemorySection> sections;
    std::optional<Open> open;

    auto push_section = [&] {
        if (!open) return;
        std::string content;
        for (const auto& raw : open->lines) {
            const std::string_view line = text::trim(raw);
            if (line.empty()) continue;
            if (!content.empty()) content += '\n';
            content += line;
        }
        if (!text::trim(content).empty()) {
            const std::string_view date = text::trim(open->date);
            sections.push_back(ParsedMemorySection{
                .date = date.empty() ? std::string("unknown") : std::string(date),
                .context = std::string(text::trim(open->context)),
                .content = std::move(content),
                .source = open->source,
            });
        }
        open.reset();
    };

    std::size_t pos = 0;
    while (pos <= file_text.size()) {
        std::size_t end = file_text.find('\n', pos);
        if (end == std::string_view::npos) end = file_text.size();
        std::string_view line = file_text.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);

        if (line == source_marker(MemoryEntrySource::AutoLearned) ||
            line == source_marker(MemoryEntrySource::ManualAppend)) {
            push_section();
            open = Open{.source = line == source_marker(MemoryEntrySource::AutoLearned)
                                      ? MemoryEntrySource::AutoLearned
                                      : MemoryEntrySource::ManualAppend};
        } else if (starts_with(line, "- Date:")) {
            if (open) open->date = text::trim(line.substr(7));
        } else if (starts_with(line, "- Context:")) {
            if (open) open->context = text::trim(line.substr(10));
        } else if (line == "- Content:" || starts_with(line, "- Scope:") || starts_with(line, "- Kind:")) {
            // Fixed lines of the block, carried by the index record instead.
        } else if (open && starts_with(line, "- ")) {
            const std::size_t dashes = line.find_first_not_of('-');
            open->lines.emplace_back(text::trim(line.substr(dashes)));
        }
    }
    push_section();
    return sections;
}

}  // namespace zovane::runtime::memory
