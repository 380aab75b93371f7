#pragma once
// The body of a tool as the registry runs it.
#include <functional>
#include <memory>

#include "tools/contract.hpp"

namespace zovane::runtime::tools {

// Runs one call; a ToolOutput, or a thrown platform::Error whose message is the call's error.
// Executors are shared and may be called from several threads at once.
class ToolExecutor {
public:
    virtual ~ToolExecutor() = default;
    virtual ToolOutput execute(platform::json::Tree arguments) = 0;
};

// A built-in tool's body: a plain function of the arguments.
using ToolFn = std::function<ToolOutput(platform::json::Tree arguments)>;

// Calls its function and hands back whatever it returns or throws. Holds no state.
class FnToolExecutor final : public ToolExecutor {
public:
    explicit FnToolExecutor(ToolFn fn) : fn_(std::move(fn)) {}
    ToolOutput execute(platform::json::Tree arguments) override { return fn_(std::move(arguments)); }

private:
    ToolFn fn_;
};

}  // namespace zovane::runtime::tools
