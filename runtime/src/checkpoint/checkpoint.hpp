#pragma once
// Checkpoint files under <workspace>/.zovane/checkpoints: one "checkpoint-<created_at>.json" per
// saved run state. Nothing is cached; every call goes to the file system.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "schema/checkpoint.hpp"

namespace zovane::runtime::checkpoint {

using kernel::schema::Checkpoint;

class CheckpointStorage {
public:
    // Rooted at <workspace_root>/.zovane/checkpoints; touches nothing.
    explicit CheckpointStorage(const std::filesystem::path& workspace_root);

    const std::filesystem::path& root() const noexcept { return root_; }

    // Names (no folder part) starting with "checkpoint-" and ending with ".json", in byte order;
    // empty when the folder is missing.
    std::vector<std::string> list() const;

    // Reads a name as list returns it; a name with a folder part, "." or ".." is refused
    // before anything is read.
    Checkpoint load(std::string_view name) const;

    // Writes the checkpoint and returns the file's path. The file is created, never replaced:
    // when the name for its created_at is taken, "-1", "-2", ... go before ".json". A created_at
    // other than digits followed by "Z" is refused.
    std::filesystem::path save(const Checkpoint& checkpoint) const;

private:
    std::filesystem::path root_;
};

}  // namespace zovane::runtime::checkpoint
