/*
 * Parses a JSON text in one forward pass into the flat node list of a Document. It never copies a
 * string that has no escapes. Parser walks the text with a single cursor `p_` and appends each
 * value's Node in preorder, so every container's members follow it directly. `finish` then records
 * `next` as the first index past the subtree. Containers are tracked on an explicit stack rather
 * than the call stack. Each parse failure throws Error with a line and column found by rescanning
 * the text up to the failing byte.
 */
#include "json/document.hpp"

#include <cstring>

#include "error.hpp"

namespace zovane::platform::json {

std::string Document::position_suffix(std::int64_t offset) const {
    if (offset >= static_cast<std::int64_t>(text_.size())) offset = static_cast<std::int64_t>(text_.size()) - 1;
    std::size_t line = 1;
    std::int64_t last_newline = -1;
    for (std::int64_t i = 0; i <= offset; ++i) {
        if (text_[static_cast<std::size_t>(i)] == '\n') {
            ++line;
            last_newline = i;
        }
    }
    return fmt::format(" at line {} column {}", line, offset - last_newline);
}

class Parser {
public:
    // `n_` is cached once from the document's text view. All scanning compares `p_` against it.
    explicit Parser(Document& doc) : doc_(doc), s_(doc.text_), n_(s_.size()) {}

    void run() {
        // Node offsets and indices are stored as uint32_t, so a larger text could not be
        // addressed.
        if (n_ >= UINT32_MAX) throw Error("JSON text too large");
        skip_ws();
        parse_value_tree();
        skip_ws();
        if (p_ != n_) fail_at("trailing characters", p_);
    }

private:
    Document& doc_;
    std::string_view s_;
    std::size_t n_;
    std::size_t p_ = 0;

    [[noreturn]] void fail_at(std::string_view msg, std::int64_t offset) {
        throw Error(std::string(msg) + doc_.position_suffix(offset));
    }
    // At EOF there is no byte at `p_`, so the error is reported at the last byte of the text.
    [[noreturn]] void fail_eof(std::string_view msg) { fail_at(msg, static_cast<std::int64_t>(n_) - 1); }

    void skip_ws() {
        while (p_ < n_) {
            char c = s_[p_];
            if (c == ' ' || c == '\n' || c == '\t' || c == '\r')
                ++p_;
            else
                break;
        }
    }

    // `begin` is taken before the value's first byte is consumed. The returned index stays valid,
    // but a `Node&` would not survive later `push_back` calls.
    std::uint32_t push(Kind k) {
        Node node;
        node.kind = k;
        node.begin = static_cast<std::uint32_t>(p_);
        doc_.nodes_.push_back(node);
        return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
    }
    // Because children are pushed after their parent, the node count at this moment is the index
    // just past this value's whole subtree.
    void finish(std::uint32_t idx) {
        Node& node = doc_.nodes_[idx];
        node.end = static_cast<std::uint32_t>(p_);
        node.next = static_cast<std::uint32_t>(doc_.nodes_.size());
    }

    // Containers under construction; an explicit stack instead of recursion.
    struct Open {
        std::uint32_t idx;
        bool object;
    };

    // Parses one value per outer iteration. A container with content is pushed on `stack` and its
    // first member is parsed next. After a scalar or a closed container, the inner loop consumes
    // closing brackets until a comma asks for another member or the stack empties. Example:
    // "[1,[]]" pushes the outer array, parses 1, takes the comma, parses the empty array in place,
    // then closes the outer array.
    void parse_value_tree() {
        std::vector<Open> stack;
        for (;;) {
            // Parse one value at p_ (whitespace already skipped).
            if (p_ >= n_) fail_eof("EOF while parsing a value");
            char c = s_[p_];
            bool opened = false;
            if (c == '{' || c == '[') {
                bool object = c == '{';
                std::uint32_t idx = push(object ? Kind::Object : Kind::Array);
                ++p_;
                skip_ws();
                if (p_ >= n_) fail_eof(object ? "EOF while parsing an object" : "EOF while parsing a list");
                // An empty container is finished immediately, is never pushed, and keeps a count
                // of 0.
                if (s_[p_] == (object ? '}' : ']')) {
                    ++p_;
                    finish(idx);
                } else {
                    stack.push_back({idx, object});
                    // A non-empty container starts with one member, and each comma adds one more.
                    // So "[1,2,3]" ends with count 3.
                    doc_.nodes_[idx].count = 1;
                    opened = true;
                    // Each object member is stored as a String node for its key followed by the
                    // value's nodes. parse_key consumes the key and the colon.
                    if (object) parse_key();
                }
            } else {
                parse_scalar();
            }
            if (opened) {
                skip_ws();
                continue;
            }
            // After a value: close containers or move to the next member.
            for (;;) {
                if (stack.empty()) return;
                Open& top = stack.back();
                skip_ws();
                if (p_ >= n_) fail_eof(top.object ? "EOF while parsing an object" : "EOF while parsing a list");
                char d = s_[p_];
                if (d == ',') {
                    ++p_;
                    skip_ws();
                    // The check runs only when a closer immediately follows the comma. Anything
                    // else after the comma is parsed as the next value and fails there if invalid.
                    if (p_ < n_ && s_[p_] == (top.object ? '}' : ']')) fail_at("trailing comma", p_);
                    doc_.nodes_[top.idx].count++;
                    if (top.object) parse_key();
                    break;
                }
                if (d == (top.object ? '}' : ']')) {
                    ++p_;
                    finish(top.idx);
                    stack.pop_back();
                    // Closing one container completes a value of the enclosing one, so the loop
                    // checks again for its comma or closer.
                    continue;
                }
                fail_at(top.object ? "expected `,` or `}`" : "expected `,` or `]`", p_);
            }
            skip_ws();
        }
    }

