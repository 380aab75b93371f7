// The record mapping's rules, on small records of each family.
#include <gtest/gtest.h>

#include <cmath>

#include "error.hpp"
#include "json/tree.hpp"
#include "text.hpp"
#include "support/read_error.hpp"

namespace json = zovane::platform::json;
using json::field;

namespace {

// Single-field record nested inside Chatty; in the array form it takes exactly one element, so
// `[]` is refused with an "invalid length 0" error.
struct Inner {
    std::string s;
    bool operator==(const Inner&) const = default;
};
// Chat-family record: object keys may come in any order, unknown keys are skipped, a repeated key
// is an error, and an absent optional is left out on write. The array form fills the fields by
// position and needs all four.
struct Chatty {
    std::uint32_t n = 0;
    std::optional<std::string> label;
    Inner inner;
    std::vector<std::uint32_t> list;
    bool operator==(const Chatty&) const = default;
};
// Config-family record: every field falls back to its default member initializer when absent, in
// both the object and the array form.
struct Conf {
    std::optional<std::string> model;
    bool flag = true;
    float t = 0.5f;
    std::uint64_t big = 7;
    bool operator==(const Conf&) const = default;
};
// Kernel-family record: an absent optional is still written as null, and only `tags`, declared
// through field_default, may be missing from the object form.
struct Kern {
    std::string id;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    bool operator==(const Kern&) const = default;
};
enum class Mode { Plan, Build, Yolo };
// Holds a raw Tree, so nesting depth is decided by the tree read alone.
struct WithTree {
    json::Tree t;
};
struct Floats {
    float f = 0;
    double d = 0;
};

}  // namespace

namespace zovane::platform::json {
// Each registration gives the record name used in error texts and its family, which sets how
// absent fields are read and written; field order is the array-form order and the written key
// order.
ZOVANE_JSON_RECORD(Inner, "Inner", Chat,
                   field("s", &Inner::s));
ZOVANE_JSON_RECORD(Chatty, "Chatty", Chat,
                   field("n", &Chatty::n),
                   field("label", &Chatty::label),
                   field("inner", &Chatty::inner),
                   field("list", &Chatty::list));
ZOVANE_JSON_RECORD(Conf, "Conf", Config,
                   field("model", &Conf::model),
                   field("flag", &Conf::flag),
                   field("t", &Conf::t),
                   field("big", &Conf::big));
ZOVANE_JSON_RECORD(Kern, "Kern", Kernel,
                   field("id", &Kern::id),
                   field("note", &Kern::note), json::field_default("tags", &Kern::tags));
}
// Names and values pair by index, so both arrays must stay in the same order.
template <>
struct json::EnumNames<Mode> {
    static constexpr std::array<std::string_view, 3> names{"plan", "build", "yolo"};
    static constexpr std::array<Mode, 3> values{Mode::Plan, Mode::Build, Mode::Yolo};
};
namespace zovane::platform::json {
ZOVANE_JSON_RECORD(WithTree, "WithTree", Chat,
                   field("t", &WithTree::t));
ZOVANE_JSON_RECORD(Floats, "Floats", Chat,
                   field("f", &Floats::f),
                   field("d", &Floats::d));
}

namespace {

// Keeps the "at line L column C" suffix and turns the "no error" marker into an empty string.
template <class T>
std::string error_of(std::string_view text) {
    std::string e = zovane::test::read_error<T>(text);
    return e == "no error" ? "" : e;
}
template <class T>
std::string bare_error(std::string_view text) {
    return zovane::test::read_error_bare<T>(text);
}

}  // namespace

TEST(JsonCodec, ObjectFormReadsKeysInAnyOrderAndSkipsUnknownOnes) {
    // The unknown "x" is skipped however deep it nests, "S" differs from "s" only in case and is
    // skipped too, and a null label reads as absent.
    auto c = json::from_text<Chatty>(
        R"({"list":[1,2],"x":{"deep":[[{"y":null}]]},"inner":{"s":"a","S":1},"n":3,"label":null})");
    EXPECT_EQ(c, (Chatty{3, std::nullopt, Inner{"a"}, {1, 2}}));
}

