// The built-in tools. Each tool module has `ToolSpec spec()` and
// `ToolOutput execute(platform::json::Tree)`; a tool joins the registry with one row here (and
// the include of its header), in the place its comment holds. A tool that is not built has no
// row, so the registry does not know its name.
#include "tools/browser/tools.hpp"
#include "tools/fs/edit.hpp"
#include "tools/fs/list.hpp"
#include "tools/fs/read.hpp"
#include "tools/fs/read_multi.hpp"
#include "tools/fs/search.hpp"
#include "tools/fs/write.hpp"
#include "tools/git/diff.hpp"
#include "tools/interaction/ask.hpp"
#include "tools/media/read.hpp"
#include "tools/shell/exec.hpp"
#include "tools/task/spawn.hpp"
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
    {fs::read::spec, fs::read::execute},
    {fs::search::spec, fs::search::execute},
    {fs::write::spec, fs::write::execute},
    {fs::edit::spec, fs::edit::execute},
    {fs::read_multi::spec, fs::read_multi::execute},
    {fs::list::spec, fs::list::execute},
    {git::diff::spec, git::diff::execute},
    {interaction::ask::spec, interaction::ask::execute},
    {media::read::spec, media::read::execute},
    {shell::exec::spec, shell::exec::execute},
    {task::spawn::spec, task::spawn::execute},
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
