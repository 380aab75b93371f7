/*
 * Reads and writes the workspace's mistake log as one JSON document. Every change loads the whole
 * book, edits it in memory and saves it back, so the file holds the full list after each call.
 */
#include "mistakes.hpp"

#include <algorithm>
#include <utility>

#include "json/codec.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "time.hpp"

namespace cli = zovane::cli;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(cli::MistakeEntry, "MistakeEntry", Kernel,
                   field("timestamp", &cli::MistakeEntry::timestamp),
                   field("scope", &cli::MistakeEntry::scope),
                   field("summary", &cli::MistakeEntry::summary),
                   field("details", &cli::MistakeEntry::details));
ZOVANE_JSON_RECORD(cli::MistakeBook, "MistakeBook", Kernel, field_default("entries", &cli::MistakeBook::entries));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(cli::MistakeEntry)
ZOVANE_JSON_RECORD_CODEC(cli::MistakeBook)

namespace zovane::cli {

namespace settings = runtime::settings;

std::string unix_timestamp_string() {
    return std::to_string(std::max<std::int64_t>(0, platform::time::unix_seconds(platform::time::now())));
}

MistakeBookStore MistakeBookStore::create(const stdfs::path& workspace) {
    return MistakeBookStore(settings::project_dir(workspace) / "mistakes.json");
}

MistakeBook MistakeBookStore::load() const { return settings::load_or(path_, MistakeBook{}); }

void MistakeBookStore::save(const MistakeBook& book) const { settings::save(path_, book); }

// A missing file loads as the empty default and is written out; a broken file makes load throw
// before save runs, so nothing is written over it.
void MistakeBookStore::ensure_exists() const { save(load()); }

void MistakeBookStore::append(std::string_view scope, std::string_view summary, std::string_view details) const {
    MistakeBook book = load();
    // Each append reloads the book first, so entries written by earlier calls are kept; the stamp
    // is taken at append time and the entry goes last, keeping the list oldest first.
    book.entries.push_back({unix_timestamp_string(), std::string(scope), std::string(summary), std::string(details)});
    save(book);
}

}  // namespace zovane::cli
