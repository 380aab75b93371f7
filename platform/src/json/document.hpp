#pragma once
// A strictly parsed JSON text held as a flat tree of nodes in document order. Object members keep
// their order and their repeats; each node knows where it stands in the text. The tree is built
// without recursion, so arbitrarily deep input cannot exhaust the stack.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::platform::json {

enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

struct Node {
    Kind kind = Kind::Null;
    bool number_float = false;    // number written with a fraction or an exponent
    bool string_in_pool = false;  // string had escapes: decoded text lives in the pool
    std::uint32_t begin = 0;      // first byte of the value in the text
    std::uint32_t end = 0;        // one past its last byte
    std::uint32_t next = 0;       // index of the node after this value's subtree
    std::uint32_t count = 0;      // array elements or object members
    std::uint32_t str_begin = 0;  // string contents: into the text, or into the pool
    std::uint32_t str_len = 0;
};

class Document {
public:
    // Parses exactly one JSON value with optional whitespace around it. Throws Error with
    // " at line L column C" on malformed text. The text must outlive the document.
    static Document parse(std::string_view text);

    const Node& node(std::uint32_t i) const { return nodes_[i]; }
    std::string_view text() const { return text_; }
    std::string_view string_of(const Node& n) const {
        return n.string_in_pool ? std::string_view(pool_).substr(n.str_begin, n.str_len)
                                : text_.substr(n.str_begin, n.str_len);
    }
    std::string_view source_of(const Node& n) const { return text_.substr(n.begin, n.end - n.begin); }

    // " at line L column C" for the byte at `offset` (the last byte read); -1 means none read.
    std::string position_suffix(std::int64_t offset) const;

private:
    std::string_view text_;
    std::string pool_;
    std::vector<Node> nodes_;
    friend class Parser;
};

}  // namespace zovane::platform::json
