/*
 * Parses the lsp command's options into an LspConfig and a TCP flag, then either starts the server
 * or reports which transport is configured.
 */
#include "cmd/lsp.hpp"

#include <fmt/format.h>

#include "lsp/server.hpp"
#include "cmd/arg_parser.hpp"
#include "error.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::lsp {

void apply_args(LspConfig& config, const std::vector<std::string>& words, bool& tcp) {
    // Scans every word, including the subcommand, so options may come before or after it. --host
    // and --port consume the next word, and one given last with no value is ignored.
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--tcp") {
            tcp = true;
        } else if (i + 1 < words.size() && words[i] == "--host") {
            config.host = words[++i];
        } else if (i + 1 < words.size() && words[i] == "--port") {
            if (const auto port = platform::text::parse_unsigned_word(words[++i], 65535)) config.port = static_cast<std::uint16_t>(*port);
        }
    }
}

void run(std::vector<std::string> args) {
    LspConfig config;
    bool tcp = false;
    apply_args(config, args, tcp);
    // No words at all means serve.
    if (args.empty() || args.front() == "serve") {
        if (tcp) zovane::lsp::run_tcp_server(config);
        zovane::lsp::run_stdio_server();
        return;
    }
    if (args.front() == "status") {
        if (tcp) {
            fmt::print("LSP TCP server configured on {}:{}\n", config.host, config.port);
        } else {
            fmt::print("LSP stdio server ready\n");
        }
        return;
    }
    throw platform::Error::format("unknown lsp command: {}", args.front());
}

}  // namespace zovane::cli::cmd::lsp
