#pragma once
// The system message of a task run: platform rules, execution mode, the tools on offer, the
// repository rules of AGENTS.md, the project prompt of .zovane/prompt.md and the wiki's three
// knowledge layers. Also the skill shortcut that turns a task "/name args" into the skill's
// prompt. Plain functions that read their files afresh on every call.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "schema/task.hpp"

namespace zovane::runtime::prompt {

namespace stdfs = std::filesystem;
using kernel::schema::ExecutionMode;

// Characters (Unicode scalar values) a file-based section keeps before it is cut.
inline constexpr std::size_t section_limit = 4000;
inline constexpr std::string_view truncation_mark = "\n\n[truncated]";

// Borrows everything for one call.
struct PromptContext {
    const stdfs::path& workspace;
    std::span<const std::string> tool_names;  // in the order they are shown
    ExecutionMode mode;
};

// Throws the file system's error when AGENTS.md, .zovane/prompt.md or a knowledge source exists
// but cannot be read; bytes that are not UTF-8 are replaced, never an error.
std::string build_system_prompt(const PromptContext& context);

// The first 4000 characters followed by "\n\n[truncated]", only when the text is longer.
std::string truncate_text(std::string_view text);

// The rendered skill when `prompt` reads "/name args..." and that skill renders; otherwise the
// prompt unchanged. Never fails.
std::string maybe_expand_skill_prompt(std::string_view prompt, const stdfs::path& workspace);

}  // namespace zovane::runtime::prompt
