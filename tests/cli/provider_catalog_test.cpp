/*
 * Tests ProviderConfigStore, which keeps named provider entries plus a current name in one JSON
 * file, `.zovane/provider.json`, under the root. Every read goes through load_catalog. It trims
 * names, trims base URLs and drops their trailing slashes, and resets a current name that matches
 * no entry. The writing calls are save_named, set_current, remove and rename. Each one fails on a
 * file that cannot be read, leaving its bytes as they were, and writes files readable only by the
 * owner. A file in the older single-provider form is read as one entry called "default". It is
 * written back in catalog form on the first save.
 */
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "cli/store_fixture.hpp"
#include "stores/provider_config.hpp"

namespace zovane::cli {
namespace {

class ProviderCatalogTest : public test::StoreTest {
protected:
    // Built once per test from the fixture's temporary root. No file exists until the first
    // successful write.
    ProviderConfigStore store = ProviderConfigStore::create(root());

    // The key defaults to "k" and the model to empty, so most tests only need to give a URL.
    static ProviderConfig entry(std::string base_url, std::string api_key = "k", std::string model = "") {
        return {std::move(base_url), std::move(api_key), std::move(model)};
    }
    // Returns the names in the catalog's own iteration order. The expected lists below, such as
    // {"c", "z"}, show that this order is sorted by name. value() throws when there is no file, so
    // call this only after a write.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        const ProviderCatalog catalog = store.load_catalog().value();
        for (const auto& [name, config] : catalog.providers) out.push_back(name);
        return out;
    }
    std::string current() const { return store.load_catalog().value().current; }
};

// With no file, every read returns nothing, every change throws, and nothing is created on disk.
TEST_F(ProviderCatalogTest, NoFile) {
    EXPECT_EQ(store.path(), root() / ".zovane" / "provider.json");
    EXPECT_FALSE(store.load_catalog().has_value());
    EXPECT_FALSE(store.load_current().has_value());
    EXPECT_FALSE(store.get("x").has_value());
    EXPECT_EQ(test::error_of([&] { store.set_current("x"); }), "provider not found: x");
    // remove trims the name before looking it up, so the message shows "x" and not " x ".
    EXPECT_EQ(test::error_of([&] { store.remove(" x "); }), "provider not found: x");
    // A blank name, trimmed to empty, is refused with the current-provider message rather than the
    // not-found one.
    EXPECT_EQ(test::error_of([&] { store.remove("  "); }), "cannot remove current provider: ");
    EXPECT_FALSE(stdfs::exists(root() / ".zovane"));
}

TEST_F(ProviderCatalogTest, WrittenFileMatchesTheGoldenFile) {
    store.save_named("zed", entry("https://z.example/v1/", "sk-z", "z-1"), false);
    store.save_named(" Alpha ", entry("  http://127.0.0.1:11434/v1//  ", ""), true);
    EXPECT_EQ(read(store.path()), golden("provider.json"));
}

TEST_F(ProviderCatalogTest, NewFileIsPrivateUnderUmask022) {
    // Under umask 022 a newly created file would normally be readable by group and others. The
    // store must still give 0600, both when it creates the file and when it rewrites it.
    const mode_t old = ::umask(022);
    store.save_named("p", entry("http://h"), true);
    EXPECT_EQ(mode_of(store.path()), 0600u);
    store.save_named("q", entry("http://q"), false);
    EXPECT_EQ(mode_of(store.path()), 0600u);
    ::umask(old);
}

TEST_F(ProviderCatalogTest, SingleProviderFormReadsAsDefault) {
    // This object has no "providers" key, so it is read in the single-provider form. Its URL comes
    // back trimmed and without slashes.
    put(store.path(), R"({"base_url": "  https://api.example.com/v1// ", "api_key": "sk"})");
    auto catalog = store.load_catalog();
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->current, "default");
    ASSERT_EQ(catalog->providers.size(), 1u);
    const ProviderConfig& d = catalog->providers.at("default");
    EXPECT_EQ(d.base_url, "https://api.example.com/v1");
    EXPECT_EQ(d.api_key, "sk");
    EXPECT_EQ(d.model, "");
    // The first write stores the catalog form.
    store.save_named("other", entry("http://o"), false);
    EXPECT_EQ(names(), (std::vector<std::string>{"default", "other"}));
    EXPECT_NE(read(store.path()).find("\"providers\""), std::string::npos);
    EXPECT_EQ(current(), "default");
}

TEST_F(ProviderCatalogTest, LoadNormalizesNamesAndCurrent) {
    // "nobody" names no entry, and the "" entry is dropped. The fallback current is the first
    // remaining name in byte order: "Upper" sorts before "lower" because capital letters come
    // first in ASCII.
    put(store.path(), R"({"current": "nobody", "providers": {
        " lower ": {"base_url": "http://l/", "api_key": "1"},
        "": {"base_url": "http://e", "api_key": "2"},
        "Upper": {"base_url": "http://u", "api_key": "3"}}})");
    auto catalog = store.load_catalog().value();
    EXPECT_EQ(catalog.current, "Upper");
    ASSERT_EQ(catalog.providers.size(), 2u);
    EXPECT_EQ(catalog.providers.at("lower").base_url, "http://l");
    EXPECT_TRUE(catalog.providers.count("Upper"));

    // Names that trim alike: the greater stored name wins. A blank current falls back too.
    ProviderCatalog twins;
    twins.current = "  a ";
    twins.providers[" a"] = entry("http://first");
    twins.providers["a "] = entry("http://second");
    ProviderConfigStore::normalize_catalog(twins);
    EXPECT_EQ(twins.current, "a");
    EXPECT_EQ(twins.providers.at("a").base_url, "http://second");
    // With no entries at all, any current name is cleared to empty.
    ProviderCatalog none;
    none.current = "x";
    ProviderConfigStore::normalize_catalog(none);
    EXPECT_EQ(none.current, "");
}

