#pragma once
// The `keybindings` view: the terminal UI's keys and the state of its Vim navigation.
#include <filesystem>
#include <string>

namespace zovane::cli::cmd::keybindings {

// A config.json that does not read is thrown.
std::string render_keybindings(const std::filesystem::path& root);
void run();

}  // namespace zovane::cli::cmd::keybindings
