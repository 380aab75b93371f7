#include "time.hpp"

#include <ctime>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace zovane::platform::time {
namespace {

using namespace std::chrono;

// 2026-01-31T09:05:07Z plus a sub-second part.
SystemTime at(std::int64_t nanos) {
    return SystemTime(duration_cast<system_clock::duration>(seconds(1769850307) + nanoseconds(nanos)));
}

// Local time in a fixed zone for one scope; POSIX TZ strings need no zone database.
class ScopedZone {
public:
    explicit ScopedZone(const char* tz) : env_("TZ", tz) { tzset(); }

private:
    test::ScopedEnv env_;
};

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
    tzset();
}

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

TEST(Time, RefusesTextThatIsNotRfc3339) {
    for (const char* text : {"", "2026-01-31", "2026-01-31T09:05:07", "2026-02-30T00:00:00Z", "2026-13-01T00:00:00Z",
                             "2026-01-31T09:05:07.Z", "2026-01-31T09:05:07+0800", "2026-01-31T09:05:07Zjunk",
                             "2026-01-31T24:00:00Z"}) {
        EXPECT_FALSE(parse_rfc3339(text)) << text;
    }
}

TEST(Time, UnixCountsFloorBeforeTheEpoch) {
    EXPECT_EQ(unix_seconds(at(999'999'999)), 1769850307);
    const SystemTime before(duration_cast<system_clock::duration>(milliseconds(-1500)));
    EXPECT_EQ(unix_seconds(before), -2);
    EXPECT_EQ(unix_millis(before), -1500);
}

}  // namespace
}  // namespace zovane::platform::time
