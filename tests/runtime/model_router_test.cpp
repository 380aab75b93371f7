/*
 * Tests how configured providers and models become an ordered route plan. The effective config is
 * merged from user and project files, turned into candidates that have a usable key, scored
 * against a task profile, a role policy and a health cache, then sorted stably, with overrides,
 * role preferences and the configured model bumped toward the front. A TempWorkspace gives each
 * test its own config paths and health file, and candidates() re-reads them, so a test can rewrite
 * a file and route again. Plans are compared as lists of provider/model strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/model_router.hpp"
#include "support/workspace.hpp"

namespace router = zovane::runtime::agents::model_router;
using router::ModelCandidate;
using router::RouteCandidate;
using zovane::kernel::agent::AgentRole;
using zovane::kernel::agent::RoleModelPolicy;
using zovane::kernel::model::config::ModelRule;
using zovane::kernel::model::config::ProviderSpec;
using zovane::kernel::model::provider::ModelProvider;
using zovane::kernel::model::provider::ProviderKind;
using zovane::runtime::model_routing::RoutedModel;
using zovane::runtime::model_routing::TaskProfile;
using zovane::test::TempWorkspace;

namespace {

using Texts = std::vector<std::string>;
namespace stdfs = std::filesystem;

// plain has no languages and no heavy reasoning, rust lists only rust, heavy only sets
// reasoning_heavy.
TaskProfile plain() { return {}; }
TaskProfile rust() {
    TaskProfile p;
    p.languages = {"rust"};
    return p;
}
TaskProfile heavy() {
    TaskProfile p;
    p.reasoning_heavy = true;
    return p;
}

// A candidate with a non-empty key; thinking adds a model rule with thinking on, which scoring
// uses unless the role policy sets thinking itself.
ModelCandidate candidate(std::string provider, std::string model, bool thinking = false) {
    ModelProvider mp;
    mp.model = model;
    mp.api_key = "sk";
    if (thinking) mp.rule = ModelRule{.name = model, .thinking = true};
    return {std::move(provider), std::move(model), std::move(mp)};
}

// Keeps just the fields score_candidate takes.
RouteCandidate route(const ModelCandidate& c) { return {c.provider, c.provider_name, c.model_name}; }

// Flattens routed models to provider/model strings; the plan overload puts the primary first, then
// the fallbacks in order.
Texts order(const std::vector<RoutedModel>& models) {
    Texts out;
    for (const auto& m : models) out.push_back(m.provider_name + "/" + m.model_name);
    return out;
}
Texts order(const zovane::runtime::model_routing::ModelRoutePlan& plan) {
    std::vector<RoutedModel> all{plan.primary};
    all.insert(all.end(), plan.fallbacks.begin(), plan.fallbacks.end());
    return order(all);
}

// Helpers write the project or user config.json or the project model-health.json, and candidates()
// resolves again from disk on every call.
class Router : public testing::Test {
protected:
    TempWorkspace ws;

    void project_config(const std::string& json) { TempWorkspace::put(ws.project_file("config.json"), json); }
    void user_config(const std::string& json) { TempWorkspace::put(ws.user_file("config.json"), json); }
    void health(const std::string& json) { TempWorkspace::put(ws.project_file("model-health.json"), json); }
    std::vector<ModelCandidate> candidates() { return router::resolve_config_model_candidates(ws.root()); }
    Texts candidate_names() {
        Texts out;
        for (const auto& c : candidates()) out.push_back(c.provider_name + "/" + c.model_name);
        return out;
    }
};

TEST_F(Router, AFreshMachineRoutesToNothing) {
    // The presets carry no API keys, and the Ollama preset lists no models.
    EXPECT_TRUE(candidates().empty());
    // No candidates means no plan at all, not a plan with an empty primary.
    EXPECT_EQ(router::build_route_plan_from_candidates(ws.root(), {}, std::nullopt, plain(), "r"), std::nullopt);
    // With no user config file, the five presets form the provider list.
    EXPECT_EQ(router::load_effective_zovane_config(ws.root()).provider.size(), 5u);
}

TEST_F(Router, CandidatesNeedAKeyExceptOnOllama) {
    // blank's key is only whitespace, including U+3000, and none has no models, so both are
    // dropped; local keeps its empty key because its URL selects the local provider kind.
    project_config(R"({
      "model": "zeta/z1",
      "provider": {
        "alpha": {"base_url": "https://a.example/v1/", "api_key": "sk-a", "models": {"b2": {}, "a1": {}}},
        "blank": {"base_url": "https://b.example", "api_key": " \t\u3000", "models": {"m": {}}},
        "local": {"base_url": "http://127.0.0.1:11434/v1", "api_key": "", "models": {"qwen": {}}},
        "none": {"base_url": "https://n.example", "api_key": "sk-n", "models": {}},
        "zeta": {"base_url": "https://z.example", "api_key": "sk-z", "models": {"z1": {}, "z0": {}}}
      }
    })");
    // The configured zeta/z1 comes first; the rest follow provider name and then model name
    // alphabetically, so a1 precedes b2 and zeta/z0 comes last.
    EXPECT_EQ(candidate_names(), (Texts{"zeta/z1", "alpha/a1", "alpha/b2", "local/qwen", "zeta/z0"}));
    const auto list = candidates();
    // The base URL's trailing slash is removed.
    EXPECT_EQ(list[1].provider.base_url, "https://a.example/v1");
    EXPECT_EQ(list[1].provider.api_key, "sk-a");
    EXPECT_EQ(list[1].provider.kind, ProviderKind::Custom("openai-compatible"));
    EXPECT_EQ(list[3].provider.kind, ProviderKind::Ollama);
    ASSERT_TRUE(list[1].provider.rule);
    EXPECT_EQ(list[1].provider.rule->name, "a1") << "a blank rule name takes its key";
}

// Project values override user values field by field, but a blank project model does not; a user
// file with providers replaces the presets, and a provider defined in both files is taken from the
// project.
TEST_F(Router, EffectiveConfigLaysTheProjectOverTheUserAndIgnoresBrokenFiles) {
    user_config(R"({"model": "u/m", "outstyle": "teach", "provider": {
        "u": {"base_url": "https://u.example", "api_key": "k", "models": {"m": {}}},
        "shared": {"name": "user", "base_url": "https://user.example", "api_key": "k", "models": {"x": {}}}}})");
    // The project's shared entry has its URL trimmed and its trailing slashes dropped, its blank
    // model key discarded, and a blank model name replaced by the key.
    project_config(R"({"model": "  ", "outstyle": "concise", "vim_mode": true, "provider": {
        "shared": {"base_url": " https://project.example// ", "api_key": "k", "models": {" ": {}, "y": {"name": " "}}}}})");
    auto config = router::load_effective_zovane_config(ws.root());
    EXPECT_EQ(config.model, "u/m") << "a blank project value keeps the user's";
    EXPECT_EQ(config.outstyle, "concise");
    EXPECT_TRUE(config.vim_mode);
    EXPECT_EQ(config.provider.size(), 2u) << "a user file replaces the presets";
    const ProviderSpec& shared = config.provider.at("shared");
    // The user's name for shared is gone: the project entry replaces it whole, and its missing
    // name defaults to the key.
    EXPECT_EQ(shared.name, "shared");
    EXPECT_EQ(shared.base_url, "https://project.example");
    EXPECT_EQ(shared.models.size(), 1u);
    EXPECT_EQ(shared.models.at("y").name, "y");

    // A project file that does not parse is skipped, so the user's outstyle shows through.
    project_config("{ not json");
    EXPECT_EQ(router::load_effective_zovane_config(ws.root()).outstyle, "teach");
    // A repeated key makes the user file invalid too; with no usable file the presets return, and
    // loading the path directly gives nullopt.
    user_config("{\"model\": \"a\", \"model\": \"b\"}");
    EXPECT_EQ(router::load_effective_zovane_config(ws.root()).provider.size(), 5u) << "presets again";
    EXPECT_EQ(router::load_zovane_config_path(ws.user_file("config.json")), std::nullopt);
}

// Per these cases, hosts are matched without regard to case, some kinds are also found from a
// model name prefix in any case, one kind only from its host, so its model name on another host
// stays generic, and port 11434 or a host name containing the local provider's name selects the
// local kind; anything else is Custom openai-compatible.
TEST_F(Router, ProviderKindsFollowTheUrlAndModelRules) {
    struct Case {
        std::string url, model;
        ProviderKind kind;
    };
    for (const Case& c : std::vector<Case>{
             {"https://token-plan-cn.xiaomimimo.com/v1", "x", ProviderKind::Mimo},
             {"https://h.example", "MiMo-v2", ProviderKind::Mimo},
             {"https://h.example", "LongCat-Flash", ProviderKind::LongCat},
             {"https://API.DeepSeek.com", "chat", ProviderKind::DeepSeek},
             {"https://h.example", "deepseek-chat", ProviderKind::Custom("openai-compatible")},
             {"http://127.0.0.1:11434/v1", "llama", ProviderKind::Ollama},
             {"http://my-ollama:8080", "llama", ProviderKind::Ollama},
             {"https://api.openai.com/v1", "gpt-4o", ProviderKind::Custom("openai-compatible")},
         })
        EXPECT_EQ(router::detect_provider_kind(c.url, c.model), c.kind) << c.url << " " << c.model;
}

// A model name the scorer recognises for rust, in any case, earns 20 only when the profile lists
// exactly rust, not rusty; whenever the final score is zero the fallback candidate reason is
// appended, even when health cancels a bonus.
TEST_F(Router, ScoresFollowProfilePolicyAndHealth) {
    struct Case {
        const char* what;
        ModelCandidate c;
        RoleModelPolicy policy;
        TaskProfile profile;
        std::int32_t score;
        Texts reasons;
        bool thinking;
    };
    // Health is keyed provider/model. 12 successes on a healthy entry give +28, and 3 give +14 in
    // the plan test; 2, 3 and 99 failures give -20, -24 and -52, so large counts are capped. Only
    // the failing entry reports its last error.
    const router::HealthMap health{
        {"p/good", {.success_count = 12, .failure_count = 0, .last_status = "healthy", .last_error = "old"}},
        {"p/bad", {.success_count = 0, .failure_count = 3, .last_status = "unhealthy", .last_error = "boom"}},
        {"p/deepseek-even", {.success_count = 0, .failure_count = 2, .last_status = "unhealthy"}},
        {"p/worst", {.success_count = 0, .failure_count = 99, .last_status = ""}},
    };
    for (const Case& c : std::vector<Case>{
             {"plain", candidate("p", "gpt-4o"), {}, plain(), 0, {"fallback candidate"}, false},
             {"rust", candidate("p", "DeepSeek-Chat"), {}, rust(), 20, {"good for rust tasks"}, false},
             {"rust needs the language entry", candidate("p", "claude"), {}, TaskProfile{.languages = {"rusty"}}, 0,
              {"fallback candidate"}, false},
             {"reasoning and thinking",
              candidate("p", "deepseek-reasoner", true),
              {},
              heavy(),
              45,
              {"supports extended reasoning", "model has thinking enabled"},
              true},
             {"role preferences",
              candidate("p", "m"),
              {.model = "m", .fallback_models = {"p/m", "m"}, .provider = "p", .thinking = false},
              plain(),
              150,
              {"matched role provider preference", "matched role primary model", "listed in role fallback models"},
              false},
             {"policy thinking overrides the rule", candidate("q", "x", true), {.thinking = false}, plain(), 0,
              {"fallback candidate"}, false},
             {"healthy", candidate("p", "good"), {}, plain(), 28, {"health cache adjusted score by 28"}, false},
             {"unhealthy with its error",
              candidate("p", "bad"),
              {},
              plain(),
              -24,
              {"health cache adjusted score by -24", "last error: boom"},
              false},
             {"ends at zero through health",
              candidate("p", "deepseek-even"),
              {},
              rust(),
              0,
              {"good for rust tasks", "health cache adjusted score by -20", "fallback candidate"},
              false},
             {"failures count up to ten", candidate("p", "worst"), {}, plain(), -52,
              {"health cache adjusted score by -52"}, false},
         }) {
        const RoutedModel m = router::score_candidate(route(c.c), c.policy, c.profile, health);
        EXPECT_EQ(m.route_score, c.score) << c.what;
        EXPECT_EQ(m.reasons, c.reasons) << c.what;
        EXPECT_EQ(m.needs_thinking, c.thinking) << c.what;
    }
}

// Scores sort descending and ties keep candidate order: under rust only the second candidate
// scores (20), and the two zero-score models stay in input order.
TEST_F(Router, PlanSortsStablyAndReadsTheHealthFile) {
    const std::vector<ModelCandidate> list{candidate("p", "gpt-4o"), candidate("p", "deepseek-chat"),
                                           candidate("p", "gpt-4o-mini")};
    auto plan = router::build_route_plan_from_candidates(ws.root(), list, std::nullopt, rust(), "because");
    ASSERT_TRUE(plan);
    EXPECT_EQ(order(*plan), (Texts{"p/deepseek-chat", "p/gpt-4o", "p/gpt-4o-mini"}));
    EXPECT_EQ(plan->reason, "because");
    EXPECT_EQ(plan->fallbacks[0].reasons, Texts{"fallback candidate"});

    // The health entry lifts gpt-4o-mini to 14, ahead of gpt-4o; updated_at is accepted alongside
    // the counts.
    health(R"({"entries": {"p/gpt-4o-mini": {"success_count": 3, "last_status": "healthy", "updated_at": 17}}})");
    plan = router::build_route_plan_from_candidates(ws.root(), list, std::nullopt, rust(), "r");
    EXPECT_EQ(order(*plan), (Texts{"p/deepseek-chat", "p/gpt-4o-mini", "p/gpt-4o"}));
    EXPECT_EQ(plan->fallbacks[0].route_score, 14);

    // A repeated key makes the whole health file unreadable, which routes as if there were no
    // health data.
    health(R"({"entries": {}, "entries": {}})");
    plan = router::build_route_plan_from_candidates(ws.root(), list, std::nullopt, rust(), "r");
    EXPECT_EQ(order(*plan), (Texts{"p/deepseek-chat", "p/gpt-4o", "p/gpt-4o-mini"})) << "a broken file reads as none";
    EXPECT_TRUE(router::load_model_health(ws.root()).empty());
}

// Moves the first model matching a bare model name or a provider/model to the given position, adds
// 1000 minus that position to its score and appends the reason. b matches p/b before q/b, giving 4
// + 1000 - 0 = 1004; position 9 is past the end, so q/b goes last with 3 + 1000 - 9 = 994; no
// match changes nothing.
TEST_F(Router, BumpMovesTheFirstMatchOnly) {
    std::vector<RoutedModel> models{{"p", "a", {}, 5}, {"p", "b", {}, 4}, {"q", "b", {}, 3}, {"p", "c", {}, 2}};
    router::bump_preferred_model(models, "b", 0, "why");
    EXPECT_EQ(order(models), (Texts{"p/b", "p/a", "q/b", "p/c"}));
    EXPECT_EQ(models[0].route_score, 1004);
    EXPECT_EQ(models[0].reasons, Texts{"why"});
    router::bump_preferred_model(models, "q/b", 9, "end");
    EXPECT_EQ(order(models), (Texts{"p/b", "p/a", "p/c", "q/b"}));
    EXPECT_EQ(models[3].route_score, 3 + 1000 - 9);
    router::bump_preferred_model(models, "missing", 0, "x");
    EXPECT_EQ(order(models), (Texts{"p/b", "p/a", "p/c", "q/b"}));
}

TEST_F(Router, OverridesAndRolePreferencesReorderThePlan) {
    // Only the second override matches: rust is among its languages and tui among its surfaces, so
    // B is bumped to position 0 (0 + 1000) and p/A to 1 (0 + 1000 - 1 = 999); the go override is
    // skipped.
    project_config(R"({"model_routing": {"overrides": [
        {"match": {"languages": ["go"], "surfaces": []}, "prefer": ["C"]},
        {"match": {"languages": ["rust"], "surfaces": ["cli", "tui"]}, "prefer": ["B", "p/A"]}]}})");
    const std::vector<ModelCandidate> list{candidate("p", "A"), candidate("p", "B"), candidate("p", "C")};
    TaskProfile profile = rust();
    profile.surfaces = {"tui"};
    auto plan = router::build_route_plan_from_candidates(ws.root(), list, std::nullopt, profile, "r");
    ASSERT_TRUE(plan);
    EXPECT_EQ(order(*plan), (Texts{"p/B", "p/A", "p/C"}));
    EXPECT_EQ(plan->primary.route_score, 1000);
    EXPECT_EQ(plan->primary.reasons, (Texts{"fallback candidate", "route override matched"}));
    EXPECT_EQ(plan->fallbacks[0].route_score, 999);

    // With lsp the surfaces no longer match, and equal zero scores keep the input order.
    profile.surfaces = {"lsp"};
    plan = router::build_route_plan_from_candidates(ws.root(), list, std::nullopt, profile, "r");
    EXPECT_EQ(order(*plan), (Texts{"p/A", "p/B", "p/C"})) << "surfaces must match too";

    // Role: its primary goes first, its fallbacks after it; unknown names change nothing.
    const RoleModelPolicy policy{.model = "C", .fallback_models = {"nope", "A", "x", "y", "B"}};
    // C leads as role primary, then A and B in fallback order; nope, x and y match no candidate
    // and are skipped.
    plan = router::build_route_plan_from_candidates(ws.root(), list, policy, rust(), "r");
    EXPECT_EQ(order(*plan), (Texts{"p/C", "p/A", "p/B"}));
    EXPECT_EQ(plan->primary.reasons, (Texts{"matched role primary model", "role primary model override"}));
    // A role primary that is not among the candidates changes nothing.
    const RoleModelPolicy absent{.model = "Z"};
    plan = router::build_route_plan_from_candidates(ws.root(), list, absent, plain(), "r");
    EXPECT_EQ(order(*plan), (Texts{"p/A", "p/B", "p/C"}));
}

// The model the user configured leads the plan whatever the history of the others, unless its
// own health entry says it is failing; routing overrides still move their models in front.
TEST_F(Router, TheConfiguredModelLeadsUnlessItsOwnHealthSaysItFails) {
    // One provider with a loopback URL and three models, so every case routes among p/m1, p/m5 and
    // p/m9.
    const std::string provider =
        R"("provider": {"p": {"base_url": "http://127.0.0.1:9", "api_key": "sk", "models": {"m1": {}, "m5": {}, "m9": {}}}})";
    // m1's health bonus makes it lead whenever nothing is bumped ahead of it.
    const std::string m1_thriving = R"("p/m1": {"success_count": 12, "last_status": "healthy"})";
    // With its own entry failing, m9 is not bumped and sorts last, below m5's zero score; with a
    // matching override, m5 is bumped ahead of the configured m9, which still stays ahead of m1.
    const struct {
        const char* name;
        std::string config;
        std::string health;  // entries; empty: no health file
        TaskProfile profile;
        Texts expected;
    } cases[] = {
        {"no model configured: the scores decide", "{" + provider + "}", m1_thriving, plain(),
         {"p/m1", "p/m5", "p/m9"}},
        {"no entry of its own", R"({"model": "p/m9", )" + provider + "}", m1_thriving, plain(),
         {"p/m9", "p/m1", "p/m5"}},
        {"its own entry is healthy", R"({"model": "p/m9", )" + provider + "}",
         m1_thriving + R"(, "p/m9": {"success_count": 0, "last_status": "healthy"})", plain(),
         {"p/m9", "p/m1", "p/m5"}},
        {"its own entry is failing", R"({"model": "p/m9", )" + provider + "}",
         m1_thriving + R"(, "p/m9": {"failure_count": 1, "last_status": "unhealthy", "last_error": "down"})", plain(),
         {"p/m1", "p/m5", "p/m9"}},
        {"a matching override goes first", R"({"model": "p/m9", )" + provider +
             R"(, "model_routing": {"overrides": [{"match": {"languages": ["rust"]}, "prefer": ["m5"]}]}})",
         m1_thriving, rust(), {"p/m5", "p/m9", "p/m1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project_config(c.config);
        // An empty health string writes an empty object, meaning no entries.
        health(c.health.empty() ? "{}" : R"({"entries": {)" + c.health + "}}");
        const auto plan = router::build_route_plan_from_candidates(ws.root(), candidates(), std::nullopt, c.profile, "r");
        ASSERT_TRUE(plan);
        EXPECT_EQ(order(*plan), c.expected);
    }
    project_config(R"({"model": "p/m9", )" + provider + "}");
    health(R"({"entries": {)" + m1_thriving + "}}");
    const auto plan = router::build_route_plan_from_candidates(ws.root(), candidates(), std::nullopt, plain(), "r");
    // The configured-model reason follows the fallback reason, and the bump to position 0 gives 0
    // + 1000.
    EXPECT_EQ(plan->primary.reasons, (Texts{"fallback candidate", "configured model"}));
    EXPECT_EQ(plan->primary.route_score, 1000);
}

// The role's reasoner model has thinking on in its rule and is the role primary, so it leads; the
// description lists provider, model, thinking, score and the number of fallbacks, here the one
// other model.
TEST_F(Router, RoleRouteDescribesItsPrimary) {
    project_config(R"({"provider": {
        "deepseek": {"base_url": "https://api.deepseek.com", "api_key": "sk",
                     "models": {"deepseek-chat": {}, "deepseek-reasoner": {"thinking": true}}}}})");
    AgentRole role;
    role.id = "coder";
    role.model_policy = {.model = "deepseek-reasoner", .auto_route = true};
    auto routed = router::resolve_role_route(ws.root(), role, plain());
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->first.reason, "role=coder auto_route=true");
    EXPECT_EQ(routed->second,
              "role=coder, provider=deepseek, model=deepseek-reasoner, thinking=true, score=1080, fallbacks=1");

    // Without the project file only the keyless presets remain, so there is no route.
    stdfs::remove(ws.project_file("config.json"));
    EXPECT_EQ(router::resolve_role_route(ws.root(), role, plain()), std::nullopt);
}

}  // namespace
