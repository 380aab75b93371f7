/*
 * Binds the insight types to JSON records and renders and stores the artifacts under the
 * user-level .zovane directory. `save` calls `ensure_layout` to create the `insight` and `rules`
 * folders and seed the three user files when they are missing. It then writes the JSON, the HTML
 * page from `render_page` and the rules text from `render_rules`, in that order. `load` reads the
 * JSON back, so the field names below are the on-disk format. The HTML helpers escape every
 * user-derived string before it is put into the page.
 */
#include "cmd/insight/store.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "error.hpp"
#include "fs.hpp"
#include "json/codec.hpp"
#include "settings/config.hpp"
#include "text.hpp"
#include "time.hpp"

namespace ins = zovane::cli::cmd::insight;

namespace zovane::platform::json {
// The quoted names are the JSON keys of saved files; renaming one stops older files from loading
// into that field.
ZOVANE_JSON_RECORD(ins::InsightStats, "InsightStats", Kernel,
                   field("task_type_count", &T::task_type_count),
                   field("tech_stack_count", &T::tech_stack_count),
                   field("issue_count", &T::issue_count),
                   field("help_pattern_count", &T::help_pattern_count),
                   field("keyword_count", &T::keyword_count),
                   field("style_count", &T::style_count),
                   field("error_pattern_count", &T::error_pattern_count));
ZOVANE_JSON_RECORD(ins::RepairInstruction, "RepairInstruction", Kernel,
                   field("title", &T::title),
                   field("target", &T::target),
                   field("reason", &T::reason),
                   field("content", &T::content));
ZOVANE_JSON_RECORD(ins::InsightReport, "InsightReport", Kernel,
                   field("stats", &T::stats),
                   field("habits_summary", &T::habits_summary),
                   field("insights", &T::insights),
                   field("optimizations", &T::optimizations),
                   field("repair_instructions", &T::repair_instructions));
// `update_count` and `generated_at` are stored with the lists, so later merges can continue the
// count.
ZOVANE_JSON_RECORD(ins::CodingInsight, "CodingInsight", Kernel,
                   field("task_types", &T::task_types),
                   field("tech_stack", &T::tech_stack),
                   field("common_issues", &T::common_issues),
                   field("help_patterns", &T::help_patterns),
                   field("keywords", &T::keywords),
                   field("code_styles", &T::code_styles),
                   field("error_handling", &T::error_handling),
                   field("generated_at", &T::generated_at),
                   field("update_count", &T::update_count));
// The five paths are saved as plain strings next to the profile and report.
ZOVANE_JSON_RECORD(ins::InsightArtifacts, "InsightArtifacts", Kernel,
                   field("insight", &T::insight),
                   field("report", &T::report),
                   field("generated_at", &T::generated_at),
                   field("html_path", &T::html_path),
                   field("json_path", &T::json_path),
                   field("user_agents_path", &T::user_agents_path),
                   field("user_memory_path", &T::user_memory_path),
                   field("user_rules_path", &T::user_rules_path));
}  // namespace zovane::platform::json
// Each record declared above has a matching codec line here, in the same order.
ZOVANE_JSON_RECORD_CODEC(ins::InsightStats)
ZOVANE_JSON_RECORD_CODEC(ins::RepairInstruction)
ZOVANE_JSON_RECORD_CODEC(ins::InsightReport)
ZOVANE_JSON_RECORD_CODEC(ins::CodingInsight)
ZOVANE_JSON_RECORD_CODEC(ins::InsightArtifacts)

