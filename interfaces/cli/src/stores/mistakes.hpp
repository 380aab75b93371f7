#pragma once
// The workspace's running log of failures, `.zovane/mistakes.json`: failed model calls, failed
// tool runs, a failed AGENTS.md draft. Entries are only ever appended.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::cli {

namespace stdfs = std::filesystem;

struct MistakeEntry {
    std::string timestamp;  // whole seconds since the Unix epoch, in decimal
    std::string scope;      // "provider:chat", "tool:{name}", ...
    std::string summary;    // fixed text for the kind of failure
    std::string details;    // the failure's own message

    bool operator==(const MistakeEntry&) const = default;
};

struct MistakeBook {
    std::vector<MistakeEntry> entries;  // oldest first

    bool operator==(const MistakeBook&) const = default;
};

// The current time as whole seconds since the Unix epoch; "0" before it.
std::string unix_timestamp_string();

class MistakeBookStore {
public:
    // <workspace>/.zovane/mistakes.json; no file access.
    static MistakeBookStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // An empty book when the file does not exist (nothing is created).
    MistakeBook load() const;
    void save(const MistakeBook& book) const;
    // Loads and writes back what was loaded: creates a missing file, refuses a broken one.
    void ensure_exists() const;
    // Adds one entry stamped now. Callers that record a failure ignore an error of this.
    void append(std::string_view scope, std::string_view summary, std::string_view details) const;

private:
    explicit MistakeBookStore(stdfs::path path) : path_(std::move(path)) {}
    stdfs::path path_;
};

}  // namespace zovane::cli

ZOVANE_JSON_DECLARE(zovane::cli::MistakeEntry);
ZOVANE_JSON_DECLARE(zovane::cli::MistakeBook);
