#pragma once
// The kernel reads the time only through a Clock, so that records stamped with it can be tested.
#include <chrono>
#include <functional>
#include <string>

namespace zovane::kernel {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

TimePoint system_now();

// Whole seconds since the Unix epoch followed by "Z" ("1700000000Z"); "0Z" before the epoch.
std::string epoch_stamp(TimePoint t);

}  // namespace zovane::kernel
