#pragma once
// The one JSON text writer: compact or two-space pretty output, the escapes and number forms
// used by every file and request the program writes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::platform::json {

enum class Layout { Compact, Pretty };

// Shortest text that reads back as the same value: plain notation for decimal exponents in
// [-6, 12] (f32) or [-5, 15] (f64) with at least one digit after the point, else 1e-7 / 1.5e+13.
// Not finite: "null".
std::string format_f32(float v);
std::string format_f64(double v);
// `s` quoted and escaped; each ill-formed UTF-8 sequence is written as U+FFFD, as
// text::lossy_utf8 replaces it.
void append_escaped(std::string& out, std::string_view s);

class Writer {
public:
    explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

    void null();
    void boolean(bool v);
    void number(std::uint64_t v);
    void number(std::int64_t v);
    void number(std::uint32_t v) { number(static_cast<std::uint64_t>(v)); }
    void number(std::int32_t v) { number(static_cast<std::int64_t>(v)); }
    void number(float v);
    void number(double v);
    void string(std::string_view v);

    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

    Layout layout() const { return layout_; }
    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void newline_indent();

    std::string out_;
    Layout layout_;
    std::vector<bool> first_;  // per open container: no member written yet
    bool after_key_ = false;
};

}  // namespace zovane::platform::json
