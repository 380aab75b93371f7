/*
 * Converts number text to floats, checks nesting depth when a container is entered or a value is
 * taken whole, and builds the read errors. Every failure ends in fail_at. It appends the
 * document's position suffix only when there is a document. The suffix goes at a held value's
 * anchor if one is set, else at the offset the caller chose. The other fail_* methods differ only
 * in the offset they pick: the first byte, the last byte, the byte before a closing bracket, or
 * the first surplus element.
 */
#include "json/value.hpp"

#include <charconv>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "json/writer.hpp"

namespace zovane::platform::json {

template <class F>
F parse_float(std::string_view t) {
    F f{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), f);
    if (r.ec == std::errc()) return f;
    // Out of range: strtod/strtof tell overflow (infinity) from underflow (zero or subnormal,
    // sign kept) where from_chars only reports the range error.
    std::string z(t);
    if constexpr (std::is_same_v<F, float>)
        return std::strtof(z.c_str(), nullptr);
    else
        return std::strtod(z.c_str(), nullptr);
}
template float parse_float<float>(std::string_view);
template double parse_float<double>(std::string_view);

Value Value::enter() const {
    // Depths run from 0 to 127: from depth 126 the child gets 127; from 127 the sum 128 reaches
    // max_depth and the read fails at this value's first byte.
    if (depth_ + 1 >= max_depth) fail_at("recursion limit exceeded", begin_offset());
    Value v = *this;
    v.depth_ = static_cast<std::uint8_t>(depth_ + 1);
    return v;
}

Value Value::held() const {
    if (!doc_) {
        tree_check_depth();
        Value v = *this;
        v.source_ = Source::Held;
        return v;
    }
    // Deepest container level inside, walked without recursion.
    std::vector<std::uint32_t> ends;
    // The walk covers idx_ up to this node's next index, and ends holds the next index of each
    // container still open, so its size is the nesting below this value, the value itself counted:
    // [[1]] at depth 0 reaches 2.
    std::uint32_t stop = node().next;
    for (std::uint32_t i = idx_; i < stop; ++i) {
        while (!ends.empty() && i >= ends.back()) ends.pop_back();
        const Node& n = doc_->node(i);
        if (n.kind == Kind::Array || n.kind == Kind::Object) {
            ends.push_back(n.next);
            if (depth_ + static_cast<int>(ends.size()) >= max_depth) fail_at("recursion limit exceeded", n.begin);
        }
    }
    Value v = *this;
    v.source_ = Source::Held;
    // An anchor already set by an enclosing held value is kept, so errors still point at the end
    // of the outermost one; otherwise the anchor is this value's last byte.
    if (anchor_ < 0) v.anchor_ = static_cast<std::int64_t>(node().end) - 1;
    return v;
}

void Value::fail_at(std::string message, std::int64_t offset) const {
    if (doc_) message += doc_->position_suffix(anchor_ >= 0 ? anchor_ : offset);
    throw Error(std::move(message));
}

void Value::fail(std::string message) const {
    if (!doc_) fail_at(std::move(message), -1);
    const Node& n = node();
    bool container = n.kind == Kind::Array || n.kind == Kind::Object;
    // Containers are blamed at their opening bracket, scalars at their last byte.
    fail_at(std::move(message), container ? n.begin : static_cast<std::int64_t>(n.end) - 1);
}

void Value::fail_at_close(std::string message) const {
    // The byte before the closing bracket is the last one read before the end was seen.
    fail_at(std::move(message), doc_ ? static_cast<std::int64_t>(node().end) - 2 : -1);
}

void Value::fail_at_start(std::string message) const { fail_at(std::move(message), begin_offset()); }

void Value::fail_type(std::string_view expected) const {
    fail(fmt::format("invalid type: {}, expected {}", describe(), expected));
}

void Value::fail_value(std::string_view expected) const {
    fail(fmt::format("invalid value: {}, expected {}", describe(), expected));
}

void Value::fail_length(std::size_t len, std::string_view expected) const {
    fail_at_close(fmt::format("invalid length {}, expected {}", len, expected));
}

void Value::fail_surplus(std::uint32_t fields) const {
    switch (source_) {
        case Source::Text: {
            // Point at the first element after the last field.
            std::uint32_t i = idx_ + 1;
            // Steps over the dropped tag elements and the `fields` field elements by sibling
            // links, landing on the first surplus element; the array must hold more than skip_ +
            // fields elements.
            for (std::uint32_t k = 0; k < skip_ + fields; ++k) i = doc_->node(i).next;
            fail_at("trailing characters", doc_->node(i).begin);
        }
        case Source::Tree:
            fail_at_close(fmt::format("invalid length {}, expected fewer elements in array", size()));
        case Source::Held:
            // With fields 1 and three elements: invalid length 3, expected 1 element in sequence.
            fail_at_close(fmt::format("invalid length {}, expected {} element{} in sequence", size(), fields,
                                      fields == 1 ? "" : "s"));
    }
    // Reached only for a Source value outside the three enumerators, since each case throws.
    fail_at_close("trailing characters");
}

namespace {

void append_debug_string(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
                else
                    out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string Value::describe() const {
    switch (kind()) {
        case Kind::Null: return "null";
        case Kind::False: return "boolean `false`";
        case Kind::True: return "boolean `true`";
        case Kind::Number: {
            std::string_view t = number_text();
            if (!is_float()) {
                std::uint64_t u;
                std::int64_t s;
                // Integers in uint64 or int64 range print as written; one beyond both, such as
                // 18446744073709551616, falls through to the floating-point form.
                if (t.front() != '-' && std::from_chars(t.data(), t.data() + t.size(), u).ec == std::errc())
                    return fmt::format("integer `{}`", u);
                if (t.front() == '-' && std::from_chars(t.data(), t.data() + t.size(), s).ec == std::errc())
                    return fmt::format("integer `{}`", s);
            }
            double d = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), d);
            // Text that from_chars cannot hold as a double, such as 1e400, is shown as written;
            // otherwise it is shown in the writer's form, so 1.50 shows as 1.5 and 1e2 as 100.0.
            if (r.ec != std::errc()) return fmt::format("floating point `{}`", t);
            return fmt::format("floating point `{}`", format_f64(d));
        }
        case Kind::String: {
            std::string out = "string ";
            append_debug_string(out, str());
            return out;
        }
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "value";
}

}  // namespace zovane::platform::json
