/*
 * Produces the sandbox doctor report for a project's sandbox configuration. render_doctor loads
 * the configuration and checks the docker settings only when docker is the chosen backend. For
 * each selected mode it then checks the effective policy, which is the configuration applied over
 * that mode's built-in policy. Plan mode gets extra checks against its own defaults. Findings are
 * collected in that order into a SandboxDoctorResponse, which is returned either as pretty JSON or
 * as text blocks; the record tables at the end give the JSON keys.
 */
#include "cmd/sandbox/doctor.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "cmd/sandbox/mod.hpp"
#include "json/codec.hpp"
#include "process.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::sandbox {

namespace text = platform::text;
using runtime::settings::SandboxBackendKind;
using runtime::settings::SandboxConfigStore;

namespace {

// A probe that hangs counts as no docker: the time-out kills it and its status is no success.
bool docker_available(std::chrono::milliseconds timeout) {
    platform::process::Options options;
    options.timeout = timeout;
    // Output is capped at 64 KiB per stream; only the exit status is used.
    options.out.max_bytes = 64 * 1024;
    options.err.max_bytes = 64 * 1024;
    // Any exception from starting the process, such as docker not being found, also counts as no
    // docker.
    try {
        return platform::process::run({.program = "docker", .args = {"--version"}}, options).success();
    } catch (const std::exception&) {
        return false;
    }
}

// Unset or whitespace-only counts as blank.
bool blank(const std::optional<std::string>& value) { return !value || text::trim(*value).empty(); }

void backend_findings(const SandboxConfig& config, std::chrono::milliseconds probe_timeout,
                      std::vector<DoctorFinding>& out) {
    const auto& d = config.backend.docker;
    // Backend findings are tagged "global" because they do not belong to any one mode.
    auto add = [&](std::string title, std::string message, std::string suggestion) {
        out.push_back({"global", std::move(title), std::move(message), std::move(suggestion)});
    };
    // The probe runs on every doctor call with the docker backend and may take up to the whole
    // timeout.
    if (!docker_available(probe_timeout))
        add("当前环境缺少 docker 可执行文件", "已选择 docker backend，但当前环境无法调用 docker",
            "安装 docker 并确保 `docker --version` 可执行后再启用 docker backend");
    if (blank(d.image))
        add("docker backend 缺少 image", "当前已选择 docker backend，但未配置容器镜像",
            "在 .zovane/sandbox.json 的 backend.docker.image 中配置可执行镜像");
    if (blank(d.workspace_mount))
        add("docker backend 未显式声明工作区挂载点", "当前将使用默认容器工作目录 /workspace",
            "如镜像内部工作目录不同，请设置 backend.docker.workspace_mount");
    if (blank(d.user))
        add("docker backend 未显式声明运行用户", "当前会自动回退到宿主机 uid:gid 推导结果",
            "如镜像需要固定权限模型，请设置 backend.docker.user");
    if (d.read_only_rootfs == false)
        add("docker backend 已关闭只读根文件系统", "关闭 read-only rootfs 会扩大容器内写入面",
            "将 backend.docker.read_only_rootfs 设为 true，保留最小写面");
    if (d.tmpfs.empty())
        add("docker backend 使用默认 tmpfs 策略", "当前默认只挂载 /tmp:rw,noexec,nosuid,size=64m",
            "如工具需要额外临时目录，可在 backend.docker.tmpfs 中显式声明");
    // An unset network_mode is not flagged; only a set value outside none, host and bridge is.
    if (d.network_mode && *d.network_mode != "none" && *d.network_mode != "host" && *d.network_mode != "bridge")
        add("docker backend 的 network_mode 不受支持", fmt::format("当前 network_mode 为 {}", *d.network_mode),
            "使用 none、bridge 或 host 之一");
}

// Set and above the default (or the default unset).
bool above(const std::optional<std::uint64_t>& effective, const std::optional<std::uint64_t>& builtin) {
    // E.g. effective 60000 over built-in 30000 is true; effective set with no built-in is true;
    // effective unset is always false.
    return effective && (!builtin || *effective > *builtin);
}

void mode_findings(const SandboxConfig& config, ExecutionMode mode, std::vector<DoctorFinding>& out) {
    const SandboxPolicy builtin = SandboxPolicy::for_mode(mode);
    // The checks below run on the policy the mode would actually get, not on the raw
    // configuration.
    const SandboxPolicy p = config.apply(mode, builtin);
    // The mode's display text tags each finding and is printed in brackets in the text form.
    const std::string name(kernel::schema::display_text(mode));
    auto add = [&](std::string title, std::string message, std::string suggestion) {
        out.push_back({name, std::move(title), std::move(message), std::move(suggestion)});
    };
    std::vector<std::string> overlap;
    // Both read and write paths are checked against deny, so a path that is in all three lists is
    // reported twice.
    for (const auto* list : {&p.fs.read_paths, &p.fs.write_paths})
        for (const std::string& path : *list)
            if (std::find(p.fs.deny_paths.begin(), p.fs.deny_paths.end(), path) != p.fs.deny_paths.end())
                overlap.push_back(path);
    if (!overlap.empty())
        add("allow 路径与 deny 路径重叠", fmt::format("同一路径同时出现在 allow/deny 列表: {}", list_text(overlap)),
            "保留单一方向的路径规则，避免同一路径同时允许和拒绝");
    // The remaining checks apply only to plan mode; other modes get only the overlap check.
    if (mode != ExecutionMode::Plan) return;
    if (!p.fs.write_paths.empty())
        add("plan 模式存在可写路径", fmt::format("当前可写路径为 {}", list_text(p.fs.write_paths)),
            "清空 plan 的 fs.write_paths，保持只读分析模式");
    if (p.network.fetch_allowed)
        add("plan 模式已开启 fetch 网络", "plan 默认只允许搜索类联网，fetch 会扩大外部请求面",
            "执行 `zovane sandbox set plan network.fetch_allowed false` 恢复默认限制");
    if (p.network.browser_allowed)
        add("plan 模式已开启 browser 网络", "plan 默认不需要浏览器会话，开启后会放宽交互式外部访问",
            "执行 `zovane sandbox set plan network.browser_allowed false` 恢复默认限制");
    if (p.shell.enabled)
        add("plan 模式已开启 shell", "plan 默认用于轻量分析，shell 执行会提升副作用风险",
            "执行 `zovane sandbox set plan shell.enabled false` 恢复默认限制");
    if (p.spawn_allowed)
        add("plan 模式已开启 task.spawn", "plan 默认不派生子任务，开启后会扩大执行面",
            "执行 `zovane sandbox set plan task.spawn_allowed false` 恢复默认限制");
    // Timeout and memory are flagged only when above the built-in value or set where the built-in
    // has none; lowering them is never flagged.
    if (above(p.timeout_ms, builtin.timeout_ms))
        add("plan 模式超时高于默认值",
            fmt::format("当前超时为 {}，默认值为 {}", optional_text(p.timeout_ms), optional_text(builtin.timeout_ms)),
            "保持 plan 为短时分析模式，建议清除自定义超时或回调到默认值");
    if (above(p.max_memory_mb, builtin.max_memory_mb))
        add("plan 模式内存高于默认值",
            fmt::format("当前内存为 {}MB，默认值为 {}MB", optional_text(p.max_memory_mb),
                        optional_text(builtin.max_memory_mb)),
            "保持 plan 为轻量分析模式，建议清除自定义内存上限或回调到默认值");
}

}  // namespace

