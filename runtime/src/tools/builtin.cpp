// The built-in tools. Each tool module has `ToolSpec spec()` and
// `ToolOutput execute(platform::json::Tree)`; a tool joins the registry with one row here (and
// the include of its header), in the place its comment holds. A tool that is not built has no
// row, so the registry does not know its name.
#include "tools/browser/tools.hpp"
#include "tools/interaction/ask.hpp"
#include "tools/media/read.hpp"
#include "tools/registry.hpp"
#include "tools/web/fetch.hpp"
#include "tools/web/search.hpp"

namespace zovane::runtime::tools {

namespace {

struct BuiltinTool {
    ToolSpec (*spec)();
    ToolOutput (*execute)(platform::json::Tree arguments);
};

// Registration order.
constexpr BuiltinTool builtin_tools[] = {
    {browser::open::spec, browser::open::execute},
    {browser::navigate::spec, browser::navigate::execute},
    {browser::snapshot::spec, browser::snapshot::execute},
    {browser::extract::spec, browser::extract::execute},
    // fs.read
    // fs.search
    // fs.write
    // fs.edit
    // fs.read_multi
    // fs.list
    // git.diff
    {interaction::ask::spec, interaction::ask::execute},
    {media::read::spec, media::read::execute},
    // shell.exec
    // task.spawn
    {web::fetch::spec, web::fetch::execute},
    {web::search::spec, web::search::execute},
};

}  // namespace

ToolRegistry ToolRegistry::builtin() {
    ToolRegistry registry;
    for (const auto& tool : builtin_tools)
        registry.register_tool(tool.spec(), std::make_shared<FnToolExecutor>(tool.execute));
    return registry;
}

}  // namespace zovane::runtime::tools
