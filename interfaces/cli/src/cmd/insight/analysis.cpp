/*
 * Turns chat messages into a coding profile. Each message is lower-cased and matched by substring
 * against fixed keyword tables, and each table adds its labels to one list in the profile.
 * Assistant messages also feed the help patterns, and the first 50 words of each message feed the
 * keywords. New labels are merged into the stored profile, whose update count goes up; the lists
 * are then sorted, deduplicated and capped. analyze_messages then builds the report, saves it
 * under the user directory and hands the page to xdg-open.
 */
#include "cmd/insight/analysis.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cmd/insight/report.hpp"
#include "process.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::insight {

namespace {

namespace text = platform::text;

struct Row {
    std::string_view keyword;  // lower case; found anywhere in the lower-cased content
    std::string_view label;
};

// Several keywords may share a label, so one message can add a label more than once; sort_and_cap
// removes the repeats. Matching is by substring, not by word, so a short keyword also hits inside
// longer words.
constexpr Row task_rows[] = {
    {"重构", "代码重构"},
    {"refactor", "代码重构"},
    {"优化", "性能优化"},
    {"optimize", "性能优化"},
    {"performance", "性能优化"},
    {"修复", "Bug修复"},
    {"fix", "Bug修复"},
    {"bug", "Bug修复"},
    {"错误", "Bug修复"},
    {"添加", "新功能开发"},
    {"add", "新功能开发"},
    {"实现", "新功能开发"},
    {"implement", "新功能开发"},
    {"测试", "编写测试"},
    {"test", "编写测试"},
    {"unit", "编写测试"},
    {"文档", "编写文档"},
    {"doc", "编写文档"},
    {"document", "编写文档"},
    {"分析", "代码分析"},
    {"analyze", "代码分析"},
    {"review", "代码审查"},
    {"审查", "代码审查"},
    {"部署", "部署配置"},
    {"deploy", "部署配置"},
    {"配置", "配置管理"},
    {"config", "配置管理"},
    {"setup", "配置管理"},
    {"调试", "问题调试"},
    {"debug", "问题调试"},
    {"查询", "信息查询"},
    {"search", "信息查询"},
    {"find", "信息查询"},
    {"解释", "概念解释"},
    {"explain", "概念解释"},
    {"什么是", "概念解释"},
    {"如何", "方法询问"},
    {"how to", "方法询问"},
    {"how do", "方法询问"},
};

// Same substring rule: short keywords such as "go" or "ci" hit inside any word that contains them.
constexpr Row tech_rows[] = {
    {"rust", "Rust"},
    {"cargo", "Rust"},
    {"typescript", "TypeScript"},
    {"javascript", "JavaScript"},
    {"node", "Node.js"},
    {"npm", "Node.js"},
    {"python", "Python"},
    {"java", "Java"},
    {"spring", "Java"},
    {"go", "Go"},
    {"golang", "Go"},
    {"c++", "C++"},
    {"ruby", "Ruby"},
    {"rails", "Ruby"},
    {"php", "PHP"},
    {"laravel", "PHP"},
    {"vue", "Vue"},
    {"react", "React"},
    {"angular", "Angular"},
    {"html", "HTML"},
    {"css", "CSS"},
    {"sql", "SQL"},
    {"postgres", "PostgreSQL"},
    {"mysql", "MySQL"},
    {"mongodb", "MongoDB"},
    {"redis", "Redis"},
    {"docker", "Docker"},
    {"kubernetes", "Kubernetes"},
    {"git", "Git"},
    {"linux", "Linux"},
    {"shell", "Shell"},
    {"bash", "Shell"},
    {"api", "API"},
    {"graphql", "GraphQL"},
    {"grpc", "gRPC"},
    {"web", "Web开发"},
    {"frontend", "前端开发"},
    {"backend", "后端开发"},
    {"async", "异步编程"},
    {"test", "测试"},
    {"ci", "CI/CD"},
};

constexpr Row issue_rows[] = {
    {"type error", "类型错误"},
    {"类型错误", "类型错误"},
    {"null", "空值处理"},
    {"undefined", "未定义"},
    {"memory leak", "内存泄漏"},
    {"overflow", "溢出"},
    {"越界", "索引越界"},
    {"permission", "权限问题"},
    {"timeout", "超时"},
    {"network", "网络问题"},
    {"deadlock", "死锁"},
    {"performance", "性能问题"},
    {"慢", "性能问题"},
    {"compile", "编译错误"},
    {"构建失败", "构建错误"},
    {"dependency", "依赖问题"},
    {"conflict", "冲突"},
    {"deprecated", "废弃API"},
    {"security", "安全问题"},
    {"漏洞", "安全漏洞"},
};

constexpr Row style_rows[] = {
    {"functional", "函数式编程"},
    {"oop", "面向对象"},
    {"class", "面向对象"},
    {"async", "异步编程"},
    {"reactive", "响应式编程"},
    {"immutable", "不可变数据"},
    {"mutable", "可变数据"},
    {"typed", "类型系统"},
    {"strict", "严格模式"},
    {"clean code", "简洁代码"},
    {"简洁", "简洁代码"},
    {"readable", "可读性"},
    {"模块化", "模块化"},
    {"component", "组件化"},
    {"test driven", "测试驱动"},
    {"tdd", "测试驱动"},
};

constexpr Row error_rows[] = {
    {"try catch", "Try-Catch 模式"},
    {"exception", "异常捕获"},
    {"throw", "异常抛出"},
    {"error handling", "错误处理"},
    {"result", "Result 类型"},
    {"option", "Option 类型"},
    {"fallback", "兜底方案"},
    {"retry", "重试机制"},
    {"timeout", "超时处理"},
    {"graceful", "优雅降级"},
    {"log", "日志记录"},
    {"debug", "调试日志"},
    {"trace", "追踪日志"},
    {"assert", "断言检查"},
    {"validate", "数据校验"},
    {"校验", "数据校验"},
};

// The first matching keyword adds the label once, however many keywords are present.
struct HelpRule {
    std::array<std::string_view, 3> keywords;  // unused places left empty
    std::string_view label;
};

constexpr HelpRule help_rules[] = {
    {{"示例", "example"}, "提供代码示例"},
    {{"解释", "explain", "原理"}, "解释概念原理"},
    {{"建议", "recommend", "最佳"}, "提供最佳实践建议"},
    {{"步骤", "step"}, "给出操作步骤"},
    {{"修复", "fix", "解决"}, "提供修复方案"},
    {{"优化", "optimize", "改进"}, "提供优化建议"},
};

// Words shorter than three bytes never reach this list, so its short entries never apply.
constexpr std::string_view stop_words[] = {
    "the", "a", "an", "is", "are", "was", "were", "be", "been", "being", "have", "has", "had", "do", "does",
    "did", "will", "would", "shall", "should", "can", "could", "may", "might", "must", "need", "to", "of",
    "in", "for", "on", "with", "at", "by", "from", "up", "about", "into", "over", "after", "before",
    "between", "under", "again", "then", "once", "here", "there", "when", "where", "why", "how", "all",
    "each", "few", "more", "most", "other", "some", "such", "only", "own", "same", "so", "than", "too",
    "very", "just", "and", "but", "if", "or", "because", "as", "until", "while",
    "的", "是", "在", "有", "和", "与", "或", "但", "如果", "因为", "所以", "这", "那", "它", "我", "你", "他",
    "她", "我们", "他们", "什么", "怎么", "如何", "一个", "这个", "那个", "可以", "需要", "应该", "可能", "请",
    "谢谢",
};

bool is_stop_word(std::string_view word) {
    return std::find(std::begin(stop_words), std::end(stop_words), word) != std::end(stop_words);
}

// Appends one label per row whose keyword occurs, duplicates included.
void apply(std::span<const Row> rows, std::string_view lowered, std::vector<std::string>& list) {
    for (const Row& row : rows) {
        if (lowered.find(row.keyword) != std::string_view::npos) list.emplace_back(row.label);
    }
}

// Empty keyword slots are skipped. An empty string is found in any text, so without this check
// every rule would fire.
void add_help_patterns(std::string_view lowered, std::vector<std::string>& list) {
    for (const HelpRule& rule : help_rules) {
        const bool hit = std::any_of(rule.keywords.begin(), rule.keywords.end(),
                                     [&](std::string_view k) { return !k.empty() && lowered.find(k) != std::string_view::npos; });
        if (hit) list.emplace_back(rule.label);
    }
}

// xdg-open hands the page to the browser and returns at once; the bound only guards against an
// opener that runs a browser in the foreground. Then only the opener is killed (it stays out of
// a group of its own), so a browser it started keeps running. Failing to start, a non-zero
// exit or the bound passing all leave the report as it is.
constexpr std::chrono::seconds opener_bound{5};

// Output goes to the user's terminal. Any exception from starting the process is swallowed, so
// opening the page never fails the analysis.
void open_page(const std::string& url) {
    namespace process = platform::process;
    process::Options options;
    options.input = process::Input::inherited();
    options.out.inherit = true;
    options.err.inherit = true;
    options.timeout = opener_bound;
    options.own_process_group = false;
    try {
        process::run({.program = "xdg-open", .args = {url}}, options);
    } catch (const std::exception&) {
    }
}

constexpr std::size_t words_looked_at = 50;

// Only the first 50 whitespace-separated pieces are looked at. Example: "fix the bug in parser"
// keeps "fix", "bug" and "parser"; "the" is a stop word and "in" is under three bytes. Length is
// counted in bytes, so a single CJK character already passes the size test.
void add_keywords(std::string_view lowered, std::vector<std::string>& list) {
    const auto pieces = text::split_whitespace(lowered);
    const std::size_t n = std::min(pieces.size(), words_looked_at);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string word = text::to_lower(pieces[i]);
        if (word.size() >= 3 && !is_stop_word(word)) list.emplace_back(pieces[i]);
    }
}

