/*
 * Shared helpers for command words: a strict unsigned decimal parser, bounds-checked word access
 * and joining from an index.
 */
#include "cmd/words.hpp"

#include <limits>

#include "error.hpp"

namespace zovane::cli::cmd {

std::uint64_t parse_u64(std::string_view text) {
    if (text.empty()) throw platform::Error("cannot parse integer from empty string");
    std::string_view digits = text;
    // Only one leading "+" is stripped, so "++1" fails on the second "+" as an invalid digit.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) throw platform::Error("invalid digit found in string");
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Digit by digit, as the standard parsers do: the first fault met decides the message.
    for (char c : digits) {
        if (c < '0' || c > '9') throw platform::Error("invalid digit found in string");
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying that value*10+d still fits. Near the limit, value
        // 1844674407370955161 passes with d=5, since (max-5)/10 equals it, but throws with d=6,
        // since (max-6)/10 is one less.
        if (value > (max - d) / 10) throw platform::Error("number too large to fit in target type");
        value = value * 10 + d;
    }
    return value;
}

std::string_view word_at(const std::vector<std::string>& words, std::size_t index) {
    return index < words.size() ? std::string_view(words[index]) : std::string_view();
}

std::string join_words_from(const std::vector<std::string_view>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        // Because the check looks at the output so far, leading empty words add no blanks, but an
        // empty word later on still adds one.
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace zovane::cli::cmd
