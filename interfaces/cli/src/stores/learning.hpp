#pragma once
// Facts learned from a completed task run: lines of the user's prompt that state a lasting
// preference or a working procedure, and lines of the model's answer that state a project
// decision, found by fixed Chinese cue words and kept as auto-learned entries of the project
// wiki (<workspace>/.zovane/wiki).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory.hpp"

namespace zovane::cli::learning {

struct LearnedFact {
    runtime::memory::MemoryKind kind = runtime::memory::MemoryKind::Preference;
    std::string content;  // the cue line, normalised
    std::string context;  // why it was taken, one fixed text per kind

    bool operator==(const LearnedFact&) const = default;
};

// Extracts the facts of a completed run from its prompt and final answer and appends each to
// the project wiki under `root`; returns those actually written (facts the wiki already holds
// are left out), in extraction order. An error stops at that fact; earlier ones stay written.
std::vector<LearnedFact> learn_from_task(const std::filesystem::path& root, std::string_view prompt,
                                         std::string_view answer);
// The pure extraction; touches no file.
std::vector<LearnedFact> extract_learnings(std::string_view prompt, std::string_view answer);
// True when a prompt line must yield no workflow (nor preference) fact: a command, or a request
// for this turn only.
bool should_skip_user_learning_line(std::string_view line);
// The line trimmed, without its leading run of "-".
std::string normalize_line(std::string_view line);

}  // namespace zovane::cli::learning

ZOVANE_JSON_DECLARE(zovane::cli::learning::LearnedFact);
