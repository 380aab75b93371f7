/*
 * Normalizes host names and compares them with the active policy's allow-list.
 * apply_host_allowlist copies the list into the request's url_check, so each URL the request
 * visits goes through check_host_allowed.
 */
#include "tools/web/allowlist.hpp"

#include "error.hpp"
#include "http.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"

namespace zovane::runtime::tools::web {

namespace http = platform::http;

namespace {

std::string normalize_host(std::string_view host) {
    host = platform::text::trim(host);
    // Example: " [::1] " becomes "::1", and "Example.COM." becomes "example.com". A lone "." is
    // kept, because of the size check.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
    std::string out(host);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

}  // namespace

bool host_in_allowlist(const std::vector<std::string>& allowlist, std::string_view host) {
    const std::string wanted = normalize_host(host);
    for (const std::string& entry : allowlist)
        if (!entry.empty() && normalize_host(entry) == wanted) return true;
    return false;
}

void check_host_allowed(const std::vector<std::string>& allowlist, std::string_view url) {
    if (allowlist.empty()) return;
    if (!host_in_allowlist(allowlist, http::url_host(url))) throw platform::Error(std::string(network_blocked_message));
}

void apply_host_allowlist(http::Request& request) {
    std::vector<std::string> allowlist = sandbox::active_policy().network.host_allowlist;
    if (allowlist.empty()) return;
    // The lambda owns its copy of the list, so a later change to the policy does not reach this
    // request.
    request.url_check = [allowlist = std::move(allowlist)](const std::string& url) { check_host_allowed(allowlist, url); };
}

}  // namespace zovane::runtime::tools::web
