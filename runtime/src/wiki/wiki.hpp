#pragma once
// The layered knowledge of the system prompt: what the user keeps for every project, what this
// project keeps and what its recent sessions left behind, each cut to a fixed size. Plain file
// reading on the caller's thread; summarising a memory directory may rebuild its index.json.
// Errors are the file system's own messages (unreadable files, unlistable directories) and end
// the whole operation.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::runtime::wiki {

namespace stdfs = std::filesystem;

// Characters are Unicode scalar values.
inline constexpr std::size_t item_limit = 600;
inline constexpr std::size_t layer_limit = 1600;
inline constexpr std::string_view truncation_mark = "\n\n[truncated]";

// An absent layer holds no text at all, never an empty one.
struct WikiContext {
    std::optional<std::string> user;
    std::optional<std::string> project;
    std::optional<std::string> session;

    bool operator==(const WikiContext&) const = default;
};

// One source of the status view.
struct WikiSourceStatus {
    std::string label;
    std::string path;    // as displayed, lossy for names that are not UTF-8
    std::string detail;  // "缺失", "存在，{} bytes" or "存在，{} 个条目"
    bool present = false;

    bool operator==(const WikiSourceStatus&) const = default;
};

struct WikiStatus {
    std::vector<WikiSourceStatus> user_sources;     // 6
    std::vector<WikiSourceStatus> project_sources;  // 8
    std::vector<WikiSourceStatus> session_sources;  // 1
    WikiContext context;
};

// The three layers of `workspace` (the user layer from user_zovane_dir()).
WikiContext load_wiki_context(const stdfs::path& workspace);
// Which of the fifteen sources exist, with the loaded layers.
WikiStatus inspect_wiki(const stdfs::path& workspace);

// "{label}\n{text}": the file's trimmed text, cut to the item limit; none when it is missing or
// holds only white space. The text is not parsed.
std::optional<std::string> summarize_json_file(const stdfs::path& path, std::string_view label);
// The memory files of a memory directory (from its index, else from the files) and its other
// Markdown files, five sections at most; none when the directory is missing or yields nothing.
// The user wiki directory's index is rebuilt at the user level, any other at the project level.
std::optional<std::string> summarize_markdown_dir(const stdfs::path& dir, std::string_view label);
// The non-blank sections joined with blank lines and cut to the layer limit; none when nothing
// is left.
std::optional<std::string> join_sections(const std::vector<std::string>& sections);
// The first `max` characters, followed by the truncation mark when anything was cut.
std::string truncate_text(std::string_view text, std::size_t max);

__extension__ using ModifiedKey = unsigned __int128;
// Milliseconds since the Unix epoch of the file's modification time; 0 when it cannot be read
// or lies before the epoch.
ModifiedKey file_modified_key(const stdfs::path& path);

WikiSourceStatus file_status(std::string_view label, const stdfs::path& path);
WikiSourceStatus dir_status(std::string_view label, const stdfs::path& path);

// $HOME/.zovane ("./.zovane" when HOME is not set).
stdfs::path user_zovane_dir();

}  // namespace zovane::runtime::wiki
