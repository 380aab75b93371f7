#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zovane::platform::gitignore
