#pragma once
// Runs the registered hooks at a lifecycle point and records each answer.
#include <memory>
#include <vector>

#include "execution/report.hpp"
#include "hooks.hpp"

namespace zovane::runtime::hook {

using kernel::execution::HookRecord;
using kernel::hook::Hook;
using kernel::hook::HookContext;

class HookExecutor {
public:
    // Appends; registration order is run order.
    void register_hook(std::shared_ptr<const Hook> hook);

    // One record per hook that supports the context's point, in registration order. A failed
    // hook shows only in its record; every supporting hook runs.
    std::vector<HookRecord> run(const HookContext& context) const;

    std::size_t size() const noexcept { return hooks_.size(); }

private:
    std::vector<std::shared_ptr<const Hook>> hooks_;
};

}  // namespace zovane::runtime::hook
