/*
 * Maps each LifecyclePoint to the name that hooks use in their messages.
 */
#include "execution/lifecycle.hpp"

#include "json/codec.hpp"

namespace zovane::kernel::execution {

std::string_view debug_text(LifecyclePoint point) {
    static constexpr std::array<std::string_view, 9> names{
        "TaskStarted",  "TaskFinished",      "StepStarted",      "StepFinished",   "ToolStarted",
        "ToolFinished", "ApprovalRequested", "ApprovalResolved", "CheckpointSaved"};
    // Indexed by the enumerator's integer value, so names must stay in enumerator order; e.g.
    // ToolStarted (4) gives "ToolStarted".
    return names[static_cast<std::size_t>(point)];
}

}  // namespace zovane::kernel::execution