// The caps keep the entries that sort first in byte order, not the most frequent ones.
void sort_and_cap(std::vector<std::string>& list, std::size_t cap) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.size() > cap) list.resize(cap);
}

}  // namespace

// Stored and new labels are merged before the sorting and capping below, so earlier labels can be
// pushed out past a cap.
void merge_messages(CodingInsight& profile, std::span<const InsightMessage> messages) {
    for (const InsightMessage& m : messages) {
        const std::string lowered = text::to_lower(m.content);
        apply(task_rows, lowered, profile.task_types);
        apply(tech_rows, lowered, profile.tech_stack);
        apply(issue_rows, lowered, profile.common_issues);
        // Only an exact "assistant" role adds help patterns.
        if (m.role == "assistant") add_help_patterns(lowered, profile.help_patterns);
        apply(style_rows, lowered, profile.code_styles);
        apply(error_rows, lowered, profile.error_handling);
        add_keywords(lowered, profile.keywords);
    }
    sort_and_cap(profile.task_types, 10);
    sort_and_cap(profile.tech_stack, 10);
    sort_and_cap(profile.common_issues, 8);
    sort_and_cap(profile.help_patterns, 8);
    sort_and_cap(profile.keywords, 15);
    sort_and_cap(profile.code_styles, 6);
    sort_and_cap(profile.error_handling, 6);
}

