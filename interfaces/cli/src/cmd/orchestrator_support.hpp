#pragma once
// The text form of an orchestrated run's summary record.
#include <optional>
#include <string>

#include "execution/report.hpp"

namespace zovane::cli::cmd::orchestrator_support {

// "[Summary Record]" and the record's non-empty parts, one per line; none without a record.
std::optional<std::string> format_summary_record(const std::optional<kernel::execution::SummaryRecord>& record);

}  // namespace zovane::cli::cmd::orchestrator_support
