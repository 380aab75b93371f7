/*
 * Tests the text helpers behind the memory commands on plain values, with no files involved.
 * `highlight_query` wraps matches in `<<` and `>>`. `search_memory` splits a memory file into
 * blocks, keeps the blocks that match and marks them. `render_list_entry` and `render_index_match`
 * format one index entry. `tabs_record` supplies a fully filled entry that the later tests change
 * field by field.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmd/memory/rendering.hpp"

using namespace zovane::cli::cmd::memory::rendering;
namespace mem = zovane::runtime::memory;

namespace {

// A project preference with confidence 1.0 and "Tabs" in both context and content, so one query
// can show which fields get marked.
mem::MemoryIndexEntry tabs_record() {
    return mem::MemoryIndexEntry{.id = "preference-2025-03-04-use-4-spaces-never-tabs",
                                 .kind = mem::MemoryKind::Preference,
                                 .scope = mem::MemoryScope::Project,
                                 .source = mem::MemoryEntrySource::ManualAppend,
                                 .status = mem::MemoryStatus::Active,
                                 .confidence = 1.0f,
                                 .content = "Use 4 spaces, never tabs!",
                                 .context = "用户通过 /memory append 手动追加 Tabs",
                                 .file_name = "preferences.md",
                                 .created_at = "2025-03-04"};
}

}  // namespace

// The scan resumes after each match, so "aa" in "aaa" marks only the first two letters. Only ASCII
// letters are compared without case, so "strasse" does not match "Straße" and "i" does not match
// "İ" or the "É" words. An empty query or empty text leaves the text unchanged.
TEST(MemoryRendering, HighlightMarksEveryOccurrenceWithoutOverlap) {
    struct Case {
        std::string text, query, marked;
    };
    const Case cases[] = {
        {"use tabs and TABS", "Tabs", "use <<tabs>> and <<TABS>>"},
        {"aaa", "aa", "<<aa>>a"},
        {"总是用中文回答", "中文", "总是用<<中文>>回答"},
        {"nothing here", "xyz", "nothing here"},
        {"", "x", ""},
        {"Straße İstanbul STRASSE", "strasse", "Straße İstanbul <<STRASSE>>"},
        // Only ASCII letters fold: the marks never fall inside a character.
        {"İi ÉCOLE école", "i", "İ<<i>> ÉCOLE école"},
        {"ÉCOLE école", "école", "ÉCOLE <<école>>"},
        {"x", "", "x"},
    };
    // The streamed text and query identify the failing case.
    for (const auto& c : cases) EXPECT_EQ(highlight_query(c.text, c.query), c.marked) << c.text << " / " << c.query;
}

// A block starts at any line beginning with "[" in column one. The indented "[not a marker]" line
// therefore stays inside its block. Kept blocks are trimmed and joined by one blank line, and
// blocks with no match are dropped.
TEST(MemoryRendering, FileSearchKeepsMatchingBlocksTrimmedAndMarked) {
    const std::string file =
        "# 项目级偏好记忆\n\n本文件记录当前项目内需要持续遵循的偏好。\n\n## 条目\n\n"
        "[记忆条目]\n- Date: 2025-03-04\n- Content:\n  - Use Tabs\n\n"
        "[自动学习条目]\n- Date: 2025-03-05\n- Content:\n  - 以后用中文\n  - [not a marker] tabs too\n";
    EXPECT_EQ(search_memory(file, "TABS"),
              "[记忆条目]\n- Date: 2025-03-04\n- Content:\n  - Use <<Tabs>>\n\n"
              "[自动学习条目]\n- Date: 2025-03-05\n- Content:\n  - 以后用中文\n  - [not a marker] <<tabs>> too");
    // Any line that begins with "[" starts a block.
    EXPECT_EQ(search_memory("head c\n[b] c\n\n", "C"), "head <<c>>\n\n[b] <<c>>");
    // The head is a block like the others.
    EXPECT_EQ(search_memory(file, "偏好"),
              "# 项目级<<偏好>>记忆\n\n本文件记录当前项目内需要持续遵循的<<偏好>>。\n\n## 条目");
    // With no match, the query is echoed verbatim inside backticks, for an empty file too.
    EXPECT_EQ(search_memory(file, "XYZ"), "未找到与 `XYZ` 相关的记忆。");
    EXPECT_EQ(search_memory("", "Q"), "未找到与 `Q` 相关的记忆。");
    // Two blocks with the same header stay separate, and each is marked on its own.
    EXPECT_EQ(search_memory("[记忆条目]\n- a\n[记忆条目]\n- A\n", "a"), "[记忆条目]\n- <<a>>\n\n[记忆条目]\n- <<A>>");
}

// The line is "- id [kind] status | file | confidence=x.xx | content". Confidence has two
// decimals, or "n/a" when absent. `General` prints as "memory", and content is copied verbatim,
// newlines included.
TEST(MemoryRendering, ListLines) {
    auto r = tabs_record();
    EXPECT_EQ(render_list_entry(r),
              "- preference-2025-03-04-use-4-spaces-never-tabs [preference] active | preferences.md | confidence=1.00 | "
              "Use 4 spaces, never tabs!");
    struct Case {
        std::optional<float> confidence;
        mem::MemoryStatus status;
        mem::MemoryKind kind;
        std::string middle;
    };
    const Case cases[] = {
        {std::nullopt, mem::MemoryStatus::Active, mem::MemoryKind::General, " [memory] active | preferences.md | confidence=n/a | "},
        {0.7f, mem::MemoryStatus::Archived, mem::MemoryKind::Workflow, " [workflow] archived | preferences.md | confidence=0.70 | "},
        {0.95f, mem::MemoryStatus::Active, mem::MemoryKind::Decision, " [decision] active | preferences.md | confidence=0.95 | "},
    };
    // The same record is reused, and each case overwrites the four fields it varies.
    for (const auto& c : cases) {
        r.confidence = c.confidence;
        r.status = c.status;
        r.kind = c.kind;
        r.content = "two\nlines";
        EXPECT_EQ(render_list_entry(r), "- " + r.id + c.middle + "two\nlines");
    }
}

// Only context and content are marked. "pref" matches the kind and file name but marks nothing,
// since it appears in neither context nor content. The scope picks the bracketed label, and
// missing confidence prints "n/a".
TEST(MemoryRendering, IndexMatchMarksContextAndContentOnly) {
    auto r = tabs_record();
    EXPECT_EQ(render_index_match(r, "TABS"),
              "[项目级] preferences.md\nKind: preference\nStatus: active\nConfidence: 1.00\n"
              "Context: 用户通过 /memory append 手动追加 <<Tabs>>\nContent:\nUse 4 spaces, never <<tabs>>!");
    r.scope = mem::MemoryScope::User;
    r.confidence = std::nullopt;
    EXPECT_EQ(render_index_match(r, "pref"),
              "[用户级] preferences.md\nKind: preference\nStatus: active\nConfidence: n/a\n"
              "Context: 用户通过 /memory append 手动追加 Tabs\nContent:\nUse 4 spaces, never tabs!");
}
