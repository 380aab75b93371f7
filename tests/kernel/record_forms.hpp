#pragma once
// Records through a value tree, for tests that give the tree as JSON text.
#include <string>
#include <string_view>

#include "json/tree.hpp"
#include "support/read_error.hpp"

namespace zovane::test {

// The message of reading T from the value tree parsed from `text`.
template <class T>
std::string tree_text_error(std::string_view text) {
    return tree_error<T>(platform::json::parse_tree(text));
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

}  // namespace zovane::test