TEST(JsonCodec, ChatErrorTexts) {
    struct Case {
        std::string_view text, error;
    } cases[] = {
        {R"({"n":1,"n":1,"inner":{"s":""},"list":[]})", "duplicate field `n`"},
        {R"({"label":null,"label":"x"})", "duplicate field `label`"},
        {R"({"label":"x"})", "missing field `n`"},
        {R"({"n":1,"list":[]})", "missing field `inner`"},
        {R"({"n":"1"})", "invalid type: string \"1\", expected u32"},
        {R"({"n":1.0})", "invalid type: floating point `1.0`, expected u32"},
        {R"({"n":1e1})", "invalid type: floating point `10.0`, expected u32"},
        {R"({"n":null})", "invalid type: null, expected u32"},
        {R"({"n":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"n":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"n":1,"inner":5})", "invalid type: integer `5`, expected struct Inner"},
        {R"({"n":1,"inner":{"s":true}})", "invalid type: boolean `true`, expected a string"},
        {R"({"n":1,"inner":{"s":""},"list":{}})", "invalid type: map, expected a sequence"},
        {R"([1,null,["x"]])", "invalid length 3, expected struct Chatty with 4 elements"},
        {R"([1,null,[]])", "invalid length 0, expected struct Inner with 1 element"},
        {R"([1,null,["x"],[],9])", "trailing characters"},
        {"\"x\"", "invalid type: string \"x\", expected struct Chatty"},
    };
    // Worked bounds from the cases: 4294967296 is 2^32, one past the u32 maximum; 1e1 counts as a
    // float and is shown as `10.0`; array lengths count the elements actually given.
    for (const auto& c : cases) EXPECT_EQ(bare_error<Chatty>(c.text), c.error) << c.text;
    EXPECT_EQ(json::from_text<Chatty>(R"({"n":4294967295,"inner":{"s":""},"list":[]})").n, 4294967295u);
    // Positional form: 2 goes to n, "l" to label, ["s"] becomes Inner through its own array form,
    // and [7] fills list.
    EXPECT_EQ(json::from_text<Chatty>(R"([2,"l",["s"],[7]])"), (Chatty{2, "l", Inner{"s"}, {7}}));
}

TEST(JsonCodec, ErrorsCarryThePlaceInTheText) {
    // The place points at the value's last character: two spaces, the quoted key, colon and space
    // bring `true` to columns 8 to 11.
    EXPECT_EQ(error_of<Chatty>("{\n  \"n\": true}"), "invalid type: boolean `true`, expected u32 at line 2 column 11");
    // Column 10 is the closing quote of the second `n` key.
    EXPECT_EQ(error_of<Chatty>("{\"n\":1,\"n\":2}"), "duplicate field `n` at line 1 column 10");
    EXPECT_EQ(error_of<Chatty>("{\"n\":1}"), "missing field `inner` at line 1 column 6");
}

TEST(JsonCodec, ReadsFromATreeCarryNoPlace) {
    auto read = [](const char* text) { return zovane::test::tree_error<Chatty>(json::parse_tree(text)); };
    EXPECT_EQ(read(R"({"n":true})"), "invalid type: boolean `true`, expected u32");
    // A tree read reports surplus array elements as a length error rather than "trailing
    // characters".
    EXPECT_EQ(read(R"([1,null,{"s":""},[],5])"), "invalid length 5, expected fewer elements in array");
}

TEST(JsonCodec, RecordsWithIllFormedTextWriteValidUtf8) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The label ends in a cut multibyte sequence and inner holds a lone 0xFF byte; each comes back
    // as one U+FFFD.
    Chatty c{1, std::string("cut \xe4\xb8"), Inner{"\xff"}, {}};
    std::string text = json::to_text(c);
    EXPECT_TRUE(zovane::platform::text::is_valid_utf8(text));
    auto back = json::from_text<Chatty>(text);
    EXPECT_EQ(back.label, "cut " + fffd);
    EXPECT_EQ(back.inner.s, fffd);
}

