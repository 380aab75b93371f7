#pragma once
// Turns conversations into the cumulative profile with fixed keyword tables (no model is
// asked), saves it with its report, and opens the report page.
#include <span>
#include <string>
#include <string_view>

#include "cmd/insight/store.hpp"

namespace zovane::cli::cmd::insight {

struct InsightMessage {
    std::string role;  // only "assistant" is told apart
    std::string content;
};

// Adds what the messages show to `profile`, then sorts, de-duplicates and caps each list.
// Touches only `profile`'s seven lists.
void merge_messages(CodingInsight& profile, std::span<const InsightMessage> messages);

// "file://" and the absolute path of the page (canonical when it can be resolved).
std::string page_url(const std::string& html_path);

// Loads the stored profile, merges the messages in, rebuilds the report, saves all three
// files and runs `xdg-open` on the page, for a few seconds at most and never waiting for the
// browser; a missing or failing opener is ignored. Store failures are thrown as
// platform::Error, and then nothing is opened.
InsightArtifacts analyze_messages(std::span<const InsightMessage> messages);

}  // namespace zovane::cli::cmd::insight
