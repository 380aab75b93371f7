// The REPL's slash commands. Most show the same texts as the program's own commands, through
// their render functions; the provider and model commands ask their questions on the session's
// input and switch through agent_harness.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agent_harness.hpp"
#include <sstream>

#include "cmd/config/mod.hpp"
#include "cmd/doctor/mod.hpp"
#include "cmd/ide.hpp"
#include "cmd/init/apply.hpp"
#include "cmd/init/draft.hpp"
#include "cmd/insight/analysis.hpp"
#include "cmd/keybindings.hpp"
#include "cmd/memory/mod.hpp"
#include "cmd/outstyle/mod.hpp"
#include "cmd/prompt.hpp"
#include "cmd/records.hpp"
#include "cmd/status/default_mcp.hpp"
#include "cmd/status/mod.hpp"
#include "cmd/update.hpp"
#include "cmd/vim.hpp"
#include "cmd/wiki.hpp"
#include "error.hpp"
#include "key_exposure.hpp"
#include "mcp/store.hpp"
#include "model/config/presets.hpp"
#include "repl/session.hpp"
#include "skills/skills.hpp"
#include "text.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::repl {

namespace text = platform::text;
namespace presets = kernel::model::config;

namespace {

// Text printed by show_help, one entry per line and in display order. It is not derived from the
// dispatch in handle_command, so a command added there needs its own line here.
constexpr std::string_view help_lines[] = {
    "  /help, /h        - Show this help",
    "  /init            - Lightweight project initialization",
    "  /init-deep       - Deep project initialization",
    "  /mode [plan|build|yolo] - Set or show mode",
    "  /login           - Configure OpenAI-compatible provider",
    "  /connect         - Quick connect to a preset provider",
    "  /providers       - List and switch provider",
    "  /provider-rename - Rename a provider",
    "  /provider-remove - Remove a non-current provider",
    "  /models          - Fetch and select default model",
    "  /status          - Show MCP and plugin link status",
    "  /update [--check|--force] - 检查或更新 zovane",
    "  /doctor          - Diagnose current setup and readiness",
    "  /diff            - Show current git diff summary",
    "  /hooks           - Show runtime hooks and lifecycle points",
    "  /ide             - Show IDE integration guide or config",
    "  /config          - Show or set layered runtime config",
    "  /keybindings     - Show TUI keybindings",
    "  /outstyle        - Show or set user output style, or project override",
    "  /prompt          - Show current prompt chain, diagnose sources, or init project prompt file",
    "  /vim             - Show or set Vim-style navigation",
    "  /tools           - Show available tools",
    "  /add-dir <path>  - Add a project directory by absolute path",
    "  /skills          - Show available skills",
    "  /skill <subcommand> - Manage or run skills",
    "  /mcps            - Show configured MCP servers",
    "  /memory          - Show, search, path, summary, or append typed memory",
    "  /wiki            - Show layered zovane knowledge sources and previews",
    "  /compress        - Compress current REPL context",
    "  /insight         - 生成并打开用户级 insight 网页报告",
    "  /mcps-show <name> - Show one MCP server",
    "  /mcps-remove <name> - Remove one MCP server",
    "  /clear           - Clear screen",
    "  /exit, /quit, /q - Exit REPL",
};

// One quick-connect menu entry. label and shown_url are only displayed, while name and base_url
// are what connect_provider stores. The two URLs differ for two entries, one of which displays an
// added "/v1".
struct Preset {
    std::string_view label;
    std::string_view name;
    std::string shown_url;
    std::string base_url;
};

// The order of this list fixes the 1-based numbers the user picks in quick_connect. The list is
// rebuilt on each call because one shown_url is formatted at runtime.
std::vector<Preset> quick_connect_presets() {
    return {
        {"Ollama (Local)", "ollama", std::string(presets::ollama_base_url), std::string(presets::ollama_base_url)},
        {"DeepSeek", "deepseek", fmt::format("{}/v1", presets::deepseek_base_url),
         std::string(presets::deepseek_base_url)},
        {"Xiaomi MiMo (Token Plan)", "mimo", std::string(presets::mimo_preset_base_url),
         std::string(presets::mimo_preset_base_url)},
        // The catalogue stores LongCat's OpenAI-compatible root; the menu shows its family path.
        {"LongCat", "longcat", "https://api.longcat.chat/openai", std::string(presets::longcat_base_url)},
        {"OpenAI", "openai", std::string(presets::openai_base_url), std::string(presets::openai_base_url)},
    };
}

// A decimal unsigned answer with an optional "+", failing with the integer parser's message.
std::uint64_t parse_answer_number(std::string_view answer) {
    // The fast path accepts any value up to the uint64 maximum. The remaining lines only choose
    // which error to throw: "+" gives the empty-string message, a 25-digit number gives the
    // too-large message, and "3a" gives the invalid-digit message.
    if (auto n = text::parse_unsigned_word(answer, std::numeric_limits<std::uint64_t>::max())) return *n;
    std::string_view digits = answer;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) throw platform::Error("cannot parse integer from empty string");
    const bool all_digits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits) throw platform::Error("number too large to fit in target type");
    throw platform::Error("invalid digit found in string");
}