// A tree reads as the text the writer makes of it would, only without places in the errors.
TEST(JsonCodec, TreeReadsMatchReadsOfTheWrittenText) {
    const double nan = std::nan("");
    json::Tree ill = json::Tree::object();
    ill["n"] = 2;
    ill["label"] = "x\xe4\xb8";
    ill["inner"] = {{"s", "\xff"}};
    ill["list"] = json::Tree::array({1u, 2});
    ill["\xff"] = 1;  // unknown key, skipped
    const json::Tree trees[] = {
        ill,
        {{"n", 1}, {"label", nan}, {"inner", {{"s", ""}}}, {"list", json::Tree::array()}},
        json::Tree::array({7, "l", json::Tree::array({"s"}), json::Tree::array({3})}),
    };
    for (const auto& t : trees) {
        SCOPED_TRACE(json::dump(t));
        // The typed read and the plain tree copy must both agree with a round trip through the
        // dumped text.
        EXPECT_EQ(json::from_tree<Chatty>(t), json::from_text<Chatty>(json::dump(t)));
        EXPECT_EQ(json::from_tree<json::Tree>(t), json::parse_tree(json::dump(t)));
    }
    // Floats round once from the text a double is written as.
    json::Tree floats = {{"f", 0.1}, {"d", 1e300}};
    // 0.1 goes through its written decimal text, so the float gets 0.1f and not a float narrowed
    // from the double nearest 0.1.
    EXPECT_EQ(json::from_tree<Floats>(floats).f, 0.1f);
    EXPECT_EQ(json::from_tree<Floats>(floats).d, 1e300);
    auto tree_error = [](const json::Tree& t) { return zovane::test::tree_error<Chatty>(t); };
    EXPECT_EQ(tree_error({{"n", -1}}), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(tree_error({{"n", 1.0}}), "invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(tree_error({{"n", 1}, {"inner", {{"s", nan}}}}), "invalid type: null, expected a string");
    // The tree keeps no duplicate `n`, so unlike the text read it reports the first missing field.
    EXPECT_EQ(tree_error({{"n", 1}, {"n", 2}}), "missing field `inner`");
}

TEST(JsonCodec, TreeReadsKeepTheNestingLimit) {
    auto nested = [](int levels) {
        json::Tree t = json::Tree::array();
        // Starting at 1 makes `levels` arrays in total, the innermost one empty.
        for (int i = 1; i < levels; ++i) t = json::Tree::array({std::move(t)});
        return json::Tree{{"t", std::move(t)}};
    };
    EXPECT_EQ(zovane::test::tree_error<WithTree>(nested(126)), "no error");
    // The record counts as one level, so 126 arrays fit and 127 go one past the limit.
    EXPECT_EQ(zovane::test::tree_error<WithTree>(nested(127)), "recursion limit exceeded");
}

TEST(JsonCodec, ConfigFieldsAllTakeDefaults) {
    EXPECT_EQ(json::from_text<Conf>("{}"), Conf{});
    // A one-element array sets only model; the rest keep their defaults.
    EXPECT_EQ(json::from_text<Conf>(R"(["m"])"), (Conf{"m", true, 0.5f, 7}));
    // The integer 2 is accepted for a float field, and the largest u64 reads exactly.
    EXPECT_EQ(json::from_text<Conf>(R"({"big":18446744073709551615,"t":2})").big, UINT64_MAX);
    EXPECT_EQ(bare_error<Conf>(R"({"flag":null})"), "invalid type: null, expected a boolean");
    // Five elements for four fields are refused as text left after the record.
    EXPECT_EQ(bare_error<Conf>(R"(["m",true,1,2,3])"), "trailing characters");
    // Pretty layout indents by two spaces, and Config writes an absent model as null.
    EXPECT_EQ(json::to_text(Conf{}, json::Layout::Pretty),
              "{\n  \"model\": null,\n  \"flag\": true,\n  \"t\": 0.5,\n  \"big\": 7\n}");
}

TEST(JsonCodec, KernelFamilyWritesNullAndDefaultsOnlyMarkedFields) {
    EXPECT_EQ(json::to_text(Kern{"a", std::nullopt, {}}), R"({"id":"a","note":null,"tags":[]})");
    EXPECT_EQ(json::from_text<Kern>(R"({"id":"a"})"), (Kern{"a", std::nullopt, {}}));
    EXPECT_EQ(json::from_text<Kern>(R"(["a",null])"), (Kern{"a", std::nullopt, {}}));
    EXPECT_EQ(bare_error<Kern>(R"(["a"])"), "invalid length 1, expected struct Kern with 3 elements");
    EXPECT_EQ(bare_error<Kern>(R"({"note":"x"})"), "missing field `id`");
}

TEST(JsonCodec, ChatFamilyLeavesAbsentValuesOut) {
    // The absent label is omitted, and the quote inside the string is escaped.
    EXPECT_EQ(json::to_text(Chatty{1, std::nullopt, Inner{"q\""}, {}}), R"({"n":1,"inner":{"s":"q\""},"list":[]})");
    // An empty label is present, so it is written.
    EXPECT_EQ(json::to_text(Chatty{1, "", Inner{}, {2}}), R"({"n":1,"label":"","inner":{"s":""},"list":[2]})");
}

