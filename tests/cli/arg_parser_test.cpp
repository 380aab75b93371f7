/*
 * Checks parse_args, which turns the words after the program name into a CliOptions value, and the
 * pair command_for_word and command_word, which map between command words and CliCommand. The
 * helper with builds an expected value from a command, prompt and args and leaves every other
 * field at its default. Because whole values are compared, each case also shows that no flag
 * changed a field it should not. The tests walk the precedence rules: command words first, then
 * flags mixed among task words, the "ulw" orchestration prefix, and "--" ending flag parsing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cmd/arg_parser.hpp"

namespace zovane::cli::cmd {
namespace {

using Words = std::vector<std::string>;

// Mode, JSON switches, approval and max_iterations keep their defaults, so a case that expects one
// of them set must change it after the call.
CliOptions with(CliCommand command, std::string prompt = {}, Words args = {}) {
    CliOptions o;
    o.command = command;
    o.prompt = std::move(prompt);
    o.args = std::move(args);
    return o;
}

std::string show(const Words& words) {
    std::string out = "(";
    // The first word gets no comma, so {"a", "b"} prints as ("a", "b") and an empty list as "()".
    // Quotes inside a word are not escaped.
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? ", \"" : "\"") + words[i] + "\"";
    return out + ")";
}

// With no words at all the terminal UI is chosen, with an empty prompt and no args.
TEST(ParseArgs, NoWordsOpensTheTerminalUi) { EXPECT_EQ(parse_args({}), with(CliCommand::Tui)); }

TEST(ParseArgs, EveryCommandWordTakesTheRestAsItsArguments) {
    const struct {
        const char* word;
        CliCommand command;
    } cases[] = {
        {"profile", CliCommand::Profile},   {"plugin", CliCommand::Plugin},   {"doctor", CliCommand::Doctor},
        {"diff", CliCommand::Diff},         {"hooks", CliCommand::Hooks},     {"ide", CliCommand::Ide},
        {"config", CliCommand::Config},     {"keybindings", CliCommand::Keybindings},
        {"outstyle", CliCommand::Outstyle}, {"prompt", CliCommand::Prompt},   {"wiki", CliCommand::Wiki},
        {"vim", CliCommand::Vim},           {"skill", CliCommand::Skill},     {"sandbox", CliCommand::Sandbox},
        {"mcp", CliCommand::Mcp},           {"acp", CliCommand::Acp},         {"lsp", CliCommand::Lsp},
        {"memory", CliCommand::Memory},     {"insight", CliCommand::Insight}, {"serve", CliCommand::Serve},
        {"init", CliCommand::Init},         {"mistakes", CliCommand::Mistakes},
        {"checkpoint", CliCommand::Checkpoint}, {"status", CliCommand::Status}, {"update", CliCommand::Update},
    };
    // A command word must come first; all later words go to args verbatim. That includes "ulw",
    // "--" and "-h", which would otherwise start orchestration, end the options or ask for help.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Flags after a command word belong to the command, ulw included.
        EXPECT_EQ(parse_args({c.word, "ulw", "--json", "--mode", "plan", "--", "-h"}),
                  with(c.command, "", {"ulw", "--json", "--mode", "plan", "--", "-h"}));
        EXPECT_EQ(parse_args({c.word}), with(c.command));
        // The two lookups must round-trip for every entry in the table.
        EXPECT_EQ(command_for_word(c.word), c.command);
        EXPECT_EQ(command_word(c.command), c.word);
    }
}

// These commands do not simply copy the rest into args. repl and tui drop extra words, and
// init-deep becomes Init with the single arg "deep" and drops the rest. orchestrator joins the
// rest with spaces into the prompt instead of args.
TEST(ParseArgs, CommandWordsWithTheirOwnShape) {
    const struct {
        Words words;
        CliOptions expected;
    } cases[] = {
        {{"repl", "extra", "--json"}, with(CliCommand::Repl)},
        {{"tui", "extra"}, with(CliCommand::Tui)},
        {{"init-deep"}, with(CliCommand::Init, "", {"deep"})},
        {{"init-deep", "extra"}, with(CliCommand::Init, "", {"deep"})},
        {{"init", "deep"}, with(CliCommand::Init, "", {"deep"})},
        {{"orchestrator", "--mode", "plan", "fix"}, with(CliCommand::Orchestrator, "--mode plan fix")},
        {{"orchestrator"}, with(CliCommand::Orchestrator)},
        {{"status", "--json"}, with(CliCommand::Status, "", {"--json"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.words));
        EXPECT_EQ(parse_args(c.words), c.expected);
    }
}

TEST(ParseArgs, WordsThatAreNotCommandWordsAreATaskRun) {
    // Matching is exact and case-sensitive, so capitals, an underscore or a leading blank make an
    // ordinary task word. "help" and "version" are only recognised as flags.
    for (const char* word : {"help", "version", "Status", "STATUS", "init_deep", " status", ""}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(parse_args({word}), with(CliCommand::RunTask, word));
        // No command is found for these words, so the result tests false.
        EXPECT_FALSE(command_for_word(word));
    }
}

// Non-flag words join with single spaces into the prompt wherever the flags sit among them; for a
// repeated flag the last one wins.
TEST(ParseArgs, TaskRunFlags) {
    CliOptions fix_yolo_json = with(CliCommand::RunTask, "fix the tests");
    fix_yolo_json.mode = ExecutionMode::Yolo;
    fix_yolo_json.json = true;

    CliOptions json_and_stream = with(CliCommand::RunTask, "x");
    // The two JSON switches are independent fields and can both be set.
    json_and_stream.json = json_and_stream.json_stream = true;

    // The later --mode yolo replaces plan, and the words on either side of the flags still join as
    // "a b".
    CliOptions plan_twice_yolo = with(CliCommand::RunTask, "a b");
    plan_twice_yolo.mode = ExecutionMode::Yolo;

    // Of --prompt, --approve and --deny the last one decides, so "--approve --prompt --deny" ends
    // as Deny. --prompt is taken as a flag, not as task text.
    CliOptions approve = with(CliCommand::RunTask, "x");
    approve.approval = ApprovalPolicy::Approve;
    CliOptions deny = approve;
    deny.approval = ApprovalPolicy::Deny;

    const struct {
        Words words;
        CliOptions expected;
    } cases[] = {
        {{"fix", "the", "tests", "--mode", "yolo", "--json"}, fix_yolo_json},
        {{"--json", "--json-stream", "x"}, json_and_stream},
        {{"--mode"}, with(CliCommand::RunTask)},
        // The value of --mode is consumed whatever it is.
        {{"--mode", "--json", "task"}, with(CliCommand::RunTask, "task")},
        {{"a", "--mode", "plan", "--mode", "yolo", "b"}, plan_twice_yolo},
        {{"--deny", "--approve", "x"}, approve},
        {{"--approve", "--prompt", "--deny", "x"}, deny},
        // Unknown flags and empty words are task words, kept as they are.
        {{"a", "", "--foo", " b "}, with(CliCommand::RunTask, "a  --foo  b ")},
        {{"-h", "fix"}, with(CliCommand::Help, "fix")},
        {{"fix", "--version", "now"}, with(CliCommand::Version, "fix now")},
        {{"-V"}, with(CliCommand::Version)},
        {{"--help", "-V"}, with(CliCommand::Version)},
        {{"--version", "--help"}, with(CliCommand::Help)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.words));
        EXPECT_EQ(parse_args(c.words), c.expected);
    }
}

// Only the exact lower-case names plan, yolo and build are recognised. Any other value, including
// case variants, an empty string or a trailing blank, gives Build. The value is still consumed, so
// the prompt stays "x".
TEST(ParseArgs, ModeValues) {
    const struct {
        const char* value;
        ExecutionMode mode;
    } cases[] = {
        {"plan", ExecutionMode::Plan}, {"yolo", ExecutionMode::Yolo}, {"build", ExecutionMode::Build},
        {"PLAN", ExecutionMode::Build}, {"Yolo", ExecutionMode::Build}, {"", ExecutionMode::Build},
        {"plan ", ExecutionMode::Build},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto o = parse_args({"--mode", c.value, "x"});
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.prompt, "x");
    }
}

// A value is accepted only if it is ASCII digits with at most one leading "+" and lies in
// 1..2^64-1; leading zeros are fine, so "007" gives 7. Everything else gives 1: zero, a sign
// alone, blanks, hex, exponents, non-ASCII digits, and 18446744073709551616, which is one past the
// maximum.
TEST(ParseArgs, MaxIterationsValues) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* value;
        std::uint64_t expected;
    } cases[] = {
        {"7", 7},  {"+7", 7}, {"007", 7}, {"0", 1},   {"+0", 1},   {"-2", 1},  {"", 1},   {"+", 1},
        {"7a", 1}, {" 7", 1}, {"7 ", 1},  {"0x10", 1}, {"1e3", 1}, {"++7", 1}, {"٣", 1},  // Arabic-Indic three
        {"18446744073709551615", max},    {"18446744073709551616", 1}, {"99999999999999999999", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto o = parse_args({"--max-iterations", c.value, "x"});
        EXPECT_EQ(o.max_iterations, c.expected);
        EXPECT_EQ(o.prompt, "x");
    }
    // A repeated --max-iterations keeps the last value.
    EXPECT_EQ(parse_args({"--max-iterations", "3", "--max-iterations", "5"}).max_iterations, 5u);
    // A trailing --max-iterations with no value is dropped, and the options equal the defaults.
    EXPECT_EQ(parse_args({"x", "--max-iterations"}), with(CliCommand::RunTask, "x"));
}

// The command becomes Orchestrator when the prompt joined from the words before "--", once Unicode
// white space is trimmed, starts with "ulw" in any case. No word boundary is needed, so "ULWAZI"
// counts. Flags and their values are not part of that text, and orchestration wins over -h and
// --version. "u lw" joins to "u lw" and does not match.
TEST(ParseArgs, OrchestrationPrefix) {
    const struct {
        Words words;
        CliCommand command;
    } cases[] = {
        {{"ulw", "fix"}, CliCommand::Orchestrator},
        {{"  Ulw: fix"}, CliCommand::Orchestrator},
        {{"ULWAZI"}, CliCommand::Orchestrator},
        {{"uLw"}, CliCommand::Orchestrator},
        {{"\t\n ulwx"}, CliCommand::Orchestrator},
        {{"\u3000\u00a0\u2003ulw"}, CliCommand::Orchestrator},  // Unicode blanks are trimmed too
        {{"", "ulw"}, CliCommand::Orchestrator},                // the empty first word joins as a blank
        {{"-h", "ulw", "x"}, CliCommand::Orchestrator},
        {{"--version", "ulw"}, CliCommand::Orchestrator},
        {{"--mode", "plan", "ulw"}, CliCommand::Orchestrator},
        {{"ul"}, CliCommand::RunTask},
        {{"u", "lw"}, CliCommand::RunTask},
        {{"x", "ulw"}, CliCommand::RunTask},
        {{"\u200bulw"}, CliCommand::RunTask},  // a zero-width space is not white space
        {{"ｕｌｗ"}, CliCommand::RunTask},        // full-width letters upper-case to full-width letters
        {{"-h", "ul"}, CliCommand::Help},
        // Only words before "--" can ask for orchestration.
        {{"--", "ulw fix"}, CliCommand::RunTask},
        {{"--json", "--", "ulw", "fix"}, CliCommand::RunTask},
        {{"ulw", "--", "fix"}, CliCommand::Orchestrator},
        {{"", "--", "ulw"}, CliCommand::RunTask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.words));
        // Only the command is compared here; the prompt is checked separately below.
        const auto o = parse_args(c.words);
        EXPECT_EQ(o.command, c.command);
    }
    // The prompt keeps its prefix and blanks; the orchestrated run strips them.
    EXPECT_EQ(parse_args({"  Ulw: fix", "it"}).prompt, "  Ulw: fix it");
}

// The first "--" that is not the value of --mode stops flag parsing. The marker itself is dropped,
// and every later word, even another "--", a flag or a command word, joins the prompt. Flags
// before the marker still apply, as plan and json do in sub_task.
TEST(ParseArgs, EndOfOptionsMakesEveryLaterWordTaskText) {
    CliOptions sub_task = with(CliCommand::RunTask, "--approve -h --mode yolo --json-stream");
    sub_task.mode = ExecutionMode::Plan;
    sub_task.json = true;

    const struct {
        Words words;
        CliOptions expected;
    } cases[] = {
        {{"--mode", "plan", "--json", "--", "--approve", "-h", "--mode", "yolo", "--json-stream"}, sub_task},
        {{"--", "update"}, with(CliCommand::RunTask, "update")},
        {{"--", "--version"}, with(CliCommand::RunTask, "--version")},
        {{"--", "status", "--json"}, with(CliCommand::RunTask, "status --json")},
        {{"fix", "--", "--", "x"}, with(CliCommand::RunTask, "fix -- x")},
        {{"--"}, with(CliCommand::RunTask)},
        // A "--" taken as the value of --mode does not end the options.
        {{"--mode", "--", "x", "--json"}, [] {
             // The "--" here was eaten as the --mode value, which is not a known mode, so the mode
             // stays Build and the later --json is still a flag.
             auto o = with(CliCommand::RunTask, "x");
             o.json = true;
             return o;
         }()},
        // The text after it is plain task text: a sub-task starting with "ulw" is not orchestrated.
        {{"--", "ulw", "x"}, with(CliCommand::RunTask, "ulw x")},
        // After a command word it is one of the command's words.
        {{"orchestrator", "--", "x"}, with(CliCommand::Orchestrator, "-- x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.words));
        EXPECT_EQ(parse_args(c.words), c.expected);
    }
}

}  // namespace
}  // namespace zovane::cli::cmd
