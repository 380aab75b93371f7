/*
 * Reads JSON values into strings, booleans, integers and floats, and resolves union variants by
 * name or index, with error texts that name what was expected. Each variant reader looks a name up
 * in a caller-supplied array of `count` names and returns its position. Externally tagged reading
 * takes a bare string or a single-member object. Internally tagged reading finds the tag and
 * returns the payload held whole, so the caller reads the variant's fields from it afterwards.
 */
#include "json/codec.hpp"

#include <charconv>
#include <cmath>

#include "error.hpp"

namespace zovane::platform::json {

namespace detail {

std::string struct_name(std::string_view name) { return fmt::format("struct {}", name); }

std::string struct_with(std::string_view name, std::size_t fields) {
    // Pluralises the count: 1 field gives "struct Foo with 1 element", 3 give "struct Foo with 3
    // elements".
    return fmt::format("struct {} with {} element{}", name, fields, fields == 1 ? "" : "s");
}

void fail_duplicate(const Value& key) { key.fail(fmt::format("duplicate field `{}`", key.str())); }

void fail_missing(const Value& object, std::string_view key) {
    object.fail_at_close(fmt::format("missing field `{}`", key));
}

}  // namespace detail

// With three names `a`, `b` and `c` this gives "one of `a`, `b`, `c`"; with zero it gives a phrase
// rather than an empty list.
std::string expected_one_of(const std::string_view* names, std::size_t count) {
    if (count == 0) return "there are no variants";
    if (count == 1) return fmt::format("`{}`", names[0]);
    if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

void fail_unknown_variant(const Value& at, std::string_view found, const std::string_view* names,
                          std::size_t count) {
    at.fail(fmt::format("unknown variant `{}`, expected {}", found, expected_one_of(names, count)));
}

namespace {

// A linear search in which the first equal name wins. An unknown name ends in
// fail_unknown_variant, which is declared [[noreturn]], so there is no return after it.
std::size_t find_name(const Value& v, const std::string_view* names, std::size_t count) {
    std::string_view s = v.str();
    for (std::size_t i = 0; i < count; ++i)
        if (names[i] == s) return i;
    fail_unknown_variant(v, s, names, count);
}

}  // namespace

ExternallyTagged read_externally_tagged(const Value& v, const std::string_view* names, std::size_t count) {
    if (v.kind() == Kind::String) return {find_name(v, names, count), std::nullopt};
    if (v.kind() == Kind::Object) {
        // Only an object of exactly one member gets past here, so the loop below runs once and
        // sets both index and content.
        if (v.size() != 1) v.fail_value("map with a single key");
        Value in = v.enter();
        ExternallyTagged out{0, std::nullopt};
        in.for_each_member([&](const Value& key, const Value& val) {
            out.index = find_name(key, names, count);
            // Held whole, so that the content's own errors (surplus array elements, for instance)
            // are reported for the value as a unit.
            out.content = val.held();
        });
        return out;
    }
    // A text reader meets no value it could take here, and stops where the value starts; a tree
    // names the kinds it takes.
    if (v.source() == Source::Text) v.fail_at_start("expected value");
    v.fail_type("string or map");
}

std::size_t read_unit_variant(const Value& v, const std::string_view* names, std::size_t count) {
    auto tagged = read_externally_tagged(v, names, count);
    // The bare string form carries no content and is already the unit variant.
    if (!tagged.content) return tagged.index;
    const Value& content = *tagged.content;
    // Inside a value held whole an empty object also stands for the unit value.
    bool unit = content.is_null() || (v.source() == Source::Held && content.kind() == Kind::Object && content.size() == 0);
    if (!unit) content.fail_type("unit");
    return tagged.index;
}

namespace {

std::size_t read_variant_identifier(const Value& v, const std::string_view* names, std::size_t count,
                                    bool allow_index) {
    if (v.kind() == Kind::String) return find_name(v, names, count);
    // An index must be a non-negative integer; a leading '-' is refused before from_chars, which
    // would otherwise fail on it.
    if (allow_index && v.kind() == Kind::Number && !v.is_float() && v.number_text().front() != '-') {
        std::string_view t = v.number_text();
        std::uint64_t n = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), n);
        if (r.ec == std::errc() && n < count) return static_cast<std::size_t>(n);
        // With count 3, "5" parses but is out of range and gives "variant index 0 <= i < 3". A
        // number beyond 64 bits fails from_chars and falls through to the type error.
        if (r.ec == std::errc()) v.fail_value(fmt::format("variant index 0 <= i < {}", count));
    }
    v.fail_type("variant identifier");
}

}  // namespace

