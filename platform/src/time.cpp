/*
 * Formats and parses wall-clock times. Each formatting function first splits the time point into
 * whole seconds and a non-negative nanosecond remainder with split. It then fills a std::tm
 * through gmtime_r or localtime_r and hands it to rfc3339 or strftime_text. parse_rfc3339 goes the
 * other way: it checks the fixed layout byte by byte, reads the fraction and the offset, and
 * rebuilds the nanosecond count from calendar days, so no date is normalised into another. No
 * state is kept between calls.
 */
#include "time.hpp"

#include <ctime>
#include <type_traits>

#include <fmt/format.h>

namespace zovane::platform::time {

namespace {

using namespace std::chrono;

// A time point as whole seconds plus a remainder that is never negative, the form gmtime_r and
// localtime_r take.
struct Split {
    std::time_t seconds;
    long nanos;  // 0 ..= 999 999 999
};

Split split(SystemTime t) {
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    // Division truncates toward zero, so before the epoch the remainder comes out negative and one
    // second is borrowed: -1.5 s gives ns -1500000000, then secs -1 and rest -500000000, then secs
    // -2 and rest 500000000.
    if (rest < 0) {
        rest += 1'000'000'000;
        --secs;
    }
    return {static_cast<std::time_t>(secs), static_cast<long>(rest)};
}

// 120000000 ns gives ".120", 120500000 gives ".120500", and 1 gives ".000000001".
std::string fraction(long nanos) {
    if (nanos == 0) return {};
    if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
    if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
    return fmt::format(".{:09}", nanos);
}

// `gmtoff` is in seconds east of UTC; -19800 gives a = 19800, so 19800 / 3600 = 5 and 1800 / 60 =
// 30, written "-05:30". Leftover seconds are dropped.
std::string offset_text(long gmtoff) {
    const char sign = gmtoff < 0 ? '-' : '+';
    const long a = gmtoff < 0 ? -gmtoff : gmtoff;
    return fmt::format("{}{:02}:{:02}", sign, a / 3600, (a % 3600) / 60);
}

// tm_year counts from 1900 and tm_mon from 0, hence the corrections.
std::string rfc3339(const std::tm& tm, long nanos, long gmtoff) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, fraction(nanos), offset_text(gmtoff));
}

std::string strftime_text(const std::tm& tm, long nanos, std::string_view pattern) {
    // "%.3f" is ours: strftime has no sub-second directive.
    std::string p(pattern);
    // The replacement is always a dot and three digits, as long as "%.3f" itself, so searching on
    // from at + 4 skips exactly what was written.
    for (std::size_t at = p.find("%.3f"); at != std::string::npos; at = p.find("%.3f", at + 4)) {
        p.replace(at, 4, fmt::format(".{:03}", nanos / 1'000'000));
    }
    // strftime also returns 0 when the buffer is too small, so an empty pattern would only drive
    // the loop below to its size limit.
    if (p.empty()) return {};
    std::string out(p.size() * 4 + 64, '\0');
    while (true) {
        const std::size_t n = std::strftime(out.data(), out.size(), p.c_str(), &tm);
        // A zero count is taken as too small a buffer and the buffer doubles; once it passes 64
        // KiB the count is returned as is, so a pattern that expands to nothing ends as "".
        if (n > 0 || out.size() > 64 * 1024) {
            out.resize(n);
            return out;
        }
        out.resize(out.size() * 2);
    }
}

// Reads exactly `n` ASCII digits from `at`. It returns false past the end or at a non-digit, and
// `value` may then hold a partial number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string rfc3339_utc(SystemTime t) {
    const Split s = split(t);
    std::tm tm{};
    gmtime_r(&s.seconds, &tm);
    return rfc3339(tm, s.nanos, 0);
}

