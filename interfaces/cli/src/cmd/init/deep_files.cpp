/*
 * Chooses which directories get their own AGENTS.md in deep init and writes each one's text. Stack
 * flags taken from the project summary decide which detected folders qualify. Each selected path
 * gets a title, a convention section picked by path and stack, and a style-tools section when
 * formatters were found. A std::set keeps the paths unique and returns the drafts in sorted path
 * order.
 */
#include "cmd/init/deep_files.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>

namespace zovane::cli::cmd::init {

namespace {

using Lines = std::vector<std::string>;

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    return fmt::format("{}", fmt::join(items, sep));
}

// Fixed section texts; section_for hands out copies, so moving lines out of a result leaves these
// unchanged.
const Lines source_section{"## 目录职责", "- `src/` 放业务源码，公共抽象优先集中管理。", "- 跨层依赖保持单向，避免循环导入。", "",
                           "## 导入约定", "- 优先复用现有模块，新增抽象保持最小。"};
const Lines python_source_section{"## Python 源码约定",
                                  "- 使用 type hints，函数签名清晰。",
                                  "- 异步优先使用 `asyncio`，避免混用 `threading`。",
                                  "",
                                  "## 导入规范",
                                  "- 绝对导入优先，避免相对导入。",
                                  "- 第三方库、标准库、本地模块按顺序分组。"};
const Lines api_section{"## API 约定", "- 路由命名保持一致，错误处理统一。", "- 鉴权、校验和错误返回风格保持同层一致。"};
const Lines python_api_section{"## Python API 约定", "- 使用 FastAPI/Flask 装饰器统一路由风格。",
                               "- Pydantic 模型校验请求，统一错误返回结构。", "- 异步路由优先，数据库操作使用 async session。"};
const Lines go_api_section{"## Go API 约定", "- 使用标准 `net/http` 或 `gin`/`echo` 框架。",
                           "- Handler 返回 `(Response, error)`，统一错误处理。", "- 路由组按版本或模块划分。"};
const Lines components_section{"## 组件约定", "- 优先保持组件职责单一，状态与展示分离。", "- 组件 API 保持简洁，避免重复封装。"};
const Lines python_tests_section{"## Python 测试约定", "- 使用 `pytest`，fixture 集中管理。",
                                 "- 测试文件命名 `test_*.py`，类命名 `Test*`。", "- Mock 使用 `unittest.mock` 或 `pytest-mock`。"};
const Lines go_tests_section{"## Go 测试约定", "- 测试文件与源文件同目录，命名 `*_test.go`。", "- 表驱动测试优先，覆盖边界情况。",
                             "- Benchmark 测试命名 `Benchmark*`。"};
const Lines tests_section{"## 测试约定", "- 测试名称应表达行为，fixture 与 mock 复用已有模式。", "- 新增测试尽量贴近对应模块目录结构。"};

struct Flags {
    bool node;
    bool python;
    bool go;
};

// The order of checks decides ties: "api" with both Python and Go gets the Python section, "tests"
// with neither gets the generic test section, and "test" with neither falls to the local fallback.
Lines section_for(const std::string& p, const Flags& f) {
    if (p == "src") return f.python ? python_source_section : source_section;
    if (p == "src/api") return f.python ? python_api_section : api_section;
    if (p == "src/components") return components_section;
    if (p == "api" && f.python) return python_api_section;
    if (p == "api" && f.go) return go_api_section;
    if (p == "routes" && f.python) return python_api_section;
    if ((p == "test" || p == "tests") && f.python) return python_tests_section;
    if ((p == "test" || p == "tests") && f.go) return go_tests_section;
    if (p == "tests") return tests_section;
    // Any path not matched above, such as a Python "app/models" folder, gets a one-line note
    // naming the path.
    return {"## 局部约定", fmt::format("- `{}` 目录具有独立职责，修改前先确认既有模式。", p)};
}

// Only four paths have specific labels; "api", "test", "routes" and model or service folders all
// get the generic one.
std::string label_for(const std::string& p) {
    if (p == "src") return "源码层职责、导入规范与模块边界";
    if (p == "src/api") return "API 层路由、错误处理与鉴权约定";
    if (p == "tests") return "测试目录结构与命名约定";
    if (p == "src/components") return "组件层 UI 与状态管理约定";
    return "目录级局部约定";
}

// The first entry of the sorted `list` that is one of `names`, the earlier name winning.
const std::string* first_of(const std::vector<std::string>& list, std::initializer_list<std::string_view> names) {
    // The outer loop runs over the names, so priority follows their order rather than the list's;
    // if route_dirs holds both "routes" and "api", "api" is chosen.
    for (std::string_view name : names) {
        for (const auto& entry : list)
            if (entry == name) return &entry;
    }
    return nullptr;
}

}  // namespace

std::vector<DirectoryDraft> build_deep_agents_files(const ProjectSummary& s) {
    // Stacks are matched by exact name, so "Node.js", "Python" and "Go" must be spelled exactly
    // so.
    const Flags f{has(s.stacks, "Node.js"), has(s.stacks, "Python"), has(s.stacks, "Go")};
    std::set<std::string> selected;
    // The Node rules also apply when neither Python nor Go was detected, so a project with no
    // known stack still gets src, src/api, src/components and tests.
    if (f.node || (!f.python && !f.go)) {
        if (has(s.source_dirs, "src")) selected.insert("src");
        if (has(s.route_dirs, "src/api")) selected.insert("src/api");
        if (has(s.component_dirs, "src/components")) selected.insert("src/components");
        if (has(s.test_dirs, "tests")) selected.insert("tests");
    }
    if (f.python) {
        if (has(s.source_dirs, "src")) selected.insert("src");
        // Python takes at most one route folder, preferring "api", then "routes", then "src/api".
        if (const auto* route = first_of(s.route_dirs, {"api", "routes", "src/api"})) selected.insert(*route);
        // Any source folder whose path contains "models" or "services" anywhere qualifies, for
        // example "app/models" or "src/services/auth".
        for (const auto& dir : s.source_dirs)
            if (dir.find("models") != std::string::npos || dir.find("services") != std::string::npos)
                selected.insert(dir);
        // At most one Python test folder is taken, with "test" preferred over "tests".
        if (const auto* test = first_of(s.test_dirs, {"test", "tests"})) selected.insert(*test);
    }
    if (f.go) {
        if (has(s.route_dirs, "api")) selected.insert("api");
        if (has(s.test_dirs, "test")) selected.insert("test");
    }

    std::vector<DirectoryDraft> out;
    for (const auto& p : selected) {
        Lines lines{fmt::format("# {} AGENTS", p), ""};
        // The lines are moved out of the returned copy, so each draft owns its own text.
        for (auto& line : section_for(p, f)) lines.push_back(std::move(line));
        // The formatter list is the same for every folder, and the section is skipped when none
        // were detected.
        if (!s.formatters.empty()) {
            lines.emplace_back("");
            lines.emplace_back("## 风格工具");
            lines.push_back(fmt::format("- 当前项目检测到：{}", join(s.formatters, ", ")));
        }
        // The path is relative to the project root, which the apply step joins before writing.
        out.push_back({fmt::format("{}/AGENTS.md", p), label_for(p), join(lines, "\n")});
    }
    return out;
}

}  // namespace zovane::cli::cmd::init
