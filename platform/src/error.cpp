/*
 * Joins an error's context chain into one line.
 */
#include "error.hpp"

namespace zovane::platform {

std::string Error::chained() const {
    std::string out;
    for (const auto& m : chain_) {
        // The separator goes only between messages: ["failed to write a", "No space"] gives
        // "failed to write a: No space".
        if (!out.empty()) out += ": ";
        out += m;
    }
    return out;
}

}  // namespace zovane::platform
