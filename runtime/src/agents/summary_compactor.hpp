#pragma once
// Boils sub-agent texts down to what the adjudication compares and reports: a comparison key, the
// risk sentence, a verdict, the final consensus, a conflict detail and one aggregate line.
#include <optional>
#include <string>
#include <string_view>

namespace zovane::runtime::agents::summary_compactor {

enum class OutputPolarity { Positive, Negative };

std::optional<std::string> normalized_output(std::string_view text);
std::optional<std::string> extract_risk_summary(std::string_view text);
std::optional<OutputPolarity> detect_output_polarity(std::string_view text);
std::optional<std::string> extract_final_consensus(std::string_view text);
std::string compact_conflict_detail(std::string_view text);
std::string compact_aggregate_output(std::string_view text);

}  // namespace zovane::runtime::agents::summary_compactor
