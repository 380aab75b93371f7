#pragma once
// The words the slash-line dispatcher takes, and how each must be written to match.
#include <optional>
#include <string_view>

namespace zovane::cli::tui {

enum class CommandForm : unsigned char {
    Exact,       // the trimmed line is the word
    WordOrArgs,  // the word alone, or the word and one space and more
    Prefix,      // the line begins with the word ("/promptx" is "/prompt")
};

enum class LocalCommand : unsigned char {
    Answer, Init, InitDeep, New, Sessions, Clear, Compress, Loop, Mode, Mcps, Profile, Plugin, Checkpoint,
    Skills, Skill, Tools, Status, Doctor, Prompt, Diff, Hooks, Ide, Config, Keybindings, Outstyle, Vim,
    Memory, Wiki, Insight, AddDir, Stats, CopyLast, FoldLast, ExpandLast, FoldAll, ExpandAll, Theme, Todo,
    Tasks, Update, Cancel, Help, Quit, ConnectPicker, ConnectNumbered,
};

// The entry the trimmed line matches, first match in table order; nothing for a line that goes
// to the model as a task.
std::optional<LocalCommand> match_local_command(std::string_view trimmed);

}  // namespace zovane::cli::tui
