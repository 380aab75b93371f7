#pragma once
// web.search: the DuckDuckGo instant-answer service, its abstract and related topics turned
// into at most five results and one numbered text. ZOVANE_WEB_SEARCH_URL replaces the
// service's address.
#include <optional>
#include <string>
#include <vector>

#include "tools/contract.hpp"

namespace zovane::runtime::tools::web::search {

struct DuckDuckGoTopic {
    std::optional<std::string> text;       // "Text"
    std::optional<std::string> first_url;  // "FirstURL"
    std::optional<std::vector<DuckDuckGoTopic>> topics;  // "Topics"
};

struct DuckDuckGoResponse {
    std::string abstract_text;  // "AbstractText"
    std::string abstract_url;   // "AbstractURL"
    std::vector<DuckDuckGoTopic> related_topics;  // "RelatedTopics"
};

inline constexpr std::size_t max_results = 5;

// The instant-answer endpoint.
std::string endpoint();

ToolSpec spec();
ToolOutput execute(platform::json::Tree arguments);
// Appends a result for every topic with both a text and a URL, depth first, nested groups after
// their own topic, until five results are held.
void flatten_topics(const std::vector<DuckDuckGoTopic>& topics, platform::json::Tree& results);

}  // namespace zovane::runtime::tools::web::search
