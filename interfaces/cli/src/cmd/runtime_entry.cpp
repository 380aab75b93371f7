/*
 * Runs a one-shot task and writes its result to standard output. run_task reads piped standard
 * input only when it is not a terminal. For --json it uses the non-streaming runner; otherwise it
 * uses the streaming runner, which writes each piece raw or as a stream_line marker line. In
 * either JSON form, make_response moves the runner output into a CliResponse, which the record
 * table below serializes. The plain form ends with a report tail and an optional stdin preview,
 * and any run notice goes to standard error.
 */
#include "cmd/runtime_entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "error.hpp"
#include "http.hpp"
#include "json/codec.hpp"
#include "json/writer.hpp"
#include "runner/pipeline.hpp"
#include "text.hpp"

namespace zovane::platform::json {
using zovane::cli::cmd::runtime_entry::CliResponse;

// Keys are written in the order of these field entries, one per CliResponse member.
ZOVANE_JSON_RECORD(CliResponse, "CliResponse", Kernel,
                   field("prompt", &T::prompt),
                   field("mode", &T::mode),
                   field("max_iterations", &T::max_iterations),
                   field("tools", &T::tools),
                   field("workspace", &T::workspace),
                   field("plan", &T::plan),
                   field("events", &T::events),
                   field("tool_results", &T::tool_results),
                   field("stdin_preview", &T::stdin_preview),
                   field("provider_response", &T::provider_response),
                   field("state", &T::state),
                   field("task_run", &T::task_run),
                   field("pending_question", &T::pending_question),
                   field("usage", &T::usage),
                   field("api_duration_ms", &T::api_duration_ms),
                   field("tool_duration_ms", &T::tool_duration_ms),
                   field("total_duration_ms", &T::total_duration_ms));
}  // namespace zovane::platform::json

// Makes CliResponse usable with json::to_text, which run_task calls below.
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::runtime_entry::CliResponse)

namespace zovane::cli::cmd::runtime_entry {

namespace json = platform::json;

namespace {

void write_stdout(std::string_view bytes) {
    // The write's count is not checked; a short write is not reported here.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    // Flushing after every piece lets streamed text appear as it arrives rather than when the
    // buffer fills.
    std::fflush(stdout);  // a failed flush is not the run's failure; the exit check sees it
}

}  // namespace

// The runner output is taken by value, and its members are moved out one by one.
CliResponse make_response(runner::RunnerOutput output, std::uint64_t max_iterations,
                          const std::optional<std::string>& piped) {
    CliResponse r;
    r.prompt = std::move(output.prompt);
    r.mode = output.mode;
    r.max_iterations = max_iterations;
    r.tools = std::move(output.tools);
    r.workspace = std::move(output.workspace);
    r.plan = std::move(output.plan);
    r.events = std::move(output.events);
    r.tool_results = std::move(output.tool_results);
    if (piped) r.stdin_preview = preview(*piped);
    // Only an answer fills provider_response; any other response leaves it null.
    if (output.provider_response.is_answer()) r.provider_response = output.provider_response.text();
    // The state is computed from task_run before task_run is moved into the record; swapping these
    // two lines would read a moved-from value.
    r.state = runner::shown_state(output.task_run);
    r.task_run = std::move(output.task_run);
    r.pending_question = std::move(output.pending_question);
    r.usage = output.usage;
    r.api_duration_ms = output.api_duration_ms;
    r.tool_duration_ms = output.tool_duration_ms;
    r.total_duration_ms = output.total_duration_ms;
    return r;
}

// The key order is fixed as content, then type; e.g. piece "hi" gives the marker,
// {"content":"hi","type":"chunk"}, and a line feed.
std::string stream_line(std::string_view piece) {
    json::Writer w;
    w.begin_object();
    w.key("content");
    w.string(piece);
    w.key("type");
    w.string("chunk");
    w.end_object();
    std::string line(stream_marker);
    line += w.str();
    line += '\n';
    return line;
}

std::optional<std::string> piped_input(std::string_view read) {
    // Valid UTF-8 is kept byte for byte; only invalid input goes through the lossy conversion.
    std::string text = platform::text::is_valid_utf8(read) ? std::string(read) : platform::text::lossy_utf8(read);
    // The blank test uses the trimmed text, but the text returned keeps its surrounding
    // whitespace.
    if (platform::text::trim(text).empty()) return std::nullopt;
    return text;
}

std::optional<std::string> read_stdin_if_needed() {
    // A terminal on standard input is never read, so an interactive run does not wait for end of
    // input.
    if (::isatty(STDIN_FILENO)) return std::nullopt;
    std::string data;
    char buffer[65536];
    // Reads until end of file; an interrupted read is retried, and any other error throws with the
    // errno text.
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw platform::Error::format("failed to read standard input: {}", std::strerror(errno));
        }
    }
    return piped_input(data);
}

std::string preview(std::string_view text) { return runner::preview(text); }

void run_task(const CliOptions& options) {
    // The run will talk to a model: load the HTTP client while settings and prompt are read.
    platform::http::load_in_background();
    // Standard input is fully read before the run starts, while the HTTP client loads.
    std::optional<std::string> piped = read_stdin_if_needed();
    runner::RunnerOutput output;
    // The --json form runs without streaming, so nothing reaches standard output until the final
    // record.
    if (options.json) {
        output = runner::run_task_with_stdin(options.prompt, piped, options.max_iterations, options.mode,
                                             options.approval);
    } else {
        const bool json_stream = options.json_stream;
        // The flag is captured by value, so the callback does not refer back to options.
        runner::StreamCallback on_stream = [json_stream](std::string_view piece) {
            if (json_stream)
                write_stdout(stream_line(piece));
            else
                write_stdout(piece);
        };
        output = runner::run_task_with_stdin_and_stream(options.prompt, piped, options.max_iterations, options.mode,
                                                        options.approval, on_stream);
    }
    // For --json-stream the pieces have already gone out as marker lines; the pretty record
    // follows them here.
    if (options.json || options.json_stream) {
        std::string text = json::to_text(make_response(std::move(output), options.max_iterations, piped),
                                         json::Layout::Pretty);
        text += '\n';
        write_stdout(text);
        return;
    }
    // The leading line feed separates the report from the streamed text, which may not end in one.
    std::string tail = "\n";
    tail += runner::format_stream_tail(output);
    tail += '\n';
    if (piped) tail += fmt::format("Stdin: {}\n", preview(*piped));
    write_stdout(tail);
    if (auto notice = runner::run_notice(output)) {
        // Standard output keeps its bytes for scripts; a failed write here changes nothing.
        *notice += '\n';
        std::fwrite(notice->data(), 1, notice->size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace zovane::cli::cmd::runtime_entry
