#pragma once
// What the skill hub and the program exchange. Replies are read strictly: a missing required
// key, a repeated key or a value of the wrong type fails the whole reply; unknown keys are
// skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::runtime::vantry {

struct VantrySkillMeta {
    std::string name;
    std::string description;
    std::string author;
    std::string version;
    std::string download_url;  // shown, never fetched
    std::optional<float> rating;
    std::optional<std::uint64_t> download_count;
    std::vector<std::string> tags;  // absent: none; null fails the reply
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;

    bool operator==(const VantrySkillMeta&) const = default;
};

struct VantryMcpMeta {
    std::string name;
    std::string url;
    std::string description;  // not stored by an install

    bool operator==(const VantryMcpMeta&) const = default;
};

struct VantryVersionMeta {
    std::string version;
    std::string created_at;
    std::string download_url;

    bool operator==(const VantryVersionMeta&) const = default;
};

// Written whole, every key always present.
struct VantryUploadRequest {
    std::string name;
    std::string description;
    std::string author;
    std::string version;
    std::string prompt;
    std::vector<std::string> tags;

    bool operator==(const VantryUploadRequest&) const = default;
};

struct VantryUploadResponse {
    bool success = false;
    std::string message;
    std::optional<std::string> skill_id;
    std::optional<std::string> download_url;

    bool operator==(const VantryUploadResponse&) const = default;
};

}  // namespace zovane::runtime::vantry

ZOVANE_JSON_DECLARE(zovane::runtime::vantry::VantrySkillMeta);
ZOVANE_JSON_DECLARE(zovane::runtime::vantry::VantryMcpMeta);
ZOVANE_JSON_DECLARE(zovane::runtime::vantry::VantryVersionMeta);
ZOVANE_JSON_DECLARE_WRITER(zovane::runtime::vantry::VantryUploadRequest);
ZOVANE_JSON_DECLARE(zovane::runtime::vantry::VantryUploadResponse);
