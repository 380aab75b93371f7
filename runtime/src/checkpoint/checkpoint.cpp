/*
 * Stores and reads checkpoint JSON files in one folder, and list, load and save each go straight
 * to the file system. All names share the "checkpoint-" prefix and ".json" suffix. save builds
 * names from created_at, list filters and sorts by them, and load accepts them back.
 */
#include "checkpoint/checkpoint.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "text.hpp"

namespace zovane::runtime::checkpoint {

namespace stdfs = std::filesystem;
using platform::Error;

namespace {

constexpr std::string_view prefix = "checkpoint-";
constexpr std::string_view suffix = ".json";

bool is_checkpoint_name(std::string_view name) {
    // The length check keeps prefix and suffix from overlapping; "checkpoint-.json" still passes
    // with an empty middle.
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

// created_at becomes part of a file name: only a count of seconds and "Z" may.
void check_created_at(std::string_view created_at) {
    // Needs at least one digit before the final 'Z': "123Z" passes, while "Z" and "12.5Z" do not.
    const bool digits = created_at.size() >= 2 && created_at.back() == 'Z' &&
                        std::all_of(created_at.begin(), created_at.end() - 1,
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) throw Error::format("invalid checkpoint time {:?}: expected seconds followed by \"Z\"", created_at);
}

}  // namespace

CheckpointStorage::CheckpointStorage(const stdfs::path& workspace_root)
    : root_(workspace_root / ".zovane" / "checkpoints") {}

std::vector<std::string> CheckpointStorage::list() const {
    std::error_code ec;
    // Metadata that cannot be read (a missing folder) lists nothing.
    if (const auto st = stdfs::status(root_, ec); ec || !stdfs::exists(st)) return {};

    stdfs::directory_iterator it(root_, ec);
    if (ec) throw Error(ec.message());
    std::vector<std::string> names;
    // Advancing with the error-code overload lets iteration errors be thrown as Error rather than
    // as filesystem exceptions.
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw Error(ec.message());
        std::string name = it->path().filename().string();
        if (!platform::text::is_valid_utf8(name) || !is_checkpoint_name(name)) continue;
        names.push_back(std::move(name));
    }
    if (ec) throw Error(ec.message());
    // The sort is by bytes, not numbers: "checkpoint-10Z.json" sorts before "checkpoint-9Z.json".
    std::sort(names.begin(), names.end());
    return names;
}

Checkpoint CheckpointStorage::load(std::string_view name) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        throw Error::format("invalid checkpoint name {:?}", name);
    const std::string text = platform::fs::read_file(root_ / std::string(name));
    // Checked after the whole file is read and before JSON parsing.
    if (!platform::text::is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
    return Checkpoint::from_json(text);
}

stdfs::path CheckpointStorage::save(const Checkpoint& checkpoint) const {
    // Runs before the folder is created, so a refused checkpoint leaves nothing on disk.
    check_created_at(checkpoint.created_at);
    std::error_code ec;
    stdfs::create_directories(root_, ec);
    if (ec) throw Error(ec.message());
    const std::string text = checkpoint.to_json();
    const std::string stem = fmt::format("{}{}", prefix, checkpoint.created_at);
    // Two saves in one second get distinct files; the newer never replaces the older.
    for (std::uint64_t n = 0;; ++n) {
        // With created_at "123Z", "checkpoint-123Z.json" is tried first, then
        // "checkpoint-123Z-1.json", "checkpoint-123Z-2.json" and so on while write_atomic_new
        // reports the file as not written.
        const std::string name = n == 0 ? fmt::format("{}{}", stem, suffix) : fmt::format("{}-{}{}", stem, n, suffix);
        const stdfs::path path = root_ / name;
        if (platform::fs::write_atomic_new(path, text)) return path;
    }
}

}  // namespace zovane::runtime::checkpoint