std::string render_doctor(const std::filesystem::path& root, std::span<const std::string> words,
                          std::chrono::milliseconds docker_timeout) {
    // Errors from loading the configuration are thrown to the caller.
    const SandboxConfig config = SandboxConfigStore::create(root).load();
    const Selection sel = select(words);
    SandboxDoctorResponse report;
    // Backend findings come first, then mode findings in the order of the selected modes.
    if (config.backend.kind == SandboxBackendKind::Docker) backend_findings(config, docker_timeout, report.findings);
    for (ExecutionMode mode : sel.modes) mode_findings(config, mode, report.findings);
    // The JSON form is returned even with no findings, as an empty findings list.
    if (sel.json) return platform::json::to_text(report, platform::json::Layout::Pretty);
    std::vector<std::string> lines{"Sandbox Doctor"};
    // The text form shows a single no-problem line only when there are no findings at all.
    if (report.findings.empty()) {
        lines.emplace_back();
        lines.emplace_back("未发现高优先级配置问题");
    }
    for (const DoctorFinding& f : report.findings) {
        lines.emplace_back();
        lines.push_back(fmt::format("[{}] {}", f.mode, f.title));
        lines.push_back(fmt::format("说明: {}", f.message));
        lines.push_back(fmt::format("建议: {}", f.suggestion));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zovane::cli::cmd::sandbox

namespace zovane::platform::json {
namespace sb = cli::cmd::sandbox;
// These entries give the JSON key names and order for the findings returned by the --json form.
ZOVANE_JSON_RECORD(sb::DoctorFinding, "DoctorFinding", Kernel, field("mode", &sb::DoctorFinding::mode),
                   field("title", &sb::DoctorFinding::title), field("message", &sb::DoctorFinding::message),
                   field("suggestion", &sb::DoctorFinding::suggestion));
ZOVANE_JSON_RECORD(sb::SandboxDoctorResponse, "SandboxDoctorResponse", Kernel,
                   field("findings", &sb::SandboxDoctorResponse::findings));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::DoctorFinding)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::SandboxDoctorResponse)
