#pragma once
// A shared library opened at run time, for the heavy libraries only some commands need (libcurl,
// ICU): a command that never uses one never pays for loading it.
#include <string>

namespace zovane::platform {

class SharedLibrary {
public:
    // Opens the library by its file name (the loader's search path) and keeps it for the life of
    // the process. Throws Error "cannot load {name}: {reason}".
    explicit SharedLibrary(const std::string& name);

    // The address of `symbol`; throws Error "cannot load {name}: {symbol} is missing: {reason}".
    void* symbol(const char* symbol) const;
    template <class F>
    void bind(F*& out, const char* name) const {
        out = reinterpret_cast<F*>(symbol(name));
    }

    const std::string& name() const { return name_; }

private:
    std::string name_;
    void* handle_ = nullptr;
};

}  // namespace zovane::platform
