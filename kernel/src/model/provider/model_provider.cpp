/*
 * Decides whether a chat target is a thinking model.
 */
#include "model/provider/model_provider.hpp"

#include "model/provider/chat_request.hpp"

namespace zovane::kernel::model::provider {

// A configured rule wins even when its flag is false, so it can turn thinking off for a model the
// name test would pick.
bool ModelProvider::needs_thinking() const { return rule ? rule->thinking : ChatRequest::needs_thinking(model); }

}  // namespace zovane::kernel::model::provider
