#pragma once
// Environment changes that last for one scope.
#include <cstdlib>
#include <optional>
#include <string>

namespace zovane::test {

// Sets (or unsets) an environment variable for one scope, restoring what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Tests talk to 127.0.0.1 directly, whatever proxy the machine has configured.
struct NoProxyEnv {
    ScopedEnv http_proxy{"http_proxy", std::nullopt};
    ScopedEnv https_proxy{"https_proxy", std::nullopt};
    ScopedEnv https_proxy_upper{"HTTPS_PROXY", std::nullopt};
    ScopedEnv all_proxy{"ALL_PROXY", std::nullopt};
    ScopedEnv all_proxy_lower{"all_proxy", std::nullopt};
};

}  // namespace zovane::test
