/*
 * Shared helpers for the file-reading tools: a metadata test, a whole-file read beneath the
 * checked root that requires valid UTF-8, and re-joining a range of lines.
 */
#include "tools/fs/text_file.hpp"

#include <sys/stat.h>

#include <optional>

#include "error.hpp"
#include "fs.hpp"
#include "text.hpp"

namespace zovane::runtime::tools::fs::text_file {

using platform::Error;

bool has_metadata(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string read(const access::AllowedPath& resolved, std::string_view given) {
    std::optional<std::string> content = platform::fs::read_regular_beneath(resolved.root, resolved.path);
    if (!content) throw Error::format("not a regular file: {}", given);
    // The whole file is read before validation, so one bad byte anywhere fails it.
    if (!platform::text::is_valid_utf8(*content)) throw Error("stream did not contain valid UTF-8");
    return std::move(*content);
}

// Gives an empty string when first is at least last. No trailing line feed is added, so the file's
// final line break is not restored.
std::string join(const std::vector<std::string_view>& lines, std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace zovane::runtime::tools::fs::text_file