// tm_gmtoff is filled by localtime_r with the zone's offset in seconds east of UTC, daylight
// saving included.
std::string rfc3339_local(SystemTime t) {
    const Split s = split(t);
    std::tm tm{};
    localtime_r(&s.seconds, &tm);
    return rfc3339(tm, s.nanos, tm.tm_gmtoff);
}

std::optional<SystemTime> parse_rfc3339(std::string_view s) {
    int year, month, day, hour, minute, second;
    // Only the first digits call checks bounds by itself; every later fixed index relies on the
    // size test coming before it in the chain.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return std::nullopt;
    }
    // The day is only checked coarsely here; date.ok() refuses days past the month's end. Second
    // 60 passes for the leap-second rule.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t nanos = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        const std::size_t start = at;
        std::int64_t scale = 100'000'000;
        // Each digit is weighted by a scale that falls from 100000000; from the tenth digit on the
        // scale is 0, so extra digits are cut off, not rounded.
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
            nanos += (s[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A dot without any digit is refused.
        if (at == start) return std::nullopt;
    }
    long offset = 0;
    if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int oh, om;
        // The digits call proves at + 3 <= size; the >= test refuses text that ends right after
        // the hours. "+05:30" gives 19800 seconds.
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) ||
            oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600L + om * 60L) * (s[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Anything after the offset is refused.
    if (at != s.size()) return std::nullopt;

    // Whole days from the calendar, so no date is normalised into another (February 30 is
    // refused, not read as March 2) and any year of four digits is plain arithmetic.
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;
    // Second 60 is a leap second. The clock has none, so it reads as second 59 of its minute,
    // the fraction kept. It is taken only where leap seconds fall, at 23:59:60 UTC on the last
    // day of a month, whatever the offset it is written with; anywhere else it is refused.
    const bool leap = second == 60;
    // The offset is subtracted to reach UTC: "1970-01-02T00:00:00+01:00" gives 1 * 86400 - 3600 =
    // 82800.
    const std::int64_t secs = std::int64_t{sys_days(date).time_since_epoch().count()} * 86'400 + hour * 3'600 +
                              minute * 60 + (leap ? 59 : second) - offset;
    if (leap) {
        // "2016-12-31T23:59:60Z" reads as 23:59:59, and the next second is midnight on January 1,
        // so it is kept. "…23:59:60+01:00" is 22:59:60 UTC, and next is not a multiple of 86400,
        // so it is refused.
        const std::int64_t next = secs + 1;  // the first second after it
        if (next % 86'400 != 0 || year_month_day(sys_days(days(next / 86'400))).day() != std::chrono::day{1})
            return std::nullopt;
    }
    // The clock counts nanoseconds in 64 bits, about 1677 to 2262: a date outside is refused
    // rather than wrapped round into another.
    static_assert(std::is_same_v<system_clock::duration, nanoseconds>);
    // The product is formed in 128 bits, so the range check sees the true value before narrowing.
    const __int128 total = static_cast<__int128>(secs) * 1'000'000'000 + nanos;
    if (total > nanoseconds::max().count() || total < nanoseconds::min().count()) return std::nullopt;
    return SystemTime(nanoseconds(static_cast<std::int64_t>(total)));
}

std::string format_local(SystemTime t, std::string_view pattern) {
    const Split s = split(t);
    std::tm tm{};
    localtime_r(&s.seconds, &tm);
    return strftime_text(tm, s.nanos, pattern);
}

std::string format_utc(SystemTime t, std::string_view pattern) {
    const Split s = split(t);
    std::tm tm{};
    gmtime_r(&s.seconds, &tm);
    return strftime_text(tm, s.nanos, pattern);
}

// The split floors, so half a second before the epoch gives -1.
std::int64_t unix_seconds(SystemTime t) { return split(t).seconds; }

// floor rounds toward negative infinity before the epoch, matching unix_seconds.
std::int64_t unix_millis(SystemTime t) {
    return floor<milliseconds>(t.time_since_epoch()).count();
}

}  // namespace zovane::platform::time
