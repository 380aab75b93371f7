/*
 * Reads the log threshold from an SPDLOG_LEVEL-style filter and the colour choice from NO_COLOR.
 * Logger wraps one spdlog logger with a console sink and drops records below its own threshold
 * before formatting them. One Logger is created lazily, once per process under a once_flag. It is
 * created by init with explicit settings, or by the first enabled or log call with the defaults.
 * After that, further init calls change nothing.
 */
#include "logging.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>

#include <spdlog/logger.h>
#include <spdlog/sinks/ansicolor_sink.h>

namespace zovane::platform::logging {

namespace {

std::string_view trim_ascii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<Level> level_name(std::string_view text) {
    std::string name(text);
    // The lowercasing is ASCII-only, so WARN and Warning both match.
    for (auto& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (name == "trace") return Level::trace;
    if (name == "debug") return Level::debug;
    if (name == "info") return Level::info;
    if (name == "warn" || name == "warning") return Level::warn;
    // spdlog's "critical" is above error; this program has no such level, so it admits error.
    if (name == "error" || name == "err" || name == "critical") return Level::error;
    if (name == "off") return Level::off;
    return std::nullopt;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: break;
    }
    return spdlog::level::off;
}

std::once_flag installed_once;
Logger* installed = nullptr;  // never freed: logging lasts as long as the process

}  // namespace

Level level_from_filter(std::string_view filter) {
    std::optional<Level> global;
    std::optional<Level> named;
    while (!filter.empty()) {
        const auto comma = filter.find(',');
        auto entry = filter.substr(0, comma);
        // A trailing comma or a doubled one yields an empty entry, whose level lookup fails, so it
        // is skipped.
        filter = comma == std::string_view::npos ? std::string_view{} : filter.substr(comma + 1);
        std::string_view name;
        std::string_view value = entry;
        if (const auto eq = entry.find('='); eq != std::string_view::npos) {
            // Only the name is trimmed here and the value below, so " zovane = debug " matches; an
            // entry "=debug" has an empty name and counts as a bare level.
            name = trim_ascii(entry.substr(0, eq));
            value = entry.substr(eq + 1);
        }
        const auto level = level_name(trim_ascii(value));
        if (!level) continue;
        if (name.empty()) {
            // Later entries replace earlier ones of the same kind: "debug,warn" gives warn, while
            // "info,zovane=debug" gives debug because the named entry wins.
            global = level;
        } else if (name == logger_name) {
            named = level;
        }
    }
    if (named) return *named;
    if (global) return *global;
    return Level::error;
}

Settings settings_from_env() {
    Settings s;
    if (const char* filter = std::getenv("SPDLOG_LEVEL")) s.level = level_from_filter(filter);
    // NO_COLOR set but empty keeps colours on.
    if (const char* no_color = std::getenv("NO_COLOR"); no_color && *no_color) s.color = false;
    return s;
}

struct Logger::Impl {
    std::shared_ptr<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>> sink;
    spdlog::logger logger;
};

Logger::Logger(Level level, bool color, std::FILE* out) : level_(level) {
    auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
        out, color ? spdlog::color_mode::always : spdlog::color_mode::never);
    impl_ = std::make_unique<Impl>(Impl{sink, spdlog::logger(std::string(logger_name), sink)});
    impl_->logger.set_level(to_spdlog(level));
    // Flushes after every record, since every level is at or above trace.
    impl_->logger.flush_on(spdlog::level::trace);
}

Logger::~Logger() = default;

void Logger::write(Level level, std::string_view message, std::initializer_list<LogField> fields) {
    if (!enabled(level)) return;
    // Fields are appended unquoted: message open with field path="a b" gives the line open path=a
    // b.
    std::string line(message);
    for (const auto& f : fields) {
        line += ' ';
        line += f.name;
        line += '=';
        line += f.value;
    }
    impl_->logger.log(to_spdlog(level), spdlog::string_view_t(line.data(), line.size()));
}

bool init(const Settings& settings) {
    bool done = false;
    std::call_once(installed_once, [&] {
        // done is set only in the call whose lambda ran; concurrent first calls still install a
        // single logger.
        installed = new Logger(settings.level, settings.color, stderr);
        done = true;
    });
    return done;
}

void init_from_env() { init(settings_from_env()); }

bool enabled(Level level) {
    // Installs the defaults if nothing is installed yet, so installed is not null below.
    init(Settings{});
    return installed->enabled(level);
}

void log(Level level, std::string_view message, std::initializer_list<LogField> fields) {
    init(Settings{});
    installed->write(level, message, fields);
}

}  // namespace zovane::platform::logging
