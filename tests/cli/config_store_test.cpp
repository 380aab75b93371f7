/*
 * Checks ZoVaneConfigStore, which reads a user config under HOME/.zovane and a project config
 * under the workspace root. It merges the two into an effective config whose providers start from
 * built-in presets, and normalises provider entries. Changes are written to the project file while
 * keys the config type does not model are kept. In these tests each mutating call returns the
 * changed config and saves the project file, and a call that fails leaves that file as it was. The
 * fixture builds one store over the StoreTest workspace. Its helpers make a provider spec with
 * models named after their keys and list provider names in map order.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/store_fixture.hpp"
#include "model/config/presets.hpp"
#include "stores/provider_config.hpp"

namespace zovane::cli {
namespace {

using kernel::model::config::ModelRouteOverride;
using kernel::model::config::ModelRule;

class ConfigStoreTest : public test::StoreTest {
protected:
    // The StoreTest base is constructed before this member, so root() already names the workspace.
    ZoVaneConfigStore store = ZoVaneConfigStore::create(root());

    static ProviderSpec spec(std::string name, std::string base_url, std::vector<std::string> models = {}) {
        ProviderSpec s;
        s.name = std::move(name);
        s.base_url = std::move(base_url);
        // Each model is keyed by its name and given that name, e.g. {"m"} gives models["m"].name
        // == "m".
        for (auto& m : models) s.models[m].name = m;
        return s;
    }
    static std::vector<std::string> keys(const ZoVaneConfig& c) {
        std::vector<std::string> out;
        for (const auto& [k, v] : c.provider) out.push_back(k);
        return out;
    }
};

// The preset provider names, in the sorted order that keys and list_names are expected to return.
const std::vector<std::string> preset_keys{"deepseek", "longcat", "mimo", "ollama", "openai"};

TEST_F(ConfigStoreTest, PathsFollowHomeAndWorkspace) {
    EXPECT_EQ(store.user_path(), home_path() / ".zovane" / "config.json");
    EXPECT_EQ(store.project_path(), root() / ".zovane" / "config.json");
    // With HOME unset the user path falls back to "./.zovane/config.json". ScopedEnv restores HOME
    // when the scope ends.
    test::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(ZoVaneConfigStore::create("w").user_path(), stdfs::path(".") / ".zovane" / "config.json");
}

// With neither file present, load gives no value, the effective config is all presets, and nothing
// is created on disk. Provider lookup is case-sensitive.
TEST_F(ConfigStoreTest, NoFilesGiveTheDefaultsAndCreateNothing) {
    EXPECT_FALSE(store.load().has_value());
    ZoVaneConfig effective = store.load_effective();
    EXPECT_EQ(effective.model, "");
    EXPECT_EQ(effective.small_model, "");
    EXPECT_EQ(effective.outstyle, "");
    EXPECT_FALSE(effective.vim_mode);
    EXPECT_EQ(keys(effective), preset_keys);
    EXPECT_TRUE(effective.model_routing.overrides.empty());
    EXPECT_EQ(store.list_names(), preset_keys);
    EXPECT_FALSE(store.current_provider_name().has_value());
    EXPECT_TRUE(store.provider("deepseek").has_value());
    EXPECT_FALSE(store.provider("DeepSeek").has_value());
    EXPECT_FALSE(stdfs::exists(root() / ".zovane"));
    EXPECT_FALSE(stdfs::exists(home_path() / ".zovane"));
}

// An explicit empty provider object replaces the presets. A later file without a provider key does
// not bring them back.
TEST_F(ConfigStoreTest, AFileWithoutProvidersHasNone) {
    put(store.user_path(), R"({"provider": {}})");
    EXPECT_TRUE(store.load_effective().provider.empty());
    put(store.project_path(), R"({"model": "x"})");
    EXPECT_TRUE(store.list_names().empty());
}

// Project strings override the user's only when not blank, so "  \t" and "" leave "a/m1" and
// "plain". vim_mode false does not clear the user's true. Providers merge per key, and an empty
// overrides list keeps the user's.
TEST_F(ConfigStoreTest, ProjectOverlaysUserFieldByField) {
    put(store.user_path(), R"({
      "model": "a/m1", "small_model": "a/s", "outstyle": "plain", "vim_mode": true,
      "provider": {"a": {"name": "A", "models": {"m1": {}}}, "b": {"name": "B", "models": {"u": {}}}},
      "model_routing": {"overrides": [{"prefer": ["a/m1"]}]}
    })");
    put(store.project_path(), R"({
      "model": "  \t", "small_model": "b/p", "outstyle": "", "vim_mode": false,
      "provider": {"b": {"name": "B2", "models": {"p": {}}}},
      "model_routing": {"overrides": []}
    })");
    ZoVaneConfig c = store.load_effective();
    EXPECT_EQ(c.model, "a/m1");
    EXPECT_EQ(c.small_model, "b/p");
    EXPECT_EQ(c.outstyle, "plain");
    EXPECT_TRUE(c.vim_mode);
    EXPECT_EQ(keys(c), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.provider.at("a").name, "A");
    // The project's b replaces the user's as a whole: none of the user's models remain.
    EXPECT_EQ(c.provider.at("b").name, "B2");
    ASSERT_EQ(c.provider.at("b").models.size(), 1u);
    EXPECT_EQ(c.provider.at("b").models.begin()->first, "p");
    ASSERT_EQ(c.model_routing.overrides.size(), 1u);
    EXPECT_EQ(c.model_routing.overrides[0].prefer, std::vector<std::string>{"a/m1"});

    // A non-blank project value is copied untrimmed; project overrides replace the user's.
    put(store.project_path(), R"({"model": " b/p ", "model_routing": {"overrides": [{"prefer": ["x"]}, {}]}})");
    c = store.load_effective();
    EXPECT_EQ(c.model, " b/p ");
    EXPECT_EQ(c.model_routing.overrides.size(), 2u);
}

TEST_F(ConfigStoreTest, NormalizeFillsNamesTrimsUrlsAndDropsBlankModels) {
    ZoVaneConfig c;
    ProviderSpec s;
    s.base_url = " https://h/v1/ ";
    s.models[""].name = "dropped";
    s.models[" "].name = "dropped too";
    s.models["m"].name = " ";
    s.api_key = " k ";
    c.provider["x"] = s;
    c.provider["y"].name = "Y";
    c.provider["y"].base_url = "https://h/ /";
    c.provider["z"].base_url = "///";
    ZoVaneConfigStore::normalize(c);
    EXPECT_EQ(c.provider.at("x").name, "x");
    EXPECT_EQ(c.provider.at("x").base_url, "https://h/v1");
    EXPECT_EQ(c.provider.at("x").api_key, " k ");
    ASSERT_EQ(c.provider.at("x").models.size(), 1u);
    EXPECT_EQ(c.provider.at("x").models.at("m").name, "m");
    EXPECT_EQ(c.provider.at("y").name, "Y");
    EXPECT_EQ(c.provider.at("y").base_url, "https://h/ ");  // white space stops the slash removal
    EXPECT_EQ(c.provider.at("z").base_url, "");
}

TEST_F(ConfigStoreTest, LoadNormalizesWhatItReads) {
    put(store.project_path(), R"({"provider": {"p": {"base_url": "http://h//", "models": {"m": {}}}}})");
    auto c = store.load();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->provider.at("p").name, "p");
    EXPECT_EQ(c->provider.at("p").base_url, "http://h");
    EXPECT_EQ(c->provider.at("p").models.at("m").name, "m");
}

// The existing file has foreign keys, one of them given twice, a model the new config replaces and
// a provider it lacks. The written bytes must match the golden file exactly.
TEST_F(ConfigStoreTest, SavedFileMatchesTheGoldenFileAndKeepsForeignKeysInFileOrder) {
    put(store.project_path(), R"({"zeta": [1, {"b": 2, "a": 1.5}], "model": "old", "language": "zh-CN",
                                  "provider": {"gone": {}}, "alpha": null, "language": "en"})");
    ZoVaneConfig c;
    c.model = "p/m";
    c.vim_mode = true;
    c.provider["p"] = spec("", "http://127.0.0.1:8080/v1/", {"m"});
    c.provider["p"].api_key = "sk-1";
    ZoVaneConfigStore::save_to_path(store.project_path(), c);
    EXPECT_EQ(read(store.project_path()), golden("config.json"));
    // The caller's value is not normalised.
    EXPECT_EQ(c.provider["p"].name, "");
}

// After four mutations the foreign keys are still at the end of the object, written with two-space
// indentation.
TEST_F(ConfigStoreTest, ForeignKeysSurviveEveryWrite) {
    put(store.project_path(), R"({"language": "zh-CN", "theme": {"dark": true}})");
    store.set_model("p", "m");
    store.upsert_provider("q", spec("Q", "http://q"));
    store.rename_provider("q", "r");
    store.remove_provider("r");
    std::string text = read(store.project_path());
    EXPECT_NE(text.find("\n  \"language\": \"zh-CN\",\n  \"theme\": {\n    \"dark\": true\n  }\n}"),
              std::string::npos)
        << text;
    auto c = store.load();
    ASSERT_TRUE(c.has_value());
    // set_model stores provider and model joined with "/".
    EXPECT_EQ(c->model, "p/m");
}

// For a file that is not valid JSON or not an object, save_to_path writes exactly what
// write_config gives for the new config; nothing of the old text remains.
TEST_F(ConfigStoreTest, ABrokenOrUnreadableFileContributesNoForeignKeys) {
    for (std::string broken : {"{", "[1, 2]", "\"text\""}) {
        put(store.project_path(), broken);
        ZoVaneConfigStore::save_to_path(store.project_path(), ZoVaneConfig{});
        EXPECT_EQ(read(store.project_path()), kernel::model::config::write_config(ZoVaneConfig{})) << broken;
    }
}

TEST_F(ConfigStoreTest, NewFilesArePrivateAndExistingOnesKeepTheirMode) {
    // With umask 022 a default-mode file would be 0644, so 0600 shows the file is created private
    // on purpose. A file that already exists keeps its own 0640.
    const mode_t old = ::umask(022);
    ZoVaneConfigStore::save_to_path(store.project_path(), ZoVaneConfig{});
    EXPECT_EQ(mode_of(store.project_path()), 0600u);
    put(store.user_path(), "{}");
    ::chmod(store.user_path().c_str(), 0640);
    ZoVaneConfigStore::save_to_path(store.user_path(), ZoVaneConfig{});
    EXPECT_EQ(mode_of(store.user_path()), 0640u);
    ::umask(old);
}

// Missing parent folders are created on save.
TEST_F(ConfigStoreTest, SaveCreatesMissingFolders) {
    stdfs::path deep = root() / "a" / "b" / "config.json";
    ZoVaneConfigStore::save_to_path(deep, ZoVaneConfig{});
    EXPECT_TRUE(stdfs::is_regular_file(deep));
}

// A field given twice is a parse error for the store. Every operation, writes included, reports
// it, and the file is left as it was.
TEST_F(ConfigStoreTest, ABrokenFileFailsEveryOperationAndIsNotOverwritten) {
    const std::string broken = R"({"model": "a", "model": "b"})";
    put(store.project_path(), broken);
    const std::vector<std::function<void()>> operations = {
        [&] { store.load(); },
        [&] { store.load_effective(); },
        [&] { store.list_names(); },
        [&] { store.upsert_provider("p", ProviderSpec{}); },
        [&] { store.remove_provider("openai"); },
        [&] { store.rename_provider("openai", "o"); },
        [&] { store.set_model("p", "m"); },
    };
    for (const auto& op : operations) {
        std::string message = test::error_of(op);
        // The position suffix is cut off; if " at line" were absent, find gives npos and the whole
        // message is kept.
        EXPECT_EQ(message.substr(0, message.find(" at line")), "duplicate field `model`");
    }
    EXPECT_EQ(read(store.project_path()), broken);

    // A broken user file also makes load_effective fail.
    put(store.user_path(), "not json");
    EXPECT_FALSE(test::error_of([&] { store.load_effective(); }).empty());
}

// Names are trimmed before lookup. The provider named in the current model cannot be removed, and
// a failed removal leaves the file unchanged.
TEST_F(ConfigStoreTest, RemoveProvider) {
    // Without a project file the defaults are the start; the file then holds the other presets.
    ZoVaneConfig c = store.remove_provider(" openai ");
    EXPECT_EQ(keys(c), (std::vector<std::string>{"deepseek", "longcat", "mimo", "ollama"}));
    auto saved = store.load();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(keys(*saved), keys(c));
    EXPECT_EQ(saved->model, "");

    store.set_model("deepseek", "deepseek-chat");
    std::string before = read(store.project_path());
    EXPECT_EQ(test::error_of([&] { store.remove_provider(" deepseek"); }), "cannot remove current provider: deepseek");
    EXPECT_EQ(test::error_of([&] { store.remove_provider("nobody "); }), "provider not found: nobody");
    EXPECT_EQ(read(store.project_path()), before);
}

// Renaming moves the entry and sets its name to the new key. Both model references are rewritten,
// and the bare small_model becomes qualified with the new name. Names are trimmed. Blank, already
// taken and unknown names are refused without touching the file.
TEST_F(ConfigStoreTest, RenameProviderMovesTheEntryAndTheReferencesToIt) {
    ZoVaneConfig start = ZoVaneConfigStore::default_config();
    start.model = "deepseek/deepseek-chat";
    start.small_model = "deepseek-reasoner";  // a bare key that resolves to deepseek
    ZoVaneConfigStore::save_to_path(store.project_path(), start);
    ASSERT_TRUE(start.resolve_model(start.small_model).has_value());
    ASSERT_EQ(start.resolve_model(start.small_model)->first, "deepseek");

    ZoVaneConfig c = store.rename_provider(" deepseek ", " ds ");
    EXPECT_FALSE(c.provider.count("deepseek"));
    EXPECT_EQ(c.provider.at("ds").name, "ds");
    EXPECT_EQ(c.model, "ds/deepseek-chat");
    EXPECT_EQ(c.small_model, "ds/deepseek-reasoner");
    EXPECT_EQ(store.load()->model, "ds/deepseek-chat");
    EXPECT_EQ(store.current_provider_name(), "ds");

    std::string before = read(store.project_path());
    EXPECT_EQ(test::error_of([&] { store.rename_provider(" ", "x"); }), "provider name cannot be empty");
    EXPECT_EQ(test::error_of([&] { store.rename_provider("ds", ""); }), "provider name cannot be empty");
    EXPECT_EQ(test::error_of([&] { store.rename_provider("ds", "openai"); }), "provider already exists: openai");
    EXPECT_EQ(test::error_of([&] { store.rename_provider("gone", "x"); }), "provider not found: gone");
    EXPECT_EQ(read(store.project_path()), before);
}

// upsert trims the name and returns the spec as given, while the file holds the normalised spec.
// Six names means the five presets plus the new one. set_model neither trims the model nor checks
// the provider, and an unknown provider gives no current provider name.
TEST_F(ConfigStoreTest, UpsertAndSetModel) {
    ProviderSpec s = spec("", "http://h/", {"m"});
    ZoVaneConfig c = store.upsert_provider("  mine ", s);
    // In memory as given; the file holds the normalised form.
    EXPECT_EQ(c.provider.at("mine").base_url, "http://h/");
    EXPECT_EQ(store.provider("mine")->base_url, "http://h");
    EXPECT_EQ(store.provider("mine")->name, "mine");
    EXPECT_EQ(store.list_names().size(), 6u);

    c = store.set_model("nowhere", " m ");
    EXPECT_EQ(c.model, "nowhere/ m ");
    EXPECT_FALSE(store.current_provider_name().has_value());
    store.set_model("mine", "m");
    EXPECT_EQ(store.current_provider_name(), "mine");
}

}  // namespace
}  // namespace zovane::cli
