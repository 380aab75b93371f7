/*
 * Tests RFC 3339 formatting and parsing and Unix counts around one fixed instant that at() offsets
 * by chosen nanoseconds. Local output is checked under POSIX TZ strings set by ScopedZone, which
 * calls tzset. Parsing is checked for equivalent spellings, refused forms, the ends of the
 * nanosecond clock and the leap-second rule.
 */
#include "time.hpp"

#include <ctime>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace zovane::platform::time {
namespace {

using namespace std::chrono;

// 2026-01-31T09:05:07Z plus a sub-second part.
SystemTime at(std::int64_t nanos) {
    // Adds the sub-second part to a fixed count of whole seconds and converts the sum to the
    // system clock's tick.
    return SystemTime(duration_cast<system_clock::duration>(seconds(1769850307) + nanoseconds(nanos)));
}

// Local time in a fixed zone for one scope; POSIX TZ strings need no zone database.
class ScopedZone {
public:
    // tzset makes the C library reread TZ instead of keeping a zone it read earlier.
    explicit ScopedZone(const char* tz) : env_("TZ", tz) { tzset(); }

private:
    test::ScopedEnv env_;
};

// Fractions come in groups of three digits, so 120000 ns becomes .000120 rather than .00012, and a
// whole second has no fraction.
TEST(Time, Rfc3339WritesTheFewestFractionDigitsThatAreExact) {
    struct Case {
        std::int64_t nanos;
        const char* utc;
    };
    const Case cases[] = {
        {0, "2026-01-31T09:05:07+00:00"},
        {500'000'000, "2026-01-31T09:05:07.500+00:00"},
        {1'000, "2026-01-31T09:05:07.000001+00:00"},
        {123'456'789, "2026-01-31T09:05:07.123456789+00:00"},
        {120'000, "2026-01-31T09:05:07.000120+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc3339_utc(at(c.nanos)), c.utc) << c.nanos;
}

// POSIX TZ signs count west as positive: CST-8 is eight hours ahead, so 09:05 UTC becomes 17:05
// +08:00, and XYZ+3:30 gives 05:35 -03:30.
TEST(Time, LocalTextCarriesTheNumericOffset) {
    {
        ScopedZone zone("CST-8");
        EXPECT_EQ(rfc3339_local(at(0)), "2026-01-31T17:05:07+08:00");
        EXPECT_EQ(format_local(at(42'000'000), "%Y-%m-%d %H:%M:%S%.3f"), "2026-01-31 17:05:07.042");
        EXPECT_EQ(format_local(at(0), "%Y-%m-%d"), "2026-01-31");
    }
    {
        ScopedZone zone("XYZ+3:30");
        EXPECT_EQ(rfc3339_local(at(0)), "2026-01-31T05:35:07-03:30");
    }
    {
        ScopedZone zone("UTC0");
        EXPECT_EQ(rfc3339_local(at(0)), "2026-01-31T09:05:07+00:00");
    }
    // A final tzset rereads TZ once the scoped zones are gone, so later tests use the process's
    // own zone.
    tzset();
}

// A lowercase t, a space separator and any fraction length are accepted, and every offset resolves
// to the same UTC instant.
TEST(Time, ParsesZuluAndOffsetsToTheSameInstant) {
    const auto expected = at(250'000'000);
    for (const char* text : {"2026-01-31T09:05:07.25Z", "2026-01-31T17:05:07.250+08:00", "2026-01-31t05:35:07.25-03:30",
                             "2026-01-31 09:05:07.250000000+00:00"}) {
        const auto parsed = parse_rfc3339(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
    EXPECT_EQ(parse_rfc3339(rfc3339_utc(at(123'456'789))), at(123'456'789));
}

// Refused forms: no time, no offset, an impossible day or month, an empty fraction, an offset
// without a colon, trailing text and hour 24.
TEST(Time, RefusesTextThatIsNotRfc3339) {
    for (const char* text : {"", "2026-01-31", "2026-01-31T09:05:07", "2026-02-30T00:00:00Z", "2026-13-01T00:00:00Z",
                             "2026-01-31T09:05:07.Z", "2026-01-31T09:05:07+0800", "2026-01-31T09:05:07Zjunk",
                             "2026-01-31T24:00:00Z"}) {
        EXPECT_FALSE(parse_rfc3339(text)) << text;
    }
}

// Instants as nanoseconds since the epoch, or nothing for text that is refused.
TEST(Time, ParsesEveryYearTheClockHoldsAndLeapSecondsOneWay) {
    constexpr std::int64_t s = 1'000'000'000;
    struct Case {
        const char* text;
        std::optional<std::int64_t> nanos;
    };
    // Instants are signed 64-bit nanosecond counts, and the offset is applied before the range
    // check, so +01:00 can bring a date past the limit back inside. Second 60 must be the last
    // second of a UTC month once the offset is removed, so 23:59:60+08:00 is refused.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59.5Z", -s / 2},
        {"2024-02-29T00:00:00Z", 1709164800 * s},
        {"2023-02-29T00:00:00Z", std::nullopt},
        // The clock's own ends, and a step past each; an offset can bring a date back inside.
        {"2262-04-11T23:47:16.854775807Z", std::numeric_limits<std::int64_t>::max()},
        {"2262-04-11T23:47:16.854775808Z", std::nullopt},
        {"2262-04-12T00:00:00+01:00", 9223369200 * s},
        {"2262-04-11T23:47:17+00:01", 9223371977 * s},
        {"1677-09-21T00:12:43.145224192Z", std::numeric_limits<std::int64_t>::min()},
        {"1677-09-21T00:12:43.145224191Z", std::nullopt},
        {"1677-09-21T00:12:43-00:01", -9223371977 * s},
        {"1677-09-21T00:12:43+00:01", std::nullopt},
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"9999-12-31T23:59:59.999999999+23:59", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"1000-06-15T12:00:00Z", std::nullopt},
        // Second 60 is the last second of a UTC month, written with "Z" or any offset, and reads
        // as second 59; at any other minute it is refused, whatever the form.
        {"2016-12-31T23:59:60Z", 1483228799 * s},
        {"2016-12-31T23:59:60+00:00", 1483228799 * s},
        {"2017-01-01T07:59:60+08:00", 1483228799 * s},
        {"2016-12-31T18:59:60.25-05:00", 1483228799 * s + s / 4},
        {"2016-06-30T23:59:60z", 1467331199 * s},
        {"2015-02-28T23:59:60Z", 1425167999 * s},
        {"2016-02-28T23:59:60Z", std::nullopt},  // a leap year: February has a 29th
        {"2016-12-31T23:58:60Z", std::nullopt},
        {"2026-05-05T12:34:60Z", std::nullopt},
        {"2026-05-05T12:34:60+08:00", std::nullopt},
        {"2016-12-31T23:59:60+08:00", std::nullopt},
        {"2017-01-01T00:00:60+00:00", std::nullopt},
        {"2016-12-31T23:59:61Z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_rfc3339(c.text);
        // ASSERT stops a mismatched case before *c.nanos is read.
        ASSERT_EQ(parsed.has_value(), c.nanos.has_value()) << c.text;
        if (parsed) EXPECT_EQ(parsed->time_since_epoch().count(), *c.nanos) << c.text;
    }
}

// Counts floor toward negative infinity: 1.5 s before the epoch gives -2 seconds, not -1, while
// the milliseconds stay exact.
TEST(Time, UnixCountsFloorBeforeTheEpoch) {
    EXPECT_EQ(unix_seconds(at(999'999'999)), 1769850307);
    const SystemTime before(duration_cast<system_clock::duration>(milliseconds(-1500)));
    EXPECT_EQ(unix_seconds(before), -2);
    EXPECT_EQ(unix_millis(before), -1500);
}

}  // namespace
}  // namespace zovane::platform::time
