/*
 * Drafts the files `init` writes, without writing any of them. build_init_draft scans the project,
 * asks the resolved provider once for the root AGENTS.md through generate_agents_md, adds the
 * folder drafts in deep mode, and records the run in InitMetadata. The model's text passes through
 * strip_code_fences. A failed call, or an answer that is empty once stripped, gives
 * fallback_root_agents_md instead. Only a failed call writes anything: one mistake-book entry, and
 * an error while writing it is dropped.
 */
#include "cmd/init/draft.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "cmd/init/deep_files.hpp"
#include "error.hpp"
#include "json/codec.hpp"
#include "stores/mistakes.hpp"
#include "model/provider/chat_request.hpp"
#include "provider/client.hpp"
#include "provider_runtime.hpp"
#include "runner/attempt.hpp"
#include "text.hpp"

namespace init = zovane::cli::cmd::init;

namespace zovane::platform::json {
// Maps each InitMetadata member to a JSON key of the same name.
ZOVANE_JSON_RECORD(init::InitMetadata, "InitMetadata", Kernel,
                   field("initialized_at", &init::InitMetadata::initialized_at),
                   field("mode", &init::InitMetadata::mode), field("generator", &init::InitMetadata::generator),
                   field("provider_name", &init::InitMetadata::provider_name),
                   field("model", &init::InitMetadata::model),
                   field("project_name", &init::InitMetadata::project_name),
                   field("stacks", &init::InitMetadata::stacks), field("commands", &init::InitMetadata::commands),
                   field("root_entries", &init::InitMetadata::root_entries));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(init::InitMetadata)

namespace zovane::cli::cmd::init {

namespace {

namespace text = platform::text;
using kernel::model::provider::ChatMessage;
using kernel::model::provider::ChatRequest;
using kernel::model::provider::MessageContent;

// Sent as the system message in plain mode; the user message carries the scan from
// build_agents_prompt.
constexpr std::string_view plain_system_prompt =
    "你要为当前代码仓库生成一个 AGENTS.md 草稿。输出纯 Markdown，不要使用代码块包裹整个文件。重点覆盖项目概览、目录结构、常用命令、工作约定、修改边界、验证方式。";
constexpr std::string_view deep_system_prompt =
    "你要为当前代码仓库生成分层 AGENTS.md 草稿。输出纯 Markdown，不要使用代码块包裹整个文件。根目录 AGENTS.md 需要极简，关键子目录的 AGENTS.md 只写该层独有约定。";

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    return fmt::format("{}", fmt::join(items, sep));
}

// An empty list shows as "-" so each prompt line keeps a value. The scripts and configs lines use
// plain join instead, so they end empty after the colon.
std::string join_or_dash(const std::vector<std::string>& items) { return items.empty() ? "-" : join(items, ", "); }

std::string_view mode_word(bool deep) { return deep ? "init-deep" : "init"; }

// Anything at the path whose metadata reads, links followed.
bool something_at(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

// One system message and one user message. Streaming is off because generate_agents_md reads the
// whole answer from the first choice. Deep mode uses a lower temperature (0.1 against 0.2).
ChatRequest build_request(const ModelProvider& provider, const ProjectSummary& summary, bool deep) {
    ChatRequest request;
    request.model = provider.model;
    request.messages.push_back(ChatMessage::system(std::string(deep ? deep_system_prompt : plain_system_prompt)));
    ChatMessage user;
    user.role = "user";
    user.content = MessageContent{build_agents_prompt(summary, deep)};
    request.messages.push_back(std::move(user));
    request.temperature = deep ? 0.1f : 0.2f;
    request.stream = false;
    return request;
}

}  // namespace

// Thirteen labelled lines from the scan, a blank line, then one instruction line. Scripts go in as
// name=command in map order, which is sorted by name. For the key configs only the file names are
// sent, never their content.
std::string build_agents_prompt(const ProjectSummary& s, bool deep) {
    std::vector<std::string> scripts;
    for (const auto& [name, command] : s.scripts) scripts.push_back(fmt::format("{}={}", name, command));
    std::vector<std::string> configs;
    for (const auto& [name, content] : s.key_configs) configs.push_back(name);
    const std::vector<std::string> parts{
        fmt::format("项目名：{}", s.project_name),
        fmt::format("项目类型：{}", join_or_dash(s.stacks)),
        fmt::format("根目录条目：{}", join_or_dash(s.root_entries)),
        fmt::format("源码目录：{}", join_or_dash(s.source_dirs)),
        fmt::format("测试目录：{}", join_or_dash(s.test_dirs)),
        fmt::format("路由目录：{}", join_or_dash(s.route_dirs)),
        fmt::format("组件目录：{}", join_or_dash(s.component_dirs)),
        fmt::format("工具目录：{}", join_or_dash(s.util_dirs)),
        fmt::format("入口文件：{}", join_or_dash(s.entry_files)),
        fmt::format("格式化工具：{}", join_or_dash(s.formatters)),
        fmt::format("依赖提示：{}", join_or_dash(s.dependency_hints)),
        fmt::format("脚本：{}", join(scripts, ", ")),
        fmt::format("关键配置：{}", join(configs, ", ")),
    };
    const std::string_view instruction = deep ? "请根据项目扫描结果生成根级极简 AGENTS.md 草稿，并为目录级 AGENTS 保留空间。"
                                              : "请根据项目扫描结果生成单个 AGENTS.md 草稿。";
    return fmt::format("{}\n\n{}", join(parts, "\n"), instruction);
}

// Only an answer that opens with a fence is unwrapped. Example: "```markdown\n# X\n```" loses its
// 11-byte opener, is trimmed to "# X\n```", loses the closing fence and is trimmed to "# X".
// Without an opening fence, the trimmed answer comes back as it is, closing fence included.
std::string strip_code_fences(std::string_view answer) {
    std::string_view t = text::trim(answer);
    if (t.size() >= 11 && t.starts_with("```markdown")) t.remove_prefix(11);
    else if (t.size() >= 3 && t.starts_with("```")) t.remove_prefix(3);
    else return std::string(t);
    t = text::trim(t);
    while (t.ends_with("```")) t.remove_suffix(3);
    return std::string(text::trim(t));
}

// The root file used when the model gives nothing: fixed sections around the scan. The stack line
// comes from stack_summary, so it reads "Unknown" when no stack was found.
std::string fallback_root_agents_md(const ProjectSummary& s, bool deep) {
    std::vector<std::string> lines{
        fmt::format("# {} AGENTS", s.project_name),
        "",
        "## 项目概览",
        fmt::format("- 工作区：{}", s.project_name),
        fmt::format("- 技术栈：{}", join(stack_summary(s), "、")),
        fmt::format("- 项目类型：{}", join_or_dash(s.stacks)),
        "",
        "## 常用命令",
    };
    // One bullet per detected command, in label order. There is always at least one, since
    // command_map falls back to its "inspect" entry.
    for (const auto& command : detected_commands(s)) lines.push_back(fmt::format("- `{}`", command));
    for (const char* line : {"", "## 全局约定", "- 先阅读现有代码与文档，再做最小正确改动。",
                             "- 优先遵循目录就近的 `AGENTS.md`，全局规则只写一次。", "- 修改后执行与当前技术栈对应的验证命令。", "",
                             "## 修改边界", "- 只修改与当前任务直接相关的文件。", "- 优先保留既有目录结构和模块边界。"})
        lines.emplace_back(line);
    if (deep) {
        for (const char* line : {"", "## 分层上下文", "- 进入关键目录时，优先读取该目录下的 `AGENTS.md`。",
                                 "- 根文件只保留全局规则，局部约定写在对应目录。"})
            lines.emplace_back(line);
    }
    return join(lines, "\n");
}

// Any exception from the usability check or the chat call lands in the catch. A response with no
// choices, or with no text content, leaves the answer empty; it then reaches the fallback below
// without a mistake-book entry.
std::string generate_agents_md(const stdfs::path& root, const ModelProvider& provider, const ProjectSummary& summary,
                               bool deep) {
    std::string answer;
    try {
        // The same rule as a task run: a provider without a key is never contacted.
        if (!runner::provider_is_usable(provider)) throw platform::Error(std::string(runner::no_provider_text));
        const runtime::provider::ProviderClient client;
        const auto response = client.chat(provider, build_request(provider, summary, deep));
        if (!response.choices.empty()) {
            const auto& content = response.choices.front().message.content;
            if (content && content->text()) answer = *content->text();
        }
    } catch (const std::exception& e) {
        try {
            // Keyed by mode, carrying the exception's message.
            MistakeBookStore::create(root).append(fmt::format("{}:provider", mode_word(deep)),
                                                  "初始化时模型生成 AGENTS.md 失败", e.what());
        } catch (const std::exception&) {
            // The draft goes on with the fallback either way.
        }
        return fallback_root_agents_md(summary, deep);
    }
    std::string stripped = strip_code_fences(answer);
    if (text::trim(stripped).empty()) return fallback_root_agents_md(summary, deep);
    return stripped;
}

// The provider name is set only when a named provider resolves for the root. Stacks and commands
// are stored in their derived forms, not as the raw scan lists.
InitMetadata build_init_metadata(const stdfs::path& root, const ProjectSummary& summary, std::string generator,
                                 bool deep) {
    InitMetadata m;
    m.model = provider_runtime::resolve_provider(root).model;
    if (auto named = provider_runtime::resolve_named_provider(root)) m.provider_name = named->name;
    m.initialized_at = current_timestamp();
    m.mode = std::string(mode_word(deep));
    m.generator = std::move(generator);
    m.project_name = summary.project_name;
    m.stacks = stack_summary(summary);
    m.commands = command_map(summary);
    m.root_entries = summary.root_entries;
    return m;
}

// Plain text for the user. It shows at most the first eight commands, then each draft file, tagged
// as an update when something was already at its path and as new otherwise.
std::string render_draft_summary(bool deep, const ProjectSummary& summary, const std::vector<AgentsDraftFile>& files,
                                 const std::vector<std::string>& commands) {
    std::vector<std::string> lines{
        fmt::format("{} 草稿已生成。", mode_word(deep)),
        fmt::format("项目: {}", summary.project_name),
        fmt::format("项目类型: {}", join_or_dash(summary.stacks)),
        fmt::format("技术栈: {}", join(stack_summary(summary), "、")),
    };
    if (!commands.empty()) {
        lines.emplace_back("识别命令:");
        for (std::size_t i = 0; i < commands.size() && i < 8; ++i) lines.push_back(fmt::format("- {}", commands[i]));
    }
    lines.emplace_back("草稿文件:");
    for (const auto& f : files) lines.push_back(fmt::format("- [{}] {}: {}", f.exists ? "更新" : "新增", f.path, f.label));
    lines.emplace_back("请先预览草稿，确认后再写入。");
    return join(lines, "\n");
}

// The scan runs first, before any provider is resolved or contacted.
InitDraft build_init_draft(const stdfs::path& root, bool deep) {
    const ProjectSummary summary = summarize_project(root);
    const ModelProvider provider = provider_runtime::resolve_provider(root);
    const auto named = provider_runtime::resolve_named_provider(root);

    InitDraft draft;
    const std::string root_text = generate_agents_md(root, provider, summary, deep);
    // Names the named provider when there is one, otherwise the model.
    std::string generator = fmt::format("provider:{}", named ? named->name : provider.model);
    draft.metadata = build_init_metadata(root, summary, std::move(generator), deep);

    // The root file always comes first. `exists` reflects the disk only as it was at drafting
    // time.
    draft.files.push_back({"AGENTS.md", root_text, deep ? "根目录全局规则与技术栈总览" : "项目全局 AGENTS 草稿",
                           something_at(root / "AGENTS.md")});
    if (deep) {
        // DirectoryDraft orders its fields path, label, content, while AgentsDraftFile takes path,
        // content, label; hence the order of the moves. The folder drafts keep their ascending
        // path order.
        for (auto& d : build_deep_agents_files(summary))
            draft.files.push_back({d.path, std::move(d.content), std::move(d.label), something_at(root / d.path)});
    }
    draft.stacks = stack_summary(summary);
    draft.commands = detected_commands(summary);
    // Rendered only after the file list is complete, so it names every draft.
    draft.summary = render_draft_summary(deep, summary, draft.files, draft.commands);
    draft.project_name = summary.project_name;
    draft.deep = deep;
    return draft;
}

}  // namespace zovane::cli::cmd::init
