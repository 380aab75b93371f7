#pragma once
// The built-in hook: answers every point with one line saying where the run stands.
#include "hooks.hpp"

namespace zovane::runtime::hook::builtin {

class LoggingHook final : public kernel::hook::Hook {
public:
    std::string name() const override;
    bool supports(kernel::execution::LifecyclePoint point) const override;
    kernel::hook::HookOutcome execute(const kernel::hook::HookContext& context) const override;
};

}  // namespace zovane::runtime::hook::builtin
