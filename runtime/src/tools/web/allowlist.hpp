#pragma once
// The sandbox's host allow-list for every outgoing web request (web tools, browser, MCP): when
// the active policy lists hosts, a request may reach only those, on every redirect hop too.
#include <string>
#include <string_view>
#include <vector>

namespace zovane::platform::http {
struct Request;
}

namespace zovane::runtime::tools::web {

inline constexpr std::string_view network_blocked_message = "network access blocked by sandbox policy";

// Whether `host` (as url_host gives it) is one of the entries; an entry is compared without
// regard to ASCII letter case, brackets around an IPv6 address and a final dot.
bool host_in_allowlist(const std::vector<std::string>& allowlist, std::string_view host);
// Throws "network access blocked by sandbox policy" when the list is not empty and the URL's
// host is not in it. An unusable URL throws as platform::http::url_host does.
void check_host_allowed(const std::vector<std::string>& allowlist, std::string_view url);
// Makes the request check the allow-list of the active sandbox policy, read now, before it goes
// to its URL and before each redirect. An empty list changes nothing.
void apply_host_allowlist(platform::http::Request& request);

}  // namespace zovane::runtime::tools::web
