/*
 * Implements web.fetch. It refuses when the policy forbids fetching, reads the url through the
 * JSON record reader, normalizes it and sends a GET through send_with_retries with an Accept
 * header. From the reply it derives the content type, an HTML title, a cut of the raw body and a
 * cut of its plain text. final_text puts the title ahead of the text for the model.
 */
#include "tools/web/fetch.hpp"

#include <fmt/format.h>

#include "json/codec.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"
#include "tools/web/allowlist.hpp"
#include "tools/web/mod.hpp"

namespace zovane::runtime::tools::web::fetch {

namespace {

using platform::json::Tree;
namespace http = platform::http;

// Target of the record reader declared below; "url" is its only field.
struct FetchInput {
    std::string url;
};

// Limits in characters, not bytes: 20000 for the body and 8000 for the plain text.
constexpr std::size_t body_chars = 20000;
constexpr std::size_t text_chars = 8000;
// Seconds, matching the spec's 15000 ms.
constexpr std::uint64_t timeout_secs = 15;

// The header's value when it is printable ASCII (tabs allowed), else nothing usable.
std::string printable_content_type(std::optional<std::string_view> value) {
    // A missing header gives an empty string, so the page is not treated as HTML.
    if (!value) return {};
    for (unsigned char c : *value)
        if (c != '\t' && (c < 32 || c > 126)) return {};
    return std::string(*value);
}

}  // namespace

}  // namespace zovane::runtime::tools::web::fetch

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(runtime::tools::web::fetch::FetchInput, "FetchInput", Chat,
                   field("url", &runtime::tools::web::fetch::FetchInput::url));
}

namespace zovane::runtime::tools::web::fetch {

ToolSpec spec() {
    auto typed = [](const char* type) { return Tree{{"type", type}}; };
    return {
        .name = "web.fetch",
        .description = "Fetch a web page over HTTP",
        .parameters = {{"type", "object"},
                       {"properties", {{"url", typed("string")}}},
                       {"required", Tree::array({"url"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"url", typed("string")},
                     {"status", typed("number")},
                     {"content_type", typed("string")},
                     {"title", typed("string")},
                     {"body", typed("string")},
                     {"text", typed("string")},
                     {"final_text", typed("string")}}}},
        .tags = {"web", "fetch"},
        .timeout_ms = 15000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

ToolOutput execute(Tree arguments) {
    // Checked before the arguments are read, so a blocked fetch never reports bad arguments.
    if (!sandbox::active_policy().network.fetch_allowed) return ToolOutput::failure(std::string(network_blocked_message));
    const auto input = platform::json::from_tree<FetchInput>(arguments);
    const std::string url = normalize_url(input.url);

    WebResponse response = send_with_retries(timeout_secs, [&](const WebClient& client) {
        http::Request request = client.get(url);
        request.header("Accept", "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.8");
        return request;
    });

    const std::string content_type = printable_content_type(response.header("Content-Type"));
    const std::string body = platform::text::lossy_utf8(response.body);
    // A case-sensitive substring test; it covers both text/html and application/xhtml+xml.
    const bool is_html = content_type.find("html") != std::string::npos;
    // The title is taken from the raw body, before script and style blocks are removed.
    std::optional<std::string> title = is_html ? extract_tag_text(body, "title") : std::nullopt;
    // Passing response.truncated makes a body cut during transfer end in "..." even when it is
    // under body_chars.
    const std::string cut_body = truncate_capped(body, body_chars, response.truncated);
    const std::string cut_text = truncate_capped(is_html ? html_to_text(body) : body, text_chars, response.truncated);

    std::string final_text = cut_text;
    // Example: title "Home" and text "Welcome" give "Home\n\nWelcome"; with an empty text, the
    // result is just "Home".
    if (title) final_text = cut_text.empty() ? *title : fmt::format("{}\n\n{}", *title, cut_text);

    Tree data = {
        {"body", cut_body},
        {"content_type", content_type},
        {"final_text", final_text},
        {"status", response.status},
        {"text", cut_text},
        {"title", title ? Tree(*title) : Tree(nullptr)},
        {"url", url},
    };
    return ToolOutput::ok(std::move(data));
}

}  // namespace zovane::runtime::tools::web::fetch