// Rejoins the arguments from index from with single spaces. The user's original spacing is lost,
// because split_whitespace already collapsed it. An index past the end gives "", as in "/skill run
// x" with from 2.
std::string joined(const std::vector<std::string>& words, std::size_t from) {
    if (from >= words.size()) return {};
    return fmt::format("{}", fmt::join(words.begin() + static_cast<std::ptrdiff_t>(from), words.end(), " "));
}

// A one-character column, so the current and other rows stay aligned.
std::string marker(bool current) { return current ? "*" : " "; }

// One warning per project file that now holds the key and that git would commit.
void warn_about_key_files(Terminal& term, const agent_harness::ConnectResult& result,
                          const ProviderConfigStore& providers, const ZoVaneConfigStore& config) {
    // With a blank key nothing secret was written, as with the local preset connected without a
    // key.
    if (text::trim(result.api_key).empty()) return;
    auto check = [&](const std::filesystem::path& file) {
        // The project root is taken as two levels above the store file, so
        // <project>/.zovane/provider.json gives <project>. The relative path is the one git would
        // test against its ignore rules.
        const std::filesystem::path root = file.parent_path().parent_path();
        if (auto warning = unignored_key_warning(root, file.lexically_relative(root))) term.warn(*warning);
    };
    check(providers.path());
    if (!result.model.empty()) check(config.project_path());  // without a model only the catalogue was written
}

}  // namespace

// Returns false only for the exit words. Unknown commands and failures keep the session going:
// failures propagate as exceptions, which run() reports. The first word is matched exactly and
// case-sensitively, and the remaining words become args.
bool ReplSession::handle_command(std::string_view line) {
    const auto pieces = text::split_whitespace(line);
    // run() already skips blank input, so this guards only direct callers.
    if (pieces.empty()) return true;
    const std::string word(pieces.front());
    std::vector<std::string> args;
    for (std::size_t i = 1; i < pieces.size(); ++i) args.emplace_back(pieces[i]);
    // Computed once and passed to the render functions. It falls back to "." when the working
    // directory cannot be read.
    const std::filesystem::path dir = current_dir();

    if (word == "/help" || word == "/h") {
        show_help();
    } else if (word == "/exit" || word == "/quit" || word == "/q") {
        term_.write("Bye!\n");
        return false;
    } else if (word == "/init") {
        run_init(false);
    } else if (word == "/init-deep") {
        run_init(true);
    } else if (word == "/mode") {
        show_mode(args);
    } else if (word == "/login") {
        login_provider();
    } else if (word == "/connect") {
        quick_connect();
    } else if (word == "/providers") {
        select_provider();
    } else if (word == "/provider-rename") {
        rename_provider();
    } else if (word == "/provider-remove") {
        remove_provider();
    } else if (word == "/models") {
        select_model();
    } else if (word == "/status") {
        show_status();
    } else if (word == "/doctor") {
        show_doctor();
    } else if (word == "/update") {
        handle_update_command(args);
    } else if (word == "/diff") {
        // Render functions return the text. The leading and trailing newlines passed to print_view
        // differ per command to match each view's spacing.
        print_view("", cmd::records::render_diff(args), "\n");
    } else if (word == "/hooks") {
        std::ostringstream hooks;
        // print_hooks writes to a stream instead of returning a string, so its output is captured
        // and sent to the terminal in one write.
        cmd::records::print_hooks(hooks);
        term_.write(hooks.str());
    } else if (word == "/ide") {
        print_view("\n", cmd::ide::render_ide(dir, args), "\n\n");
    } else if (word == "/config") {
        print_view("", cmd::config::render_config(dir, args), "\n");
    } else if (word == "/keybindings") {
        print_view("", cmd::keybindings::render_keybindings(dir), "\n");
    } else if (word == "/prompt") {
        print_view("\n", cmd::prompt::render_prompt(dir, args), "\n\n");
    } else if (word == "/vim") {
        print_view("", cmd::vim::render_vim(dir, args), "\n");
    } else if (word == "/memory") {
        print_view("\n", cmd::memory::render_memory(dir, args), "\n\n");
    } else if (word == "/wiki") {
        print_view("\n", cmd::wiki::render_wiki(dir), "\n\n");
    } else if (word == "/outstyle") {
        print_view("\n", cmd::outstyle::render_outstyle(dir, args), "\n\n");
    } else if (word == "/tools") {
        show_tools();
    } else if (word == "/add-dir") {
        add_dir_command(args);
    } else if (word == "/skills") {
        show_skills();
    } else if (word == "/skill") {
        handle_skill_command(args);
    } else if (word == "/mcps") {
        show_mcp();
    } else if (word == "/mcps-show") {
        show_single_mcp(args);
    } else if (word == "/mcps-remove") {
        remove_mcp(args);
    } else if (word == "/compress") {
        compress_context();
    } else if (word == "/insight") {
        show_insight();
    } else if (word == "/clear") {
        term_.write("\n");
    } else {
        // An unknown command prints a message but still returns true.
        term_.write(fmt::format("Unknown command: {}\n", word));
    }
    return true;
}