// canonical needs the file to exist; absolute is tried next, and the raw path is the last resort.
std::string page_url(const std::string& html_path) {
    std::error_code ec;
    stdfs::path path = stdfs::canonical(html_path, ec);
    if (ec) path = stdfs::absolute(html_path, ec);
    if (ec) path = html_path;
    // The path is absolute and begins with "/", so "file://" before it gives the three slashes.
    return "file://" + display_path(path);
}

InsightArtifacts analyze_messages(std::span<const InsightMessage> messages) {
    const stdfs::path root = user_zovane_dir();
    const InsightStore store{root};
    // Prepares the directory layout before the profile is loaded or saved.
    store.ensure_layout();

    CodingInsight profile;
    if (auto stored = store.load()) {
        profile = std::move(stored->insight);
        // The first run starts the count at 1; each later run adds one to the stored count.
        profile.update_count += 1;
    } else {
        profile.update_count = 1;
    }
    profile.generated_at = now_text();

    merge_messages(profile, messages);

    InsightArtifacts artifacts;
    // Built from the profile before it is moved into the artifacts.
    artifacts.report = build_report(profile, root);
    artifacts.generated_at = profile.generated_at;
    artifacts.insight = std::move(profile);
    artifacts.html_path = display_path(root / "insight" / "report.html");
    artifacts.json_path = display_path(root / "insight" / "insights.json");
    artifacts.user_agents_path = display_path(root / "AGENTS.md");
    artifacts.user_memory_path = display_path(root / "MEMORY.md");
    artifacts.user_rules_path = display_path(root / "rules" / "insight-rules.md");
    // The page is opened only after save returns.
    store.save(artifacts);

    open_page(page_url(artifacts.html_path));
    return artifacts;
}

}  // namespace zovane::cli::cmd::insight
