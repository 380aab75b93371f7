// fs.read, fs.write, fs.edit, fs.read_multi and fs.list on a small workspace: the exact JSON
// the model receives for each main path, failure output and error.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fs_tool_fixture.hpp"
#include "json/tree.hpp"
#include "tools/fs/edit.hpp"
#include "tools/fs/list.hpp"
#include "tools/fs/read.hpp"
#include "tools/fs/read_multi.hpp"
#include "tools/fs/write.hpp"
#include "tools/registry.hpp"

namespace json = zovane::platform::json;
namespace tools = zovane::runtime::tools;
namespace stdfs = std::filesystem;
using json::Tree;
using zovane::runtime::sandbox::ExecutionMode;
using zovane::test::FsToolTest;
using zovane::test::put_file;
using zovane::test::read_whole;
using zovane::test::ScopedSandboxSlots;

namespace {

// One table row: the JSON arguments handed to the tool, and the exact text that seen() is expected
// to return for them. That text is either the success data, or "failure …" or "error …" followed
// by the error object, with the base folder written as B.
struct Case {
    const char* arguments;
    std::string expected;
};

std::string numbered_lines(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += fmt::format("line {}\n", i);
    return out;
}

}  // namespace

// Checks each file tool's spec fields against a fixed row and confirms that the builtin registry
// holds an equal spec under the same name. It then pins each parameter schema to its exact dumped
// JSON, in which keys come out in sorted order.
TEST(FsToolSpecs, NamesLevelsAndSchemas) {
    struct Row {
        tools::ToolSpec spec;
        const char* name;
        std::uint64_t timeout;
        bool approval;
        tools::SideEffectLevel level;
        std::vector<std::string> tags;
    };
    using L = tools::SideEffectLevel;
    // Only fs.write and fs.edit require approval and have the Modify level. fs.read_multi alone
    // has the longer 15000 ms timeout and the extra "batch" tag.
    const Row rows[] = {
        {tools::fs::read::spec(), "fs.read", 5000, false, L::ReadOnly, {"fs", "read"}},
        {tools::fs::write::spec(), "fs.write", 5000, true, L::Modify, {"fs", "write"}},
        {tools::fs::edit::spec(), "fs.edit", 5000, true, L::Modify, {"fs", "edit"}},
        {tools::fs::read_multi::spec(), "fs.read_multi", 15000, false, L::ReadOnly, {"fs", "read", "batch"}},
        {tools::fs::list::spec(), "fs.list", 10000, false, L::ReadOnly, {"fs", "list"}},
    };
    // Built once and queried by name for every row below.
    const auto registry = tools::ToolRegistry::builtin();
    for (const auto& row : rows) {
        EXPECT_EQ(row.spec.name, row.name);
        EXPECT_EQ(row.spec.timeout_ms, row.timeout) << row.name;
        EXPECT_EQ(row.spec.requires_approval, row.approval) << row.name;
        EXPECT_EQ(row.spec.side_effect_level, row.level) << row.name;
        EXPECT_EQ(row.spec.tags, row.tags) << row.name;
        // get() gives a pointer. The ASSERT stops this test before a null pointer is dereferenced
        // on the next line.
        const auto* registered = registry.get(row.name);
        ASSERT_NE(registered, nullptr) << row.name;
        EXPECT_EQ(registered->spec, row.spec) << row.name;
    }
    // The read schema needs the x delimiter because its limit description holds a ")" followed by
    // a quote, which would end a plain R"( literal early. Descriptions must match byte for byte.
    EXPECT_EQ(json::dump(tools::fs::read::spec().parameters),
              R"x({"properties":{"limit":{"description":"读取行数限制(可选,默认200)","type":"integer"},)x"
              R"x("offset":{"description":"起始行号(可选,默认1)","type":"integer"},)x"
              R"("path":{"description":"文件路径","type":"string"}},"required":["path"],"type":"object"})");
    // mode is a two-value enum that defaults to "write". Only path and content are required.
    EXPECT_EQ(json::dump(tools::fs::write::spec().parameters),
              R"({"properties":{"content":{"description":"Content to write","type":"string"},)"
              R"("mode":{"default":"write","enum":["write","append"],"type":"string"},)"
              R"("path":{"description":"File path to write","type":"string"}},)"
              R"("required":["path","content"],"type":"object"})");
    // replace_all defaults to false, and all three of path, old_string and new_string are listed
    // as required.
    EXPECT_EQ(json::dump(tools::fs::edit::spec().parameters),
              R"({"properties":{"new_string":{"description":"替换后的新字符串","type":"string"},)"
              R"("old_string":{"description":"要替换的原始字符串","type":"string"},)"
              R"("path":{"description":"文件路径","type":"string"},)"
              R"("replace_all":{"default":false,"description":"是否替换所有匹配","type":"boolean"}},)"
              R"("required":["path","old_string","new_string"],"type":"object"})");
    // The default of 200 here is the same count that ReadMultiLimitPerFile expects whenever
    // limit_per_file is not a usable integer.
    EXPECT_EQ(json::dump(tools::fs::read_multi::spec().parameters),
              R"({"properties":{"limit_per_file":{"default":200,"description":"每个文件的最大读取行数","type":"integer"},)"
              R"("paths":{"description":"文件路径列表","items":{"type":"string"},"type":"array"}},)"
              R"("required":["paths"],"type":"object"})");
    // fs.list has no "required" key at all, and path defaults to ".".
    // NoArgumentsListTheWorkingDirectory relies on this.
    EXPECT_EQ(json::dump(tools::fs::list::spec().parameters),
              R"({"properties":{"include_hidden":{"default":false,"description":"是否包含隐藏文件","type":"boolean"},)"
              R"("path":{"default":".","description":"目录路径","type":"string"},)"
              R"("recursive":{"default":false,"description":"是否递归列出","type":"boolean"}},"type":"object"})");
    // Unlike the others, this checks edit's output schema, which describes path, replacements and
    // success.
    EXPECT_EQ(json::dump(tools::fs::edit::spec().output),
              R"({"properties":{"path":{"type":"string"},"replacements":{"type":"integer"},)"
              R"("success":{"type":"boolean"}},"type":"object"})");
}

