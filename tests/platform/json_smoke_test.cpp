/*
 * Parses and writes back one document, checking that object keys come out sorted.
 */
#include <gtest/gtest.h>
#include "json/tree.hpp"
using namespace zovane::platform::json;
TEST(JsonSmoke, RoundTrip) { EXPECT_EQ(dump(parse_tree(R"({"b":1,"a":[1.5,"x"]})")), R"({"a":[1.5,"x"],"b":1})"); }
