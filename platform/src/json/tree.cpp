#include "json/tree.hpp"

#include <charconv>
#include <cmath>

#include "error.hpp"

namespace zovane::platform::json {

namespace {

Tree number_tree(const Value& v) {
    std::string_view t = v.number_text();
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (!v.is_float()) {
        if (t.front() == '-') {
            std::int64_t s;
            if (std::from_chars(b, e, s).ec == std::errc()) return Tree(s);
        } else {
            std::uint64_t u;
            if (std::from_chars(b, e, u).ec == std::errc()) return Tree(u);
        }
    }
    double d = parse_float<double>(t);
    if (!std::isfinite(d)) v.fail("number out of range");
    return Tree(d);
}

Tree to_tree_node(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return Tree(nullptr);
        case Kind::True: return Tree(true);
        case Kind::False: return Tree(false);
        case Kind::Number: return number_tree(v);
        case Kind::String: return Tree(std::string(v.str()));
        case Kind::Array: {
            Tree arr = Tree::array();
            Value in = v.enter();
            in.for_each_element([&](const Value& e, std::uint32_t) { arr.push_back(to_tree_node(e)); });
            return arr;
        }
        case Kind::Object: {
            Tree obj = Tree::object();
            Value in = v.enter();
            in.for_each_member([&](const Value& k, const Value& e) { obj[std::string(k.str())] = to_tree_node(e); });
            return obj;
        }
    }
    return Tree(nullptr);
}

}  // namespace

void Codec<Tree>::read(const Value& v, Tree& out) { out = to_tree_node(v); }

Tree parse_tree(std::string_view text) {
    Document doc = Document::parse(text);
    return to_tree_node(Value(doc, 0, Source::Text));
}

void write_tree(Writer& w, const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null: w.null(); return;
        case Tree::value_t::boolean: w.boolean(value.get<bool>()); return;
        case Tree::value_t::number_integer: w.number(value.get<std::int64_t>()); return;
        case Tree::value_t::number_unsigned: w.number(value.get<std::uint64_t>()); return;
        case Tree::value_t::number_float: w.number(value.get<double>()); return;
        case Tree::value_t::string: w.string(value.get_ref<const std::string&>()); return;
        case Tree::value_t::array:
            w.begin_array();
            for (const auto& e : value) write_tree(w, e);
            w.end_array();
            return;
        case Tree::value_t::object:
            w.begin_object();
            for (const auto& [k, e] : value.items()) {
                w.key(k);
                write_tree(w, e);
            }
            w.end_object();
            return;
        default: w.null(); return;
    }
}

std::string dump(const Tree& value, Layout layout) {
    Writer w(layout);
    write_tree(w, value);
    return w.take();
}

}  // namespace zovane::platform::json
