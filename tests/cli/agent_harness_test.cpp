// Switching the provider and model of a workspace: provider.json and the project config.json
// changed together (provider.json first), the user config.json never, and a failed switch
// leaving both files as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_harness.hpp"
#include "json/tree.hpp"
#include "store_fixture.hpp"
#include "support/fake_chat_server.hpp"

namespace zovane::test {
namespace {

namespace json = platform::json;
using cli::ProviderConfigStore;
using cli::ZoVaneConfigStore;
using cli::agent_harness::ModelOption;
using json::Tree;
using ::testing::ElementsAre;

// Both stores are created over the same StoreTest root, so project_file and user_file name the
// files the switch functions read and write.
class AgentHarness : public StoreTest {
protected:
    ProviderConfigStore providers = ProviderConfigStore::create(root());
    ZoVaneConfigStore config = ZoVaneConfigStore::create(root());

    void put_json(const stdfs::path& path, const Tree& value) const { put(path, json::dump(value, json::Layout::Pretty)); }
    Tree file_json(const std::string& name) const { return json::parse_tree(read(project_file(name))); }

    // provider.json with these entries (name, base URL, model), the first one current.
    void catalog(const std::vector<std::array<std::string, 3>>& entries) const {
        // Every entry's API key is "k-" plus its name, so a test can tell which catalog entry was
        // returned.
        Tree providers_tree = Tree::object();
        for (const auto& [name, url, model] : entries)
            providers_tree[name] = {{"base_url", url}, {"api_key", "k-" + name}, {"model", model}};
        put_json(project_file("provider.json"), {{"current", entries.front()[0]}, {"providers", providers_tree}});
    }
    // A config.json provider entry listing these model keys.
    static Tree spec(const std::string& name, const std::vector<std::string>& models, const std::string& url = "") {
        Tree listed = Tree::object();
        for (const auto& m : models) listed[m] = {{"name", m}};
        // The API key is left empty and the models object is keyed by model name, each entry
        // holding only its name.
        return {{"name", name}, {"base_url", url}, {"api_key", ""}, {"models", listed}};
    }
};

// A base URL nothing answers at: port 9 on the loopback refuses at once.
const std::string unreachable = "http://127.0.0.1:9/v1";

// Only b's model changes; a keeps "old", and config.json records the choice as "provider/model",
// here "b/new-model".
TEST_F(AgentHarness, SwitchModelWritesBothFilesProviderFirst) {
    catalog({{"a", unreachable, "old"}, {"b", unreachable, "m"}});
    const auto [name, entry] = cli::agent_harness::switch_model(providers, config, "b", "new-model");
    EXPECT_EQ(name, "b");
    EXPECT_EQ(entry.model, "new-model");
    EXPECT_EQ(entry.api_key, "k-b");
    const Tree cat = file_json("provider.json");
    EXPECT_EQ(cat["current"], "b");
    EXPECT_EQ(cat["providers"]["b"]["model"], "new-model");
    EXPECT_EQ(cat["providers"]["a"]["model"], "old");
    EXPECT_EQ(file_json("config.json")["model"], "b/new-model");
    // A switch never creates the user-level config.json.
    EXPECT_FALSE(stdfs::exists(user_file("config.json")));
}

// "ghost" exists in config.json but not in provider.json, and that is enough to refuse the switch.
TEST_F(AgentHarness, SwitchingToAProviderTheCatalogLacksWritesNothing) {
    catalog({{"a", unreachable, "m"}});
    const Tree cfg = {{"model", "a/m"}, {"provider", {{"a", spec("a", {"m"})}, {"ghost", spec("ghost", {"x"})}}}};
    put_json(project_file("config.json"), cfg);
    const std::string cat_before = read(project_file("provider.json"));
    const std::string cfg_before = read(project_file("config.json"));

    EXPECT_EQ(error_of([&] { cli::agent_harness::switch_model(providers, config, "ghost", "x"); }),
              "provider not found: ghost");
    EXPECT_EQ(error_of([&] { cli::agent_harness::switch_provider(providers, config, "ghost"); }),
              "provider not found: ghost");
    // The raw text is compared, so even the formatting of both files must stay unchanged.
    EXPECT_EQ(read(project_file("provider.json")), cat_before);
    EXPECT_EQ(read(project_file("config.json")), cfg_before);
}

// The entry's model always comes from provider.json. The config reference takes the first model
// key in the object's order, "a" here although "b" was listed first; it stays as is when it
// already names the target, and its model part is empty when config.json has no entry for the
// provider.
TEST_F(AgentHarness, SwitchProviderChoosesTheModelToKeep) {
    struct Case {
        const char* what;
        std::string current_ref;
        std::string to;
        std::string expected_ref;
        std::string expected_entry_model;
    };
    const std::vector<Case> cases = {
        {"first model key of the chosen provider", "a/m", "b", "b/a", "mb"},
        {"the reference already names the provider", "b/b", "b", "b/b", "mb"},
        {"a provider only provider.json knows", "a/m", "c", "c/", "mc"},
    };
    // Both files are rewritten for each case, because the previous case's switch changed them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        catalog({{"a", unreachable, "m"}, {"b", unreachable, "mb"}, {"c", unreachable, "mc"}});
        put_json(project_file("config.json"),
                 {{"model", c.current_ref}, {"provider", {{"a", spec("a", {"m"})}, {"b", spec("b", {"b", "a"})}}}});
        const auto [name, entry] = cli::agent_harness::switch_provider(providers, config, c.to);
        EXPECT_EQ(name, c.to);
        EXPECT_EQ(entry.model, c.expected_entry_model);
        EXPECT_EQ(file_json("config.json")["model"], c.expected_ref);
        EXPECT_EQ(file_json("provider.json")["current"], c.to);
    }
}

// Of "zeta", "alpha" and "mid", "alpha" is chosen: the first in sorted order, not in the order the
// server gave.
TEST_F(AgentHarness, ConnectTakesTheFirstModelTheProviderLists) {
    FakeChatServer server;
    server.set_models({"zeta", "alpha", "mid"});
    // An existing rule keeps its settings; only new model names are added.
    Tree existing = spec("fake", {"mid"});
    existing["models"]["mid"]["thinking"] = true;
    put_json(project_file("config.json"), {{"model", ""}, {"provider", {{"fake", existing}}}});

    const auto r = cli::agent_harness::connect_provider(providers, config, "fake", server.base_url(), "sk-1");
    EXPECT_EQ(r.provider, "fake");
    EXPECT_EQ(r.base_url, server.base_url());
    EXPECT_EQ(r.model, "alpha");

    // The model list is fetched from /v1/models with the new key sent as a bearer token.
    const auto models = server.requests();
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(models.front().path, "/v1/models");
    EXPECT_EQ(models.front().header("Authorization"), "Bearer sk-1");

    const Tree cat = file_json("provider.json");
    EXPECT_EQ(cat["current"], "fake");
    EXPECT_EQ(cat["providers"]["fake"]["model"], "alpha");
    const Tree cfg = file_json("config.json");
    EXPECT_EQ(cfg["model"], "fake/alpha");
    EXPECT_EQ(cfg["provider"]["fake"]["api_key"], "sk-1");
    EXPECT_EQ(cfg["provider"]["fake"]["base_url"], server.base_url());
    EXPECT_EQ(cfg["provider"]["fake"]["models"]["mid"]["thinking"], true);
    EXPECT_EQ(cfg["provider"]["fake"]["models"]["zeta"]["name"], "zeta");
    EXPECT_EQ(cfg["provider"]["fake"]["models"]["zeta"]["thinking"], false);
    // Three models: the existing "mid", plus "zeta" and "alpha" added with thinking false.
    EXPECT_EQ(cfg["provider"]["fake"]["models"].size(), 3u);
}

// Without a model list, a known provider takes the first of its built-in models, while an unknown
// one gets an empty model and only a provider.json entry.
TEST_F(AgentHarness, ConnectWithoutAModelListUsesTheBuiltInOneOrWritesOnlyTheCatalog) {
    const auto known = cli::agent_harness::connect_provider(providers, config, "deepseek", unreachable, "k");
    EXPECT_EQ(known.model, cli::fallback_models("deepseek").front());
    EXPECT_EQ(file_json("config.json")["model"], "deepseek/" + known.model);
    EXPECT_EQ(file_json("provider.json")["providers"]["deepseek"]["model"], known.model);

    // config.json is removed so that its absence after the second connect shows that nothing wrote
    // it.
    stdfs::remove(project_file("config.json"));
    const auto unknown = cli::agent_harness::connect_provider(providers, config, "mine", unreachable, "k");
    EXPECT_EQ(unknown.model, "");
    EXPECT_FALSE(stdfs::exists(project_file("config.json")));
    const Tree cat = file_json("provider.json");
    EXPECT_EQ(cat["current"], "mine");
    EXPECT_EQ(cat["providers"]["mine"]["model"], "");
}

// An empty list from a reachable server counts as no list; for "openai" the built-in model
// "gpt-4o" is used.
TEST_F(AgentHarness, ConnectWithAServerListingNothingFallsBack) {
    FakeChatServer server;
    server.set_models({});
    const auto r = cli::agent_harness::connect_provider(providers, config, "openai", server.base_url(), "k");
    EXPECT_EQ(r.model, "gpt-4o");
}

TEST_F(AgentHarness, ModelOptionsComeSortedByProviderThenModel) {
    // With neither file present there are no options, and no error.
    EXPECT_TRUE(cli::agent_harness::collect_model_options(providers, config).empty());

    FakeChatServer server;
    server.set_models({"y", "x"});
    // "b" answers; "a" does not and falls back to its config.json models; "openai" to the
    // built-in list; "zz" has nothing anywhere.
    catalog({{"b", server.base_url(), ""}, {"a", unreachable, ""}, {"openai", unreachable, ""}, {"zz", unreachable, ""}});
    put_json(project_file("config.json"), {{"provider", {{"a", spec("a", {"m2", "m1"})}}}});
    const auto options = cli::agent_harness::collect_model_options(providers, config);
    // Options come sorted by provider, then model: "m1" comes before "m2" although the spec listed
    // them the other way round, and "zz" adds nothing.
    EXPECT_THAT(options, ElementsAre(ModelOption{"a", "m1"}, ModelOption{"a", "m2"}, ModelOption{"b", "x"},
                                     ModelOption{"b", "y"}, ModelOption{"openai", "gpt-4-turbo"},
                                     ModelOption{"openai", "gpt-4o"}, ModelOption{"openai", "gpt-4o-mini"}));
}

// A malformed provider.json makes both listing and switching throw instead of treating the catalog
// as empty.
TEST_F(AgentHarness, AnUnreadableCatalogIsAnError) {
    put(project_file("provider.json"), "{not json");
    EXPECT_THROW(cli::agent_harness::collect_model_options(providers, config), platform::Error);
    EXPECT_THROW(cli::agent_harness::switch_model(providers, config, "a", "m"), platform::Error);
}

}  // namespace
}  // namespace zovane::test