TEST(JsonCodec, UnitEnumerations) {
    EXPECT_EQ(json::from_text<Mode>("\"yolo\""), Mode::Yolo);
    // The map form needs a single known key whose value is null.
    EXPECT_EQ(json::from_text<Mode>(R"({"build":null})"), Mode::Build);
    EXPECT_EQ(bare_error<Mode>("\"Plan\""), "unknown variant `Plan`, expected one of `plan`, `build`, `yolo`");
    EXPECT_EQ(bare_error<Mode>(R"({"plan":1})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(bare_error<Mode>("3"), "expected value");
    EXPECT_EQ(bare_error<Mode>(R"({"plan":null,"yolo":null})"), "invalid value: map, expected map with a single key");
    EXPECT_EQ(zovane::test::tree_error<Mode>(json::Tree(3)), "invalid type: integer `3`, expected string or map");
    EXPECT_EQ(json::to_text(Mode::Build), "\"build\"");
}

TEST(JsonCodec, FloatFieldsRefuseWhatTheyCannotHold) {
    // 1e39 is above the largest f32, about 3.4e38, so it is refused rather than made infinite.
    EXPECT_EQ(bare_error<Floats>(R"({"f":1e39,"d":1})"), "invalid value: floating point `1e39`, expected f32");
    EXPECT_EQ(bare_error<Floats>(R"({"f":1,"d":1e400})"), "invalid value: floating point `1e400`, expected f64");
    auto f = json::from_text<Floats>(R"({"f":0.95,"d":3})");
    EXPECT_EQ(f.f, 0.95f);
    // The integer 3 in a double field is written as 3.0, and 0.95f is written with the shortest
    // digits that read back to it.
    EXPECT_EQ(json::to_text(f), R"({"f":0.95,"d":3.0})");
    // Underflow is not an error: both values become zero.
    EXPECT_EQ(json::from_text<Floats>(R"({"f":1e-50,"d":1e-400})").d, 0.0);
    // Underflow without an exponent, and its sign.
    auto tiny = json::from_text<Floats>(R"({"f":-1e-50,"d":0.)" + std::string(400, '0') + R"(1})");
    EXPECT_EQ(tiny.d, 0.0);
    EXPECT_TRUE(std::signbit(tiny.f));
    // 4e-320 is subnormal, yet it must read back exactly.
    EXPECT_EQ(json::from_text<Floats>(R"({"f":1,"d":4e-320})").d, 4e-320);
    // Integers beyond 64 bits round once to the nearest f32: 2^70 + 2^46 + 2^17 -> 2^70 + 2^47.
    EXPECT_EQ(json::from_text<Floats>(R"({"f":1180591691086155612160,"d":0})").f, 0x1.000002p70f);
}

TEST(JsonCodec, SkippedValuesDoNotCountTowardsTheNestingLimit) {
    // One hundred thousand nested arrays under an unknown key are skipped without hitting the
    // limit.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto c = json::from_text<Chatty>(R"({"skip":)" + deep + R"(,"n":1,"inner":{"s":""},"list":[]})");
    EXPECT_EQ(c.n, 1u);
    // What is read counts: the record is the first level, so 126 more fit and 127 do not.
    auto nested = [](int levels) { return R"({"t":)" + std::string(levels, '[') + std::string(levels, ']') + "}"; };
    EXPECT_EQ(error_of<WithTree>(nested(126)), "");
    EXPECT_NE(error_of<WithTree>(nested(127)).find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonCodec, RecordsIntoTreesSortTheirKeys) {
    // Tree objects order keys alphabetically, not in the record's declared field order.
    EXPECT_EQ(json::dump(json::to_tree(Chatty{1, "x", Inner{"s"}, {}})),
              R"({"inner":{"s":"s"},"label":"x","list":[],"n":1})");
}
