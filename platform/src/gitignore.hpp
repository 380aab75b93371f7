#pragma once
// Rules in the format of a .gitignore file, matched against paths relative to the folder the
// rules belong to. Matching is case-sensitive and runs on characters, not bytes; it reads no
// file and runs no program.
#include <string>
#include <string_view>
#include <vector>

namespace zovane::platform::gitignore {

struct Rule {
    std::u32string pattern;  // without the "!", the trailing "/" and an anchoring leading "/"
    bool negated = false;    // "!": a later match re-includes
    bool dir_only = false;   // trailing "/": matches directories only
    bool anchored = false;   // holds a "/": matched against the whole path, else the last segment
};

class Matcher {
public:
    Matcher() = default;

    // Adds the rules of one file's text, in order. Blank lines and comments add nothing; a line
    // that is not a valid pattern (an unclosed "[", a trailing lone "\", bytes that are not
    // UTF-8) is passed over. Returns how many lines were passed over.
    std::size_t add_text(std::string_view text);
    // One line; false when it is not a valid pattern (nothing is added then).
    bool add_line(std::string_view line);

    // True when the last rule that matches `path` ("/"-separated, no leading "./") is not a
    // negation. Only the path itself is matched, not the folders above it: a walk that skips
    // an excluded folder never asks about what lies below it. The empty path never matches.
    bool excluded(std::string_view path, bool is_dir) const;

    bool empty() const { return rules_.empty(); }
    const std::vector<Rule>& rules() const { return rules_; }

private:
    std::vector<Rule> rules_;
};

// The glob itself, with "/" as separator: "*" and "?" and "[...]" never match a "/", "**" as a
// whole segment matches any number of segments.
bool glob_match(std::u32string_view pattern, std::u32string_view text);

}  // namespace zovane::platform::gitignore
