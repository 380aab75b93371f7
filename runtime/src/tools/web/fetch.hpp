#pragma once
// web.fetch: one page by GET, as status, content type, title, a cut of the raw body, its plain
// text and one combined text for the model.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::web::fetch {

ToolSpec spec();
// Failure output when the policy forbids fetching; the reader's error for bad arguments; the
// request's errors (tools/web/mod.hpp). Any HTTP status is a successful call.
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::web::fetch
