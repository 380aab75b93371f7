/*
 * Tests the LSP document store and its text helpers. DocumentManager keeps one TextDocument per
 * exact URI. The helpers measure positions in UTF-16 units, take context lines around a line, pick
 * whole selected lines and pull code out of a fenced answer. The last test writes
 * .zovane/config.json into a fresh directory and checks which provider resolve_provider_for_lsp
 * builds from it, if any.
 */
#include <gtest/gtest.h>

#include <string>

#include "lsp/document.hpp"
#include "lsp/server.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::lsp {
namespace {

using kernel::model::provider::ProviderKind;

// update on a URI that was never opened stores nothing. A second open replaces the whole document,
// language included, while update changes only the text and version. URIs match case-sensitively,
// and closing an unknown URI does nothing.
TEST(LspDocumentManager, OpenReplacesUpdateKeepsUriAndLanguage) {
    DocumentManager docs;
    docs.update("file:///a", "ignored", 3);  // never opened: nothing stored
    EXPECT_EQ(docs.get("file:///a"), std::nullopt);
    docs.open({"file:///a", "one", "rust", 1});
    docs.open({"file:///a", "two", "python", 2});
    EXPECT_EQ(docs.get("file:///a"), (TextDocument{"file:///a", "two", "python", 2}));
    docs.update("file:///a", "three", 5);
    EXPECT_EQ(docs.get("file:///a"), (TextDocument{"file:///a", "three", "python", 5}));
    EXPECT_EQ(docs.get("file:///A"), std::nullopt);
    docs.close("file:///a");
    docs.close("file:///never");
    EXPECT_EQ(docs.get("file:///a"), std::nullopt);
}

// Position is {line, character}, with the character counted in UTF-16 units. A line past the end
// gives an empty prefix, and a character past the line's end is clamped to the full line.
TEST(LspDocumentText, PrefixesCountUtf16Units) {
    const struct {
        std::string text;
        Position at;
        std::string prefix;
    } cases[] = {
        {"abc\r\ndef", {0, 2}, "ab"},
        {"abc\ndef", {1, 0}, ""},
        {"abc\ndef", {7, 3}, ""},      // past the last line
        {"abc\ndef", {1, 99}, "def"},  // past the line's end
        {"😀x", {0, 2}, "😀"},         // a surrogate pair is two units
        {"😀x", {0, 1}, "😀"},         // an offset inside the pair takes it whole
        {"😀x", {0, 3}, "😀x"},
        {"中文ab", {0, 3}, "中文a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(line_prefix(c.text, c.at), c.prefix);
    }
    // The count is 1+1 for "# ", 2 for the two CJK characters, 2 for the emoji's surrogate pair, 1
    // for the space and 2 more CJK characters, which makes 9.
    EXPECT_EQ(utf16_length("# 注释😀 中文"), 9u);
    EXPECT_EQ(utf16_length(""), 0u);
}

TEST(LspDocumentText, ContextWindowAndSelectedLines) {
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "l" + std::to_string(i) + "\n";
    EXPECT_EQ(context_window("a\nb\nc", 0), "a\nb\nc");
    EXPECT_EQ(context_window(twenty, 10), "l8\nl9\nl10\nl11\nl12");
    EXPECT_EQ(context_window(twenty, 19), "l17\nl18\nl19");
    EXPECT_EQ(context_window("a\nb", 9), "");
    // Whole lines from the start line through the end line are returned, whatever the character
    // offsets. A range entirely past the text gives "".
    EXPECT_EQ(selected_lines(twenty, {{3, 5}, {4, 0}}), "l3\nl4");
    EXPECT_EQ(selected_lines(twenty, {{7, 1}, {7, 1}}), "l7");
    EXPECT_EQ(selected_lines(twenty, {{30, 0}, {31, 0}}), "");
}

// fix_text returns the lines between an opening fence (leading spaces allowed) and the closing
// fence, or up to the end if there is no closing fence. Text with no usable opening fence is
// returned trimmed, so a fence only on the last line leaves the text as it is.
TEST(LspDocumentText, FixTextTakesTheFencedCode) {
    const struct {
        std::string answer;
        std::string fix;
    } cases[] = {
        {"```rust\nlet a = 1;\nlet b = 2;\n```\nexplained", "let a = 1;\nlet b = 2;"},
        {"  ```\ncode\n", "code"},  // no closing fence: up to the end
        {"``", "``"},
        {"code\n```", "code\n```"},  // a fence only on the last line
        {"  plain  \n", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(fix_text(c.answer), c.fix);
    }
}

// current must name a key inside a providers object. The kind comes from that name, and unknown
// names become Custom in lower case. A missing or non-string model falls back to gpt-4o, and a
// null api_key counts as absent.
TEST(LspResolveProvider, ReadsOnlyCurrentAndProviders) {
    struct Expect {
        ProviderKind kind;
        std::string model;
        std::optional<std::string> key;
        std::optional<std::string> base_url;
    };
    const struct {
        std::optional<std::string> file;
        std::optional<Expect> expect;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {R"({"current":"DeepSeek","providers":{"DeepSeek":{}}})", Expect{ProviderKind::DeepSeek, "gpt-4o", {}, {}}},
        {R"({"current":"My-Proxy","providers":{"My-Proxy":{"model":"m","api_key":"k","base_url":"http://h"}}})",
         Expect{ProviderKind::Custom("my-proxy"), "m", "k", "http://h"}},
        {R"({"current":"ollama","providers":{"ollama":{"model":7,"api_key":null}}})",
         Expect{ProviderKind::Ollama, "gpt-4o", {}, {}}},
        {R"({"current":"openai","providers":{"openai":"not an object"}})", Expect{ProviderKind::OpenAi, "gpt-4o", {}, {}}},
        {R"({"current":"x","providers":{"y":{}}})", std::nullopt},
        {R"({"current":1,"providers":{"1":{}}})", std::nullopt},
        {R"({"current":"x","providers":[{"x":{}}]})", std::nullopt},
        {R"({"model":"gpt-4o","provider":{"openai":{}}})", std::nullopt},  // the model configuration's own keys
        {"{not json", std::nullopt},
        {"\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("(no file)"));
        // Each case gets its own directory, so one case's config file cannot affect the next.
        // Without a file the result is nullopt.
        test::TempDir root;
        if (c.file) test::put_bytes(root.path() / ".zovane" / "config.json", *c.file);
        const auto provider = resolve_provider_for_lsp(root.path());
        ASSERT_EQ(provider.has_value(), c.expect.has_value());
        if (!provider) continue;
        // The kind is checked with == and also by label, because Custom carries a name.
        EXPECT_TRUE(provider->kind == c.expect->kind);
        EXPECT_EQ(provider->kind.label(), c.expect->kind.label());
        EXPECT_EQ(provider->model, c.expect->model);
        EXPECT_EQ(provider->api_key, c.expect->key);
        EXPECT_EQ(provider->base_url, c.expect->base_url);
        EXPECT_FALSE(provider->rule.has_value());
    }
}

}  // namespace
}  // namespace zovane::lsp
