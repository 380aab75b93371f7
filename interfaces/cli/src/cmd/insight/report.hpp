#pragma once
// The report derived from a merged profile: habits, findings, advice, counts and up to three
// texts for the user-level files. Pure: it writes nothing.
#include <filesystem>

#include "cmd/insight/store.hpp"

namespace zovane::cli::cmd::insight {

// `root` is the user insight root; repair targets are shown under it.
InsightReport build_report(const CodingInsight& insight, const std::filesystem::path& root);

}  // namespace zovane::cli::cmd::insight