// ---- fs.read

TEST_F(FsToolTest, ReadWindowsAndFailures) {
    // Only this test and the next one create the 500-line file; it is not part of the fixture.
    put_file(w / "500.txt", numbered_lines(500));
    // The shared start of every result that reads all of lf.txt with the default window. It ends
    // with a comma, so each use appends its own path and total_lines.
    const std::string lf_all = R"({"content":"one\ntwo\nthree","limit":200,"lines":3,"offset":1,)";
    const Case cases[] = {
        {R"({"path":"mixed.txt"})",
         R"({"content":"a\nb\nc","limit":200,"lines":3,"offset":1,"path":"mixed.txt","total_lines":3})"},
        {R"({"path":"crlf.txt"})",
         R"({"content":"a\nb\nc","limit":200,"lines":3,"offset":1,"path":"crlf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","offset":2,"limit":1})",
         R"({"content":"two","limit":1,"lines":1,"offset":2,"path":"lf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","offset":0})",
         R"({"content":"one\ntwo\nthree","limit":200,"lines":3,"offset":0,"path":"lf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","offset":4})",
         R"({"content":"","limit":200,"lines":0,"offset":4,"path":"lf.txt","total_lines":3})"},
        // Far past the end: empty, never a window that ends before it starts.
        {R"({"path":"lf.txt","offset":1000})",
         R"({"content":"","limit":200,"lines":0,"offset":1000,"path":"lf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","offset":18446744073709551615,"limit":18446744073709551615})",
         R"({"content":"","limit":18446744073709551615,"lines":0,"offset":18446744073709551615,"path":"lf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","limit":18446744073709551615})",
         R"({"content":"one\ntwo\nthree","limit":18446744073709551615,"lines":3,"offset":1,"path":"lf.txt",)"
         R"("total_lines":3})"},
        {R"({"path":"lf.txt","limit":0})",
         R"({"content":"","limit":0,"lines":0,"offset":1,"path":"lf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","offset":"5","limit":-1})", lf_all + R"("path":"lf.txt","total_lines":3})"},
        {R"({"path":"lf.txt","offset":-5,"limit":2.5})", lf_all + R"("path":"lf.txt","total_lines":3})"},
        {R"({"path":"empty.txt"})",
         R"({"content":"","limit":200,"lines":0,"offset":1,"path":"empty.txt","total_lines":0})"},
        {R"({"path":"to_lf"})", lf_all + R"("path":"to_lf","total_lines":3})"},
        {R"({"path":"./dir/../lf.txt"})", lf_all + R"("path":"./dir/../lf.txt","total_lines":3})"},
        {R"({"path":"500.txt","offset":201,"limit":2})",
         R"({"content":"line 201\nline 202","limit":2,"lines":2,"offset":201,"path":"500.txt","total_lines":500})"},
        // Failure outputs
        {R"({})", R"(failure {"error":"path is required"})"},
        {R"({"path":""})", R"(failure {"error":"path is required"})"},
        {R"({"path":7})", R"(failure {"error":"path is required"})"},
        {R"(["lf.txt"])", R"(failure {"error":"path is required"})"},
        {R"({"path":"missing.txt"})", R"(failure {"error":"file not found: missing.txt"})"},
        {R"({"path":"dir/missing/deeper.txt"})", R"(failure {"error":"file not found: dir/missing/deeper.txt"})"},
        // Errors
        {R"({"path":"dir"})", R"(error {"error":"not a regular file: dir"})"},
        {R"({"path":"fifo"})", R"(error {"error":"not a regular file: fifo"})"},
        {R"({"path":"bad.txt"})", R"(error {"error":"stream did not contain valid UTF-8"})"},
        {R"({"path":"../other/x"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"link/x"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"dead"})", R"(error {"error":"No such file or directory"})"},
        {R"({"path":"/.."})", R"(error {"error":"path is outside workspace"})"},
    };
    // A missing, empty or non-string path and a file that does not exist come back as failure
    // outputs. Directories, the fifo, invalid UTF-8, sandbox refusals and OS errors are thrown
    // instead and show as "error". The arguments are streamed so that a mismatch names its case.
    for (const auto& c : cases) EXPECT_EQ(seen(tools::fs::read::execute, c.arguments), c.expected) << c.arguments;
}

