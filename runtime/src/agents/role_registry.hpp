#pragma once
// The eight built-in agent roles, the only place their definitions live.
#include <string_view>
#include <vector>

#include "agent/orchestration.hpp"

namespace zovane::runtime::agents::role_registry {

using kernel::agent::AgentRole;

class RoleRegistry {
public:
    // The built-in roles in pipeline order; the planner breaks ties between equal scores by it.
    static RoleRegistry builtin();

    // The first role whose id equals `id` byte for byte; null when there is none.
    const AgentRole* find(std::string_view id) const;

    const std::vector<AgentRole>& roles() const noexcept { return roles_; }

    bool operator==(const RoleRegistry&) const = default;

private:
    std::vector<AgentRole> roles_;
};

}  // namespace zovane::runtime::agents::role_registry
