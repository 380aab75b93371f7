#include "sandbox/executor.hpp"

#include "sandbox/slot.hpp"

namespace zovane::runtime::sandbox {

namespace {

Slot<std::shared_ptr<const SandboxBackend>>& backend_slot() {
    static Slot<std::shared_ptr<const SandboxBackend>> slot(nullptr);
    return slot;
}

}  // namespace

std::shared_ptr<const SandboxBackend> active_backend() { return backend_slot().get(); }

void install_global_backend(std::shared_ptr<const SandboxBackend> backend) { backend_slot().set(std::move(backend)); }

}  // namespace zovane::runtime::sandbox
