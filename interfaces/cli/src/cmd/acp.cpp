/*
 * Runs the `acp` command: options are read from the words over a default AcpConfig, then the first
 * word picks between running the ACP server and printing its address.
 */
#include "cmd/acp.hpp"

#include <fmt/format.h>

#include "acp/server.hpp"
#include "cmd/arg_parser.hpp"
#include "error.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::acp {

void apply_args(AcpConfig& config, const std::vector<std::string>& words) {
    // Stops one word short of the end, so a trailing --host or --port with no value after it is
    // ignored.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "--host") {
            config.host = words[++i];
        } else if (words[i] == "--port") {
            if (const auto port = platform::text::parse_unsigned_word(words[++i], 65535)) config.port = static_cast<std::uint16_t>(*port);
        }
    }
}

void run(std::vector<std::string> args) {
    AcpConfig config;
    apply_args(config, args);
    if (args.empty() || args.front() == "serve") zovane::acp::server::run_server(config);
    if (args.front() == "status") {
        fmt::print("ACP server configured on {}:{}\n", config.host, config.port);
        return;
    }
    throw platform::Error::format("unknown acp command: {}", args.front());
}

}  // namespace zovane::cli::cmd::acp
