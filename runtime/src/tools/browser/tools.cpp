/*
 * Describes the four browser tools to the registry and runs them over the session functions. Each
 * execute reads its string arguments trimmed, reports a missing one as a failure output, and
 * builds a result object. open and navigate fetch and store a page, while snapshot and extract
 * only read the stored record. An unknown session_id therefore comes back as a thrown Error rather
 * than a failure output.
 */
#include "tools/browser/tools.hpp"

#include <fmt/format.h>

#include "text.hpp"
#include "tools/browser/mod.hpp"

namespace zovane::runtime::tools::browser {

namespace {

using platform::json::Tree;

// Caps for extract's content. They apply after the fragment is picked from HTML already cut to
// 50000 characters.
constexpr std::size_t extract_html_chars = 20000;
constexpr std::size_t extract_text_chars = 10000;

Tree typed(const char* type) { return Tree{{"type", type}}; }
// A JSON schema that allows a string or null, as used for title.
Tree string_or_null() { return Tree{{"type", Tree::array({"string", "null"})}}; }
Tree format_schema() {
    return Tree{{"type", "string"}, {"enum", Tree::array({"text", "html"})}, {"default", "text"}};
}

// A string argument, or "" when it is missing, not a string, or the arguments are no object.
std::string arg(const Tree& arguments, const char* key) {
    if (!arguments.is_object()) return {};
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::string trimmed_arg(const Tree& arguments, const char* key) {
    // A value of only white space trims to "" and so counts as missing.
    return std::string(platform::text::trim(arg(arguments, key)));
}

// Used as given; only "html" selects HTML, and whatever was given is echoed.
std::string format_arg(const Tree& arguments) {
    if (arguments.is_object()) {
        auto it = arguments.find("format");
        if (it != arguments.end() && it->is_string()) return it->get<std::string>();
    }
    return "text";
}

// A missing title becomes JSON null, matching string_or_null.
Tree title_of(const BrowserSession& s) { return s.title ? Tree(*s.title) : Tree(nullptr); }

Tree page_data(const BrowserSession& s) {
    // Gives the text form of the page; snapshot with format "html" is how the HTML is read.
    return {{"session_id", s.id}, {"status", s.status}, {"text", s.text}, {"title", title_of(s)}, {"url", s.url}};
}

Tree page_output_schema() {
    return {{"type", "object"},
            {"properties",
             {{"session_id", typed("string")},
              {"url", typed("string")},
              {"status", typed("integer")},
              {"title", string_or_null()},
              {"text", typed("string")}}}};
}

// Every browser tool is built here as ReadOnly with requires_approval false, tagged "browser" plus
// its action word.
ToolSpec browser_spec(const char* name, const char* description, const char* action, std::uint64_t timeout_ms,
                      Tree properties, Tree required, Tree output) {
    return {
        .name = name,
        .description = description,
        .parameters = {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}},
        .output = std::move(output),
        .tags = {"browser", action},
        .timeout_ms = timeout_ms,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

}  // namespace

namespace open {

ToolSpec spec() {
    // The 20000 ms matches the 20-second fetch_timeout in mod.cpp.
    return browser_spec("browser.open", "Open a browser session for a URL", "open", 20000, {{"url", typed("string")}},
                        Tree::array({"url"}), page_output_schema());
}

ToolOutput execute(Tree arguments) {
    const std::string url = trimmed_arg(arguments, "url");
    if (url.empty()) return ToolOutput::failure("url is required");
    // create_session assigns a new id. The other three tools need the session_id from this output.
    return ToolOutput::ok(page_data(create_session(url)));
}

}  // namespace open

namespace navigate {

ToolSpec spec() {
    return browser_spec("browser.navigate", "Navigate an existing browser session to a new URL", "navigate", 20000,
                        {{"session_id", typed("string")}, {"url", typed("string")}},
                        Tree::array({"session_id", "url"}), page_output_schema());
}

ToolOutput execute(Tree arguments) {
    // Not const, so it can be moved into fetch_session.
    std::string id = trimmed_arg(arguments, "session_id");
    if (id.empty()) return ToolOutput::failure("session_id is required");
    const std::string url = trimmed_arg(arguments, "url");
    if (url.empty()) return ToolOutput::failure("url is required");
    // The id is not checked against the store. fetch_session only carries it, and save_session
    // then replaces the stored record or creates one under that id.
    BrowserSession session = fetch_session(std::move(id), url);
    // The previous page is replaced only after the fetch returns, so a failed fetch leaves it in
    // place.
    save_session(session);
    return ToolOutput::ok(page_data(session));
}

}  // namespace navigate

namespace snapshot {

ToolSpec spec() {
    return browser_spec("browser.snapshot", "Get the current snapshot of a browser session", "snapshot", 5000,
                        {{"session_id", typed("string")}, {"format", format_schema()}}, Tree::array({"session_id"}),
                        {{"type", "object"},
                         {"properties",
                          {{"session_id", typed("string")},
                           {"url", typed("string")},
                           {"status", typed("integer")},
                           {"title", string_or_null()},
                           {"format", typed("string")},
                           {"content", typed("string")}}}});
}

ToolOutput execute(Tree arguments) {
    const std::string id = trimmed_arg(arguments, "session_id");
    if (id.empty()) return ToolOutput::failure("session_id is required");
    const std::string format = format_arg(arguments);
    // An unknown id throws from get_session, which fails the call itself.
    BrowserSession s = get_session(id);
    Tree data = {
        {"content", format == "html" ? s.html : s.text},
        {"format", format},
        {"session_id", s.id},
        {"status", s.status},
        {"title", title_of(s)},
        {"url", s.url},
    };
    return ToolOutput::ok(std::move(data));
}

}  // namespace snapshot

namespace extract {

ToolSpec spec() {
    return browser_spec(
        "browser.extract", "Extract a fragment from the current browser session", "extract", 5000,
        {{"session_id", typed("string")},
         {"selector", {{"type", "string"}, {"description", "tag, #id, or .class"}}},
         {"format", format_schema()}},
        Tree::array({"session_id", "selector"}),
        {{"type", "object"},
         {"properties",
          {{"session_id", typed("string")},
           {"selector", typed("string")},
           {"format", typed("string")},
           {"content", typed("string")}}}});
}

ToolOutput execute(Tree arguments) {
    const std::string id = trimmed_arg(arguments, "session_id");
    if (id.empty()) return ToolOutput::failure("session_id is required");
    const std::string selector = trimmed_arg(arguments, "selector");
    if (selector.empty()) return ToolOutput::failure("selector is required");
    const std::string format = format_arg(arguments);
    BrowserSession s = get_session(id);
    // Selectors run on the stored, capped HTML, so an element that starts or closes beyond the cap
    // is not found.
    std::optional<std::string> fragment = extract_fragment(s.html, selector);
    if (!fragment) return ToolOutput::failure(fmt::format("selector not found: {}", selector));
    // In text form, tags are blanked and white space collapsed, then the result is cut to 10000
    // characters; in HTML form the fragment is cut to 20000.
    std::string content = format == "html"
                              ? truncate_chars(*fragment, extract_html_chars)
                              : truncate_chars(collapse_whitespace(html_to_text(*fragment)), extract_text_chars);
    // The selector is echoed as trimmed.
    Tree data = {{"content", std::move(content)}, {"format", format}, {"selector", selector}, {"session_id", s.id}};
    return ToolOutput::ok(std::move(data));
}

}  // namespace extract

}  // namespace zovane::runtime::tools::browser
