#pragma once
// Process-wide logging. Lines go to standard error: standard output carries protocol and
// machine-read output (LSP over stdio, the --json record, the --json-stream lines).
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace zovane::platform::logging {

enum class Level { trace, debug, info, warn, error, off };

// One named value of an event, written after the message as name=value.
struct LogField {
    std::string_view name;
    std::string value;
};

template <class T>
LogField log_field(std::string_view name, const T& value) {
    return LogField{name, fmt::format("{}", value)};
}

// The logger name that SPDLOG_LEVEL entries of the form "name=level" select.
inline constexpr std::string_view logger_name = "zovane";

// The threshold a filter text gives, in spdlog's SPDLOG_LEVEL syntax: comma-separated entries,
// each a level ("debug") or a logger name and a level ("zovane=debug"); level names are
// case-insensitive; unknown names are skipped. An entry naming this program's logger wins over
// a bare level. Nothing usable leaves error records only.
Level level_from_filter(std::string_view filter);

struct Settings {
    Level level = Level::error;
    bool color = true;
};

// SPDLOG_LEVEL gives the level; a non-empty NO_COLOR turns colours off.
Settings settings_from_env();

// A formatted line writer with a level threshold.
class Logger {
public:
    Logger(Level level, bool color, std::FILE* out);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool enabled(Level level) const { return level != Level::off && level >= level_; }
    void write(Level level, std::string_view message, std::initializer_list<LogField> fields = {});

private:
    struct Impl;
    Level level_;
    std::unique_ptr<Impl> impl_;
};

// Installs the process-wide logger on standard error. Only the first call (or the first log
// event, which installs the default settings) has an effect; later calls return false.
bool init(const Settings& settings);
void init_from_env();

bool enabled(Level level);
void log(Level level, std::string_view message, std::initializer_list<LogField> fields = {});
inline void debug(std::string_view m, std::initializer_list<LogField> f = {}) { log(Level::debug, m, f); }
inline void info(std::string_view m, std::initializer_list<LogField> f = {}) { log(Level::info, m, f); }
inline void warn(std::string_view m, std::initializer_list<LogField> f = {}) { log(Level::warn, m, f); }
inline void error(std::string_view m, std::initializer_list<LogField> f = {}) { log(Level::error, m, f); }

}  // namespace zovane::platform::logging
