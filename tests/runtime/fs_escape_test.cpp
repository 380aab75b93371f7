// What a hostile model or repository tries against the file tools: a link swapped in between
// the path check and the open, and paths of the deny list reached through a tree walk.
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs_tool_fixture.hpp"
#include "json/tree.hpp"
#include "sandbox/policy.hpp"
#include "tools/fs/edit.hpp"
#include "tools/fs/list.hpp"
#include "tools/fs/read.hpp"
#include "tools/fs/read_multi.hpp"
#include "tools/fs/search.hpp"
#include "tools/fs/write.hpp"
#include "tools/media/read.hpp"

namespace json = zovane::platform::json;
namespace tools = zovane::runtime::tools;
namespace stdfs = std::filesystem;
using zovane::runtime::sandbox::ExecutionMode;
using zovane::runtime::sandbox::SandboxPolicy;
using zovane::test::put_file;
using zovane::test::read_whole;
using zovane::test::ScopedSandboxSlots;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Exchanges two names again and again, atomically, until it goes out of scope.
class Swapper {
public:
    // renameat2 with RENAME_EXCHANGE swaps the two names in one step, so at every instant both
    // names exist, one being the real entry and the other the link. Only successful swaps are
    // counted.
    Swapper(stdfs::path a, stdfs::path b) : a_(std::move(a)), b_(std::move(b)) {
        thread_ = std::thread([this] {
            while (!stop_)
                if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
        });
    }
    // The thread must be stopped and joined before the std::thread member is destroyed, or the
    // program terminates.
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    long swaps() const { return swaps_; }

private:
    stdfs::path a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

class FsEscapeTest : public zovane::test::FsToolTest {
protected:
    // In the workspace, w/f and w/d/x hold "inside"; w/f_swap and w/d_swap are links to the
    // file and folder outside (base/other/x holding "x", and a marker), which the swaps
    // exchange with them.
    FsEscapeTest() {
        put_file(base / "other" / "marker", "m");
        put_file(w / "f", "inside");
        put_file(w / "d" / "x", "inside");
        stdfs::create_symlink(base / "other" / "x", w / "f_swap");
        stdfs::create_directory_symlink(base / "other", w / "d_swap");
    }
};

}  // namespace

// While the swapper runs, each tool is called 200 times. Output must never show the outside file's
// "x", in plain or base64 form, or the outside folder's marker.
TEST_F(FsEscapeTest, ALinkSwappedInAfterTheCheckIsNeverFollowed) {
    using ToolBody = tools::ToolOutput (*)(json::Tree);
    const struct {
        const char* name;
        ExecutionMode mode;
        ToolBody body;
        const char* arguments;
        const char* swap_a;
        const char* swap_b;
    } cases[] = {
        {"read a file", ExecutionMode::Plan, tools::fs::read::execute, R"({"path":"f"})", "f", "f_swap"},
        {"read in a folder", ExecutionMode::Plan, tools::fs::read::execute, R"({"path":"d/x"})", "d", "d_swap"},
        {"read several", ExecutionMode::Plan, tools::fs::read_multi::execute, R"({"paths":["f","d/x"]})", "f",
         "f_swap"},
        {"list a folder", ExecutionMode::Plan, tools::fs::list::execute, R"({"path":"d"})", "d", "d_swap"},
        {"media", ExecutionMode::Plan, tools::media::read::execute, R"({"path":"f"})", "f", "f_swap"},
        {"write a file", ExecutionMode::Build, tools::fs::write::execute, R"({"path":"f","content":"W"})", "f",
         "f_swap"},
        {"write in a folder", ExecutionMode::Build, tools::fs::write::execute, R"({"path":"d/x","content":"W"})",
         "d", "d_swap"},
        {"append", ExecutionMode::Build, tools::fs::write::execute,
         R"({"path":"d/x","content":"W","mode":"append"})", "d", "d_swap"},
        {"edit", ExecutionMode::Build, tools::fs::edit::execute,
         R"({"path":"d/x","old_string":"i","new_string":"W","replace_all":true})", "d", "d_swap"},
    };
    for (const auto& c : cases) {
        // Read cases run under plan and write cases under build, matching the mode each tool
        // needs.
        ScopedSandboxSlots::install(c.mode);
        int inside = 0;
        {
            Swapper swapper(w / c.swap_a, w / c.swap_b);
            for (int i = 0; i < 200; ++i) {
                const std::string out = seen(c.body, c.arguments);
                ASSERT_THAT(out, Not(HasSubstr(R"("content":"x")"))) << c.name;
                ASSERT_THAT(out, Not(HasSubstr("marker"))) << c.name;
                ASSERT_THAT(out, Not(HasSubstr("\"eA==\""))) << c.name;  // "x" as media.read sends it
                // Counting calls that did not report an error shows the tool was not simply
                // failing every time, as the later EXPECT_GT requires.
                if (!out.starts_with("error")) ++inside;
            }
            EXPECT_GT(swapper.swaps(), 0) << c.name;
        }
        // Writes, appends and edits must not have reached the outside file.
        EXPECT_EQ(read_whole(base / "other" / "x"), "x") << c.name;
        EXPECT_GT(inside, 0) << c.name << ": never reached the file on its own side of a swap";
    }
    // base/other must still hold only x and marker, so no tool created anything through the link.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(base / "other"), stdfs::directory_iterator()), 2);
}

