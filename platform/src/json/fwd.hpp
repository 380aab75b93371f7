#pragma once
// What a record's header needs to declare its JSON codec, without the mapping machinery.
namespace zovane::platform::json {
class Value;
class Writer;
template <class T, class>
struct Codec;

// The wire names of a unit enumeration, specialised beside the enum (at global scope):
//   template <> struct zovane::platform::json::EnumNames<E> {
//       static constexpr std::array<std::string_view, N> names{...};  // names[i] is values[i]'s
//       static constexpr std::array<E, N> values{...};
//   };
// json/codec.hpp then reads and writes E by these names.
template <class E>
struct EnumNames;
}  // namespace zovane::platform::json

// Declares the codec of a record or union in its header; define it in the .cpp with
// ZOVANE_JSON_RECORD_CODEC (records) or by hand (unions). Use at global scope.
#define ZOVANE_JSON_DECLARE(T)                                                  \
    template <>                                                                 \
    struct zovane::platform::json::Codec<T, void> {                             \
        static void read(const ::zovane::platform::json::Value& v, T& out);     \
        static void write(::zovane::platform::json::Writer& w, const T& value); \
    }

// Declares a codec that only writes, for records that are never read back.
#define ZOVANE_JSON_DECLARE_WRITER(T)                                           \
    template <>                                                                 \
    struct zovane::platform::json::Codec<T, void> {                             \
        static void write(::zovane::platform::json::Writer& w, const T& value); \
    }
