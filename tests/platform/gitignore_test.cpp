#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "gitignore.hpp"

namespace zovane::platform::gitignore {
namespace {

struct Case {
    const char* rules;
    const char* path;
    bool is_dir;
    bool excluded;
};

TEST(Gitignore, MatchesPathsAsGitDoes) {
    const Case cases[] = {
        // A trailing slash: folders only, at any depth.
        {"node_modules/", "node_modules", true, true},
        {"node_modules/", "node_modules", false, false},
        {"node_modules/", "web/node_modules", true, true},
        // No slash: files and folders of that name anywhere.
        {"dist", "dist", true, true},
        {"dist", "dist", false, true},
        {"dist", "app/dist", false, true},
        {"dist", "distx", false, false},
        // A slash inside or in front anchors the pattern at the root.
        {"/build", "build", true, true},
        {"/build", "src/build", true, false},
        {"docs/gen", "docs/gen", true, true},
        {"docs/gen", "x/docs/gen", true, false},
        {"docs/*.md", "docs/a.md", false, true},
        {"docs/*.md", "docs/sub/a.md", false, false},
        // Stars, question marks and classes stay inside one segment.
        {"*.log", "logs/today.log", false, true},
        {"*.log", "a.log.txt", false, false},
        {"a?c", "abc", false, true},
        {"a?c", "a/c", false, false},
        {"[ab].txt", "b.txt", false, true},
        {"[!ab].txt", "b.txt", false, false},
        {"[a-c]x", "bx", false, true},
        {"[[:digit:]]*", "9lives", false, true},
        {"?", "\xe4\xb8\xad", false, true},  // one character, not one byte
        // Double stars as whole segments.
        {"**/cache", "cache", true, true},
        {"**/cache", "a/b/cache", true, true},
        {"a/**/b", "a/b", true, true},
        {"a/**/b", "a/x/y/b", true, true},
        {"a/**", "a/x/y", false, true},
        {"a/**", "a", true, false},
        {"a**b", "a/b", false, false},
        // Negation: the last rule that matches decides.
        {"*.env\n!keep.env", "keep.env", false, false},
        {"*.env\n!keep.env", "drop.env", false, true},
        {"!keep.env\n*.env", "keep.env", false, true},
        {"build/\n!build/", "build", true, false},
        // Comments, blanks, escapes and trailing blanks.
        {"# comment", "# comment", false, false},
        {"\\#hash", "#hash", false, true},
        {"\\!bang", "!bang", false, true},
        {"trail   ", "trail", false, true},
        {"trail\\ ", "trail ", false, true},
        {"crlf\r", "crlf", false, true},
        // Lines that are no pattern are passed over; the others still count.
        {"[unclosed\nok", "[unclosed", false, false},
        {"[unclosed\nok", "ok", false, true},
        {"bad\\", "bad", false, false},
        // Case matters.
        {"Build", "build", true, false},
    };
    for (const auto& c : cases) {
        Matcher m;
        m.add_text(c.rules);
        EXPECT_EQ(m.excluded(c.path, c.is_dir), c.excluded) << "rules: " << c.rules << "\npath: " << c.path;
    }
}

TEST(Gitignore, CountsTheLinesPassedOverAndNeverMatchesTheEmptyPath) {
    Matcher m;
    EXPECT_EQ(m.add_text("ok\n[bad\n\xff\xfe\n\n# c\n"), 2u);
    EXPECT_EQ(m.rules().size(), 1u);
    Matcher all;
    all.add_text("*\n**\n");
    EXPECT_FALSE(all.excluded("", true));
    EXPECT_TRUE(all.excluded("x", false));
    EXPECT_TRUE(Matcher().empty());
    EXPECT_FALSE(Matcher().excluded("anything", true));
}

// Rules from a repository can be written to make a backtracking matcher take exponential time;
// these finish at once.
TEST(Gitignore, ManyStarsAndDoubleStarsAnswerAtOnce) {
    const std::string a200(200, 'a');
    Matcher stars;
    stars.add_text("*a*a*a*a*a*a*a*a*a*a*b\n");
    EXPECT_FALSE(stars.excluded(a200, false));
    EXPECT_FALSE(stars.excluded("d/" + a200, true));
    EXPECT_TRUE(stars.excluded(a200 + "b", false));

    std::string segments;  // 128 bytes of "**/" and a last name
    while (segments.size() < 126) segments += "**/";
    segments += "zz";
    ASSERT_EQ(segments.size(), 128u);
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += "d/";
    Matcher doubles;
    doubles.add_text(segments + "\n");
    EXPECT_FALSE(doubles.excluded(deep + "z", false));
    EXPECT_TRUE(doubles.excluded(deep + "zz", false));
    EXPECT_TRUE(doubles.excluded("zz", false));

    // Both at once: double stars around segments full of single stars.
    const std::u32string mixed = U"**/*a*a*a*a*a*b/**/*a*a*a*a*a*c";
    std::u32string path;
    for (int i = 0; i < 20; ++i) path += std::u32string(30, U'a') + U"/";
    EXPECT_FALSE(glob_match(mixed, path + std::u32string(40, U'a')));
    EXPECT_TRUE(glob_match(mixed, path + U"aaaaab/" + path + U"aaaaac"));
}

// The plain recursive definition, for patterns of "a", "b", "/", "?", stars, escapes and "[..]" with
// "!" and single characters; exponential, so only for short inputs.
bool reference_class(std::u32string_view p, std::size_t& pi, char32_t c) {
    std::size_t j = pi + 1;
    const bool negated = p[j] == '!';
    if (negated) ++j;
    bool in = false;
    for (; p[j] != ']'; ++j) in = in || p[j] == c;
    pi = j + 1;
    return in != negated && c != '/';
}

bool reference(std::u32string_view p, std::size_t pi, std::u32string_view t, std::size_t ti) {
    if (pi == p.size()) return ti == t.size();
    if (p[pi] == '*') {
        std::size_t pj = pi;
        while (pj < p.size() && p[pj] == '*') ++pj;
        if (pj - pi >= 2 && (pi == 0 || p[pi - 1] == '/') && (pj == p.size() || p[pj] == '/')) {
            if (pj == p.size()) return true;
            for (std::size_t k = ti;;) {  // zero or more whole segments
                if (reference(p, pj + 1, t, k)) return true;
                const auto slash = t.find('/', k);
                if (slash == std::u32string_view::npos) return false;
                k = slash + 1;
            }
        }
        for (std::size_t k = ti;; ++k) {
            if (reference(p, pj, t, k)) return true;
            if (k >= t.size() || t[k] == '/') return false;
        }
    }
    if (ti == t.size()) return false;
    const char32_t c = t[ti];
    if (p[pi] == '?') return c != '/' && reference(p, pi + 1, t, ti + 1);
    if (p[pi] == '[') return reference_class(p, pi, c) && reference(p, pi, t, ti + 1);
    if (p[pi] == '\\') return p[pi + 1] == c && reference(p, pi + 2, t, ti + 1);
    return p[pi] == c && reference(p, pi + 1, t, ti + 1);
}

TEST(Gitignore, AgreesWithTheRecursiveDefinition) {
    // A fixed seed and the engine's raw output: the same cases on every machine.
    std::mt19937 rng(20261215);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::u32string_view pattern_parts[] = {U"a", U"b", U"/", U"?", U"*", U"**", U"**/", U"/**",
                                                 U"[ab]", U"[!a]", U"\\*", U"\\/", U"a*b", U"*/"};
    const char32_t text_chars[] = {U'a', U'b', U'/', U'*'};
    std::size_t matched = 0;
    for (int i = 0; i < 3000; ++i) {
        std::u32string pattern;
        for (std::size_t n = 1 + pick(6); n > 0; --n) pattern += pattern_parts[pick(std::size(pattern_parts))];
        for (int j = 0; j < 40; ++j) {
            std::u32string text;
            for (std::size_t n = pick(9); n > 0; --n) text += text_chars[pick(std::size(text_chars))];
            const bool want = reference(pattern, 0, text, 0);
            matched += want;
            ASSERT_EQ(glob_match(pattern, text), want)
                << "pattern: " << std::string(pattern.begin(), pattern.end())
                << "\ntext: " << std::string(text.begin(), text.end());
        }
    }
    EXPECT_GT(matched, 1000u);  // the table holds matches, not only misses
}

}  // namespace
}  // namespace zovane::platform::gitignore
