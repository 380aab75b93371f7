#pragma once
// Wall-clock times as the stores and records write them: RFC 3339 in UTC or in local time with
// a numeric offset, local dates and times in strftime patterns, and parsing of RFC 3339 text.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zovane::platform::time {

using SystemTime = std::chrono::system_clock::time_point;

inline SystemTime now() { return std::chrono::system_clock::now(); }

// "2026-01-31T09:05:07+00:00": never "Z"; the fraction of the second is left out when it is zero,
// else written with 3, 6 or 9 digits, the fewest that show the clock's nanoseconds exactly.
std::string rfc3339_utc(SystemTime t);
// The same in the local time zone, with the local offset ("+08:00"; "+00:00" at UTC).
std::string rfc3339_local(SystemTime t);
// Parses RFC 3339 text with "Z"/"z" or a numeric offset, "T"/"t" or a blank between date and
// time, and any number of fraction digits. Nothing for text that does not read.
std::optional<SystemTime> parse_rfc3339(std::string_view text);

// Local time in a strftime pattern ("%Y-%m-%d", "%Y-%m-%d %H:%M:%S"). The extra directive
// "%.3f" writes a dot and the milliseconds.
std::string format_local(SystemTime t, std::string_view pattern);
// The same in UTC.
std::string format_utc(SystemTime t, std::string_view pattern);

// Whole seconds since the Unix epoch (negative before it).
std::int64_t unix_seconds(SystemTime t);
std::int64_t unix_millis(SystemTime t);

}  // namespace zovane::platform::time