TEST_F(FsToolTest, ReadWindowOfALongFile) {
    put_file(w / "500.txt", numbered_lines(500));
    const auto out = tools::fs::read::execute(json::parse_tree(R"({"path":"500.txt","offset":201,"limit":100})"));
    ASSERT_TRUE(out.success);
    EXPECT_EQ(out.data["lines"], 100);
    EXPECT_EQ(out.data["total_lines"], 500);
    const std::string content = out.data["content"];
    EXPECT_TRUE(content.starts_with("line 201\n")) << content.substr(0, 20);
    // substr(size - 20) only trims the failure message; content here is about 900 bytes, so the
    // subtraction cannot go below zero.
    EXPECT_TRUE(content.ends_with("\nline 300")) << content.substr(content.size() - 20);
}

// With the Yolo mode installed, ../other/x, which is blocked in the other tests, reads normally.
// /dev/zero is still refused, so the regular-file check does not depend on the sandbox mode.
TEST_F(FsToolTest, ReadRefusesADeviceInsteadOfReadingForever) {
    ScopedSandboxSlots::install(ExecutionMode::Yolo);
    EXPECT_EQ(seen(tools::fs::read::execute, R"({"path":"/dev/zero"})"),
              R"(error {"error":"not a regular file: /dev/zero"})");
    EXPECT_EQ(seen(tools::fs::read::execute, R"({"path":"../other/x"})"),
              R"({"content":"x","limit":200,"lines":1,"offset":1,"path":"../other/x","total_lines":1})");
}

// ---- fs.write

TEST_F(FsToolTest, WriteModesAndResults) {
    // file is relative to w, and content is that file's whole text after the call.
    struct Row {
        const char* arguments;
        std::string expected;
        const char* file;
        std::string content;  // of `file` afterwards
    };
    // Rows run in order against the same workspace, so lf.txt is first overwritten with "new" and
    // later with "via link" through to_lf. The reported path is the resolved absolute one: writing
    // to to_lf reports lf.txt. bytes_written counts UTF-8 bytes, so "é中" is 2 + 3 = 5. Missing
    // parent directories such as new/dir are created. An append of "" reports 0 bytes and leaves
    // mixed.txt unchanged.
    const Row rows[] = {
        {R"({"path":"out.txt","content":"hi"})",
         R"([Written 2 bytes to B/w/out.txt] {"bytes_written":2,"path":"B/w/out.txt"})", "out.txt", "hi"},
        {R"({"path":"lf.txt","content":"new"})",
         R"([Written 3 bytes to B/w/lf.txt] {"bytes_written":3,"path":"B/w/lf.txt"})", "lf.txt", "new"},
        {R"({"path":"crlf.txt","content":"d\r\n","mode":"append"})",
         R"([Written 3 bytes to B/w/crlf.txt] {"bytes_written":3,"path":"B/w/crlf.txt"})", "crlf.txt",
         "a\r\nb\r\nc\r\nd\r\n"},
        {R"({"path":"appended.txt","content":"x","mode":"append"})",
         R"([Written 1 bytes to B/w/appended.txt] {"bytes_written":1,"path":"B/w/appended.txt"})", "appended.txt",
         "x"},
        {R"({"path":"mixed.txt","content":"","mode":"append"})",
         R"([Written 0 bytes to B/w/mixed.txt] {"bytes_written":0,"path":"B/w/mixed.txt"})", "mixed.txt",
         "a\r\nb\nc"},
        {R"({"path":"dir/inner.txt","content":""})",
         R"([Written 0 bytes to B/w/dir/inner.txt] {"bytes_written":0,"path":"B/w/dir/inner.txt"})",
         "dir/inner.txt", ""},
        {R"({"path":"empty.txt","content":"Z","mode":"Append"})",
         R"([Written 1 bytes to B/w/empty.txt] {"bytes_written":1,"path":"B/w/empty.txt"})", "empty.txt", "Z"},
        {R"({"path":"new/dir/file.txt","content":"é中"})",
         R"([Written 5 bytes to B/w/new/dir/file.txt] {"bytes_written":5,"path":"B/w/new/dir/file.txt"})",
         "new/dir/file.txt", "é中"},
        {R"({"path":"to_lf","content":"via link"})",
         R"([Written 8 bytes to B/w/lf.txt] {"bytes_written":8,"path":"B/w/lf.txt"})", "lf.txt", "via link"},
    };
    // Each row checks both the model's view and the file itself, since the message alone cannot
    // show whether the append mode kept the old bytes.
    for (const auto& r : rows) {
        EXPECT_EQ(seen(tools::fs::write::execute, r.arguments), r.expected) << r.arguments;
        EXPECT_EQ(read_whole(w / r.file), r.content) << r.arguments;
    }
    // Writing through the link changed the target only; to_lf is still a symbolic link.
    EXPECT_TRUE(stdfs::is_symlink(w / "to_lf"));
}

