/*
 * Supplies the wall clock and the text form of a time stamp.
 */
#include "clock.hpp"

namespace zovane::kernel {

TimePoint system_now() { return std::chrono::system_clock::now(); }

std::string epoch_stamp(TimePoint t) {
    // duration_cast truncates, so 1.9 s after the epoch gives "1Z".
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    if (seconds < 0) seconds = 0;
    return std::to_string(seconds) + "Z";
}

}  // namespace zovane::kernel
