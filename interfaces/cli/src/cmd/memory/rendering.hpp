#pragma once
// The texts of the memory command's list and search views, and the plain-text search of a
// memory file. Pure: nothing is read from disk.
#include <string>
#include <string_view>

#include "memory/memory.hpp"

namespace zovane::cli::cmd::memory::rendering {

namespace mem = runtime::memory;

// `text` with every occurrence of `query` wrapped in "<<" and ">>", found left to right without
// overlap; ASCII letters match without case and every other character exactly, so each mark
// falls on character boundaries and the marked text keeps its own case.
std::string highlight_query(std::string_view text, std::string_view query);
// The blocks of a memory file's text (its head, then one per entry marker) that contain the
// query, trimmed, marked and joined with blank lines; or "未找到与 `{query}` 相关的记忆。".
std::string search_memory(std::string_view file_text, std::string_view query);
// "- {id} [{kind}] {status} | {file} | confidence={0.00|n/a} | {content}"
std::string render_list_entry(const mem::MemoryIndexEntry& entry);
// One index hit: scope and file, kind, status, confidence, then the marked context and content.
std::string render_index_match(const mem::MemoryIndexEntry& entry, std::string_view query);

}  // namespace zovane::cli::cmd::memory::rendering
