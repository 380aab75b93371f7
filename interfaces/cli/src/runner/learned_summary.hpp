#pragma once
// The line that tells the user which learned facts a run wrote into the project wiki.
#include <optional>
#include <string>
#include <vector>

#include "stores/learning.hpp"

namespace zovane::cli::runner {

// "本轮已写入项目 wiki：" and the non-zero counts of preferences, workflows and decisions joined
// by "，"; general facts are not counted. Nothing for an empty list.
std::optional<std::string> format_learned_facts_summary(const std::vector<learning::LearnedFact>& facts);

}  // namespace zovane::cli::runner
