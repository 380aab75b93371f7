#pragma once
// Named copies of the transcript in <cwd>/.zovane/checkpoints/<name>.json: /checkpoint and its
// selector. The runtime's own checkpoint files share the folder; they are listed but never
// restored.
#include <string>
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// <current directory>/.zovane/checkpoints ("." when the current directory cannot be read).
stdfs::path checkpoint_dir();
// A typed name becomes a file name: one holding "/" or "\\", or "." or "..", is refused (and an
// empty one). The refusal text, or nothing when the name is usable.
std::optional<std::string> checkpoint_name_problem(std::string_view name);
// The file's compact JSON: "messages" (content, role, timestamp) and the save time.
std::string checkpoint_file_text(const std::vector<Message>& messages, std::string_view saved_at);

void checkpoint_command(App& app, std::string_view line);
void save_checkpoint(App& app, const stdfs::path& dir, std::string_view name);
void restore_checkpoint(App& app, const stdfs::path& dir, std::string_view name);
void delete_checkpoint(App& app, const stdfs::path& dir, std::string_view name);
void open_checkpoint_selector(App& app, const stdfs::path& dir);
// Enter in the checkpoint selector.
void confirm_checkpoint_selection(App& app);

}  // namespace zovane::cli::tui
