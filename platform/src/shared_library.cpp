#include "shared_library.hpp"

#include <dlfcn.h>

#include "error.hpp"

namespace zovane::platform {

namespace {

std::string last_reason() {
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
    // Never closed: its functions may run until the process ends (threads, exit handlers).
    handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw Error::format("cannot load {}: {}", name, last_reason());
}

void* SharedLibrary::symbol(const char* symbol) const {
    ::dlerror();
    void* address = ::dlsym(handle_, symbol);
    if (!address) throw Error::format("cannot load {}: {} is missing: {}", name_, symbol, last_reason());
    return address;
}

}  // namespace zovane::platform