// Every bad-argument case here is thrown as an error, not returned as a failure output. A
// non-string path counts as missing, and a null content counts the same as an absent one. The OS's
// own messages appear for a directory path and for a path through the regular file lf.txt.
TEST_F(FsToolTest, WriteErrors) {
    const Case cases[] = {
        {R"({"content":"x"})", R"(error {"error":"missing path"})"},
        {R"({"path":1,"content":"x"})", R"(error {"error":"missing path"})"},
        {R"({})", R"(error {"error":"missing path"})"},
        {R"({"path":"a.txt"})", R"(error {"error":"missing content"})"},
        {R"({"path":"a.txt","content":null})", R"(error {"error":"missing content"})"},
        {R"({"path":"../other/x","content":"x"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"link/new","content":"x"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"dead","content":"x"})", R"(error {"error":"No such file or directory"})"},
        {R"({"path":"dir","content":"x"})", R"(error {"error":"Is a directory"})"},
        {R"({"path":"lf.txt/x","content":"x"})", R"(error {"error":"Not a directory"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(seen(tools::fs::write::execute, c.arguments), c.expected) << c.arguments;
    // Because the content was missing, no file was created for the path.
    EXPECT_FALSE(stdfs::exists(w / "a.txt"));
    // The blocked write left the file outside the workspace at its original "x".
    EXPECT_EQ(read_whole(base / "other" / "x"), "x");
    EXPECT_FALSE(stdfs::exists(base / "nowhere"));
}

// ---- fs.edit

TEST_F(FsToolTest, EditReplacesExactly) {
    struct Row {
        std::string content;
        const char* arguments;  // path is e.txt
        std::string expected;
        std::string after;
    };
    // The result of a single replacement. It also fits the "one" row, where replace_all is true
    // but only one match exists.
    const std::string one = R"([edited B/w/e.txt] {"path":"B/w/e.txt","replacements":1,"success":true})";
    // Without a boolean true replace_all, two matches fail the call. The string "true" does not
    // count as true.
    const std::string several =
        R"(failure {"error":"old_string matched 2 times, set replace_all=true or provide more context"})";
    // Matches are found left to right without overlap. "aaaa" with "aa" gives 2 replacements and
    // "bb", while "aaa" has only one non-overlapping match, so it is replaced once and gives "ba".
    // Scanning resumes after the inserted text, so "a"→"aa" on "ab" counts 1. A missing new_string
    // removes the match. Bytes are compared raw: "a\nb" is not found in CRLF text, unlike
    // fs.read's normalized view.
    const Row rows[] = {
        {"let x = 1;\nlet y = 2;\n", R"("old_string":"x = 1","new_string":"x = 10")", one, "let x = 10;\nlet y = 2;\n"},
        {"a b a", R"("old_string":"a","new_string":"c")", several, "a b a"},
        {"a b a", R"("old_string":"a","new_string":"c","replace_all":"true")", several, "a b a"},
        {"a b a b a", R"("old_string":"a","new_string":"c","replace_all":true)",
         R"([edited B/w/e.txt] {"path":"B/w/e.txt","replacements":3,"success":true})", "c b c b c"},
        {"one", R"("old_string":"one","new_string":"two","replace_all":true)", one, "two"},
        {"aaaa", R"("old_string":"aa","new_string":"b","replace_all":true)",
         R"([edited B/w/e.txt] {"path":"B/w/e.txt","replacements":2,"success":true})", "bb"},
        {"aaa", R"("old_string":"aa","new_string":"b")", one, "ba"},
        // The replacement is not scanned again.
        {"ab", R"("old_string":"a","new_string":"aa","replace_all":true)", one, "aab"},
        {"keep drop keep", R"("old_string":" drop")", one, "keep keep"},
        {"a\r\nb\r\n", R"("old_string":"a\nb","new_string":"x")",
         R"(failure {"error":"old_string not found in file"})", "a\r\nb\r\n"},
        {"a\r\nb\r\n", R"("old_string":"a\r\nb","new_string":"x")", one, "x\r\n"},
        {"", R"("old_string":"a","new_string":"x")", R"(failure {"error":"old_string not found in file"})", ""},
        {"abc", R"("old_string":"","new_string":"x")", R"(failure {"error":"old_string is required"})", "abc"},
        {"abc", R"("old_string":5,"new_string":"x")", R"(failure {"error":"old_string is required"})", "abc"},
    };
    // The file is rewritten for every row, so no row sees another row's edit.
    for (const auto& r : rows) {
        put_file(w / "e.txt", r.content);
        const std::string arguments = std::string(R"({"path":"e.txt",)") + r.arguments + "}";
        EXPECT_EQ(seen(tools::fs::edit::execute, arguments), r.expected) << arguments;
        // Failure rows also check that the file kept its content byte for byte.
        EXPECT_EQ(read_whole(w / "e.txt"), r.after) << arguments;
    }
}

// Unlike fs.write, fs.edit reports a missing path as a failure output. The first case shows path
// is checked before old_string, since both are empty but the error names path.
TEST_F(FsToolTest, EditFailuresAndErrorsLeaveFilesAlone) {
    const Case cases[] = {
        {R"({"path":"","old_string":""})", R"(failure {"error":"path is required"})"},
        {R"({"old_string":"a"})", R"(failure {"error":"path is required"})"},
        {R"({"path":"nope.txt","old_string":"a"})", R"(failure {"error":"file not found: nope.txt"})"},
        {R"({"path":"dir","old_string":"a"})", R"(error {"error":"not a regular file: dir"})"},
        {R"({"path":"fifo","old_string":"a"})", R"(error {"error":"not a regular file: fifo"})"},
        {R"({"path":"bad.txt","old_string":"ok","new_string":"no"})",
         R"(error {"error":"stream did not contain valid UTF-8"})"},
        {R"({"path":"../other/x","old_string":"x"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"link/x","old_string":"x"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"dead","old_string":"x"})", R"(error {"error":"No such file or directory"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(seen(tools::fs::edit::execute, c.arguments), c.expected) << c.arguments;
    // The failed edit did not create the file it was asked to edit.
    EXPECT_FALSE(stdfs::exists(w / "nope.txt"));
    // The invalid UTF-8 bytes survive, so the decoding error stops the edit before anything is
    // written.
    EXPECT_EQ(read_whole(w / "bad.txt"), "ok\xff\xfe\n");
    // The sandbox refusal left the file outside the workspace untouched.
    EXPECT_EQ(read_whole(base / "other" / "x"), "x");
}

// The edit goes through a temporary file renamed over the old one, so a link swapped in
// meanwhile is replaced rather than written through; the file keeps its mode.
TEST_F(FsToolTest, EditReplacesTheFileWholeKeepingItsMode) {
    // Mode 0640 is set so the test can check below that the replacement file keeps the original's
    // permission bits.
    put_file(w / "e.txt", "old text");
    ASSERT_EQ(::chmod((w / "e.txt").c_str(), 0640), 0);
    // A second name for the same inode. If the edit rewrote the inode in place, hard.txt would
    // change too.
    ASSERT_EQ(::link((w / "e.txt").c_str(), (w / "hard.txt").c_str()), 0);

    // Before the link exists, the name is just a missing file, which gives a failure output.
    EXPECT_EQ(seen(tools::fs::edit::execute, R"({"path":"to_e","old_string":"old","new_string":"new"})"),
              R"(failure {"error":"file not found: to_e"})");
    stdfs::create_symlink("e.txt", w / "to_e");
    // Editing through the link reports the resolved target, e.txt, as the path.
    EXPECT_EQ(seen(tools::fs::edit::execute, R"({"path":"to_e","old_string":"old","new_string":"new"})"),
              R"([edited B/w/e.txt] {"path":"B/w/e.txt","replacements":1,"success":true})");

    // stat follows links, so this reads e.txt's new inode. The mask keeps the permission and
    // special bits and drops the file type.
    struct stat after {};
    ASSERT_EQ(::stat((w / "e.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(read_whole(w / "e.txt"), "new text");
    // hard.txt still holds the old inode's bytes, which shows that e.txt now names a different
    // file.
    EXPECT_EQ(read_whole(w / "hard.txt"), "old text") << "a new file, not the old inode rewritten";
    // The rename landed on the target, so the link itself is still a link and now shows the new
    // text.
    EXPECT_TRUE(stdfs::is_symlink(w / "to_e"));
    EXPECT_EQ(read_whole(w / "to_e"), "new text");
}

// ---- fs.read_multi

TEST_F(FsToolTest, ReadMultiEntriesInOrder) {
    put_file(w / "300.txt", numbered_lines(300));
    put_file(w / "blank_end.txt", "x\n\n");
    // Each path gets its own entry in request order, and a bad path fails only its entry. The
    // empty string and the number 7 both show as "empty path" with path "". Success entries carry
    // the resolved absolute path, so "./crlf.txt" and to_lf become crlf.txt and lf.txt, while
    // error entries echo the path given. Duplicates are read twice, and limit 0 still reports
    // total_lines. Only a paths value that is not an array fails the whole call.
    const Case cases[] = {
        {R"({"paths":["lf.txt","",7,"missing.txt"]})",
         R"({"failed_count":3,"files":[{"content":"one\ntwo\nthree","lines":3,"path":"B/w/lf.txt","total_lines":3},)"
         R"({"error":"empty path","path":""},{"error":"empty path","path":""},)"
         R"({"error":"file not found: missing.txt","path":"missing.txt"}],"success_count":1,"total_files":4})"},
        {R"({"paths":["crlf.txt","./crlf.txt","blank_end.txt","empty.txt","to_lf"],"limit_per_file":2})",
         R"({"failed_count":0,"files":[{"content":"a\nb","lines":2,"path":"B/w/crlf.txt","total_lines":3},)"
         R"({"content":"a\nb","lines":2,"path":"B/w/crlf.txt","total_lines":3},)"
         R"({"content":"x\n","lines":2,"path":"B/w/blank_end.txt","total_lines":2},)"
         R"({"content":"","lines":0,"path":"B/w/empty.txt","total_lines":0},)"
         R"({"content":"one\ntwo","lines":2,"path":"B/w/lf.txt","total_lines":3}],"success_count":5,"total_files":5})"},
        {R"({"paths":["mixed.txt"],"limit_per_file":0})",
         R"({"failed_count":0,"files":[{"content":"","lines":0,"path":"B/w/mixed.txt","total_lines":3}],)"
         R"("success_count":1,"total_files":1})"},
        {R"({"paths":["dir","fifo","bad.txt","../other/x","dead","/.."]})",
         R"({"failed_count":6,"files":[{"error":"not a regular file: dir","path":"dir"},)"
         R"({"error":"not a regular file: fifo","path":"fifo"},)"
         R"({"error":"stream did not contain valid UTF-8","path":"bad.txt"},)"
         R"({"error":"path is blocked by sandbox policy","path":"../other/x"},)"
         R"({"error":"No such file or directory","path":"dead"},)"
         R"({"error":"path is outside workspace","path":"/.."}],"success_count":0,"total_files":6})"},
        {R"({"paths":[]})", R"({"failed_count":0,"files":[],"success_count":0,"total_files":0})"},
        {R"({"paths":"lf.txt"})", R"(failure {"error":"paths is required"})"},
        {R"({})", R"(failure {"error":"paths is required"})"},
    };
    // Each case is labelled with its arguments so that a mismatch names it.
    for (const auto& c : cases)
        EXPECT_EQ(seen(tools::fs::read_multi::execute, c.arguments), c.expected) << c.arguments;
}

// Table of limit_per_file values. null, negative, fractional and string values all fall back to
// 200, 0 reads nothing, and 1000 is capped at the file's 300 lines.
TEST_F(FsToolTest, ReadMultiLimitPerFile) {
    put_file(w / "300.txt", numbered_lines(300));
    const struct {
        const char* limit;
        int lines;
    } rows[] = {{"null", 200}, {"-5", 200}, {"2.5", 200}, {"\"3\"", 200}, {"0", 0}, {"250", 250}, {"1000", 300}};
    for (const auto& r : rows) {
        // The doubled braces are literal braces in fmt. {} inserts the raw limit text, so "\"3\""
        // becomes the JSON string "3".
        const auto out = tools::fs::read_multi::execute(
            json::parse_tree(fmt::format(R"({{"paths":["300.txt"],"limit_per_file":{}}})", r.limit)));
        ASSERT_TRUE(out.success) << r.limit;
        // The single requested file is the first entry of files.
        const auto& file = out.data["files"][0];
        EXPECT_EQ(file["lines"], r.lines) << r.limit;
        EXPECT_EQ(file["total_lines"], 300) << r.limit;
        const std::string content = file["content"];
        EXPECT_EQ(content, numbered_lines(r.lines).substr(0, content.size())) << r.limit;
        // The line feed count is one less than the line count, floored at 0. For example, 250
        // lines give 249 line feeds and 0 lines give none.
        EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), std::max(r.lines - 1, 0)) << r.limit;
    }
}

// ---- fs.list

class FsListTest : public FsToolTest {
protected:
    //   t/Cargo.toml  t/README.md  t/src/main.rs  t/src/.cache/x  t/.git/HEAD  t/.env  t/lnk -> src
    //   t/empty/
    FsListTest() {
        // The tree holds files, a hidden file, hidden directories at two depths, an empty
        // directory and a link to a directory, so that sorting, hiding and recursion can each be
        // seen.
        put_file(w / "t" / "README.md", "# r\n");
        put_file(w / "t" / "Cargo.toml", "[package]\n");
        put_file(w / "t" / "src" / "main.rs", "fn main() {}\n");
        put_file(w / "t" / "src" / ".cache" / "x", "1");
        put_file(w / "t" / ".git" / "HEAD", "ref\n");
        put_file(w / "t" / ".env", "K=V");
        stdfs::create_directory(w / "t" / "empty");
        // The target is relative, so lnk resolves to t/src. lstat gives the link a size of 3,
        // which is the length of "src".
        stdfs::create_directory_symlink("src", w / "t" / "lnk");
    }
    // The size the file system gives a directory of the tree.
    std::uint64_t d(const char* name) const {
        // lstat does not follow links. Directory sizes depend on the file system, so the expected
        // strings take them from here instead of using constants.
        struct stat st {};
        // A failed lstat throws, so a misspelled name stops the test instead of producing a wrong
        // expected size.
        if (::lstat((w / "t" / name).c_str(), &st) != 0) throw std::runtime_error("lstat failed");
        return static_cast<std::uint64_t>(st.st_size);
    }
};

TEST_F(FsListTest, ListingsSortedDirectoriesFirst) {
    // Directories come first, then everything else, each group in byte order, so "Cargo.toml" and
    // "README.md" sort before "lnk". lnk is listed as a file of size 3, the link's own size, so
    // entries are not followed. Hidden names are left out by default.
    const std::string top = fmt::format(
        R"({{"entries":[{{"name":"empty","size":{},"type":"directory"}},{{"name":"src","size":{},"type":"directory"}},)"
        R"({{"name":"Cargo.toml","size":10,"type":"file"}},{{"name":"README.md","size":4,"type":"file"}},)"
        R"({{"name":"lnk","size":3,"type":"file"}}],"path":"B/w/t","total_entries":5}})",
        d("empty"), d("src"));
    // Non-boolean flags ("true", 1) are ignored, and "./t/" resolves to the same directory. With
    // recursion, nested names are relative to t and join the same two sorted groups. Recursion
    // does not descend through lnk, and it enters hidden directories such as .git and src/.cache
    // only with include_hidden. A link or a hidden directory given as the path is listed, the link
    // under its resolved path B/w/t/src. A file or the fifo as the path is a failure, not an
    // error.
    const Case cases[] = {
        {R"({"path":"t"})", top},
        {R"({"path":"t","recursive":"true","include_hidden":1})", top},
        {R"({"path":"./t/"})", top},
        {R"({"path":"t","include_hidden":true})",
         fmt::format(R"({{"entries":[{{"name":".git","size":{},"type":"directory"}},)"
                     R"({{"name":"empty","size":{},"type":"directory"}},{{"name":"src","size":{},"type":"directory"}},)"
                     R"({{"name":".env","size":3,"type":"file"}},{{"name":"Cargo.toml","size":10,"type":"file"}},)"
                     R"({{"name":"README.md","size":4,"type":"file"}},{{"name":"lnk","size":3,"type":"file"}}],)"
                     R"("path":"B/w/t","total_entries":7}})",
                     d(".git"), d("empty"), d("src"))},
        {R"({"path":"t","recursive":true})",
         fmt::format(R"({{"entries":[{{"name":"empty","size":{},"type":"directory"}},)"
                     R"({{"name":"src","size":{},"type":"directory"}},)"
                     R"({{"name":"Cargo.toml","size":10,"type":"file"}},{{"name":"README.md","size":4,"type":"file"}},)"
                     R"({{"name":"lnk","size":3,"type":"file"}},{{"name":"src/main.rs","size":13,"type":"file"}}],)"
                     R"("path":"B/w/t","total_entries":6}})",
                     d("empty"), d("src"))},
        {R"({"path":"t","recursive":true,"include_hidden":true})",
         fmt::format(R"({{"entries":[{{"name":".git","size":{},"type":"directory"}},)"
                     R"({{"name":"empty","size":{},"type":"directory"}},{{"name":"src","size":{},"type":"directory"}},)"
                     R"({{"name":"src/.cache","size":{},"type":"directory"}},)"
                     R"({{"name":".env","size":3,"type":"file"}},{{"name":".git/HEAD","size":4,"type":"file"}},)"
                     R"({{"name":"Cargo.toml","size":10,"type":"file"}},{{"name":"README.md","size":4,"type":"file"}},)"
                     R"({{"name":"lnk","size":3,"type":"file"}},{{"name":"src/.cache/x","size":1,"type":"file"}},)"
                     R"({{"name":"src/main.rs","size":13,"type":"file"}}],"path":"B/w/t","total_entries":11}})",
                     d(".git"), d("empty"), d("src"), d("src/.cache"))},
        // A link named as the path lists its target; a hidden directory named as the path is listed.
        {R"({"path":"t/lnk"})",
         R"({"entries":[{"name":"main.rs","size":13,"type":"file"}],"path":"B/w/t/src","total_entries":1})"},
        {R"({"path":"t/.git"})",
         R"({"entries":[{"name":"HEAD","size":4,"type":"file"}],"path":"B/w/t/.git","total_entries":1})"},
        {R"({"path":"t/empty","recursive":true})", R"({"entries":[],"path":"B/w/t/empty","total_entries":0})"},
        // Failure outputs and errors
        {R"({"path":"t/README.md"})", R"(failure {"error":"path is not a directory: t/README.md"})"},
        {R"({"path":"fifo"})", R"(failure {"error":"path is not a directory: fifo"})"},
        {R"({"path":"nope"})", R"(failure {"error":"directory not found: nope"})"},
        {R"({"path":"../other"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"link"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {R"({"path":"dead"})", R"(error {"error":"No such file or directory"})"},
    };
    // Each case's arguments are streamed so that a failing comparison names it.
    for (const auto& c : cases) EXPECT_EQ(seen(tools::fs::list::execute, c.arguments), c.expected) << c.arguments;
}

TEST_F(FsListTest, NoArgumentsListTheWorkingDirectory) {
    // With the working directory inside t/src, both an absent path and an empty one list that
    // directory. It is reported by its absolute path.
    zovane::test::ScopedCwd cwd(w / "t" / "src");
    EXPECT_EQ(seen(tools::fs::list::execute, "{}"),
              R"({"entries":[{"name":"main.rs","size":13,"type":"file"}],"path":"B/w/t/src","total_entries":1})");
    EXPECT_EQ(seen(tools::fs::list::execute, R"({"path":""})"),
              R"({"entries":[{"name":"main.rs","size":13,"type":"file"}],"path":"B/w/t/src","total_entries":1})");
}

TEST_F(FsListTest, NamesThatAreNotUtf8AreShownLossily) {
    // The 0xff byte makes the name invalid UTF-8. The listing shows a U+FFFD replacement character
    // in its place, and the entry still sorts before main.rs.
    put_file(w / "t" / "src" / "bad\xff.rs", "");
    EXPECT_EQ(seen(tools::fs::list::execute, R"({"path":"t/src"})"),
              R"({"entries":[{"name":"bad�.rs","size":0,"type":"file"},{"name":"main.rs","size":13,"type":"file"}],)"
              R"("path":"B/w/t/src","total_entries":2})");
}

TEST_F(FsListTest, AnUnreadableSubdirectoryFailsOnlyTheRecursiveListing) {
    // Permission bits do not stop root, so the expected error could not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    stdfs::create_directory(w / "t" / "locked");
    // Mode 0 makes the directory unreadable to the test's own user. The test sets it back to 0755
    // at its end.
    ASSERT_EQ(::chmod((w / "t" / "locked").c_str(), 0), 0);
    // A recursive listing that reaches the locked directory throws for the whole call and returns
    // no partial list.
    EXPECT_EQ(seen(tools::fs::list::execute, R"({"path":"t","recursive":true})"),
              R"(error {"error":"Permission denied"})");
    // A non-recursive listing of t only names locked and never opens it, so it still succeeds.
    EXPECT_TRUE(tools::fs::list::execute(json::parse_tree(R"({"path":"t"})")).success);
    ::chmod((w / "t" / "locked").c_str(), 0755);
}