namespace zovane::cli::cmd::insight {

namespace {

using platform::Error;

// The seeds are written only when the file is missing, so a user's own AGENTS text is never
// replaced by `ensure_layout`.
constexpr std::string_view agents_seed = "# 用户级 AGENTS\n\n本文件用于记录跨项目长期生效的协作规则。\n";
constexpr std::string_view memory_seed = "# 用户级 MEMORY\n\n本文件用于记录跨项目长期生效的用户偏好和经验。\n";
// `save` overwrites the rules file right after seeding it, so this seed does not survive the first
// save.
constexpr std::string_view rules_seed = "# Insight Rules\n\n本文件记录由 /insight 生成的长期规则建议。\n";

// The report page; each {} is filled in order (see render_page).
constexpr std::string_view page_lines[] = {
    "<!DOCTYPE html>",
    "<html lang=\"zh-CN\">",
    "<head>",
    "  <meta charset=\"UTF-8\" />",
    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
    "  <title>ZoVane Insight Report</title>",
    "  <style>",
    "    :root {{ color-scheme: dark; }}",
    "    body {{ margin: 0; font-family: Inter, Arial, sans-serif; background: #0b1020; color: #e8edf7; }}",
    "    .wrap {{ max-width: 1100px; margin: 0 auto; padding: 32px 20px 64px; }}",
    "    h1, h2, h3 {{ margin: 0 0 12px; }}",
    "    h1 {{ font-size: 32px; }}",
    "    .sub {{ color: #98a2b3; margin-bottom: 24px; }}",
    "    .grid {{ display: grid; grid-template-columns: repeat(auto-fit, minmax(180px, 1fr)); gap: 12px; margin: 20px "
    "0 28px; }}",
    "    .card {{ background: #11182d; border: 1px solid #233056; border-radius: 16px; padding: 16px; }}",
    "    .card strong {{ display: block; font-size: 28px; color: #7cc4ff; }}",
    "    section {{ background: #11182d; border: 1px solid #233056; border-radius: 16px; padding: 20px; margin-top: "
    "16px; }}",
    "    ul {{ margin: 0; padding-left: 20px; }}",
    "    li {{ margin: 8px 0; }}",
    "    .repair {{ margin-top: 16px; }}",
    "    .meta {{ color: #98a2b3; }}",
    "    button {{ background: #2f6feb; color: white; border: 0; border-radius: 10px; padding: 10px 14px; cursor: "
    "pointer; margin: 12px 0; }}",
    "    pre {{ overflow-x: auto; background: #0b1020; border: 1px solid #233056; border-radius: 12px; padding: 14px; "
    "white-space: pre-wrap; }}",
    "    code {{ font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; }}",
    "  </style>",
    "</head>",
    "<body>",
    "  <div class=\"wrap\">",
    "    <h1>ZoVane Insight Report</h1>",
    "    <p class=\"sub\">生成时间：{} | 更新次数：{} | 用户级路径：<code>{}</code></p>",
    "    <div class=\"grid\">",
    "      <div class=\"card\"><span>任务类型</span><strong>{}</strong></div>",
    "      <div class=\"card\"><span>技术栈</span><strong>{}</strong></div>",
    "      <div class=\"card\"><span>常见问题</span><strong>{}</strong></div>",
    "      <div class=\"card\"><span>帮助模式</span><strong>{}</strong></div>",
    "      <div class=\"card\"><span>代码风格</span><strong>{}</strong></div>",
    "      <div class=\"card\"><span>错误处理</span><strong>{}</strong></div>",
    "    </div>",
    "    <section><h2>习惯说明</h2>{}</section>",
    "    <section><h2>洞察结果</h2>{}</section>",
    "    <section><h2>优化项</h2>{}</section>",
    "    <section><h2>修复指令</h2>{}</section>",
    "  </div>",
    "  <script>",
    "    async function copyBlock(id) {{",
    "      const text = document.getElementById(id).innerText;",
    "      await navigator.clipboard.writeText(text);",
    "    }}",
    "  </script>",
    "</body>",
    "</html>",
};

// Ids run from repair-1 upward, so each copy button finds its own block. The id is only digits and
// is not escaped; every other field is.
std::string repair_sections(const std::vector<RepairInstruction>& items) {
    std::vector<std::string> sections;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& r = items[i];
        const std::string id = fmt::format("repair-{}", i + 1);
        sections.push_back(fmt::format(
            "<section class=\"repair\"><h3>{}</h3><p class=\"meta\">目标文件：<code>{}</code></p><p>{}</p>"
            "<button onclick=\"copyBlock('{}')\">复制修复指令</button><pre id=\"{}\"><code>{}</code></pre></section>",
            escape_html(r.title), escape_html(r.target), escape_html(r.reason), id, id, escape_html(r.content)));
    }
    // No instructions give an empty string, which leaves the repair section blank.
    return fmt::format("{}", fmt::join(sections, "\n"));
}

// Joins the lines with newlines into one template. Doubled braces are literal CSS and JS braces
// for fmt, and the thirteen `{}` take the arguments in order: time, update count, root, six
// counts, then four sections. `fmt::runtime` skips the compile-time check, so a placeholder added
// without an argument throws `format_error` when the page is rendered. `keyword_count` has no
// card, so it is not passed.
std::string render_page(const InsightArtifacts& a) {
    std::string tmpl;
    for (std::size_t i = 0; i < std::size(page_lines); ++i) {
        if (i > 0) tmpl += '\n';
        tmpl += page_lines[i];
    }
    const auto& s = a.report.stats;
    // The path shown on the page comes from `user_zovane_dir()` again, not from the store that is
    // being saved.
    const std::string root = platform::text::lossy_utf8(user_zovane_dir().string());
    return fmt::format(fmt::runtime(tmpl), escape_html(a.generated_at), a.insight.update_count, escape_html(root),
                       s.task_type_count, s.tech_stack_count, s.issue_count, s.help_pattern_count, s.style_count,
                       s.error_pattern_count, render_html_list(a.report.habits_summary),
                       render_html_list(a.report.insights), render_html_list(a.report.optimizations),
                       repair_sections(a.report.repair_instructions));
}

// Markdown: the optimizations as bullets, then each instruction with its content inside a ```md
// fence. Nothing is escaped here, unlike the page.
std::string render_rules(const InsightArtifacts& a) {
    std::vector<std::string> lines{"# Insight Rules", fmt::format("生成时间: {}", a.generated_at), "", "## 优化项"};
    for (const auto& o : a.report.optimizations) lines.push_back(fmt::format("- {}", o));
    lines.insert(lines.end(), {"", "## 修复指令"});
    for (const auto& r : a.report.repair_instructions) {
        lines.push_back(fmt::format("### {}", r.title));
        lines.push_back(fmt::format("目标文件: {}", r.target));
        lines.push_back(fmt::format("原因: {}", r.reason));
        lines.push_back("```md");
        lines.push_back(r.content);
        lines.push_back("```");
        lines.push_back("");
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// An existing directory is not an error for `create_directories`. A real failure keeps the system
// message and adds the path as context.
void create_dirs(const stdfs::path& dir) {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) throw Error(ec.message()).context(fmt::format("failed to create directory {}", display_path(dir)));
}

}  // namespace

// The presence of HOME is enough, even when it is empty, to use `settings::home_dir()`. Otherwise
// USERPROFILE is used, and without either the path is relative to the current directory.
stdfs::path user_zovane_dir() {
    if (std::getenv("HOME")) return runtime::settings::home_dir() / ".zovane";
    if (const char* profile = std::getenv("USERPROFILE")) return stdfs::path(profile) / ".zovane";
    return stdfs::path(".") / ".zovane";
}

// Invalid UTF-8 is replaced lossily, and backslashes become slashes, so a Windows path is shown
// like C:/Users/x/.zovane.
std::string display_path(const stdfs::path& path) {
    std::string shown = platform::text::lossy_utf8(path.string());
    for (char& c : shown) {
        if (c == '\\') c = '/';
    }
    return shown;
}

// A failed existence check returns false, so the file is then written as if it were missing.
void ensure_file(const stdfs::path& path, std::string_view content) {
    std::error_code ec;
    if (stdfs::exists(path, ec)) return;
    platform::fs::write_atomic(path, content);
}

// Local time; `date_part` depends on the single space between the date and the time.
std::string now_text() { return platform::time::format_local(platform::time::now(), "%Y-%m-%d %H:%M:%S"); }

// For example, "<a & 'b'>" becomes "&lt;a &amp; &#39;b&#39;&gt;".
std::string escape_html(std::string_view text) {
    // One pass gives what the five replacements in turn ("&" first) give.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Empty input gives "<ul></ul>". Each item is escaped and put on its own line.
std::string render_html_list(const std::vector<std::string>& items) {
    std::vector<std::string> lis;
    lis.reserve(items.size());
    for (const auto& item : items) lis.push_back(fmt::format("<li>{}</li>", escape_html(item)));
    return fmt::format("<ul>{}</ul>", fmt::join(lis, "\n"));
}

// Folders are created before the seed files are written. Files that already exist are left as they
// are.
void InsightStore::ensure_layout() const {
    create_dirs(root / "insight");
    create_dirs(root / "rules");
    ensure_file(agents_path(), agents_seed);
    ensure_file(memory_path(), memory_seed);
    ensure_file(rules_path(), rules_seed);
}

// A missing file, or a status error, gives nothing. A read failure is not caught and propagates as
// it is; only a parse `Error` is rethrown with the path added.
std::optional<InsightArtifacts> InsightStore::load() const {
    const stdfs::path path = json_path();
    std::error_code ec;
    const auto status = stdfs::status(path, ec);
    if (ec || !stdfs::exists(status)) return std::nullopt;
    const std::string text = platform::fs::read_file(path);
    try {
        return platform::json::from_text<InsightArtifacts>(text);
    } catch (const Error& e) {
        // The reader's text alone would not say which file to fix or remove.
        throw Error::format("failed to parse {}: {}", display_path(path), e.message());
    }
}

// Each write is atomic on its own; an exception stops the writes that come after it, so files
// written earlier keep their new content.
void InsightStore::save(const InsightArtifacts& artifacts) const {
    ensure_layout();
    platform::fs::write_atomic(json_path(), platform::json::to_text(artifacts, platform::json::Layout::Pretty));
    platform::fs::write_atomic(html_path(), render_page(artifacts));
    // Replaces the seeded rules file, and any edits made to it, with the rules text rendered this
    // time.
    platform::fs::write_atomic(rules_path(), render_rules(artifacts));
}

}  // namespace zovane::cli::cmd::insight