    void parse_key() {
        if (p_ >= n_) fail_eof("EOF while parsing an object");
        if (s_[p_] != '"') fail_at("key must be a string", p_);
        parse_string();
        skip_ws();
        if (p_ >= n_) fail_eof("EOF while parsing an object");
        if (s_[p_] != ':') fail_at("expected `:`", p_);
        ++p_;
        skip_ws();
    }

    void parse_scalar() {
        char c = s_[p_];
        switch (c) {
            case 'n': literal("null", Kind::Null); return;
            case 't': literal("true", Kind::True); return;
            case 'f': literal("false", Kind::False); return;
            case '"': parse_string(); return;
            default:
                // Only a minus sign or a digit can start a number. A leading '+' or '.' is
                // rejected here.
                if (c == '-' || (c >= '0' && c <= '9')) {
                    parse_number();
                    return;
                }
                fail_at("expected value", p_);
        }
    }

    // The word is matched byte by byte, so "nul" at EOF fails with an EOF error and "nulx" fails
    // at the 'x'.
    void literal(std::string_view word, Kind kind) {
        std::uint32_t idx = push(kind);
        for (char w : word) {
            if (p_ >= n_) fail_eof("EOF while parsing a value");
            if (s_[p_] != w) fail_at("expected ident", p_);
            ++p_;
        }
        finish(idx);
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Follows the JSON number grammar: an optional minus, then either a single 0 or a run of
    // digits, then an optional fraction and exponent. After a leading 0 the integer part stops, so
    // in "01" the '1' is left for the caller, which rejects it as an unexpected character.
    void parse_number() {
        std::uint32_t idx = push(Kind::Number);
        bool is_float = false;
        if (s_[p_] == '-') ++p_;
        if (p_ >= n_) fail_eof("EOF while parsing a value");
        if (s_[p_] == '0') {
            ++p_;
        } else if (digit(s_[p_])) {
            while (p_ < n_ && digit(s_[p_])) ++p_;
        } else {
            fail_at("invalid number", p_);
        }
        if (p_ < n_ && s_[p_] == '.') {
            is_float = true;
            ++p_;
            if (p_ >= n_) fail_eof("EOF while parsing a value");
            if (!digit(s_[p_])) fail_at("invalid number", p_);
            while (p_ < n_ && digit(s_[p_])) ++p_;
        }
        if (p_ < n_ && (s_[p_] == 'e' || s_[p_] == 'E')) {
            is_float = true;
            ++p_;
            if (p_ < n_ && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
            if (p_ >= n_) fail_eof("EOF while parsing a value");
            if (!digit(s_[p_])) fail_at("invalid number", p_);
            while (p_ < n_ && digit(s_[p_])) ++p_;
        }
        // Set when a fraction or exponent was present, so "1e2" counts as a float even though its
        // value is whole.
        doc_.nodes_[idx].number_float = is_float;
        finish(idx);
    }

    static constexpr std::uint64_t ones = 0x0101010101010101ULL;
    static constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Checks 8 bytes at once and reports true if any byte could end the fast skip: a byte below
    // 0x20, a quote, a backslash, or a byte with the high bit set. The XOR turns a matching byte
    // into zero, which the zero-byte test detects. A hit only stops the 8-byte skip, and the byte
    // loop in parse_string then handles each byte.
    static bool special8(std::uint64_t v) {
        auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
        std::uint64_t lt20 = (v - ones * 0x20) & ~v & highs;
        return (lt20 | has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\')) | (v & highs)) != 0;
    }

    // Validates one UTF-8 sequence starting at p_ (a byte >= 0x80); returns its length.
    std::size_t utf8_sequence() {
        auto b = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(s_[p_ + i]); };
        unsigned c0 = b(0);
        std::size_t len;
        // `lo` and `hi` bound only the second byte. Narrowing them rejects overlong forms (E0,
        // F0), encoded surrogates (ED), and code points above U+10FFFF (F4). Example: E0 80 80
        // fails at the second byte, since 0x80 < 0xA0.
        unsigned lo = 0x80, hi = 0xBF;
        if (c0 >= 0xC2 && c0 <= 0xDF) {
            len = 2;
        } else if (c0 >= 0xE0 && c0 <= 0xEF) {
            len = 3;
            if (c0 == 0xE0) lo = 0xA0;
            if (c0 == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (c0 >= 0xF0 && c0 <= 0xF4) {
            len = 4;
            if (c0 == 0xF0) lo = 0x90;
            if (c0 == 0xF4) hi = 0x8F;
        } else {
            // Leads 0x80–0xC1 and 0xF5–0xFF are rejected: stray continuation bytes, overlong
            // two-byte forms, and out-of-range leads.
            fail_at("invalid UTF-8 in string", p_);
        }
        // This bound is checked before any continuation byte is read, so `b(i)` stays inside the
        // text.
        if (p_ + len > n_) fail_eof("EOF while parsing a string");
        if (b(1) < lo || b(1) > hi) fail_at("invalid UTF-8 in string", p_ + 1);
        for (std::size_t i = 2; i < len; ++i)
            if (b(i) < 0x80 || b(i) > 0xBF) fail_at("invalid UTF-8 in string", p_ + i);
        return len;
    }

    // Accumulates most significant digit first and accepts either case. Example: "00e9" gives
    // 0xE9.
    unsigned hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ >= n_) fail_eof("EOF while parsing a string");
            char c = s_[p_];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                fail_at("invalid escape", p_);
            v = v * 16 + d;
            ++p_;
        }
        return v;
    }

    // Example: 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
    static void append_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A string without escapes is left in the text, and the node points at its raw bytes. The
    // first backslash switches to the shared pool. From then on, the unescaped run since `run` is
    // copied before each decoded escape, and the tail is copied at the closing quote. Pool
    // positions are stored as offsets, so later growth of the pool does not invalidate them.
    void parse_string() {
        std::uint32_t idx = push(Kind::String);
        ++p_;  // opening quote
        std::size_t start = p_;
        std::string* pool = nullptr;
        std::size_t pool_start = 0;
        std::size_t run = p_;  // start of the bytes not yet copied into the pool
        for (;;) {
            // The fast skip runs only while 8 whole bytes remain. The rest is handled by the byte
            // checks below.
            while (p_ + 8 <= n_) {
                std::uint64_t v;
                std::memcpy(&v, s_.data() + p_, 8);
                if (special8(v)) break;
                p_ += 8;
            }
            if (p_ >= n_) fail_eof("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') break;
            if (c < 0x20) fail_at("control character (\\u0000-\\u001F) found while parsing a string", p_);
            // Multibyte sequences are validated but left in the text, where they are copied later
            // as part of a run.
            if (c >= 0x80) {
                p_ += utf8_sequence();
                continue;
            }
            if (c != '\\') {
                ++p_;
                continue;
            }
            if (!pool) {
                pool = &doc_.pool_;
                pool_start = pool->size();
            }
            pool->append(s_.substr(run, p_ - run));
            ++p_;
            if (p_ >= n_) fail_eof("EOF while parsing a string");
            char e = s_[p_++];
            switch (e) {
                case '"': *pool += '"'; break;
                case '\\': *pool += '\\'; break;
                case '/': *pool += '/'; break;
                case 'b': *pool += '\b'; break;
                case 'f': *pool += '\f'; break;
                case 'n': *pool += '\n'; break;
                case 'r': *pool += '\r'; break;
                case 't': *pool += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    // A low surrogate is valid only after a high one, and that case is consumed
                    // inside the pair branch below.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at("lone trailing surrogate in hex escape", p_ - 1);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (p_ + 1 >= n_ || s_[p_] != '\\' || s_[p_ + 1] != 'u') {
                            if (p_ >= n_) fail_eof("EOF while parsing a string");
                            fail_at("unexpected end of hex escape", p_);
                        }
                        p_ += 2;
                        unsigned lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail_at("lone leading surrogate in hex escape", p_ - 1);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(*pool, cp);
                    break;
                }
                default: fail_at("invalid escape", p_ - 1);
            }
            // Raw copying resumes after the escape, so the next append starts at this position.
            run = p_;
        }
        Node& node = doc_.nodes_[idx];
        if (pool) {
            pool->append(s_.substr(run, p_ - run));
            node.string_in_pool = true;
            node.str_begin = static_cast<std::uint32_t>(pool_start);
            node.str_len = static_cast<std::uint32_t>(pool->size() - pool_start);
        } else {
            // No escapes: the contents are the raw bytes between the quotes, addressed in the
            // text.
            node.str_begin = static_cast<std::uint32_t>(start);
            node.str_len = static_cast<std::uint32_t>(p_ - start);
        }
        // `end` is set after the closing quote, so source_of includes both quotes.
        ++p_;  // closing quote
        finish(idx);
    }
};

Document Document::parse(std::string_view text) {
    Document doc;
    doc.text_ = text;
    doc.nodes_.reserve(16);
    // The parser writes straight into `doc`. The returned Document still views `text` without
    // owning it.
    Parser(doc).run();
    return doc;
}

}  // namespace zovane::platform::json
