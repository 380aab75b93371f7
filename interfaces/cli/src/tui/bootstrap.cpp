/*
 * Builds the initial App at startup and starts a background version check. new_app resolves the
 * workspace and provider and reads the effective configuration for the execution mode and update
 * settings. It then restores or creates a session and ensures the default Context7 MCP entry.
 * Last, it spawns the check, whose answer arrives later as a VersionChecked result on the result
 * channel.
 */
#include "tui/bootstrap.hpp"

#include <fmt/format.h>

#include <thread>

#include "cmd/config/mod.hpp"
#include "cmd/status/default_mcp.hpp"
#include "path.hpp"
#include "provider_runtime.hpp"
#include "settings/config.hpp"
#include "stores/version_check.hpp"
#include "tui/formatting.hpp"
#include "tui/message_ops.hpp"
#include "tui/session_store.hpp"

namespace zovane::cli::tui {

void spawn_version_check(App& app, VersionCheckConfig config) {
    // The thread holds its own copies of the sender and config and is detached, so it can outlive
    // this call; its result is applied when the channel is drained.
    std::thread([sender = app.result_sender, config = std::move(config)] {
        try {
            const auto status = VersionChecker::with_config(config).check_for_update();
            // Unavailable sends nothing, so the UI stays silent when the check is off or npm
            // fails.
            if (const auto* up = std::get_if<UpToDate>(&status))
                sender.send(async_result::VersionChecked{up->current, std::nullopt, false});
            else if (const auto* avail = std::get_if<UpdateAvailable>(&status))
                sender.send(async_result::VersionChecked{avail->current, avail->latest, true});
        } catch (const std::exception&) {
            // The version check fails silently.
        }
    }).detach();
}

}  // namespace zovane::cli::tui

namespace zovane::cli::tui::bootstrap {

std::filesystem::path user_zovane_dir() { return runtime::settings::user_dir(); }

PromptTemplate user_prompt_template() {
    // The first text prefixes an input to be rewritten as a task; the second prefixes history to
    // be compressed into a sectioned summary.
    return {"请将下面这段用户输入整理为更清晰、更可执行的编程任务描述，保留原始意图，直接输出改写后的任务文本：",
            "请你作为当前会话的上下文压缩器，对下面的历史对话做智能语义分析与压缩，输出高质量、可恢复上下文的结构化摘要。\n"
            "输出要求：\n1. 只输出摘要正文，不要添加解释。\n2. 使用以下固定结构与标题：\n[会话目标]\n- ...\n[核心意图]\n- "
            "...\n[关键操作]\n- ...\n[重要实体]\n- ...\n[当前状态]\n- ...\n[未完成事项]\n- ...\n[约束与偏好]\n- ...\n3. "
            "提取用户真实目标、已经完成的关键操作、重要文件/模块/链接/命令、当前阻塞点与后续衔接信息。\n4. "
            "删除闲聊、重复表述和低价值细节，保留后续继续工作所需的事实与决策。\n5. "
            "如果历史里已有摘要，请与新对话合并，输出一份更新后的完整摘要。\n\n待压缩内容："};
}

App new_app() {
    const auto started = Clock::now();
    stdfs::path workspace = ".";
    try {
        // If the working directory cannot be read, "." is used.
        workspace = platform::path::current_dir();
    } catch (const std::exception&) {
    }
    App app(workspace);
    app.current_provider = provider_runtime::resolve_named_provider(workspace);
    app.session_id = new_session_id(started);
    app.prompt_templates = user_prompt_template();

    std::optional<cmd::config::EffectiveConfig> settings;
    try {
        // A config that fails to load leaves settings empty, which means yolo mode and the default
        // update settings.
        settings = cmd::config::effective_config(workspace);
    } catch (const std::exception&) {
    }
    const std::string mode_text = settings ? settings->execution_mode : "yolo";
    app.execution_mode = mode_text == "plan"    ? ExecutionMode::Plan
                         : mode_text == "build" ? ExecutionMode::Build
                                                : ExecutionMode::Yolo;
    app.execution_mode_selected = mode_index(app.execution_mode);
    app.session_started_at = Clock::now();

    const stdfs::path current = project_current_session_path(workspace);
    std::error_code ec;
    // symlink_status checks the link itself, so a current-session link whose target is gone still
    // counts and is loaded.
    if (stdfs::exists(stdfs::symlink_status(current, ec))) {
        load_session_from_path(app, current, false);
    } else if (const auto sessions = list_sessions(workspace); !sessions.empty()) {
        // With no current-session link, the first listed session is restored; with none at all, a
        // new one is saved so the session exists on disk.
        load_session_by_id(app, sessions.front().id, false);
    } else {
        save_current_session(app);
    }

    // A failure here becomes an error message and does not stop startup.
    try {
        if (cmd::status::ensure_default_context7(workspace))
            push_system_message(app, "已默认安装 Context7 MCP [official remote]。");
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("默认安装 Context7 失败: {}", e.what()));
    }

    VersionCheckConfig version;
    // Without a config, the VersionCheckConfig defaults apply: stable channel, 24 hours, check on
    // startup.
    if (settings) {
        version.channel = settings->update_channel;
        version.cache_duration_hours = settings->update_cache_duration_hours;
        version.check_on_startup = settings->update_check_on_startup;
    }
    spawn_version_check(app, std::move(version));
    return app;
}

}  // namespace zovane::cli::tui::bootstrap
