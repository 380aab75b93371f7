/*
 * Tests the logging set-up: level_from_filter maps a spdlog-style filter string to a Level,
 * settings_from_env reads SPDLOG_LEVEL and NO_COLOR, and Logger writes one line per message at or
 * above its threshold to a given FILE. EnvVar swaps an environment variable for one scope and
 * restores it afterwards, and written captures one message's output through a temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "logging.hpp"

namespace zovane::platform::logging {
namespace {

// An empty filter and unknown names fall back to error. An entry for another logger is ignored; an
// entry naming zovane beats any bare level in either order unless its own level is unknown; and
// among bare levels the last known one wins, so bogus,info and info,bogus both give info.
TEST(LevelFromFilter, SpdlogSyntax) {
    const struct {
        const char* filter;
        Level level;
    } cases[] = {
        {"", Level::error},
        {"debug", Level::debug},
        {"DEBUG", Level::debug},
        {"trace", Level::trace},
        {"warning", Level::warn},
        {"warn", Level::warn},
        {"err", Level::error},
        {"critical", Level::error},
        {"off", Level::off},
        {"bogus", Level::error},
        {"bogus,info", Level::info},
        {"info,bogus", Level::info},
        {"zovane=info", Level::info},
        {"other=debug", Level::error},
        {"debug,zovane=warn", Level::warn},  // the entry naming this logger wins
        {"zovane=warn,debug", Level::warn},
        {"zovane=bogus,debug", Level::debug},
        {"info,debug", Level::debug},  // the last bare level wins
        {",,", Level::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(level_from_filter(c.filter), c.level);
    }
}

// The constructor saves the old value, or its absence, before setting, and the destructor puts it
// back. It calls POSIX setenv and unsetenv, so these tests need a POSIX platform.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvVar() { set(old_); }

private:
    void set(const std::optional<std::string>& v) {
        if (v) {
            ::setenv(name_, v->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsFromEnv, FilterAndNoColor) {
    {
        EnvVar level("SPDLOG_LEVEL", std::nullopt);
        EnvVar color("NO_COLOR", std::nullopt);
        const auto s = settings_from_env();
        EXPECT_EQ(s.level, Level::error);
        EXPECT_TRUE(s.color);
    }
    {
        EnvVar level("SPDLOG_LEVEL", "info");
        // Only a non-empty NO_COLOR turns colour off.
        EnvVar color("NO_COLOR", "");  // empty: colours stay on
        const auto s = settings_from_env();
        EXPECT_EQ(s.level, Level::info);
        EXPECT_TRUE(s.color);
    }
    {
        EnvVar color("NO_COLOR", "1");
        EXPECT_FALSE(settings_from_env().color);
    }
}

// The logger lives in an inner scope, so the file is read only after the logger is destroyed; the
// file is then rewound and read in 512-byte chunks until fread returns 0.
std::string written(Level threshold, bool color, Level level, std::string_view message,
                    std::initializer_list<LogField> fields = {}) {
    std::FILE* f = std::tmpfile();
    {
        Logger logger(threshold, color, f);
        logger.write(level, message, fields);
    }
    std::string out;
    std::rewind(f);
    char buf[512];
    while (const auto n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Fields follow the message as key=value pairs separated by spaces. ANSI escapes appear only with
// colour on, a message below the threshold writes nothing, and an off threshold suppresses even
// errors.
TEST(Logger, ThresholdFieldsAndColour) {
    const auto line = written(Level::info, false, Level::info, "ACP server listening",
                              {log_field("host", "127.0.0.1"), log_field("port", 9527)});
    EXPECT_NE(line.find("ACP server listening host=127.0.0.1 port=9527\n"), std::string::npos) << line;
    EXPECT_NE(line.find("info"), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;

    EXPECT_NE(written(Level::info, true, Level::warn, "w").find("\x1b["), std::string::npos);
    EXPECT_EQ(written(Level::info, true, Level::debug, "d"), "");
    EXPECT_EQ(written(Level::error, true, Level::info, "i"), "");
    EXPECT_NE(written(Level::error, false, Level::error, "e").find("e\n"), std::string::npos);
    EXPECT_EQ(written(Level::off, false, Level::error, "e"), "");
}

}  // namespace
}  // namespace zovane::platform::logging
