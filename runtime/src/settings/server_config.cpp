/*
 * Binds the two IDE-server records to their JSON keys ("host" and "port"; "acp" and "lsp"), and
 * gives IdeServerConfigStore its path, its load and its save, all through the shared settings
 * reader and writer.
 */
#include "settings/server_config.hpp"

#include "json/codec.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"

namespace settings = zovane::runtime::settings;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(settings::ProtocolServerConfig, "ProtocolServerConfig", Config,
                   field("host", &settings::ProtocolServerConfig::host),
                   field("port", &settings::ProtocolServerConfig::port));
ZOVANE_JSON_RECORD(settings::IdeServerConfig, "IdeServerConfig", Config,
                   field("acp", &settings::IdeServerConfig::acp),
                   field("lsp", &settings::IdeServerConfig::lsp));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(settings::ProtocolServerConfig)
ZOVANE_JSON_RECORD_CODEC(settings::IdeServerConfig)

namespace zovane::runtime::settings {

// The path comes from the project's config paths; no file is read or made here.
IdeServerConfigStore IdeServerConfigStore::create(const stdfs::path& workspace) {
    return IdeServerConfigStore(ZoVaneConfig::create(workspace).project_server_config());
}

IdeServerConfig IdeServerConfigStore::load() const { return settings::load_or(path_, IdeServerConfig{}); }

void IdeServerConfigStore::save(const IdeServerConfig& config) const { settings::save(path_, config); }

}  // namespace zovane::runtime::settings
