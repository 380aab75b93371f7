/*
 * Keeps hooks in registration order. For a lifecycle point it runs those that support it and
 * collects one HookRecord per hook with its name and outcome.
 */
#include "hook/executor.hpp"

#include <utility>

namespace zovane::runtime::hook {

void HookExecutor::register_hook(std::shared_ptr<const Hook> hook) { hooks_.push_back(std::move(hook)); }

std::vector<HookRecord> HookExecutor::run(const HookContext& context) const {
    std::vector<HookRecord> records;
    for (const auto& hook : hooks_) {
        if (!hook->supports(context.point)) continue;
        auto outcome = hook->execute(context);
        // The name is read after execute, and the outcome's message is moved into the record.
        records.push_back(HookRecord{hook->name(), context.point, outcome.success, std::move(outcome.message)});
    }
    return records;
}

}  // namespace zovane::runtime::hook
