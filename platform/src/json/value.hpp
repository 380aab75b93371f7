#pragma once
// A read position in a parsed document: what a codec reads a field from. It carries what the
// errors need: the place in the text (when the document came from text), the nesting depth
// reached so far, and whether the value is being re-read from a value held whole (unions).
#include <cstdint>
#include <string>
#include <string_view>

#include "json/document.hpp"

namespace zovane::platform::json {

// The nearest F to a JSON number's text, rounded once; ±infinity when it overflows F.
template <class F>
F parse_float(std::string_view number_text);
extern template float parse_float<float>(std::string_view);
extern template double parse_float<double>(std::string_view);

// Nesting levels of arrays and objects that a read may enter; the 128th is refused.
inline constexpr int max_depth = 128;

// How surplus array elements are reported, after the kind of source being read.
enum class Source : std::uint8_t { Text, Tree, Held };

class Value {
public:
    Value(const Document& doc, std::uint32_t idx, Source source)
        : doc_(&doc), idx_(idx), source_(source) {}

    Kind kind() const { return node().kind; }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_float() const { return node().number_float; }
    std::string_view str() const { return doc_->string_of(node()); }
    std::string_view number_text() const { return doc_->source_of(node()); }
    Source source() const { return source_; }
    int depth() const { return depth_; }

    // Number of elements or members, leaving out elements dropped with drop_front.
    std::uint32_t size() const { return node().count - skip_; }

    // Children. `enter` checks the nesting limit; call it once before reading a container's
    // children, and read them through the returned value.
    Value enter() const;
    template <class F>
    void for_each_element(F&& f) const {  // f(Value element, std::uint32_t index)
        std::uint32_t i = idx_ + 1;
        std::uint32_t n = 0;
        for (std::uint32_t k = 0; k < node().count; ++k) {
            if (k >= skip_) f(child(i), n++);
            i = doc_->node(i).next;
        }
    }
    template <class F>
    void for_each_member(F&& f) const {  // f(Value key, Value value)
        std::uint32_t i = idx_ + 1;
        for (std::uint32_t k = 0; k < node().count; ++k) {
            std::uint32_t v = i + 1;
            f(child(i), child(v));
            i = doc_->node(v).next;
        }
    }
    // The same array without its first `n` elements (the tag of a tagged union's array form).
    Value drop_front(std::uint32_t n) const {
        Value v = *this;
        v.skip_ += n;
        return v;
    }
    // The value re-read as held whole: errors below it are placed where the whole value ends.
    // Checks the nesting of everything inside, since all of it was taken in.
    Value held() const;

    // Errors, with the position suffix when the document came from text.
    [[noreturn]] void fail(std::string message) const;             // at this value
    [[noreturn]] void fail_at_close(std::string message) const;    // where a container's end was met
    [[noreturn]] void fail_at_start(std::string message) const;    // at the value's first byte
    [[noreturn]] void fail_type(std::string_view expected) const;  // "invalid type: ..."
    [[noreturn]] void fail_value(std::string_view expected) const; // "invalid value: ..."
    [[noreturn]] void fail_length(std::size_t len, std::string_view expected) const;
    // A surplus element in the array form of a record of `fields` fields.
    [[noreturn]] void fail_surplus(std::uint32_t fields) const;
    // The found value as the errors name it: null, boolean `true`, integer `5`, map, ...
    std::string describe() const;

private:
    const Node& node() const { return doc_->node(idx_); }
    Value child(std::uint32_t i) const {
        Value v = *this;
        v.idx_ = i;
        v.skip_ = 0;
        return v;
    }
    [[noreturn]] void fail_at(std::string message, std::int64_t offset) const;

    const Document* doc_;
    std::uint32_t idx_;
    Source source_;
    std::uint8_t depth_ = 0;
    std::uint32_t skip_ = 0;
    std::int64_t anchor_ = -1;  // for held values: the offset all errors are placed at
};

}  // namespace zovane::platform::json
