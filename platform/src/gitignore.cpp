#include "gitignore.hpp"

#include <optional>

#include "text.hpp"

namespace zovane::platform::gitignore {

namespace {

std::optional<std::u32string> decode(std::string_view s) {
    if (!text::is_valid_utf8(s)) return std::nullopt;
    std::u32string out;
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(text::next_char(s, pos));
    return out;
}

bool in_class(std::u32string_view name, char32_t c) {
    const bool ascii = c < 0x80;
    const auto a = static_cast<unsigned char>(ascii ? c : 0);
    if (name == U"alnum") return ascii && ((a >= '0' && a <= '9') || (a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z'));
    if (name == U"alpha") return ascii && ((a >= 'a' && a <= 'z') || (a >= 'A' && a <= 'Z'));
    if (name == U"blank") return c == ' ' || c == '\t';
    if (name == U"cntrl") return c < 0x20 || c == 0x7F;
    if (name == U"digit") return c >= '0' && c <= '9';
    if (name == U"graph") return c > 0x20 && c < 0x7F;
    if (name == U"lower") return c >= 'a' && c <= 'z';
    if (name == U"print") return c >= 0x20 && c < 0x7F;
    if (name == U"punct") return c > 0x20 && c < 0x7F && !in_class(U"alnum", c);
    if (name == U"space") return c == ' ' || (c >= '\t' && c <= '\r');
    if (name == U"upper") return c >= 'A' && c <= 'Z';
    if (name == U"xdigit") return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return false;
}

bool known_class(std::u32string_view name) {
    for (std::u32string_view n : {U"alnum", U"alpha", U"blank", U"cntrl", U"digit", U"graph", U"lower", U"print",
                                  U"punct", U"space", U"upper", U"xdigit"})
        if (n == name) return true;
    return false;
}

struct ClassResult {
    bool matched;
    std::size_t end;  // just past the closing "]"
};

// The bracket expression that opens at p[open]; nothing when it is not closed or names an
// unknown "[:class:]".
std::optional<ClassResult> match_class(std::u32string_view p, std::size_t open, char32_t c) {
    const std::size_t n = p.size();
    std::size_t j = open + 1;
    bool negated = false;
    if (j < n && (p[j] == '!' || p[j] == '^')) {
        negated = true;
        ++j;
    }
    bool matched = false;
    bool first = true;
    while (true) {
        if (j >= n) return std::nullopt;
        char32_t lo = p[j];
        if (lo == ']' && !first) break;
        first = false;
        if (lo == '[' && j + 1 < n && p[j + 1] == ':') {
            const auto close = p.find(U":]", j + 2);
            if (close == std::u32string_view::npos) return std::nullopt;
            const auto name = p.substr(j + 2, close - j - 2);
            if (!known_class(name)) return std::nullopt;
            if (in_class(name, c)) matched = true;
            j = close + 2;
            continue;
        }
        if (lo == '\\') {
            if (++j >= n) return std::nullopt;
            lo = p[j];
        }
        if (j + 2 < n && p[j + 1] == '-' && p[j + 2] != ']') {
            std::size_t k = j + 2;
            char32_t hi = p[k];
            if (hi == '\\') {
                if (++k >= n) return std::nullopt;
                hi = p[k];
            }
            if (lo <= c && c <= hi) matched = true;
            j = k + 1;
            continue;
        }
        if (lo == c) matched = true;
        ++j;
    }
    return ClassResult{matched != negated, j + 1};
}

bool valid_pattern(std::u32string_view p) {
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == '\\') {
            if (i + 1 >= p.size()) return false;
            i += 2;
        } else if (p[i] == '[') {
            const auto r = match_class(p, i, 0);
            if (!r) return false;
            i = r->end;
        } else {
            ++i;
        }
    }
    return true;
}

// One element of a pattern (a character, "?", "[...]" or an escape) against one character of the
// text. `pi` moves past the element when it matches.
bool element_matches(std::u32string_view p, std::size_t& pi, char32_t c) {
    const char32_t e = p[pi];
    if (e == '?') {
        if (c == '/') return false;
        ++pi;
        return true;
    }
    if (e == '[') {
        const auto r = match_class(p, pi, c);
        if (!r || !r->matched || c == '/') return false;
        pi = r->end;
        return true;
    }
    char32_t want = e;
    if (e == '\\') {
        if (pi + 1 >= p.size()) return false;
        want = p[pi + 1];
    }
    if (c != want) return false;
    pi += e == '\\' ? 2 : 1;
    return true;
}

// Greedy, with two back-track points instead of recursion, so that the time stays within
// pattern length times text length whatever the stars (a rule like "*a*a*a*a*b" or a long run of
// "**/" comes from a repository and must not hang the scan).
//  - A star within a segment remembers where it started; on a mismatch it takes one more
//    character, never a "/". Only the last star of a segment needs retrying: a later star can take
//    whatever an earlier one would have. Once a "/" is matched the segment is settled, as no star
//    can reach across it, so the point is dropped.
//  - "**/" remembers the segment where the rest was tried; when the rest fails even with the
//    last star retried, it takes one more whole segment. Only the last "**/" needs retrying, by
//    the same reasoning one level up.
bool match(std::u32string_view p, std::u32string_view t) {
    constexpr std::size_t none = std::u32string_view::npos;
    std::size_t pi = 0;
    std::size_t ti = 0;
    std::size_t star_pi = none;  // pattern just after the last star of this segment
    std::size_t star_ti = 0;     // text where that star's match ends now
    std::size_t seg_pi = none;   // pattern just after the last "**/"
    std::size_t seg_ti = 0;      // text (a segment start) where the rest is tried now
    while (true) {
        if (pi < p.size() && p[pi] == '*') {
            std::size_t pj = pi;
            while (pj < p.size() && p[pj] == '*') ++pj;
            const bool whole_segment = pj - pi >= 2 && (pi == 0 || p[pi - 1] == '/') && (pj == p.size() || p[pj] == '/');
            if (whole_segment) {
                if (pj == p.size()) return true;
                seg_pi = pj + 1;
                seg_ti = ti;
                star_pi = none;
                pi = seg_pi;
            } else {
                // Any other run of stars is one star: anything within the segment.
                star_pi = pj;
                star_ti = ti;
                pi = pj;
            }
            continue;
        }
        if (pi == p.size()) {
            if (ti == t.size()) return true;
        } else if (ti < t.size()) {
            const char32_t c = t[ti];
            if (element_matches(p, pi, c)) {
                ++ti;
                if (c == '/') star_pi = none;
                continue;
            }
        }
        if (star_pi != none && star_ti < t.size() && t[star_ti] != '/') {
            pi = star_pi;
            ti = ++star_ti;
            continue;
        }
        if (seg_pi != none) {
            const auto slash = t.find('/', seg_ti);
            if (slash == none) return false;
            seg_ti = slash + 1;
            pi = seg_pi;
            ti = seg_ti;
            star_pi = none;
            continue;
        }
        return false;
    }
}

}  // namespace

bool glob_match(std::u32string_view pattern, std::u32string_view text) { return match(pattern, text); }

bool Matcher::add_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return true;
    // Trailing blanks go unless the last one is escaped.
    while (!line.empty() && line.back() == ' ') {
        std::size_t backslashes = 0;
        for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
        if (backslashes % 2 == 1) break;
        line.remove_suffix(1);
    }
    if (line.empty()) return true;

