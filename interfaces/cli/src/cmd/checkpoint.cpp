/*
 * Implements the `checkpoint` subcommands over a CheckpointStorage rooted at the given directory:
 * list and clean work from storage.list(), while show and restore load one named checkpoint. Each
 * line is written to the stream as soon as it is made, so lines already printed stay when a later
 * load or remove throws. A missing filename or an unknown subcommand prints usage lines instead of
 * failing.
 */
#include "cmd/checkpoint.hpp"

#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "checkpoint/checkpoint.hpp"
#include "cmd/words.hpp"
#include "error.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::checkpoint {

using runtime::checkpoint::Checkpoint;
using runtime::checkpoint::CheckpointStorage;

namespace {

void line(std::ostream& out, std::string_view text) { out << text << '\n'; }

// The lossy conversion lets a path whose bytes are not valid UTF-8 still be printed.
std::string shown(const std::filesystem::path& path) { return platform::text::lossy_utf8(path.string()); }

// The four lines that show and restore have in common; the caller chooses the heading word.
void print_head(std::ostream& out, std::string_view title, std::string_view name, const Checkpoint& c) {
    line(out, fmt::format("{}: {}", title, name));
    line(out, fmt::format("Task: {}", c.task.prompt));
    line(out, fmt::format("Mode: {}", kernel::schema::debug_text(c.task.mode)));
    line(out, fmt::format("Current Step: {}", c.current_step));
}

}  // namespace

// Single quotes keep every character literal except the quote itself, which is closed, escaped and
// reopened: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += '\'';
    return quoted;
}

void print_checkpoint(const std::filesystem::path& root, const std::vector<std::string>& words, std::ostream& out) {
    const CheckpointStorage storage(root);
    const std::string_view first = word_at(words, 0);
    // No words and "list" both list the checkpoints, with names printed in the order list()
    // returns them.
    if (words.empty() || first == "list") {
        const auto names = storage.list();
        if (names.empty()) {
            line(out, fmt::format("No checkpoints found in {}", shown(storage.root())));
            return;
        }
        line(out, fmt::format("Checkpoints in {}:", shown(storage.root())));
        for (const auto& name : names) line(out, fmt::format("  {}", name));
        return;
    }
    if (first == "show") {
        if (words.size() < 2) {
            line(out, "Usage: checkpoint show <filename>");
            return;
        }
        // The name is passed to load as typed; a checkpoint that cannot be loaded throws out of
        // the command.
        const Checkpoint c = storage.load(words[1]);
        print_head(out, "Checkpoint", words[1], c);
        line(out, fmt::format("Created: {}", c.created_at));
        line(out, fmt::format("Updated: {}", c.updated_at));
        if (!c.executed_tools.empty()) {
            line(out, "Executed Tools:");
            for (const auto& tool : c.executed_tools)
                line(out, fmt::format("  {} - {} ({})", tool.name, tool.success ? "OK" : "FAIL", tool.timestamp));
        }
        if (c.pending_approval) line(out, fmt::format("Pending Approval: {}", *c.pending_approval));
        return;
    }
    if (first == "restore") {
        if (words.size() < 2) {
            line(out, "Usage: checkpoint restore <filename>");
            return;
        }
        const Checkpoint c = storage.load(words[1]);
        print_head(out, "Restored checkpoint", words[1], c);
        line(out, "");
        line(out, "To continue this task, run:");
        // Quoted so that pasting the line runs exactly this task, whatever the prompt holds.
        line(out, fmt::format("  zovane {} --mode {}", shell_quote(c.task.prompt), kernel::schema::display_text(c.task.mode)));
        return;
    }
    if (first == "clean") {
        const auto names = storage.list();
        if (names.empty()) {
            line(out, "No checkpoints to clean");
            return;
        }
        for (const auto& name : names) {
            const auto path = storage.root() / name;
            std::error_code ec;
            // remove returns false without an error code when the file is already gone, so that
            // case gets its own message. Either way the loop stops, and checkpoints not yet
            // reached are kept.
            if (!std::filesystem::remove(path, ec) || ec)
                throw platform::Error::format("failed to remove {}: {}", shown(path),
                                              ec ? ec.message() : std::string("No such file or directory"));
            line(out, fmt::format("Removed: {}", name));
        }
        // Reached only when every listed file was removed.
        line(out, fmt::format("Cleaned {} checkpoint(s)", names.size()));
        return;
    }
    line(out, fmt::format("Unknown checkpoint command: {}", first));
    line(out, "Available commands: list, show, restore, clean");
}

// Uses the current directory as the workspace root and writes to standard output.
void run(const std::vector<std::string>& words) { print_checkpoint(".", words, std::cout); }

}  // namespace zovane::cli::cmd::checkpoint
