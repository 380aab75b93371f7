#pragma once
// Lenient reading of a tool's JSON arguments: a key that is absent, or holds a value of another
// JSON type, reads as nothing and the tool takes its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/tree.hpp"

namespace zovane::runtime::tools::arguments {

// The member under `key` when the arguments are an object that has it.
inline const platform::json::Tree* member(const platform::json::Tree& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

inline std::optional<std::string> string(const platform::json::Tree& arguments, std::string_view key) {
    const auto* value = member(arguments, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

inline std::optional<bool> boolean(const platform::json::Tree& arguments, std::string_view key) {
    const auto* value = member(arguments, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// A JSON integer that is not negative; fractions, negative numbers and strings read as nothing.
inline std::optional<std::uint64_t> unsigned_integer(const platform::json::Tree& arguments, std::string_view key) {
    const auto* value = member(arguments, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        const auto n = value->get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

}  // namespace zovane::runtime::tools::arguments
