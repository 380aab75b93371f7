#pragma once
// A read position in a parsed document or in a value tree (json::Tree): what a codec reads a
// field from. It carries what the errors need: the place in the text (when the document came
// from text), the nesting depth reached so far, and whether the value is being re-read from a
// value held whole (unions).
#include <cstdint>
#include <forward_list>
#include <memory>
#include <type_traits>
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

// Texts a read from a value tree makes: numbers written out, ill-formed strings made lossy.
// They live as long as the read.
struct TreeReadState {
    std::forward_list<std::string> kept;
    std::string_view keep(std::string text) { return kept.emplace_front(std::move(text)); }
};

class Value {
public:
    Value(const Document& doc, std::uint32_t idx, Source source)
        : doc_(&doc), idx_(idx), source_(source) {}

    // A tree reads exactly as the text our writer makes of it would (numbers in their written
    // form, a float that is not finite as null, ill-formed UTF-8 as U+FFFD), without positions.
    Kind kind() const { return doc_ ? node().kind : tree_kind(); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_float() const { return doc_ ? node().number_float : tree_is_float(); }
    std::string_view str() const { return doc_ ? doc_->string_of(node()) : tree_str(); }
    std::string_view number_text() const { return doc_ ? doc_->source_of(node()) : tree_number_text(); }
    Source source() const { return source_; }
    int depth() const { return depth_; }

    // Number of elements or members, leaving out elements dropped with drop_front.
    std::uint32_t size() const { return (doc_ ? node().count : tree_size()) - skip_; }

    // Children. `enter` checks the nesting limit; call it once before reading a container's
    // children, and read them through the returned value.
    Value enter() const;
    template <class F>
    void for_each_element(F&& f) const {  // f(Value element, std::uint32_t index)
        if (!doc_) {
            tree_each_element(&call<F, std::uint32_t>, erase(f));
            return;
        }
        std::uint32_t i = idx_ + 1;
        std::uint32_t n = 0;
        for (std::uint32_t k = 0; k < node().count; ++k) {
            if (k >= skip_) f(child(i), n++);
            i = doc_->node(i).next;
        }
    }
    template <class F>
    void for_each_member(F&& f) const {  // f(Value key, Value value)
        if (!doc_) {
            tree_each_member(&call<F, const Value&>, erase(f));
            return;
        }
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
    friend struct TreeAccess;
    // A node of a json::Tree (or, for `tree_key_`, a member's key: a std::string).
    Value(const void* tree, bool key, TreeReadState& state, Source source)
        : doc_(nullptr), idx_(0), source_(source), tree_(tree), state_(&state), tree_key_(key) {}

    template <class F, class Second>
    static void call(void* f, const Value& a, Second b) {
        (*static_cast<std::remove_reference_t<F>*>(f))(a, b);
    }
    template <class F>
    static void* erase(F& f) {
        return const_cast<void*>(static_cast<const void*>(std::addressof(f)));
    }

    Kind tree_kind() const;
    bool tree_is_float() const;
    std::string_view tree_str() const;
    std::string_view tree_number_text() const;
    std::uint32_t tree_size() const;
    void tree_each_element(void (*f)(void*, const Value&, std::uint32_t), void* ctx) const;
    void tree_each_member(void (*f)(void*, const Value&, const Value&), void* ctx) const;
    void tree_check_depth() const;

    const Node& node() const { return doc_->node(idx_); }
    std::int64_t begin_offset() const { return doc_ ? node().begin : -1; }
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
    const void* tree_ = nullptr;  // without a document
    TreeReadState* state_ = nullptr;
    bool tree_key_ = false;
};

}  // namespace zovane::platform::json
