/*
 * Keeps the editor's open documents keyed by URI and derives line-based texts from one for the
 * handlers. Lines are views from text::split_lines into the caller's text, so they live only as
 * long as it does; UTF-16 offsets become byte offsets by decoding UTF-8 one character at a time.
 */
#include "lsp/document.hpp"

#include <algorithm>

#include "text.hpp"

namespace zovane::lsp {

namespace text = platform::text;

// Returns a copy, which stays valid after the map changes.
std::optional<TextDocument> DocumentManager::get(const std::string& uri) const {
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return std::nullopt;
    return it->second;
}

void DocumentManager::open(TextDocument document) {
    // The URI is copied first because the document is moved in the same call, and the order in
    // which the two arguments are evaluated is unspecified.
    auto uri = document.uri;
    documents_.insert_or_assign(std::move(uri), std::move(document));
}

void DocumentManager::close(const std::string& uri) { documents_.erase(uri); }

void DocumentManager::update(const std::string& uri, std::string new_text, std::int32_t version) {
    const auto it = documents_.find(uri);
    if (it == documents_.end()) return;
    it->second.text = std::move(new_text);
    it->second.version = version;
}

std::vector<std::string_view> document_lines(std::string_view s) { return text::split_lines(s); }

std::string_view line_at(const std::vector<std::string_view>& lines, std::uint32_t line) {
    return line < lines.size() ? lines[line] : std::string_view();
}

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const auto step = text::decode_utf8(s, pos);
        // Characters at U+10000 and above take a surrogate pair: a letter followed by an emoji
        // counts 1 + 2 = 3 units.
        units += step.c >= 0x10000 ? 2 : 1;
        pos += step.length;
    }
    return units;
}

std::string_view utf16_prefix(std::string_view s, std::size_t units) {
    std::size_t counted = 0;
    std::size_t pos = 0;
    // Stops at the first character boundary at or past the offset: for an emoji then "b" with
    // units 1, the pair is taken whole, giving 4 bytes.
    while (pos < s.size() && counted < units) {
        const auto step = text::decode_utf8(s, pos);
        counted += step.c >= 0x10000 ? 2 : 1;
        pos += step.length;
    }
    return s.substr(0, pos);
}

std::string line_prefix(std::string_view s, Position position) {
    return std::string(utf16_prefix(line_at(document_lines(s), position.line), position.character));
}

namespace {
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}
}  // namespace

std::string context_window(std::string_view s, std::uint32_t line) {
    const auto lines = document_lines(s);
    const std::size_t from = line < 2 ? 0 : line - 2;
    const std::size_t to = std::min<std::size_t>(lines.size(), std::size_t{line} + 3);
    return from < to ? join_lines(lines, from, to) : std::string();
}

std::string selected_lines(std::string_view s, const Range& range) {
    const auto lines = document_lines(s);
    const std::size_t to = std::min<std::size_t>(lines.size(), std::size_t{range.end.line} + 1);
    return range.start.line < to ? join_lines(lines, range.start.line, to) : std::string();
}

std::string fix_text(std::string_view answer) {
    const std::string_view trimmed = text::trim(answer);
    if (!trimmed.starts_with("```")) return std::string(trimmed);
    const auto lines = document_lines(trimmed);
    // Starts after the opening fence line; with no closing fence the rest of the answer is taken.
    std::size_t end = 1;
    while (end < lines.size() && !lines[end].starts_with("```")) ++end;
    return join_lines(lines, std::min<std::size_t>(1, lines.size()), end);
}

}  // namespace zovane::lsp