// secret/deep/k2 matches "^k$" just as open/k3 does, so a walk from "." that reports only open/k3
// shows the whole denied tree was skipped, not just its top level.
TEST_F(FsEscapeTest, TreeWalksLeaveDeniedPathsOut) {
    // base/w/secret/key holds "k"; a hidden file beside it shows a denied folder's whole tree.
    put_file(w / "secret" / "deep" / "k2", "k");
    put_file(w / "open" / "k3", "k");
    SandboxPolicy policy = SandboxPolicy::for_mode(ExecutionMode::Build);
    policy.fs.deny_paths = {"secret"};
    zovane::runtime::sandbox::install_global_policy(policy);

    const struct {
        tools::ToolOutput (*body)(json::Tree);
        const char* arguments;
        std::string expected;
    } cases[] = {
        {tools::fs::search::execute, R"({"pattern":"^k$","path":"."})",
         R"({"count":1,"matches":[{"content":"k","file":"B/w/open/k3","line":1}],"returned":1,"truncated":false})"},
        {tools::fs::search::execute, R"({"pattern":"^k$","path":"secret"})", R"(error {"error":"path is blocked by sandbox policy"})"},
        {tools::fs::list::execute, R"({"path":".","recursive":true})", "no secret"},
        {tools::fs::list::execute, R"({"path":"."})", "no secret"},
        {tools::fs::read::execute, R"({"path":"secret/key"})", R"(error {"error":"path is blocked by sandbox policy"})"},
    };
    for (const auto& c : cases) {
        const std::string out = seen(c.body, c.arguments);
        // "no secret" marks list cases: the output must not mention secret at all, yet must still
        // show the open folder.
        if (c.expected == "no secret") {
            EXPECT_THAT(out, Not(HasSubstr("secret"))) << c.arguments;
            EXPECT_THAT(out, HasSubstr(R"("name":"open")")) << c.arguments;
        } else {
            EXPECT_EQ(out, c.expected) << c.arguments;
        }
    }

    // Yolo mode has no deny list, as the path checks have none there.
    ScopedSandboxSlots::install(ExecutionMode::Yolo);
    // With the policy installed again under Yolo, the search from the working directory reaches
    // secret/key.
    zovane::runtime::sandbox::install_global_policy(policy);
    EXPECT_THAT(seen(tools::fs::search::execute, R"({"pattern":"^k$"})"), HasSubstr("secret/key"));
}
