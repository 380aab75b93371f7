/*
 * Narrows the command palette as the user types and completes the input line from it. Both filter
 * functions rebuild the visible rows from the typed text and put the highlight back on the first
 * row. Confirming a simple command writes its name and closes the palette. Confirming a command
 * with sub-commands opens the second level with the command word already typed. Confirming a
 * sub-command writes the full line and closes the palette.
 */
#include "tui/palette.hpp"

#include "text.hpp"
#include "tui/picker_actions.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

bool fuzzy_match(std::string_view pattern, std::string_view candidate) {
    std::size_t p = 0;
    std::size_t t = 0;
    while (p < pattern.size() && t < candidate.size()) {
        // The pattern position advances on a copy that is kept only on a match, while the
        // candidate position always advances. "hp" matches "/help" but "ph" does not, and an empty
        // pattern matches anything.
        std::size_t save = p;
        const char32_t want = text::next_char(pattern, save);
        const char32_t got = text::next_char(candidate, t);
        if (want == got) p = save;
    }
    return p >= pattern.size();
}

namespace {

bool command_matches(const std::string& q, const CommandDef& c) {
    return fuzzy_match(q, text::to_lower(c.name)) || fuzzy_match(q, text::to_lower(c.description));
}

bool sub_matches(const std::string& q, const SubCommandDef& s) {
    return fuzzy_match(q, text::to_lower(s.name)) || fuzzy_match(q, text::to_lower(s.description));
}

}  // namespace

void filter_level1_commands(App& app) {
    // Leading slashes are not part of the query: "//he" filters as "he".
    std::string_view raw = app.input;
    while (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
    const std::string q = text::to_lower(raw);
    app.filtered_commands.clear();
    for (const CommandDef& c : app.all_commands)
        if (q.empty() || command_matches(q, c)) app.filtered_commands.push_back(c);
    app.palette_selected = 0;
}

void filter_sub_commands(App& app) {
    if (!app.selected_command) return;
    // The query is the word after the command word; while only the command word is typed the
    // whole list shows.
    const auto words = text::split_whitespace(app.input);
    // Only the last word is the query. "/mode pl" filters by "pl", while "/mode " is a single word
    // and shows every row.
    const std::string q = words.size() >= 2 ? text::to_lower(words.back()) : std::string();
    app.subcommand_rows.clear();
    for (const SubCommandDef& s : app.selected_command->subs)
        if (q.empty() || sub_matches(q, s)) app.subcommand_rows.push_back(s);
    app.subcommand_selected = 0;
}

void confirm_level1_selection(App& app) {
    if (app.palette_selected >= app.filtered_commands.size()) return;
    // This is a copy because the simple branch clears the list it came from.
    const CommandDef cmd = app.filtered_commands[app.palette_selected];
    if (cmd.simple) {
        app.input = cmd.name;
        app.ui_mode = mode::normal;
        app.filtered_commands.clear();
        app.palette_selected = 0;
        return;
    }
    app.subcommand_rows = cmd.subs;
    app.subcommand_selected = 0;
    // The trailing space still leaves a single word, so the sub-command list starts unfiltered.
    app.input = cmd.name + " ";
    app.selected_command = cmd;
    app.ui_mode = mode::sub_palette;
}

void confirm_sub_selection(App& app) {
    if (app.subcommand_selected >= app.subcommand_rows.size() || !app.selected_command) return;
    const SubCommandDef& sub = app.subcommand_rows[app.subcommand_selected];
    app.input = app.selected_command->name + " " + sub.name;
    // A sub-command that takes an argument gets a trailing space, so the argument can be typed
    // straight after it.
    if (sub.with_input) app.input += ' ';
    app.ui_mode = mode::normal;
    app.subcommand_rows.clear();
    app.subcommand_selected = 0;
    app.selected_command.reset();
}

}  // namespace zovane::cli::tui