// Builds the whole output first, so the view goes out in one write and one flush.
void ReplSession::print_view(std::string_view before, const std::string& text, std::string_view after) {
    std::string out(before);
    out += text;
    out += after;
    term_.write(out);
}

void ReplSession::show_help() {
    std::string out = "\nCommands:\n";
    for (auto line : help_lines) {
        out += line;
        out += '\n';
    }
    out += "\nType a task description to run it.\n\n";
    term_.write(out);
}

void ReplSession::show_mode(const std::vector<std::string>& args) {
    // Only the first argument is used. set_mode rejects unknown words itself.
    if (!args.empty()) return set_mode(args.front());
    term_.write(fmt::format("Current mode: {}\nAvailable: plan, build, yolo\n", kernel::schema::debug_text(mode_)));
}

// deep selects the deep draft. Building and applying run in order, and any error from either
// reaches run().
void ReplSession::run_init(bool deep) {
    const auto dir = current_dir();
    // The summary is for callers that show one; the REPL prints nothing on success.
    cmd::init::apply_init_draft(dir, cmd::init::build_init_draft(dir, deep));
}

void ReplSession::show_status() {
    const auto dir = current_dir();
    // Returns true only when it actually installed the default server, so the notice appears on
    // the run that installs it. The status render that follows then lists that server.
    if (cmd::status::ensure_default_context7(dir)) term_.write("Installed default MCP: context7 [official remote]\n");
    print_view("", cmd::status::render_status(dir), "\n");
}

void ReplSession::show_doctor() { print_view("", cmd::doctor::render_doctor(current_dir()), "\n"); }

void ReplSession::handle_update_command(const std::vector<std::string>& args) {
    // Pending output is flushed before the update routine, which writes to the terminal on its
    // own.
    term_.flush();
    cmd::update::run(args);
}

// Answers are 1-based, and 0 maps to index 0 just like 1. With count 3, "3" gives 2 and "4" throws
// index_error. An empty answer fails earlier in prompt_input as required.
std::size_t ReplSession::ask_index(std::string_view label, std::size_t count, std::string_view index_error) {
    const std::uint64_t n = parse_answer_number(prompt_input(term_, label, std::nullopt));
    const std::uint64_t index = n == 0 ? 0 : n - 1;
    if (index >= count) throw platform::Error(std::string(index_error));
    return static_cast<std::size_t>(index);
}

// ---- providers and models ----

