#pragma once
// A back end for the tools' tests: it records every command it is handed and answers with a
// scripted output (or error) instead of starting anything.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "sandbox/executor.hpp"

namespace zovane::test {

class RecordingBackend : public runtime::sandbox::SandboxBackend {
public:
    runtime::sandbox::SandboxOutput answer;
    std::optional<std::string> error;

    runtime::sandbox::SandboxOutput execute_command(const runtime::sandbox::SandboxPolicy& policy,
                                                    const runtime::sandbox::SandboxCommand& command) const override {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
            policies_.push_back(policy);
        }
        if (error) throw platform::Error(*error);
        return answer;
    }

    std::vector<runtime::sandbox::SandboxCommand> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::vector<runtime::sandbox::SandboxPolicy> policies() const {
        std::lock_guard lock(mutex_);
        return policies_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<runtime::sandbox::SandboxCommand> commands_;
    mutable std::vector<runtime::sandbox::SandboxPolicy> policies_;
};

}  // namespace zovane::test
