#pragma once
// The error a record read ends with, for tables of bad inputs.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "error.hpp"
#include "json/codec.hpp"
#include "json/tree.hpp"

namespace zovane::test {

// The whole message of reading T from `text`, or "no error".
template <class T>
std::string read_error(std::string_view text) {
    try {
        platform::json::from_text<T>(text);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return "no error";
}

// The same without the " at line L column C" suffix.
template <class T>
std::string read_error_bare(std::string_view text) {
    std::string m = read_error<T>(text);
    auto at = m.rfind(" at line ");
    return at == std::string::npos ? m : m.substr(0, at);
}

// The message of reading T from an already parsed value.
template <class T>
std::string tree_error(const platform::json::Tree& value) {
    try {
        platform::json::from_tree<T>(value);
    } catch (const platform::Error& e) {
        return e.message();
    }
    return "no error";
}

// The message `f` throws as platform::Error (its outermost one), or a test failure.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error thrown";
    return {};
}

}  // namespace zovane::test
