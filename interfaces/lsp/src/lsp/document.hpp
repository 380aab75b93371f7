#pragma once
// The documents the editor has open, and the texts the handlers derive from one. Positions are
// counted in UTF-16 code units, the protocol's default encoding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zovane::lsp {

struct TextDocument {
    std::string uri;
    std::string text;
    std::string language_id;
    std::int32_t version = 0;

    bool operator==(const TextDocument&) const = default;
};

// URI to document, compared byte for byte. Not locked: the server guards it.
class DocumentManager {
public:
    std::optional<TextDocument> get(const std::string& uri) const;
    // Replaces a document stored under the same URI.
    void open(TextDocument document);
    void close(const std::string& uri);
    // The text and version of a stored document; an unknown URI is ignored.
    void update(const std::string& uri, std::string text, std::int32_t version);

private:
    std::unordered_map<std::string, TextDocument> documents_;
};

struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;  // UTF-16 code units
    bool operator==(const Position&) const = default;
};

struct Range {
    Position start;
    Position end;
    bool operator==(const Range&) const = default;
};

// Lines split at "\n" (a "\r" before it dropped; a final "\n" starts no line).
std::vector<std::string_view> document_lines(std::string_view text);
// Line `line`, or "" past the end.
std::string_view line_at(const std::vector<std::string_view>& lines, std::uint32_t line);
// Length of `s` in UTF-16 code units.
std::size_t utf16_length(std::string_view s);
// The characters of `s` that start before UTF-16 offset `units` (a character split by the offset
// is taken whole); all of `s` when the offset is past its end.
std::string_view utf16_prefix(std::string_view s, std::size_t units);
// The line's text before the position.
std::string line_prefix(std::string_view text, Position position);
// Lines L-2 (0 at least) up to, not including, min(count, L+3), joined with "\n".
std::string context_window(std::string_view text, std::uint32_t line);
// The whole lines from the range's start line through its end line, joined with "\n".
std::string selected_lines(std::string_view text, const Range& range);
// The code of a fenced answer (between the first line and the next line opening with "```"), or
// the trimmed answer itself.
std::string fix_text(std::string_view answer);

}  // namespace zovane::lsp