    Rule rule;
    if (line.front() == '!') {
        rule.negated = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        rule.dir_only = true;
        line.remove_suffix(1);
    }
    if (line.find('/') != std::string_view::npos) {
        rule.anchored = true;
        if (line.front() == '/') line.remove_prefix(1);
    }
    if (line.empty()) return true;  // "/" or "!" alone: nothing to match
    auto pattern = decode(line);
    if (!pattern || !valid_pattern(*pattern)) return false;
    rule.pattern = std::move(*pattern);
    rules_.push_back(std::move(rule));
    return true;
}

std::size_t Matcher::add_text(std::string_view text) {
    std::size_t skipped = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        if (!add_line(line)) ++skipped;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return skipped;
}

bool Matcher::excluded(std::string_view path, bool is_dir) const {
    if (path.empty() || rules_.empty()) return false;
    const auto decoded = decode(path);
    if (!decoded) return false;
    const std::u32string_view whole(*decoded);
    const auto slash = whole.rfind('/');
    const std::u32string_view last = slash == std::u32string_view::npos ? whole : whole.substr(slash + 1);
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        if (it->dir_only && !is_dir) continue;
        if (glob_match(it->pattern, it->anchored ? whole : last)) return !it->negated;
    }
    return false;
}

}  // namespace zovane::platform::gitignore