void ReplSession::select_model() {
    term_.write("\n");
    const ZoVaneConfig config = config_store_.load_or_default();
    // resolve_model yields the (provider, model) pair behind the default model. An empty result
    // means no provider is usable yet.
    const auto resolved = config.resolve_model(config.model);
    if (!resolved) {
        term_.write("Provider is not configured. Run /connect first.\n\n");
        return;
    }
    const auto options = agent_harness::collect_model_options(provider_store_, config_store_);
    if (options.empty()) {
        term_.write("Provider returned no models.\n\n");
        return;
    }
    std::string out = "Models:\n";
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& o = options[i];
        // A row is marked only when both the provider and the model match the resolved default.
        const bool current = o.provider == resolved->first && o.model == resolved->second;
        out += fmt::format("  {} {}. {} / {}\n", marker(current), i + 1, o.provider, o.model);
    }
    term_.write(out);
    // options outlives the call, so the reference stays valid while switch_model persists the
    // choice.
    const auto& chosen = options[ask_index("Select model number", options.size(), "Invalid model index")];
    agent_harness::switch_model(provider_store_, config_store_, chosen.provider, chosen.model);
    term_.write(fmt::format("Default model set to {}\n\n", chosen.model));
}

void ReplSession::select_provider() {
    term_.write("\n");
    // With no current provider this is "", which matches no listed name, so no row is marked.
    const std::string current = config_store_.current_provider_name().value_or("");
    const auto names = config_store_.list_names();
    if (names.empty()) {
        term_.write("No providers configured. Run /login first.\n\n");
        return;
    }
    std::string out = "Providers:\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        out += fmt::format("  {} {}. {}\n", marker(names[i] == current), i + 1, names[i]);
    term_.write(out);
    const std::string& name = names[ask_index("Select provider number", names.size(), "Invalid provider index")];
    // The message uses the name switch_provider returns, not the chosen list entry.
    const auto [stored, entry] = agent_harness::switch_provider(provider_store_, config_store_, name);
    std::string done = fmt::format("Current provider set to {}\n", stored);
    if (!entry.model.empty()) done += fmt::format("Current model: {}\n", entry.model);
    done += '\n';
    term_.write(done);
}

void ReplSession::remove_provider() {
    term_.write("\n");
    const std::string current = config_store_.current_provider_name().value_or("");
    std::vector<std::string> removable;
    // The current provider is excluded, so the active provider can never be picked for removal.
    for (auto& name : config_store_.list_names())
        if (name != current) removable.push_back(std::move(name));
    if (removable.empty()) {
        term_.write("No removable providers. Keep one current provider configured.\n\n");
        return;
    }
    std::string out = "Removable providers:\n";
    for (std::size_t i = 0; i < removable.size(); ++i) out += fmt::format("  {}. {}\n", i + 1, removable[i]);
    term_.write(out);
    const std::string& name =
        removable[ask_index("Select provider number to remove", removable.size(), "Invalid provider index")];
    // The config store is updated first, and its errors stop the command before provider.json is
    // touched.
    config_store_.remove_provider(name);
    try {
        provider_store_.remove(name);
    } catch (const platform::Error&) {
        // provider.json may not hold it, or hold it as its current provider: it stays there.
    }
    term_.write(fmt::format("Removed provider {}\n\n", name));
}

void ReplSession::rename_provider() {
    term_.write("\n");
    // With no current provider the suggested old name is "default", and pressing Enter accepts it.
    const std::string current = config_store_.current_provider_name().value_or("default");
    const std::string old_name = prompt_input(term_, "Current provider name", current);
    const std::string new_name = prompt_input(term_, "New provider name", std::nullopt);
    // Renaming in the config store comes first. If it throws, provider.json is left unchanged.
    config_store_.rename_provider(old_name, new_name);
    try {
        provider_store_.rename(old_name, new_name);
    } catch (const platform::Error&) {
        // provider.json need not know the provider.
    }
    term_.write(fmt::format("Provider {} renamed to {}\n\n", old_name, new_name));
}

