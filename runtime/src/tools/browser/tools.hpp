#pragma once
// The four browser tools over the session store of tools/browser/mod.hpp. open and navigate
// fetch (the pre-flight guard asks for the browser permission); snapshot and extract only read
// a stored session.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::browser {

namespace open {
ToolSpec spec();
ToolOutput execute(platform::json::Tree arguments);
}  // namespace open

namespace navigate {
ToolSpec spec();
ToolOutput execute(platform::json::Tree arguments);
}  // namespace navigate

namespace snapshot {
ToolSpec spec();
ToolOutput execute(platform::json::Tree arguments);
}  // namespace snapshot

namespace extract {
ToolSpec spec();
ToolOutput execute(platform::json::Tree arguments);
}  // namespace extract

}  // namespace zovane::runtime::tools::browser
