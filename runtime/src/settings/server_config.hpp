#pragma once
// The project's IDE-server settings, `.zovane/server.json`: where the ACP and LSP servers are
// meant to listen. The `ide` command shows and edits them; the servers themselves do not read
// this file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace zovane::runtime::settings {

namespace stdfs = std::filesystem;

// The loopback address every editor server listens on unless told otherwise.
inline constexpr std::string_view default_server_host = "127.0.0.1";

struct ProtocolServerConfig {
    std::string host{default_server_host};
    std::uint16_t port = 0;  // 0: not set

    bool operator==(const ProtocolServerConfig&) const = default;
};

struct IdeServerConfig {
    ProtocolServerConfig acp;
    ProtocolServerConfig lsp;

    bool operator==(const IdeServerConfig&) const = default;
};

class IdeServerConfigStore {
public:
    // `<workspace>/.zovane/server.json`; touches no file.
    static IdeServerConfigStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // The defaults when the file does not exist (nothing is created); a read or parse failure
    // is an Error with the reader's message.
    IdeServerConfig load() const;
    void save(const IdeServerConfig& config) const;

private:
    explicit IdeServerConfigStore(stdfs::path path) : path_(std::move(path)) {}
    stdfs::path path_;
};

}  // namespace zovane::runtime::settings

ZOVANE_JSON_DECLARE(zovane::runtime::settings::ProtocolServerConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::IdeServerConfig);