TEST_F(ProviderCatalogTest, RepeatedKeysAreNoErrorTheLaterWins) {
    // The same key given twice is accepted, at both levels of the object. "api_key" ends up "y".
    put(store.path(),
        R"({"current": "a", "providers": {"a": {"base_url": "http://1", "api_key": "x", "api_key": "y"}}, "current": "a"})");
    EXPECT_EQ(store.get("a")->api_key, "y");
}

TEST_F(ProviderCatalogTest, BadFilesAreRefusedAndKept) {
    struct Case {
        std::string text;
        std::string error;
    };
    // An object without "providers" is read in the single-provider form, which is why {} is
    // reported missing `base_url` and {"base_url": "u"} missing `api_key`. For the two unparsable
    // texts the message is not fixed.
    const std::vector<Case> cases = {
        {"", ""},
        {"{", ""},
        {R"({"providers": null})", "invalid type: null, expected a map"},
        {R"({"current": null, "providers": {}})", "invalid type: null, expected a string"},
        {R"({"providers": {"a": {"api_key": "k"}}})", "missing field `base_url`"},
        {R"({})", "missing field `base_url`"},
        {R"({"base_url": "u"})", "missing field `api_key`"},
        {R"(7)", "invalid type: integer `7`, expected struct ProviderConfig"},
        {R"({"providers": {"a": 1}})", "invalid type: integer `1`, expected struct ProviderConfig"},
        {R"({"providers": {}, "current": 5})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        put(store.path(), c.text);
        // Every operation has to fail on the same broken text, whether it only reads the file or
        // would write it.
        const std::vector<std::function<void()>> operations = {
            [&] { store.load_catalog(); },
            [&] { store.load_current(); },
            [&] { store.get("a"); },
            [&] { store.save_named("b", entry("http://b"), true); },
            [&] { store.set_current("a"); },
            [&] { store.remove("a"); },
            [&] { store.rename("a", "b"); },
        };
        for (const auto& op : operations) {
            std::string message = test::error_of(op);
            if (!c.error.empty()) {
                EXPECT_EQ(message, c.error) << c.text;
            }
        }
        // The broken file is left byte for byte as it was, so no write replaces it.
        EXPECT_EQ(read(store.path()), c.text);
    }
}

TEST_F(ProviderCatalogTest, SaveNamedAndCurrent) {
    // The first entry of an empty catalog becomes current even though make-current is false.
    store.save_named("first", entry("http://1"), false);  // empty catalog: becomes current anyway
    EXPECT_EQ(current(), "first");
    store.save_named("second", entry("http://2"), false);
    EXPECT_EQ(current(), "first");
    // Saving an existing name replaces its whole entry and, with true, makes it current.
    store.save_named("second", entry("http://2b", "k2", "m2"), true);
    EXPECT_EQ(current(), "second");
    EXPECT_EQ(store.get("second")->model, "m2");
    auto now = store.load_current();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->name, "second");
    EXPECT_EQ(now->config.base_url, "http://2b");

    // A blank name is dropped without an error; current falls back to the first name.
    store.save_named("  ", entry("http://blank"), true);
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(current(), "first");

    store.set_current("second");
    EXPECT_EQ(current(), "second");
    // set_current does not trim its argument, unlike remove and rename.
    EXPECT_EQ(test::error_of([&] { store.set_current(" second"); }), "provider not found:  second");
}

TEST_F(ProviderCatalogTest, RemoveAndRename) {
    store.save_named("a", entry("http://a"), true);
    store.save_named("b", entry("http://b"), false);
    store.save_named("c", entry("http://c"), false);
    // The current provider cannot be removed, even when it is named with padding.
    EXPECT_EQ(test::error_of([&] { store.remove(" a "); }), "cannot remove current provider: a");
    store.remove(" b");
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(current(), "a");

    // Both names are trimmed, and the current name follows the rename from "a" to "z".
    store.rename(" a ", " z ");
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "z"}));
    EXPECT_EQ(current(), "z");
    // Each failed rename must leave the file unchanged, and the comparison after them checks this.
    std::string before = read(store.path());
    EXPECT_EQ(test::error_of([&] { store.rename("z", "c"); }), "provider already exists: c");
    EXPECT_EQ(test::error_of([&] { store.rename("q", "r"); }), "provider not found: q");
    EXPECT_EQ(test::error_of([&] { store.rename("", "r"); }), "provider name cannot be empty");
    EXPECT_EQ(test::error_of([&] { store.rename("z", " "); }), "provider name cannot be empty");
    EXPECT_EQ(read(store.path()), before);
    // Renaming a name to itself is not an error and changes nothing.
    store.rename("c", "c");
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "z"}));

}

}  // namespace
}  // namespace zovane::cli