void ReplSession::login_provider() {
    term_.write("\n");
    const std::string current = config_store_.current_provider_name().value_or("default");
    std::optional<std::string> url_default;
    // The base URL has a default only when the current provider already has a non-empty one.
    // Otherwise the URL is required.
    if (auto spec = config_store_.provider(current); spec && !spec->base_url.empty()) url_default = spec->base_url;
    const std::string name = prompt_input(term_, "Provider name", current);
    const std::string base_url = prompt_input(term_, "Base URL", url_default);
    // The key is required and is read with echo off on an interactive terminal.
    const std::string api_key = prompt_input(term_, "API Key", std::nullopt, true);

    const auto result = agent_harness::connect_provider(provider_store_, config_store_, name, base_url, api_key);
    warn_about_key_files(term_, result, provider_store_, config_store_);
    const auto options = agent_harness::collect_model_options(provider_store_, config_store_);
    // Counts every collected option whose provider equals the entered name.
    const auto discovered = std::count_if(options.begin(), options.end(), [&](const auto& o) { return o.provider == name; });

    // Without a model only the catalogue was written; say so rather than name config.json.
    std::string out = result.model.empty()
                          ? fmt::format("Saved provider {} to .zovane/provider.json (no model found; .zovane/config.json "
                                        "was not changed)\n",
                                        name)
                          : fmt::format("Saved provider {} to .zovane/config.json\n", name);
    out += fmt::format("Discovered {} models.\n", discovered);
    if (!result.model.empty()) out += fmt::format("Current model: {}\n", result.model);
    out += '\n';
    term_.write(out);
}

void ReplSession::quick_connect() {
    const auto presets = quick_connect_presets();
    std::string out = "\nQuick Connect - Preset Providers:\n\n";
    for (std::size_t i = 0; i < presets.size(); ++i)
        out += fmt::format("  {}. {}\n     URL: {}\n\n", i + 1, presets[i].label, presets[i].shown_url);
    term_.write(out);

    const std::string answer = prompt_input(term_, "Select provider number", std::nullopt);
    const auto n = text::parse_unsigned_word(answer, std::numeric_limits<std::uint64_t>::max());
    if (!n) throw platform::Error("Invalid number");
    // Unlike ask_index, 0 is rejected here, and text that does not parse gives "Invalid number".
    if (*n < 1 || *n > presets.size()) throw platform::Error::format("Invalid selection: {}", *n);
    const Preset& preset = presets[*n - 1];
    // The local Ollama server needs no key, so an empty answer is a valid one here.
    const std::string key = ask_line(term_, "API Key (ollama 留空即可)", true);
    const auto result = agent_harness::connect_provider(provider_store_, config_store_, preset.name, preset.base_url, key);
    warn_about_key_files(term_, result, provider_store_, config_store_);
    // result.model is printed even when the connect found no model.
    term_.write(fmt::format("Provider {} 已连接，当前默认模型: {}\n\n", preset.name, result.model));
}

// ---- tools, directories, skills, MCP ----

void ReplSession::show_tools() {
    // Names are sorted so the list prints in a stable order, whatever the registry's order.
    const auto registry = runtime::tools::ToolRegistry::builtin();
    auto names = registry.names();
    std::sort(names.begin(), names.end());
    std::string out = "\nAvailable tools:\n";
    for (auto name : names) out += fmt::format("  {}\n", name);
    out += '\n';
    term_.write(out);
}

void ReplSession::add_dir_command(const std::vector<std::string>& args) {
    if (args.empty()) {
        term_.write("Usage: /add-dir <absolute-path>\n");
        return;
    }
    // Only the first word is used, because handle_command splits on whitespace, so a path
    // containing spaces arrives cut short. Validation and storage are up to add_dir.
    const auto stored = access_store_.add_dir(args.front());
    term_.write(fmt::format("Added directory access: {}\nStored in .zovane/dirs.json\n", stored.string()));
}

void ReplSession::show_skills() {
    std::string out = "\nAvailable skills:\n";
    try {
        // The registry is rooted at the process's ".", not at dir. A load failure is shown inline
        // instead of failing the command.
        for (const auto& s : runtime::skills::SkillRegistry::create(".").list())
            out += fmt::format("  {} - {} [{}]\n", s.name, s.description, runtime::skills::to_text(s.source));
    } catch (const platform::Error& e) {
        out += fmt::format("  failed to load skills: {}\n", e.what());
    }
    out += '\n';
    term_.write(out);
}

