/*
 * Runs the web.search tool. It checks the sandbox's search permission and the provider, builds a
 * form-encoded query URL for the instant-answer endpoint, and fetches it with send_with_retries.
 * It then reads the JSON reply and turns the abstract and the related topics into at most
 * max_results result objects plus one numbered text. Results are stored as JSON objects by
 * `result` and read back by `member_text` when the text is composed, so both must use the same
 * keys: snippet, title and url. The record declarations bind the input and reply structs to their
 * JSON keys for from_tree and from_text.
 */
#include "tools/web/search.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"
#include "tools/web/allowlist.hpp"
#include "tools/web/mod.hpp"

namespace zovane::runtime::tools::web::search {

namespace {

using platform::json::Tree;
namespace http = platform::http;

// Used only when ZOVANE_WEB_SEARCH_URL is unset or empty (see endpoint()).
constexpr std::string_view default_endpoint = "https://api.duckduckgo.com/";
// The single provider accepted, and the one used when the arguments name none.
constexpr std::string_view only_provider = "duckduckgo";
// Handed to send_with_retries for its client; it matches the spec's timeout_ms of 15000.
constexpr std::uint64_t timeout_secs = 15;
// Title and snippet are cut from the same decoded text, so a topic text under 160 characters
// yields a title equal to its snippet.
constexpr std::size_t title_chars = 160;
constexpr std::size_t snippet_chars = 400;

// The tool arguments as decoded from the call; a missing provider stays empty and falls back to
// only_provider.
struct SearchInput {
    std::string query;
    std::optional<std::string> provider;
};

// application/x-www-form-urlencoded: a blank becomes "+".
void form_encode(std::string& out, std::string_view s) {
    // Letters, digits and '*', '-', '.' and '_' pass through unchanged; every other byte,
    // including each byte of a UTF-8 sequence, becomes %XX in upper-case hex. For example, "a b&c"
    // becomes "a+b%26c".
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high nibble and then the low nibble; iterating as unsigned char keeps both
            // indexes within 0..15.
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

std::string query_url(std::string_view query) {
    std::string url = endpoint();
    url += url.find('?') == std::string::npos ? '?' : '&';
    const std::pair<std::string_view, std::string_view> params[] = {
        {"q", query}, {"format", "json"}, {"no_html", "1"}, {"skip_disambig", "1"}};
    bool first = true;
    for (const auto& [name, value] : params) {
        if (!first) url += '&';
        first = false;
        form_encode(url, name);
        url += '=';
        form_encode(url, value);
    }
    return url;
}

// Builds one result object with the three keys that member_text reads back when final_text is
// composed.
Tree result(std::string snippet, std::string title, std::string url) {
    return {{"snippet", std::move(snippet)}, {"title", std::move(title)}, {"url", std::move(url)}};
}

// Returns `otherwise` when the key is missing or not a string, which gives an untitled result
// "Untitled" in the text.
std::string member_text(const Tree& object, const char* key, std::string_view otherwise) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::string(otherwise);
    return it->get<std::string>();
}

}  // namespace

}  // namespace zovane::runtime::tools::web::search

namespace zovane::platform::json {
namespace s = runtime::tools::web::search;
// These bind the wire keys to the struct members; the DuckDuckGo keys keep the service's
// capitalised spelling.
ZOVANE_JSON_RECORD(s::SearchInput, "SearchInput", Chat,
                   field("query", &s::SearchInput::query),
                   field("provider", &s::SearchInput::provider));
ZOVANE_JSON_RECORD(s::DuckDuckGoTopic, "DuckDuckGoTopic", Chat,
                   field("Text", &s::DuckDuckGoTopic::text),
                   field("FirstURL", &s::DuckDuckGoTopic::first_url),
                   field("Topics", &s::DuckDuckGoTopic::topics));
ZOVANE_JSON_RECORD(s::DuckDuckGoResponse, "DuckDuckGoResponse", Chat,
                   field("AbstractText", &s::DuckDuckGoResponse::abstract_text),
                   field("AbstractURL", &s::DuckDuckGoResponse::abstract_url),
                   field("RelatedTopics", &s::DuckDuckGoResponse::related_topics));
}  // namespace zovane::platform::json

