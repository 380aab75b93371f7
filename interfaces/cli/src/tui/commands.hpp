#pragma once
// The slash commands the palette offers: names, descriptions and sub-commands only; what each
// does is the dispatcher's business.
#include <string>
#include <vector>

namespace zovane::cli::tui {

struct SubCommandDef {
    std::string name;  // without "/"
    std::string description;
    bool with_input = false;  // takes an argument: choosing it leaves a trailing blank

    static SubCommandDef make(std::string name, std::string description) {
        return {std::move(name), std::move(description), false};
    }
    static SubCommandDef taking_input(std::string name, std::string description) {
        return {std::move(name), std::move(description), true};
    }
    bool operator==(const SubCommandDef&) const = default;
};

struct CommandDef {
    std::string name;  // with its leading "/"
    std::string description;
    std::vector<SubCommandDef> subs;
    bool simple = true;  // no sub-commands

    static CommandDef make_simple(std::string name, std::string description) {
        return {std::move(name), std::move(description), {}, true};
    }
    static CommandDef with_subs(std::string name, std::string description, std::vector<SubCommandDef> subs) {
        return {std::move(name), std::move(description), std::move(subs), false};
    }
    bool operator==(const CommandDef&) const = default;
};

// The whole table, a new list on every call, in palette order.
std::vector<CommandDef> get_level1_commands();

}  // namespace zovane::cli::tui
