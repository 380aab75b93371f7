#pragma once
// Free-form JSON value trees (nlohmann::json: objects ordered by key in byte order) on top of the
// strict reader and our writer, and records moved into and out of such trees.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/codec.hpp"

namespace zovane::platform::json {

using Tree = nlohmann::json;

// Strict parse of a whole text into a tree; a repeated key keeps its last value.
Tree parse_tree(std::string_view text);
// The tree written with our number forms and escapes, keys in byte order.
std::string dump(const Tree& value, Layout layout = Layout::Compact);
void write_tree(Writer& w, const Tree& value);

template <>
struct Codec<Tree> {
    static void read(const Value& v, Tree& out);
    static void write(Writer& w, const Tree& value) { write_tree(w, value); }
};

// The root of a tree to read from; `state` must outlive every read through it.
Value tree_root(const Tree& value, TreeReadState& state);

// Reads T from a value tree, as from the text `dump` makes of it; errors carry no position.
template <class T>
T from_tree(const Tree& value) {
    TreeReadState state;
    T out{};
    Codec<T>::read(tree_root(value, state), out);
    return out;
}

// T written into a value tree: its objects come out with their keys in byte order.
template <class T>
Tree to_tree(const T& value) {
    return parse_tree(to_text(value));
}

}  // namespace zovane::platform::json
