#pragma once
// Record mapping. A record declares its fields once, as a specialisation of Record<T>; the generic
// reader and writer here give it both JSON forms (object and array), the skipping of unknown keys,
// every error text, and compact or pretty output. Unions have small readers on the same pieces.
//
//   namespace zovane::platform::json {
//   ZOVANE_JSON_RECORD(ChatUsage, "ChatUsage", Chat, field("prompt_tokens", &T::prompt_tokens), ...);
//   }
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/fwd.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace zovane::platform::json {

// How a value of type T is read and written (declared in fwd.hpp). Specialised for primitives
// and containers here, for records through Record<T> (read_record / write_record) and by hand
// for unions.
template <class T, class = void>
struct Codec;

// Records of a family share their rules for absent values and short arrays.
enum class RecordStyle {
    Chat,    // absent optional values are left out; every array position is required
    Config,  // every field may be missing and takes its default; absent values written as null
    Kernel,  // absent optional values written as null; array positions required unless defaulted
};

enum class Presence { Required, Optional, Default };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T, class M, class C>
struct Field {
    std::string_view key;
    M T::*member;
    Presence presence;
    using codec = C;
};

// A field; std::optional members are optional, everything else required.
template <class T, class M>
constexpr Field<T, M, Codec<M>> field(std::string_view key, M T::*member) {
    return {key, member, is_optional<M>::value ? Presence::Optional : Presence::Required};
}
// A field that takes the value it has in a default-constructed record when it is missing.
template <class T, class M>
constexpr Field<T, M, Codec<M>> field_default(std::string_view key, M T::*member) {
    return {key, member, Presence::Default};
}
// A field read and written with a codec of its own.
template <class C, class T, class M>
constexpr Field<T, M, C> field_with(std::string_view key, M T::*member, Presence presence) {
    return {key, member, presence};
}

template <class T>
struct Record;

// Declares Record<Type>: its name in errors ("struct {Name}"), its family and its fields in
// declaration order, which may name members as &T::member. Use inside this namespace.
#define ZOVANE_JSON_RECORD(Type, Name, Fam, ...)                               \
    template <>                                                                \
    struct Record<Type> {                                                      \
        using T = Type;                                                        \
        static constexpr std::string_view name = Name;                         \
        static constexpr RecordStyle style = RecordStyle::Fam;                          \
        static constexpr auto fields() { return std::tuple{__VA_ARGS__}; }     \
    }

// Record<Union::Variant> for one alternative of a union whose alternatives are nested structs:
// named "variant Union::Variant" in errors, with the Kernel rules. Use inside this namespace.
#define ZOVANE_JSON_VARIANT_RECORD(Union, Variant, ...) \
    ZOVANE_JSON_RECORD(Union::Variant, "variant " #Union "::" #Variant, Kernel, __VA_ARGS__)

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_one_of(const std::string_view* names, std::size_t count);
[[noreturn]] void fail_unknown_variant(const Value& at, std::string_view found, const std::string_view* names,
                                       std::size_t count);

// ---- primitives ----

template <>
struct Codec<std::string> {
    static void read(const Value& v, std::string& out);
    static void write(Writer& w, const std::string& s) { w.string(s); }
};
template <>
struct Codec<bool> {
    static void read(const Value& v, bool& out);
    static void write(Writer& w, bool b) { w.boolean(b); }
};
template <>
struct Codec<std::uint16_t> {
    static void read(const Value& v, std::uint16_t& out);
    static void write(Writer& w, std::uint16_t n) { w.number(static_cast<std::uint32_t>(n)); }
};
template <>
struct Codec<std::uint32_t> {
    static void read(const Value& v, std::uint32_t& out);
    static void write(Writer& w, std::uint32_t n) { w.number(n); }
};
template <>
struct Codec<std::uint64_t> {
    static void read(const Value& v, std::uint64_t& out);
    static void write(Writer& w, std::uint64_t n) { w.number(n); }
};
template <>
struct Codec<std::int64_t> {
    static void read(const Value& v, std::int64_t& out);
    static void write(Writer& w, std::int64_t n) { w.number(n); }
};
template <>
struct Codec<std::int32_t> {
    static void read(const Value& v, std::int32_t& out);
    static void write(Writer& w, std::int32_t n) { w.number(n); }
};
template <>
struct Codec<float> {
    static void read(const Value& v, float& out);
    static void write(Writer& w, float f) { w.number(f); }
};
template <>
struct Codec<double> {
    static void read(const Value& v, double& out);
    static void write(Writer& w, double f) { w.number(f); }
};

template <class T>
struct Codec<std::optional<T>> {
    static void read(const Value& v, std::optional<T>& out) {
        if (v.is_null()) {
            out.reset();
            return;
        }
        T t{};
        Codec<T>::read(v, t);
        out = std::move(t);
    }
    static void write(Writer& w, const std::optional<T>& o) {
        if (o)
            Codec<T>::write(w, *o);
        else
            w.null();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static void read(const Value& v, std::vector<T>& out) {
        if (v.kind() != Kind::Array) v.fail_type("a sequence");
        Value in = v.enter();
        std::vector<T> items;
        items.reserve(in.size());
        in.for_each_element([&](const Value& e, std::uint32_t) {
            T t{};
            Codec<T>::read(e, t);
            items.push_back(std::move(t));
        });
        out = std::move(items);
    }
    static void write(Writer& w, const std::vector<T>& items) {
        w.begin_array();
        for (const auto& t : items) Codec<T>::write(w, t);
        w.end_array();
    }
};

// A pair is a JSON array of exactly two elements.
template <class A, class B>
struct Codec<std::pair<A, B>> {
    static void read(const Value& v, std::pair<A, B>& out) {
        static constexpr std::string_view expected = "a tuple of size 2";
        if (v.kind() != Kind::Array) v.fail_type(expected);
        Value in = v.enter();
        std::pair<A, B> items{};
        in.for_each_element([&](const Value& e, std::uint32_t i) {
            if (i == 0) Codec<A>::read(e, items.first);
            if (i == 1) Codec<B>::read(e, items.second);
        });
        if (in.size() < 2) v.fail_length(in.size(), expected);
        if (in.size() > 2) in.fail_surplus(2);
        out = std::move(items);
    }
    static void write(Writer& w, const std::pair<A, B>& items) {
        w.begin_array();
        Codec<A>::write(w, items.first);
        Codec<B>::write(w, items.second);
        w.end_array();
    }
};

// Maps keep their keys in byte order; a repeated key keeps its last value.
template <class T>
struct Codec<std::map<std::string, T>> {
    static void read(const Value& v, std::map<std::string, T>& out) {
        if (v.kind() != Kind::Object) v.fail_type("a map");
        Value in = v.enter();
        std::map<std::string, T> items;
        in.for_each_member([&](const Value& k, const Value& e) {
            T t{};
            Codec<T>::read(e, t);
            items.insert_or_assign(std::string(k.str()), std::move(t));
        });
        out = std::move(items);
    }
    static void write(Writer& w, const std::map<std::string, T>& items) {
        w.begin_object();
        for (const auto& [k, t] : items) {
            w.key(k);
            Codec<T>::write(w, t);
        }
        w.end_object();
    }
};

// ---- records ----

namespace detail {

template <class Tuple, class F, std::size_t... I>
constexpr void for_each_indexed(const Tuple& t, F&& f, std::index_sequence<I...>) {
    (f(std::get<I>(t), std::integral_constant<std::size_t, I>{}), ...);
}
template <class Tuple, class F>
constexpr void for_each_field(const Tuple& t, F&& f) {
    for_each_indexed(t, f, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class T>
constexpr bool is_absent(const T&) {
    return false;
}
template <class T>
constexpr bool is_absent(const std::optional<T>& o) {
    return !o.has_value();
}

std::string struct_name(std::string_view name);
std::string struct_with(std::string_view name, std::size_t fields);
[[noreturn]] void fail_duplicate(const Value& key);
[[noreturn]] void fail_missing(const Value& object, std::string_view key);

template <class F>
constexpr bool may_be_missing(const F& f, RecordStyle style) {
    return style == RecordStyle::Config || f.presence == Presence::Default;
}

}  // namespace detail

template <class T>
void read_record(const Value& v, T& out) {
    using R = Record<T>;
    constexpr auto fields = R::fields();
    constexpr std::size_t n = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    if (v.kind() == Kind::Object) {
        Value in = v.enter();
        std::array<bool, n> seen{};
        in.for_each_member([&](const Value& key, const Value& val) {
            std::string_view k = key.str();
            bool matched = false;
            detail::for_each_field(fields, [&](const auto& f, auto index) {
                if (matched || f.key != k) return;
                matched = true;
                if (seen[index]) detail::fail_duplicate(key);
                seen[index] = true;
                using C = typename std::remove_cvref_t<decltype(f)>::codec;
                C::read(val, out.*(f.member));
            });
        });
        detail::for_each_field(fields, [&](const auto& f, auto index) {
            if (!seen[index] && f.presence == Presence::Required && R::style != RecordStyle::Config)
                detail::fail_missing(v, f.key);
        });
        return;
    }
    if (v.kind() == Kind::Array) {
        Value in = v.enter();
        std::uint32_t len = in.size();
        in.for_each_element([&](const Value& e, std::uint32_t i) {
            if (i >= n) return;
            detail::for_each_field(fields, [&](const auto& f, auto index) {
                if (index != i) return;
                using C = typename std::remove_cvref_t<decltype(f)>::codec;
                C::read(e, out.*(f.member));
            });
        });
        // Positions past the end keep their defaults where the field has one; the first that
        // has none decides the error, by its index.
        detail::for_each_field(fields, [&](const auto& f, auto index) {
            if (index >= len && !detail::may_be_missing(f, R::style))
                v.fail_length(index, detail::struct_with(R::name, n));
        });
        if (len > n) in.fail_surplus(static_cast<std::uint32_t>(n));
        return;
    }
    v.fail_type(detail::struct_name(R::name));
}

// The members of a record without the surrounding braces, for unions that put a tag beside them.
template <class T>
void write_fields(Writer& w, const T& value) {
    using R = Record<T>;
    detail::for_each_field(R::fields(), [&](const auto& f, auto) {
        const auto& m = value.*(f.member);
        if (R::style == RecordStyle::Chat && detail::is_absent(m)) return;
        w.key(f.key);
        using C = typename std::remove_cvref_t<decltype(f)>::codec;
        C::write(w, m);
    });
}

template <class T>
void write_record(Writer& w, const T& value) {
    w.begin_object();
    write_fields(w, value);
    w.end_object();
}

// Codec of a record declared with Record<T>: the default when no other codec is given.
template <class T>
struct Codec<T, std::void_t<decltype(Record<T>::fields())>> {
    static void read(const Value& v, T& out) { read_record(v, out); }
    static void write(Writer& w, const T& value) { write_record(w, value); }
};

// ---- enumerations ----

// A unit enumeration, named by its EnumNames<E> (json/fwd.hpp).

// Reads a variant name: a string, or an object whose single key is the name and whose value
// is null (or, in a value held whole, an empty object). Returns the index of the name.
std::size_t read_unit_variant(const Value& v, const std::string_view* names, std::size_t count);

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>, std::void_t<decltype(EnumNames<E>::names)>>> {
    static void read(const Value& v, E& out) {
        constexpr auto& names = EnumNames<E>::names;
        out = EnumNames<E>::values[read_unit_variant(v, names.data(), names.size())];
    }
    static void write(Writer& w, E e) { w.string(name_of(e)); }
    static std::string_view name_of(E e) {
        for (std::size_t i = 0; i < EnumNames<E>::values.size(); ++i)
            if (EnumNames<E>::values[i] == e) return EnumNames<E>::names[i];
        return {};
    }
};
template <class E>
std::string_view enum_name(E e) {
    return Codec<E>::name_of(e);
}

// Externally tagged union: a string names a variant without content; an object with exactly one
// member names the variant by its key, the member's value being the content (held whole, so
// that surplus array elements read as "N elements in sequence").
struct ExternallyTagged {
    std::size_t index;
    std::optional<Value> content;
};
ExternallyTagged read_externally_tagged(const Value& v, const std::string_view* names, std::size_t count);

// Internally tagged union: finds the tag (the key `tag` in an object, the first element of an
// array), refusing a repeated tag or a missing one, and returns the variant index with the
// payload to read the variant's fields from: the value held whole (objects: the tag key is then
// skipped as an unknown key; arrays: the tag element dropped). With `allow_index` the tag may
// also be the variant's index as an integer.
struct Tagged {
    std::size_t index;
    Value payload;
};
Tagged read_internally_tagged(const Value& v, std::string_view tag, const std::string_view* names, std::size_t count,
                              std::string_view enum_name, bool allow_index = false);

// ---- entry points ----

// Reads T from a whole JSON text; errors carry " at line L column C".
template <class T>
T from_text(std::string_view text) {
    Document doc = Document::parse(text);
    T out{};
    Codec<T>::read(Value(doc, 0, Source::Text), out);
    return out;
}

template <class T>
std::string to_text(const T& value, Layout layout = Layout::Compact) {
    Writer w(layout);
    Codec<T>::write(w, value);
    return w.take();
}

}  // namespace zovane::platform::json

// Defines the codec declared with ZOVANE_JSON_DECLARE for a record declared with Record<T>.
#define ZOVANE_JSON_RECORD_CODEC(T)                                                                  \
    void zovane::platform::json::Codec<T, void>::read(const ::zovane::platform::json::Value& v, T& out) {  \
        ::zovane::platform::json::read_record(v, out);                                               \
    }                                                                                                \
    void zovane::platform::json::Codec<T, void>::write(::zovane::platform::json::Writer& w, const T& value) { \
        ::zovane::platform::json::write_record(w, value);                                            \
    }
