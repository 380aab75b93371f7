#pragma once
// Small word rules shared by the maintenance commands.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::cli::cmd {

// An unsigned 64-bit decimal with an optional leading "+". Failures are Errors with the usual
// integer-parse texts: "cannot parse integer from empty string", "invalid digit found in string"
// (a sign alone or a "-" included) and "number too large to fit in target type".
std::uint64_t parse_u64(std::string_view text);

// The word at `index`, or empty when there is none.
std::string_view word_at(const std::vector<std::string>& words, std::size_t index);

// The words from `from` on, joined by single blanks; empty when there are none.
std::string join_words_from(const std::vector<std::string_view>& words, std::size_t from);

}  // namespace zovane::cli::cmd
