/*
 * Builds a routing TaskProfile from two sources: whole words of the lowercased prompt, and paths
 * that exist under the workspace. Scan lowercases and tokenises the prompt once, then answers
 * word, substring and path-existence queries. from_prompt_and_workspace asks it a fixed series of
 * questions and fills languages, frameworks, surfaces and task kinds without duplicates, appending
 * a readable reason for most hits. Reasoning-heavy is judged by substring, and the risk level is
 * derived last from the rust, implementation, cli and tui findings.
 */
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "model_routing/model_routing.hpp"
#include "text.hpp"

namespace zovane::runtime::model_routing {

namespace text = platform::text;

namespace {

// Exact, case-sensitive comparison of each element with value.
bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

class Scan {
public:
    Scan(std::string_view prompt, const stdfs::path& workspace)
        : lowered_(text::to_lower(prompt)), workspace_(workspace) {
        // The views point into lowered_, which is declared and therefore initialised first and is
        // never changed afterwards; copying or moving a Scan would leave them pointing at the old
        // string.
        for (std::string_view w : text::split_whitespace(lowered_)) words_.push_back(w);
    }

    // A keyword matches a whole word only.
    bool word(std::initializer_list<std::string_view> keywords) const {
        // Tokens are split on whitespace only, so punctuation stays attached: in "use cargo." the
        // token "cargo." does not match "cargo".
        return std::any_of(words_.begin(), words_.end(), [&](std::string_view w) {
            return std::find(keywords.begin(), keywords.end(), w) != keywords.end();
        });
    }
    // Anything whose metadata reads counts, a file or a folder; an error counts as absent.
    bool marker(std::string_view relative) const {
        struct stat st {};
        // stat follows symbolic links, so a link whose target is missing reads as absent; relative
        // is joined onto the workspace as given.
        return ::stat((workspace_ / relative).c_str(), &st) == 0;
    }
    // Unlike word, this matches inside words and across word boundaries: "redesign" contains
    // "design".
    bool substring(std::initializer_list<std::string_view> parts) const {
        return std::any_of(parts.begin(), parts.end(),
                           [&](std::string_view p) { return lowered_.find(p) != std::string::npos; });
    }

private:
    std::string lowered_;
    std::vector<std::string_view> words_;
    // Held by reference, so the Scan must not outlive the path passed to its constructor.
    const stdfs::path& workspace_;
};

}  // namespace

void push_unique(std::vector<std::string>& list, std::string_view value) {
    if (!contains(list, value)) list.emplace_back(value);
}

TaskProfile TaskProfile::from_prompt_and_workspace(std::string_view prompt, const stdfs::path& workspace) {
    const Scan scan(prompt, workspace);
    TaskProfile p;

    // Word and marker evidence are checked separately, so the language is listed once but gets one
    // reason per kind of evidence; a prompt naming cargo in a workspace with Cargo.toml gives
    // "rust" once and two reasons.
    auto language = [&](std::string_view value, bool by_word, std::string_view word_reason, bool by_marker,
                        std::string_view marker_reason) {
        if (by_word) {
            push_unique(p.languages, value);
            p.reasons.emplace_back(word_reason);
        }
        if (by_marker) {
            push_unique(p.languages, value);
            p.reasons.emplace_back(marker_reason);
        }
    };
    language("rust", scan.word({"cargo", "rust"}), "prompt mentions rust/cargo", scan.marker("Cargo.toml"),
             "Cargo.toml exists");
    language("go", scan.word({"golang", "go"}), "prompt mentions go/golang", scan.marker("go.mod"), "go.mod exists");
    // Either marker file counts, and the reason text names both because it cannot tell which one
    // was found.
    language("python", scan.word({"fastapi", "python", "django"}), "prompt mentions python/django/fastapi",
             scan.marker("pyproject.toml") || scan.marker("requirements.txt"),
             "pyproject.toml or requirements.txt exists");
    language("node", scan.word({"npm", "node", "yarn", "pnpm"}), "prompt mentions node/npm/yarn/pnpm",
             scan.marker("package.json"), "package.json exists");

    // Shared by frameworks and surfaces: the list to fill is a parameter, and a miss adds neither
    // a value nor a reason.
    auto detected = [&](std::vector<std::string>& list, std::string_view value, bool found, std::string_view reason) {
        if (!found) return;
        push_unique(list, value);
        p.reasons.emplace_back(reason);
    };
    detected(p.frameworks, "react", scan.word({"jsx", "tsx", "react"}), "prompt mentions react/jsx/tsx");
    detected(p.frameworks, "vue", scan.word({"vue"}), "prompt mentions vue");
    detected(p.frameworks, "next", scan.word({"nextjs", "next"}), "prompt mentions next/nextjs");

    detected(p.surfaces, "cli", scan.marker("interfaces/cli"), "interfaces/cli exists");
    // The only surface that also accepts prompt evidence.
    detected(p.surfaces, "tui", scan.marker("interfaces/tui") || scan.word({"tui"}),
             "interfaces/tui exists or prompt mentions tui");
    detected(p.surfaces, "lsp", scan.marker("interfaces/lsp"), "interfaces/lsp exists");
    detected(p.surfaces, "runtime", scan.marker("runtime"), "runtime exists");
    detected(p.surfaces, "kernel", scan.marker("kernel"), "kernel exists");

    // Task kinds record no reason.
    auto kind = [&](std::string_view value, std::initializer_list<std::string_view> words) {
        if (scan.word(words)) push_unique(p.task_kinds, value);
    };
    kind("implementation", {"实现", "添加", "增加", "implement"});
    kind("refactor", {"重构", "refactor"});
    kind("bugfix", {"bug", "fix", "修复"});
    kind("test", {"测试", "test"});
    kind("docs", {"文档", "readme", "doc"});

    // Substring matching lets the Chinese terms hit inside unspaced text and lets the English ones
    // hit longer words, e.g. "optimizer" or "analyzed".
    if (scan.substring({"架构", "设计", "分析", "评估", "决策", "重构", "优化", "梳理", "收敛", "architect", "design",
                        "analyze", "evaluate", "refactor", "optimize"})) {
        p.reasoning_heavy = true;
        p.reasons.emplace_back("prompt indicates reasoning-heavy task");
    }

    // Risk is decided after every list is filled because it reads them. Rust with implementation
    // sets 1 and adds no reason; rust with both cli and tui sets 2, replacing the 1. Otherwise
    // risk_level keeps whatever value TaskProfile starts with.
    const bool rust = contains(p.languages, "rust");
    if (rust && contains(p.task_kinds, "implementation")) p.risk_level = 1;
    if (rust && contains(p.surfaces, "cli") && contains(p.surfaces, "tui")) {
        p.risk_level = 2;
        p.reasons.emplace_back("multi-surface rust implementation is high risk");
    }
    return p;
}

}  // namespace zovane::runtime::model_routing