Tagged read_internally_tagged(const Value& v, std::string_view tag, const std::string_view* names, std::size_t count,
                              std::string_view enum_name, bool allow_index) {
    if (v.kind() == Kind::Object) {
        Value in = v.enter();
        std::optional<std::size_t> index;
        in.for_each_member([&](const Value& key, const Value& val) {
            // Keys other than the tag are ignored here; the field reader later skips the tag key
            // as an unknown key.
            if (key.str() != tag) return;
            if (index) detail::fail_duplicate(key);
            index = read_variant_identifier(val, names, count, allow_index);
        });
        // A missing tag is reported at the object's close, after every member has been seen.
        if (!index) detail::fail_missing(v, tag);
        return {*index, v.held()};
    }
    if (v.kind() == Kind::Array) {
        Value in = v.enter();
        // An empty array has no tag element, so it is reported as a missing tag.
        if (in.size() == 0) detail::fail_missing(v, tag);
        std::size_t index = 0;
        in.for_each_element([&](const Value& e, std::uint32_t i) {
            // Only element 0 is the tag; the remaining elements are the payload, with the tag
            // dropped by drop_front(1).
            if (i == 0) index = read_variant_identifier(e, names, count, allow_index);
        });
        return {index, v.held().drop_front(1)};
    }
    v.fail_type(fmt::format("internally tagged enum {}", enum_name));
}

// ---- primitives ----

void Codec<std::string>::read(const Value& v, std::string& out) {
    if (v.kind() != Kind::String) v.fail_type("a string");
    out.assign(v.str());
}

void Codec<bool>::read(const Value& v, bool& out) {
    if (v.kind() == Kind::True)
        out = true;
    else if (v.kind() == Kind::False)
        out = false;
    else
        v.fail_type("a boolean");
}

namespace {

// Integers: a number without fraction or exponent; out of range is an invalid value, anything
// else (fractions and exponents included) an invalid type.
template <class I>
I read_integer(const Value& v, std::string_view expected) {
    // "1.5" and "1e3" are floats, so they give a type error, not a range error.
    if (v.kind() != Kind::Number || v.is_float()) v.fail_type(expected);
    std::string_view t = v.number_text();
    I out{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole text must be consumed for the value to be accepted.
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return out;
    // Out of this type's range: a value that still fits 64 bits is an invalid value; beyond
    // that the number is a float, as JSON readers take it.
    std::uint64_t u;
    std::int64_t s;
    // For u16, "70000" and "-1" both fail the first parse but fit 64 bits, so each is an invalid
    // value. "99999999999999999999" fits neither and becomes an invalid type.
    bool fits64 = t.front() == '-' ? std::from_chars(t.data(), t.data() + t.size(), s).ec == std::errc()
                                   : std::from_chars(t.data(), t.data() + t.size(), u).ec == std::errc();
    if (fits64) v.fail_value(expected);
    v.fail_type(expected);
}

template <class F>
F read_float(const Value& v, std::string_view expected) {
    if (v.kind() != Kind::Number) v.fail_type(expected);
    // A non-float number is accepted here too, so "3" reads as 3.0.
    F f = parse_float<F>(v.number_text());
    // Underflow gives zero or a subnormal with its sign; overflow is refused so that no record
    // holds infinity.
    if (!std::isfinite(f))
        v.fail(fmt::format("invalid value: floating point `{}`, expected {}", v.number_text(), expected));
    return f;
}

}  // namespace

// The short type names ("u16", "i64", "f32") are what the error messages show as the expected
// type.
void Codec<std::uint16_t>::read(const Value& v, std::uint16_t& out) { out = read_integer<std::uint16_t>(v, "u16"); }
void Codec<std::uint32_t>::read(const Value& v, std::uint32_t& out) { out = read_integer<std::uint32_t>(v, "u32"); }
void Codec<std::uint64_t>::read(const Value& v, std::uint64_t& out) { out = read_integer<std::uint64_t>(v, "u64"); }
void Codec<std::int64_t>::read(const Value& v, std::int64_t& out) { out = read_integer<std::int64_t>(v, "i64"); }
void Codec<std::int32_t>::read(const Value& v, std::int32_t& out) { out = read_integer<std::int32_t>(v, "i32"); }
void Codec<float>::read(const Value& v, float& out) { out = read_float<float>(v, "f32"); }
void Codec<double>::read(const Value& v, double& out) { out = read_float<double>(v, "f64"); }

}  // namespace zovane::platform::json
