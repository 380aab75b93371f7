/*
 * Runs the update flow in order: probe npm, ask the version checker about the newest release, and,
 * unless only checking, run a global npm install and then ask the installed program for its
 * version. Each step fills the same UpdateResult, whose message is the only text the user sees.
 * run prints that text, or throws it as a FailureReport when the result failed.
 */
#include "cmd/update.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <variant>

#include <fmt/format.h>

#include "cmd/partial_output.hpp"
#include "process.hpp"
#include "text.hpp"
#include "stores/version_check.hpp"

namespace zovane::cli::cmd::update {

namespace process = platform::process;
namespace text = platform::text;

namespace {

// Both captured streams are capped at 1 MiB with whole_chars set, so a noisy npm cannot grow the
// captured output without bound.
constexpr std::size_t output_cap = 1024 * 1024;

process::Options captured() {
    process::Options options;
    options.out.max_bytes = output_cap;
    options.out.whole_chars = true;
    options.err.max_bytes = output_cap;
    options.err.whole_chars = true;
    return options;
}

// A probe that hangs counts as no npm: the time-out kills it and its status is no success.
bool npm_available(std::chrono::milliseconds timeout) {
    process::Options options = captured();
    options.timeout = timeout;
    try {
        return process::run({.program = "npm", .args = {"--version"}}, options).success();
    } catch (const std::exception&) {
        return false;
    }
}

// Captured bytes are decoded leniently as UTF-8 and trimmed before they are shown or compared.
std::string trimmed(const std::string& bytes) { return std::string(text::trim(text::lossy_utf8(bytes))); }

// The installed program's own answer, found on PATH (not this executable).
std::string verify(const std::string& latest) {
    // If the installed program cannot be started or exits unsuccessfully, the text falls back to
    // "zovane <latest>". Verification therefore never turns a successful install into a failure.
    try {
        const auto r = process::run({.program = "zovane", .args = {"--version"}}, captured());
        if (r.success()) return trimmed(r.out);
    } catch (const std::exception&) {
    }
    return fmt::format("zovane {}", latest);
}

}  // namespace

UpdateResult execute(const std::vector<std::string>& words, std::chrono::milliseconds npm_timeout) {
    VersionChecker checker = VersionChecker::with_config(VersionCheckConfig{});
    checker.with_npm_timeout(npm_timeout);
    // Flags are matched as whole words anywhere in the list; "--check=1" or "-c" match neither
    // flag.
    const bool check_only = std::find(words.begin(), words.end(), "--check") != words.end();
    const bool force = std::find(words.begin(), words.end(), "--force") != words.end();
    UpdateResult result;
    result.current_version = checker.current_version();

    if (!npm_available(npm_timeout)) {
        result.failed = true;
        result.message = fmt::format("当前环境缺少 npm，无法自动更新。请先安装 npm，或手动安装 {}。", npm_package);
        return result;
    }
    // Either flag forces check_remote; only a run with neither flag goes through check_for_update.
    const VersionStatus status = (check_only || force) ? checker.check_remote() : checker.check_for_update();
    if (std::holds_alternative<Unavailable>(status)) {
        result.failed = true;
        result.message = fmt::format(
            "无法从 npm registry 获取版本信息，稍后再试，或手动执行 npm install -g {}@latest。", npm_package);
        return result;
    }
    // version_known is set only after the registry answered, so a missing npm or an Unavailable
    // status leaves it false.
    result.version_known = true;
    if (const auto* current = std::get_if<UpToDate>(&status)) {
        result.latest_version = current->current;
        result.message = fmt::format("已是最新版本: {}", result.current_version);
        return result;
    }
    const auto& available = std::get<UpdateAvailable>(status);
    result.latest_version = available.latest;
    // With both "--check" and "--force" the install still runs. For example, {"--check"} with 1.0
    // installed and 1.1 published only returns the update prompt.
    if (check_only && !force) {
        result.message = update_prompt(available.current, available.latest);
        return result;
    }
    // A program that cannot be started is the one failure the caller must see as an error.
    const auto install = process::run(
        {.program = "npm", .args = {"install", "-g", fmt::format("{}@latest", npm_package)}}, captured());
    // A non-zero install shows npm's trimmed stderr together with the manual command. Only a
    // failure to start npm at all escapes as an exception.
    if (!install.success()) {
        result.failed = true;
        result.message = fmt::format(
            "自动更新失败。请检查 npm 全局安装权限或网络连接。\n错误输出: {}\n可手动执行: npm install -g {}@latest",
            trimmed(install.err), npm_package);
        return result;
    }
    result.updated = true;
    result.restart_required = true;
    result.message = fmt::format("更新成功。\n验证结果: {}\n请退出当前会话并重新启动 zovane 以使用新版本。",
                                 verify(available.latest));
    return result;
}

void run(std::vector<std::string> words) {
    const UpdateResult result = execute(words);
    std::string text = fmt::format("\n{}\n\n", result.message);
    if (result.failed) throw FailureReport(std::move(text));
    std::cout << text;
}

}  // namespace zovane::cli::cmd::update