void ReplSession::handle_skill_command(const std::vector<std::string>& args) {
    // No arguments, or "list", shows the same listing as /skills.
    if (args.empty() || args.front() == "list") return show_skills();
    const auto registry = runtime::skills::SkillRegistry::create(".");
    const std::string& sub = args.front();
    if (sub == "run") {
        if (args.size() < 2) return term_.write("Usage: /skill run <name> [args...]\n");
        // Every word after the skill name is passed on as the skill's arguments, joined with
        // single spaces.
        const std::string prompt = registry.render_prompt(args[1], joined(args, 2), ".");
        term_.write(fmt::format("\n{}\n\n", prompt));
    } else if (sub == "add") {
        // The description is a single word and the prompt is the rest. "/skill add lint Lints run
        // the linter" stores the description "Lints" and the prompt "run the linter".
        if (args.size() < 4) return term_.write("Usage: /skill add <name> <description> <prompt>\n");
        const auto path = registry.save_project_skill(args[1], args[2], joined(args, 3));
        term_.write(fmt::format("Saved project skill to {}\n\n", path.string()));
    } else if (sub == "show") {
        if (args.size() < 2) return term_.write("Usage: /skill show <name>\n");
        const auto s = registry.get(args[1]);
        term_.write(fmt::format("\nName: {}\nDescription: {}\nSource: {}\nPath: {}\n\nPrompt:\n{}\n\n", s.name,
                                s.description, runtime::skills::to_text(s.source), s.path.string(), s.prompt));
    } else if (sub == "remove") {
        if (args.size() < 2) return term_.write("Usage: /skill remove <name>\n");
        registry.remove_project_skill(args[1]);
        term_.write(fmt::format("Removed project skill {}\n\n", args[1]));
    } else {
        term_.write(fmt::format("Unknown /skill command: {}\n", sub));
    }
}

void ReplSession::show_mcp() {
    std::string out = "\nConfigured MCP servers:\n";
    try {
        // Errors in the listing are caught and shown inline. In show_single_mcp and remove_mcp
        // they propagate to run() instead.
        const auto entries = runtime::mcp::McpConfigStore::create(".").list_entries();
        if (entries.empty()) out += "  none\n";
        for (const auto& e : entries)
            out += fmt::format("  {} - {} - {} [{}]\n", e.name, e.config.enabled ? "enabled" : "disabled", e.config.url,
                               runtime::mcp::to_text(e.source));
    } catch (const platform::Error& e) {
        out += fmt::format("  failed to load MCP config: {}\n", e.what());
    }
    out += '\n';
    term_.write(out);
}

void ReplSession::show_single_mcp(const std::vector<std::string>& args) {
    if (args.empty()) return term_.write("Usage: /mcps-show <name>\n\n");
    const auto config = runtime::mcp::McpConfigStore::create(".").get(args.front());
    term_.write(fmt::format("\nName: {}\nType: {}\nEnabled: {}\nURL: {}\n\n", args.front(), config.type,
                            config.enabled ? "true" : "false", config.url));
}

void ReplSession::remove_mcp(const std::vector<std::string>& args) {
    if (args.empty()) return term_.write("Usage: /mcps-remove <name>\n\n");
    // Removes the server from the project source only.
    runtime::mcp::McpConfigStore::create(".").remove(args.front(), runtime::mcp::McpConfigSource::Project);
    term_.write(fmt::format("Removed MCP server {}\n\n", args.front()));
}

void ReplSession::show_insight() {
    // recent_ is emptied by /compress, so right after compressing this reports that there is no
    // history.
    if (recent_.empty()) return term_.write("No chat history to analyze. Send some messages first.\n\n");
    term_.write(fmt::format("正在分析 {} 条消息并生成用户级 insight 网页报告...\n\n", recent_.size()));
    std::vector<cmd::insight::InsightMessage> messages;
    // Copies each recent message's role and content into the analyser's message type.
    for (const auto& m : recent_) messages.push_back({m.role, m.content});
    const auto a = cmd::insight::analyze_messages(messages);
    term_.write(fmt::format(
        "Insight 网页报告已生成并尝试自动打开。\nHTML: {}\nJSON: {}\n用户级 AGENTS: {}\n用户级 MEMORY: {}\n用户级规则: "
        "{}\n可在网页中复制修复指令后写入对应文件。\n\n",
        a.html_path, a.json_path, a.user_agents_path, a.user_memory_path, a.user_rules_path));
}

}  // namespace zovane::cli::repl
