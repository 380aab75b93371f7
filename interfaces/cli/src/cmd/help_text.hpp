#pragma once
#include <string_view>

namespace zovane::cli::cmd {

// The usage text, every line ending in a newline.
std::string_view usage_text();
// "zovane <version>\n".
std::string_view version_line();

void print_help();
void print_version();

}  // namespace zovane::cli::cmd
