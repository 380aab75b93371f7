/*
 * Checks how TaskProfile::from_prompt_and_workspace reads a prompt and marker paths in the
 * workspace. Each finding goes into the language, framework, surface or task-kind list. Language,
 * framework, surface and heaviness findings add reason lines, but task kinds do not. The prompt
 * can set reasoning_heavy, while markers raise risk_level. push_unique is tested on its own for
 * exact comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_routing/model_routing.hpp"
#include "support/workspace.hpp"

using zovane::runtime::model_routing::push_unique;
using zovane::runtime::model_routing::TaskProfile;
using zovane::test::TempWorkspace;
namespace stdfs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

class Profile : public testing::Test {
protected:
    TempWorkspace ws;
    TaskProfile of(const std::string& prompt) { return TaskProfile::from_prompt_and_workspace(prompt, ws.root()); }
    // A marker only has to exist: files are written empty, and dir makes a folder instead.
    void marker(const std::string& relative, bool dir = false) {
        if (dir)
            stdfs::create_directories(ws.root() / relative);
        else
            TempWorkspace::put(ws.root() / relative, "");
    }
};

// Words are lower-cased and must match whole, so a word with punctuation attached, or a longer
// word like RUSTY, matches nothing. Reasoning-heavy cues are found inside unspaced text, but the
// refactor kind needs its own word. rust and cargo together give one language and one reason.
TEST_F(Profile, WordsMatchWholeWordsAfterUnicodeLowerCasing) {
    struct Case {
        std::string prompt;
        Texts languages, frameworks, surfaces, kinds, reasons;
        bool heavy;
    };
    for (const Case& c : std::vector<Case>{
             {"Fix the Rust parser", {"rust"}, {}, {}, {"bugfix"}, {"prompt mentions rust/cargo"}, false},
             {"rust, (rust) RUSTY", {}, {}, {}, {}, {}, false},
             {"RUST cargo", {"rust"}, {}, {}, {}, {"prompt mentions rust/cargo"}, false},
             {"go next", {"go"}, {"next"}, {}, {}, {"prompt mentions go/golang", "prompt mentions next/nextjs"}, false},
             {"python npm jsx vue tui",
              {"python", "node"},
              {"react", "vue"},
              {"tui"},
              {},
              {"prompt mentions python/django/fastapi", "prompt mentions node/npm/yarn/pnpm", "prompt mentions react/jsx/tsx",
               "prompt mentions vue", "interfaces/tui exists or prompt mentions tui"},
              false},
             {"请重构这个模块", {}, {}, {}, {}, {"prompt indicates reasoning-heavy task"}, true},
             {"请 重构 这个模块", {}, {}, {}, {"refactor"}, {"prompt indicates reasoning-heavy task"}, true},
             {"实现 添加 implement test README Doc 修复",
              {},
              {},
              {},
              {"implementation", "bugfix", "test", "docs"},
              {},
              false},
             {"Redesign it", {}, {}, {}, {}, {"prompt indicates reasoning-heavy task"}, true},
             {"   \n\t ", {}, {}, {}, {}, {}, false},
             {"", {}, {}, {}, {}, {}, false},
         }) {
        const TaskProfile p = of(c.prompt);
        EXPECT_EQ(p.languages, c.languages) << c.prompt;
        EXPECT_EQ(p.frameworks, c.frameworks) << c.prompt;
        EXPECT_EQ(p.surfaces, c.surfaces) << c.prompt;
        EXPECT_EQ(p.task_kinds, c.kinds) << c.prompt;
        EXPECT_EQ(p.reasons, c.reasons) << c.prompt;
        EXPECT_EQ(p.reasoning_heavy, c.heavy) << c.prompt;
        // With no marker in the workspace, no prompt raises risk_level above 0.
        EXPECT_EQ(p.risk_level, 0) << c.prompt;
    }
}

// A value found by both the prompt and a marker is listed once; the marker adds its own reason
// after the prompt's.
TEST_F(Profile, MarkersAddTheirOwnReasonsAndListEachValueOnce) {
    marker("Cargo.toml");
    const TaskProfile p = of("implement rust cli");
    EXPECT_EQ(p.languages, Texts{"rust"});
    EXPECT_EQ(p.reasons, (Texts{"prompt mentions rust/cargo", "Cargo.toml exists"}));
    EXPECT_EQ(p.task_kinds, Texts{"implementation"});
    EXPECT_EQ(p.risk_level, 1);

    marker("requirements.txt");
    marker("go.mod", true);  // a folder counts as well
    marker("package.json");
    for (const char* d : {"interfaces/cli", "interfaces/lsp", "runtime", "kernel"}) marker(d, true);
    // An empty prompt shows the markers alone, and a go.mod folder counts. Values come in a fixed
    // check order, not the order the markers were created.
    const TaskProfile q = of("");
    EXPECT_EQ(q.languages, (Texts{"rust", "go", "python", "node"}));
    EXPECT_EQ(q.surfaces, (Texts{"cli", "lsp", "runtime", "kernel"}));
    EXPECT_EQ(q.reasons, (Texts{"Cargo.toml exists", "go.mod exists", "pyproject.toml or requirements.txt exists",
                                "package.json exists", "interfaces/cli exists", "interfaces/lsp exists", "runtime exists",
                                "kernel exists"}));
}

// Cargo.toml together with the cli and tui surfaces gives risk_level 2 even for a docs task, and
// that reason is added last.
TEST_F(Profile, RustWithCliAndTuiIsHighRiskWhateverTheTask) {
    marker("Cargo.toml");
    marker("interfaces/cli", true);
    marker("interfaces/tui", true);
    const TaskProfile p = of("update the readme");
    EXPECT_EQ(p.risk_level, 2);
    EXPECT_EQ(p.surfaces, (Texts{"cli", "tui"}));
    EXPECT_EQ(p.reasons.back(), "multi-surface rust implementation is high risk");
    EXPECT_EQ(p.task_kinds, Texts{"docs"});
}

// Duplicates are judged by exact bytes, so a different case or a trailing blank makes a new entry.
TEST(PushUnique, ComparesBytesExactly) {
    Texts list{"a"};
    push_unique(list, "a");
    push_unique(list, "A");
    push_unique(list, "a ");
    EXPECT_EQ(list, (Texts{"a", "A", "a "}));
}

}  // namespace
