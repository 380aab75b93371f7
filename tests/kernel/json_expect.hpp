#pragma once
// Reading records in tests: the error message a read gives, from JSON text or from a value tree.
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/tree.hpp"

namespace zovane::kernel::testing {

template <class T>
std::string text_error(std::string_view text) {
    try {
        platform::json::from_text<T>(text);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return "<read succeeded>";
}

template <class T>
std::string tree_error(std::string_view text) {
    platform::json::Tree tree = platform::json::parse_tree(text);
    try {
        platform::json::from_tree<T>(tree);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return "<read succeeded>";
}

template <class T>
T from_tree_text(std::string_view text) {
    return platform::json::from_tree<T>(platform::json::parse_tree(text));
}

// A record printed after it went through a value tree.
template <class T>
std::string tree_text(const T& value) {
    return platform::json::dump(platform::json::to_tree(value));
}

}  // namespace zovane::kernel::testing
