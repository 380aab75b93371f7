#pragma once
// What a task run's child printed, read back: its stream lines while it runs, and once it has
// ended the result document found in its output, turned into one ChildRunResult. Failures of the
// child become the result's text, never errors; the raw output behind them goes to the UI log.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tui/async_types.hpp"

namespace zovane::cli::tui {

// How the child ended: an exit code or the signal that ended it.
struct ChildExit {
    std::optional<int> code;
    std::optional<int> signal;

    bool success() const { return !signal && code == 0; }
};

// "signal" for a child ended by a signal, else its exit code in decimal.
std::string exit_code_text(const ChildExit& exit);

// A line the child prints for each streamed piece, `__ZOVANE_STREAM__` and a JSON object.
bool is_stream_line(std::string_view line);
// The piece of answer text that a stream line carries ({"type":"chunk","content":...});
// nothing for any other line. Trailing white space is ignored; bytes that are not UTF-8 are
// read as U+FFFD.
std::optional<std::string> stream_chunk_text(std::string_view line);

// The result document: the whole text when it is one JSON value, else the shortest tail of it
// that is one JSON object or array (a document printed after other output; of two printed one
// after the other, the last). Found with one backward bracket match and one parse, so a large
// output with many brackets costs linear time.
std::optional<nlohmann::json> find_result_document(std::string_view text);

// A short one-line preview of a JSON value: a string as it is, any other value as compact JSON;
// trimmed; cut to 120 characters followed by "..." when longer.
std::string preview_json_text(const nlohmann::json& value);

// Writes one raw block of the child's output to the UI log (kind, text).
using RawLogWriter = std::function<void(std::string_view kind, std::string_view text)>;

// The run result of everything a child printed. `exit` is none when its end could not be
// awaited.
ChildRunResult parse_background_task_output(std::string_view out, std::string_view err,
                                            const std::optional<ChildExit>& exit, const RawLogWriter& raw_log);

}  // namespace zovane::cli::tui
