#pragma once
// interaction.ask: a question for the user. The tool answers at once with a pending question;
// the task runner sees `pending` true, stops calling the model and lets the front end ask.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::interaction::ask {

ToolSpec spec();
// Failure output "question is required" without a non-empty string `question`; never throws.
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::interaction::ask