namespace zovane::runtime::tools::web::search {

// The variable is read on every call, so a change takes effect on the next search; an empty value
// counts as unset.
std::string endpoint() {
    const char* env = std::getenv("ZOVANE_WEB_SEARCH_URL");
    return env && *env ? std::string(env) : std::string(default_endpoint);
}

// Only "query" is required; the tool is read-only and needs no approval.
ToolSpec spec() {
    auto typed = [](const char* type) { return Tree{{"type", type}}; };
    return {
        .name = "web.search",
        .description = "Search the web for public information",
        .parameters = {{"type", "object"},
                       {"properties", {{"query", typed("string")}, {"provider", typed("string")}}},
                       {"required", Tree::array({"query"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"provider", typed("string")},
                     {"query", typed("string")},
                     {"count", typed("integer")},
                     {"results", typed("array")},
                     {"final_text", typed("string")}}}},
        .tags = {"web", "search"},
        .timeout_ms = 15000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

// The cap is checked before each topic, and the recursion shares `results`, so no level can push
// past max_results. A topic lacking its text or URL adds nothing itself, but its nested Topics are
// still visited.
void flatten_topics(const std::vector<DuckDuckGoTopic>& topics, Tree& results) {
    for (const DuckDuckGoTopic& topic : topics) {
        if (results.size() >= max_results) return;
        if (topic.text && topic.first_url) {
            std::string decoded = decode_html_entities(*topic.text);
            results.push_back(result(truncate_chars(decoded, snippet_chars), truncate_chars(decoded, title_chars),
                                     normalize_url(*topic.first_url)));
        }
        if (topic.topics) flatten_topics(*topic.topics, results);
    }
}

// The sandbox check comes before the arguments are decoded, so a blocked network fails the call
// whatever the arguments are.
ToolOutput execute(Tree arguments) {
    if (!sandbox::active_policy().network.search_allowed)
        return ToolOutput::failure(std::string(network_blocked_message));
    const auto input = platform::json::from_tree<SearchInput>(arguments);
    const std::string provider = input.provider.value_or(std::string(only_provider));
    // The comparison is exact and case-sensitive: "DuckDuckGo" is rejected.
    if (provider != only_provider) return ToolOutput::failure(fmt::format("unsupported search provider: {}", provider));

    const std::string url = query_url(input.query);
    // The lambda captures `url` by reference; it is called only inside send_with_retries, while
    // `url` is still alive.
    WebResponse response = send_with_retries(timeout_secs, [&](const WebClient& client) { return client.get(url); });
    // Invalid bytes are replaced before the JSON is read, so the reader only ever sees valid
    // UTF-8.
    const auto reply = platform::json::from_text<DuckDuckGoResponse>(platform::text::lossy_utf8(response.body));

    Tree results = Tree::array();
    // The abstract, when it holds more than white space, becomes the first result; it is titled
    // with the query itself, since the reply carries no title of its own.
    if (!platform::text::trim(reply.abstract_text).empty()) {
        results.push_back(result(truncate_chars(decode_html_entities(reply.abstract_text), snippet_chars),
                                 truncate_chars(decode_html_entities(input.query), title_chars),
                                 normalize_url(reply.abstract_url)));
    }
    flatten_topics(reply.related_topics, results);
    if (results.size() > max_results) results.erase(results.begin() + max_results, results.end());

    std::string final_text;
    std::size_t number = 0;
    for (const Tree& r : results) {
        if (number > 0) final_text += "\n\n";
        final_text += fmt::format("{}. {}\nURL: {}\n{}", ++number, member_text(r, "title", "Untitled"),
                                  member_text(r, "url", ""), member_text(r, "snippet", ""));
    }

    Tree data = {
        {"count", results.size()},
        {"final_text", final_text},
        {"provider", provider},
        {"query", input.query},
        {"results", std::move(results)},
    };
    return ToolOutput::ok(std::move(data));
}

}  // namespace zovane::runtime::tools::web::search
