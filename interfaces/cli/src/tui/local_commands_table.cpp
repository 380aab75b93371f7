/*
 * Maps a trimmed slash line to the LocalCommand it names, using one constant table scanned in
 * order. Each entry pairs a word with a CommandForm that says how the line must be written to
 * match. The first matching entry wins, so an earlier entry can shadow a later one that would also
 * match.
 */
#include "tui/local_commands_table.hpp"

#include <array>

namespace zovane::cli::tui {

namespace {

struct Entry {
    std::string_view word;
    CommandForm form;
    LocalCommand command;
};

using F = CommandForm;
using L = LocalCommand;

// Order matters only where two entries can match the same line. "/connect" is Exact and takes the
// bare word, while "/connect 2 ..." fails it and falls through to the Prefix entry after it. /quit
// and /exit both map to Quit, which is why 45 commands need 46 entries.
constexpr std::array<Entry, 46> table{{
    {"/answer", F::Prefix, L::Answer},
    {"/init", F::Exact, L::Init},
    {"/init-deep", F::Exact, L::InitDeep},
    {"/new", F::Exact, L::New},
    {"/sessions", F::Exact, L::Sessions},
    {"/clear", F::Exact, L::Clear},
    {"/compress", F::Exact, L::Compress},
    {"/loop", F::WordOrArgs, L::Loop},
    {"/mode", F::WordOrArgs, L::Mode},
    {"/mcps", F::WordOrArgs, L::Mcps},
    {"/profile", F::WordOrArgs, L::Profile},
    {"/plugin", F::WordOrArgs, L::Plugin},
    {"/checkpoint", F::WordOrArgs, L::Checkpoint},
    {"/skills", F::WordOrArgs, L::Skills},
    {"/skill", F::Exact, L::Skill},
    {"/tools", F::Exact, L::Tools},
    {"/status", F::Exact, L::Status},
    {"/doctor", F::Exact, L::Doctor},
    {"/prompt", F::Prefix, L::Prompt},
    {"/diff", F::Prefix, L::Diff},
    {"/hooks", F::Exact, L::Hooks},
    {"/ide", F::WordOrArgs, L::Ide},
    {"/config", F::WordOrArgs, L::Config},
    {"/keybindings", F::Exact, L::Keybindings},
    {"/outstyle", F::WordOrArgs, L::Outstyle},
    {"/vim", F::WordOrArgs, L::Vim},
    {"/memory", F::WordOrArgs, L::Memory},
    {"/wiki", F::WordOrArgs, L::Wiki},
    {"/insight", F::Exact, L::Insight},
    {"/add-dir", F::WordOrArgs, L::AddDir},
    {"/stats", F::Exact, L::Stats},
    {"/copy last", F::Exact, L::CopyLast},
    {"/fold last", F::Exact, L::FoldLast},
    {"/expand last", F::Exact, L::ExpandLast},
    {"/fold all", F::Exact, L::FoldAll},
    {"/expand all", F::Exact, L::ExpandAll},
    {"/theme", F::Prefix, L::Theme},
    {"/todo", F::WordOrArgs, L::Todo},
    {"/tasks", F::WordOrArgs, L::Tasks},
    {"/update", F::WordOrArgs, L::Update},
    {"/cancel", F::Exact, L::Cancel},
    {"/help", F::Exact, L::Help},
    {"/quit", F::Exact, L::Quit},
    {"/exit", F::Exact, L::Quit},
    {"/connect", F::Exact, L::ConnectPicker},
    {"/connect ", F::Prefix, L::ConnectNumbered},
}};

bool matches(const Entry& e, std::string_view t) {
    switch (e.form) {
        case F::Exact: return t == e.word;
        case F::WordOrArgs:
            // The size check keeps the index in range. "/mode plan" matches because the character
            // right after "/mode" is a space, while "/modes" does not.
            return t == e.word || (t.size() > e.word.size() && t.starts_with(e.word) && t[e.word.size()] == ' ');
        case F::Prefix: break;
    }
    return t.starts_with(e.word);
}

}  // namespace

std::optional<LocalCommand> match_local_command(std::string_view trimmed) {
    if (trimmed.empty()) return std::nullopt;
    for (const Entry& e : table)
        if (matches(e, trimmed)) return e.command;
    return std::nullopt;
}

}  // namespace zovane::cli::tui
