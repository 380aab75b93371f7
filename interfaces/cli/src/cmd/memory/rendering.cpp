/*
 * Builds the memory command's list and search texts from strings and index entries already in
 * memory. search_memory cuts a file's text into blocks and keeps those whose folded text holds the
 * folded query. highlight_query then marks each kept block. The two render functions format one
 * index entry each and share confidence_text.
 */
#include "cmd/memory/rendering.hpp"

#include <vector>

#include <fmt/format.h>

#include "text.hpp"

namespace zovane::cli::cmd::memory::rendering {

namespace text = platform::text;

namespace {

// Two decimals when a confidence is present, e.g. 0.875 gives "0.88"; "n/a" when there is none.
std::string confidence_text(const std::optional<float>& confidence) {
    return confidence ? fmt::format("{:.2f}", *confidence) : std::string("n/a");
}

}  // namespace

std::string highlight_query(std::string_view s, std::string_view query) {
    const std::string folded = text::to_ascii_lower(s);
    const std::string q = text::to_ascii_lower(query);
    // An empty query would match everywhere without moving on.
    if (q.empty()) return std::string(s);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        // Positions found in the folded copy are used on s itself, which relies on the ASCII fold
        // keeping every byte where it was; e.g. s "A cat" with query "CAT" finds 2 and yields "A
        // <<cat>>".
        const std::size_t at = folded.find(q, pos);
        if (at == std::string::npos) break;
        out.append(s.substr(pos, at - pos));
        out += "<<";
        out.append(s.substr(at, q.size()));
        out += ">>";
        // Moving past the whole match keeps marks from overlapping: "aaa" with "aa" marks only the
        // first two letters.
        pos = at + q.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::string search_memory(std::string_view file_text, std::string_view query) {
    const std::string q = text::to_ascii_lower(query);
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (true) {
        // Splitting only at "\n[" keeps a "[" at the very start in the head piece, and a "[" in
        // the middle of a line never splits.
        const std::size_t at = file_text.find("\n[", pos);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(file_text.substr(pos, at - pos));
        pos = at + 1;  // the next piece begins with its "["
    }
    pieces.emplace_back(file_text.substr(pos));

    std::vector<std::string> kept;
    for (const auto& piece : pieces) {
        if (text::to_ascii_lower(piece).find(q) == std::string::npos) continue;
        kept.push_back(highlight_query(text::trim(piece), query));
    }
    if (kept.empty()) return fmt::format("未找到与 `{}` 相关的记忆。", query);
    return fmt::format("{}", fmt::join(kept, "\n\n"));
}

std::string render_list_entry(const mem::MemoryIndexEntry& entry) {
    return fmt::format("- {} [{}] {} | {} | confidence={} | {}", entry.id, mem::kind_id_word(entry.kind),
                       mem::status_word(entry.status), entry.file_name, confidence_text(entry.confidence),
                       entry.content);
}

std::string render_index_match(const mem::MemoryIndexEntry& entry, std::string_view query) {
    return fmt::format("[{}] {}\nKind: {}\nStatus: {}\nConfidence: {}\nContext: {}\nContent:\n{}",
                       mem::scope_word(entry.scope), entry.file_name, mem::kind_id_word(entry.kind),
                       mem::status_word(entry.status), confidence_text(entry.confidence),
                       highlight_query(entry.context, query), highlight_query(entry.content, query));
}

}  // namespace zovane::cli::cmd::memory::rendering
