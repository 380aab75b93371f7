/*
 * Keeps each server's last tool list in one JSON file, keyed by URL. Each get rereads and parses
 * the whole file. Each put rereads the file, overwrites the URLs it is given and writes everything
 * back atomically. Entries are stored in the shape of "tools/list" entries, so get decodes them
 * with tool_info, just like a live reply.
 */
#include "mcp/tool_cache.hpp"

#include "fs.hpp"
#include "json/tree.hpp"

namespace zovane::runtime::mcp {

namespace {

using platform::json::Tree;

// {"servers": {url: {"tools": [entries as "tools/list" gives them: "name", "title"?,
// "description"?, "inputSchema"]}}}
Tree read_cache(const std::filesystem::path& path) {
    // Read and parse failures both land in the catch. A parsed document without an object
    // "servers" also falls through to the empty document.
    try {
        if (auto text = platform::fs::read_file_if_exists(path)) {
            Tree doc = platform::json::parse_tree(*text);
            if (doc.is_object() && doc.contains("servers") && doc["servers"].is_object()) return doc;
        }
    } catch (const std::exception&) {
        // A broken cache holds nothing; the next write replaces it.
    }
    return Tree{{"servers", Tree::object()}};
}

Tree tool_entry(const McpToolInfo& info) {
    Tree t = {{"name", info.name}, {"inputSchema", info.input_schema}};
    if (info.title) t["title"] = *info.title;
    if (info.description) t["description"] = *info.description;
    return t;
}

}  // namespace

std::optional<std::vector<McpToolInfo>> McpToolCache::get(const std::string& url) const {
    const Tree doc = read_cache(path_);
    const Tree& servers = doc["servers"];
    auto entry = servers.find(url);
    // An entry that is not an object, or that lacks an array "tools", counts as never listed
    // rather than as an empty list. An empty array gives an empty list.
    if (entry == servers.end() || !entry->is_object()) return std::nullopt;
    auto tools = entry->find("tools");
    if (tools == entry->end() || !tools->is_array()) return std::nullopt;
    std::vector<McpToolInfo> out;
    for (const Tree& t : *tools) out.push_back(tool_info(t));
    return out;
}

void McpToolCache::put(const std::map<std::string, std::vector<McpToolInfo>>& lists) const {
    // With nothing to store, the file is neither created nor rewritten.
    if (lists.empty()) return;
    Tree doc = read_cache(path_);
    for (const auto& [url, tools] : lists) {
        Tree list = Tree::array();
        for (const McpToolInfo& info : tools) list.push_back(tool_entry(info));
        // This replaces the URL's whole entry. Other URLs keep what they had.
        doc["servers"][url] = Tree{{"tools", std::move(list)}};
    }
    platform::fs::write_atomic(path_, platform::json::dump(doc, platform::json::Layout::Pretty));
}

}  // namespace zovane::runtime::mcp
