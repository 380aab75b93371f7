/*
 * Serves Values that read from a parsed Tree instead of from JSON text, and converts in both
 * directions between Tree and the Document-based reader and the Writer. A tree-backed Value points
 * either at a Tree node or, when `tree_key_` is set, at an object key string. Text produced on
 * demand (normalised strings, number spellings) is stored in TreeReadState, so the returned
 * string_views stay valid as long as that state. to_tree_node walks a Value recursively into a
 * Tree, and write_tree walks a Tree recursively into a Writer.
 */
#include "json/tree.hpp"

#include <charconv>
#include <cmath>

#include "error.hpp"
#include "text.hpp"

namespace zovane::platform::json {

struct TreeAccess {
    static const Tree& node(const Value& v) { return *static_cast<const Tree*>(v.tree_); }
    static const std::string& key(const Value& v) { return *static_cast<const std::string*>(v.tree_); }
    // A child inherits the parent's depth and state unchanged. The same pointer field holds either
    // a node or a key, depending on `key`.
    static Value child(const Value& parent, const void* p, bool key) {
        Value v(p, key, *parent.state_, parent.source_);
        v.depth_ = parent.depth_;
        return v;
    }
    static Value root(const Tree& t, TreeReadState& state) { return Value(&t, false, state, Source::Tree); }
};

Value tree_root(const Tree& value, TreeReadState& state) { return TreeAccess::root(value, state); }

Kind Value::tree_kind() const {
    // Object keys are read as Values too, and always as strings.
    if (tree_key_) return Kind::String;
    const Tree& t = TreeAccess::node(*this);
    switch (t.type()) {
        case Tree::value_t::boolean: return t.get<bool>() ? Kind::True : Kind::False;
        case Tree::value_t::number_integer:
        case Tree::value_t::number_unsigned: return Kind::Number;
        // Written as null, as our writer writes every float that is not finite.
        case Tree::value_t::number_float: return std::isfinite(t.get<double>()) ? Kind::Number : Kind::Null;
        case Tree::value_t::string: return Kind::String;
        case Tree::value_t::array: return Kind::Array;
        case Tree::value_t::object: return Kind::Object;
        default: return Kind::Null;
    }
}

bool Value::tree_is_float() const { return !tree_key_ && TreeAccess::node(*this).is_number_float(); }

namespace {

// Text as the writer puts it out: ill-formed UTF-8 comes back as U+FFFD.
std::string_view well_formed(const std::string& s, TreeReadState& state) {
    // Valid text is returned as a view of the tree's own string. Only ill-formed text gets a lossy
    // copy, kept alive by the state.
    if (text::is_valid_utf8(s)) return s;
    return state.keep(text::lossy_utf8(s));
}

}  // namespace

std::string_view Value::tree_str() const {
    if (tree_key_) return well_formed(TreeAccess::key(*this), *state_);
    const Tree& t = TreeAccess::node(*this);
    if (!t.is_string()) return {};
    return well_formed(t.get_ref<const std::string&>(), *state_);
}

std::string_view Value::tree_number_text() const {
    if (tree_key_) return {};
    const Tree& t = TreeAccess::node(*this);
    // 24 bytes holds any int64 or uint64 in decimal, whose longest forms are 20 characters.
    char buf[24];
    switch (t.type()) {
        case Tree::value_t::number_integer: {
            auto r = std::to_chars(buf, buf + sizeof buf, t.get<std::int64_t>());
            return state_->keep(std::string(buf, r.ptr));
        }
        case Tree::value_t::number_unsigned: {
            auto r = std::to_chars(buf, buf + sizeof buf, t.get<std::uint64_t>());
            return state_->keep(std::string(buf, r.ptr));
        }
        case Tree::value_t::number_float: return state_->keep(format_f64(t.get<double>()));
        default: return {};
    }
}

std::uint32_t Value::tree_size() const {
    if (tree_key_) return 0;
    const Tree& t = TreeAccess::node(*this);
    return t.is_array() || t.is_object() ? static_cast<std::uint32_t>(t.size()) : 0;
}

// Iteration begins at `skip_`, and the index passed to `f` counts the visited elements from 0.
void Value::tree_each_element(void (*f)(void*, const Value&, std::uint32_t), void* ctx) const {
    const Tree& t = TreeAccess::node(*this);
    if (!t.is_array()) return;
    std::uint32_t n = 0;
    for (std::size_t k = skip_; k < t.size(); ++k) f(ctx, TreeAccess::child(*this, &t[k], false), n++);
}

void Value::tree_each_member(void (*f)(void*, const Value&, const Value&), void* ctx) const {
    const Tree& t = TreeAccess::node(*this);
    if (!t.is_object()) return;
    // Members are visited in the iteration order of the Tree's object type, with keys delivered as
    // key-backed Values.
    for (const auto& [k, e] : t.get_ref<const Tree::object_t&>())
        f(ctx, TreeAccess::child(*this, &k, true), TreeAccess::child(*this, &e, false));
}

// Each container reached adds one level, with this node at level 1. Failure comes once `depth_ +
// level` reaches `max_depth`, however the containers are arranged.
void Value::tree_check_depth() const {
    if (tree_key_) return;
    // Deepest container level inside, walked without recursion.
    std::vector<std::pair<const Tree*, int>> open{{&TreeAccess::node(*this), 1}};
    while (!open.empty()) {
        auto [t, level] = open.back();
        open.pop_back();
        if (!t->is_array() && !t->is_object()) continue;
        if (depth_ + level >= max_depth) fail("recursion limit exceeded");
        for (const auto& e : *t) open.emplace_back(&e, level + 1);
    }
}

namespace {

// Integer text is parsed as int64 if negative and uint64 otherwise. If it overflows, it falls back
// to a double. Example: "18446744073709551616" (2^64) becomes roughly 1.8446744073709552e19. Text
// like "1e400" that does not fit even a double fails.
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
            // Assigning by key means a repeated key keeps only its last value.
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
    // Node 0 is the root, because the document stores its nodes in preorder.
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
        // Any Tree type without its own case is written as null.
        default: w.null(); return;
    }
}

std::string dump(const Tree& value, Layout layout) {
    Writer w(layout);
    write_tree(w, value);
    return w.take();
}

}  // namespace zovane::platform::json
