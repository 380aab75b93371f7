// The pieces of the maintenance commands that the terminal UI uses directly: the settings table
// and its value texts, the integer rule, and the sandbox views' mode selection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "cmd/config/mod.hpp"
#include "cmd/sandbox/doctor.hpp"
#include "cmd/sandbox/mod.hpp"
#include "cmd/update.hpp"
#include "cmd/words.hpp"
#include "error.hpp"
#include "support/scoped_env.hpp"
#include "support/workspace.hpp"
#include "stores/version_check.hpp"

namespace zovane::cli::cmd {
namespace {

// Runs f and returns the message of the platform::Error it throws, or "(no error)" when f returns
// normally; any other exception type propagates to the test.
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Each case maps an input to the decimal value parse_u64 returns or to its error message, so
// success and failure compare as one string.
TEST(Words, ParseU64FollowsTheStandardMessages) {
    const struct {
        std::string_view text;
        std::string expected;  // the value, or the error message
    } cases[] = {
        {"0", "0"},
        {"+42", "42"},
        {"18446744073709551615", "18446744073709551615"},
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"18446744073709551616", "number too large to fit in target type"},
        {"99999999999999999999x", "number too large to fit in target type"},
        {"1x99999999999999999999", "invalid digit found in string"},
    };
    // The last two cases show that the first problem met from the left decides the error. Twenty
    // nines overflow before the trailing x is reached, while in "1x…" the x comes first. A lone
    // "+" counts as an invalid digit, not as empty input.
    for (const auto& c : cases) {
        std::string got;
        try {
            got = std::to_string(parse_u64(c.text));
        } catch (const platform::Error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

// Pins the settings table by position: twelve rows from language to update.channel, row 8's label
// and group, row 3's numeric bounds and row 7's third enum label. The bare prefix "update" matches
// no row.
TEST(ConfigTable, RowsValueTextsAndDisplay) {
    const auto items = config::get_all_config_items();
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items.front().key, "language");
    EXPECT_EQ(items.back().key, "update.channel");
    EXPECT_EQ(items[8].label, "Vim 模式");
    EXPECT_EQ(items[8].group, 3);
    const auto& threshold = std::get<config::NumberKind>(items[3].kind);
    EXPECT_EQ(threshold.min, 5u);
    EXPECT_EQ(threshold.max, 50u);
    EXPECT_EQ(std::get<config::EnumKind>(items[7].kind).labels[2], "自动拒绝");
    EXPECT_FALSE(config::config_item("update").has_value());

    // A default-constructed EffectiveConfig supplies the defaults. A boolean's value text is ON
    // while its raw value is "true", and an unknown key yields nullopt rather than an error.
    const config::EffectiveConfig defaults;
    EXPECT_EQ(config::current_value_text(defaults, "auto_compress"), "ON");
    EXPECT_EQ(config::current_raw_value(defaults, "auto_compress"), "true");
    EXPECT_EQ(config::current_value_text(defaults, "update.cache_duration_hours"), "24");
    EXPECT_EQ(config::current_value_text(defaults, "nope"), std::nullopt);

    config::ConfigOverrides scope;
    EXPECT_EQ(config::scope_value_text(scope, "language"), "未设置");
    // Setting a scope value normalises the input. Surrounding spaces are trimmed and accepted
    // forms map to the stored value: " zh " becomes "zh-CN", "Reject" becomes "deny" and "Teach"
    // becomes "teaching".
    config::set_override_value(scope, "language", " zh ");
    config::set_override_value(scope, "approval_policy", "Reject");
    config::set_override_value(scope, "output_style", "Teach");
    EXPECT_EQ(scope.language, "zh-CN");
    EXPECT_EQ(scope.approval_policy, "deny");
    EXPECT_EQ(scope.output_style, "teaching");
    // An uppercase "ZH" is rejected with an error, and the scope keeps its earlier value.
    EXPECT_EQ(error_text([&] { config::set_override_value(scope, "language", "ZH"); }), "language 只支持 zh-CN 或 en-US");
    EXPECT_EQ(scope.language, "zh-CN");

    // For vim_mode a recognised word is trimmed and shown as ON, an unrecognised word passes
    // through unchanged, and for update.check_on_startup "yes" also stays as given.
    EXPECT_EQ(config::display_value("vim_mode", " On "), "ON");
    EXPECT_EQ(config::display_value("vim_mode", "maybe"), "maybe");
    EXPECT_EQ(config::display_value("update.check_on_startup", "yes"), "yes");
}

// Values of the wrong JSON type load as unset: a string where a number belongs, a fraction, or a
// negative count. A string field keeps even an unnormalised value such as "teach".
TEST(ConfigStore, HandWrittenValuesOfTheWrongTypeReadAsUnset) {
    test::TempWorkspace ws;
    test::TempWorkspace::put(ws.project_file("config.json"),
                             R"({"output_style": "teach", "compress_threshold": "20", "max_iterations": 2.5,
                                 "compress_tail_turns": -3, "update": {"channel": "beta", "extra": 1}})");
    const auto store = config::ConfigStore::create(ws.root());
    config::ConfigOverrides project = store.load_scope(config::ConfigScope::Project);
    EXPECT_EQ(project.output_style, "teach");
    EXPECT_EQ(project.compress_threshold, std::nullopt);
    EXPECT_EQ(project.max_iterations, std::nullopt);
    EXPECT_EQ(project.compress_tail_turns, std::nullopt);
    EXPECT_EQ(project.update_channel, "beta");

    // After one more change the scope is saved. The file then stores the style under the key
    // outstyle and drops the unset threshold. The update object is written with two-space
    // indentation, keys in the order channel, check_on_startup, extra, and the unknown "extra" key
    // is kept.
    config::set_override_value(project, "update.check_on_startup", "off");
    store.save_scope(config::ConfigScope::Project, project);
    const std::string saved = test::TempWorkspace::read(ws.project_file("config.json"));
    EXPECT_NE(saved.find("\"outstyle\": \"teach\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("output_style"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("compress_threshold"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"update\": {\n    \"channel\": \"beta\",\n    \"check_on_startup\": false,\n    \"extra\": 1\n  }"),
              std::string::npos)
        << saved;
}

// "Plan" with a capital is not taken as a mode, so "yolo" is the first mode word and the later
// "plan" is ignored. --json counts wherever it appears, and a word that names no mode, such as
// "Build", leaves all three modes selected.
TEST(SandboxSelection, FirstModeWordAndJsonAnywhere) {
    using sandbox::ExecutionMode;
    const std::vector<std::string> words{"Plan", "yolo", "--json", "plan"};
    const auto sel = sandbox::select(words);
    EXPECT_TRUE(sel.json);
    EXPECT_EQ(sel.modes, std::vector<ExecutionMode>{ExecutionMode::Yolo});
    const std::vector<std::string> misspelt{"Build"};
    EXPECT_EQ(sandbox::select(misspelt).modes.size(), 3u);
    // An empty optional renders as None, and list_text quotes each item, escaping an embedded
    // double quote with a backslash.
    EXPECT_EQ(sandbox::optional_text(std::nullopt), "None");
    EXPECT_EQ(sandbox::list_text({"a\"b", "c"}), "[\"a\\\"b\", \"c\"]");
}

// A program that hangs is killed at the probe's bound and counts as unavailable. Each fake
// answers after a long sleep, so a probe without a bound would see it available.
TEST(Probes, AHangingNpmOrDockerCountsAsUnavailable) {
    using namespace std::chrono_literals;
    test::TempWorkspace ws;
    const std::filesystem::path bin = ws.root() / "bin";
    // Writes a shell script into bin and makes it executable, so the PATH lookup below can run it.
    auto fake = [&](const std::string& name, const std::string& body) {
        test::TempWorkspace::put(bin / name, "#!/bin/sh\n" + body);
        ::chmod((bin / name).c_str(), 0755);
    };
    const char* path = std::getenv("PATH");
    // bin goes first on PATH so the fakes shadow any real npm or docker; /usr/bin:/bin is the
    // fallback when PATH is unset, so sh and sleep stay reachable.
    test::ScopedEnv on_path("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    const std::string npm_missing = "当前环境缺少 npm，无法自动更新。请先安装 npm，或手动安装 @marlowtide/zovane。";
    const std::string no_registry =
        "无法从 npm registry 获取版本信息，稍后再试，或手动执行 npm install -g @marlowtide/zovane@latest。";
    // In the first case the --version probe itself sleeps, so update reports npm as missing. In
    // the second, --version answers at once but view sleeps, so the failure is blamed on the
    // registry query.
    const struct {
        const char* name;
        std::string npm;  // the fake's script
        std::string message;
    } cases[] = {
        {"the probe hangs", "sleep 30\necho 10.0.0\n", npm_missing},
        {"the registry query hangs",
         "case \"$1\" in --version) echo 10.0.0 ;; view) sleep 30; echo 99.0.0 ;; esac\n", no_registry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake("npm", c.npm);
        // The 300 ms bound is far below the 30 s sleep, so the call fails long before the fake
        // would print a version.
        const update::UpdateResult r = update::execute({"--check"}, 300ms);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.failed);
        VersionChecker checker = VersionChecker::with_config(VersionCheckConfig{});
        checker.with_npm_timeout(300ms);
        EXPECT_TRUE(std::holds_alternative<Unavailable>(checker.check_remote()));
    }

    // The docker fake hangs on every call. With sandbox.json choosing the docker backend, the
    // doctor run under the same bound must report the executable as missing.
    fake("docker", "sleep 30\necho Docker version 27\n");
    test::TempWorkspace::put(ws.project_file("sandbox.json"), R"({"backend": {"kind": "docker"}})");
    const std::vector<std::string> words{"--json"};
    const std::string report = sandbox::render_doctor(ws.root(), words, 300ms);
    EXPECT_NE(report.find("当前环境缺少 docker 可执行文件"), std::string::npos) << report;
}

}  // namespace
}  // namespace zovane::cli::cmd
