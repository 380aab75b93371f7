/*
 * Handles the output style kept in the user and project configuration. A small table maps accepted
 * words to three styles, each with a canonical name and a prompt instruction. find_style is the
 * single lookup, used both for typed words and for values read back from the configuration.
 * render_outstyle reads or writes the user file or the project file through ZoVaneConfigStore,
 * depending on its first word. outstyle_instruction only reads the effective configuration and
 * turns any failure into no instruction.
 */
#include "cmd/outstyle/mod.hpp"

#include <array>
#include <exception>
#include <iostream>

#include <fmt/format.h>

#include "text.hpp"

namespace zovane::cli::cmd::outstyle {

namespace text = platform::text;

namespace {

// One style: the name that is stored and shown, up to three accepted words, and the text
// outstyle_instruction returns.
struct Style {
    std::string_view name;
    std::array<std::string_view, 3> words;  // empty entries unused
    std::string_view instruction;
};

constexpr std::array<Style, 3> styles{{
    {"concise", {"concise", "", ""}, "当前输出风格: concise。请直接给答案，控制解释长度，减少铺垫和延伸。"},
    {"explanatory",
     {"explanatory", "explain", ""},
     "当前输出风格: explanatory。请分步骤解释过程和原理，把关键逻辑拆开讲清楚。"},
    {"teaching",
     {"teaching", "teach", "learning"},
     "当前输出风格: teaching。请采用教学式表达：先用简短问题或判断引导，再讲解，再给简短总结与下一步练习方向。"},
}};

// Matches the trimmed, lower-cased word against every accepted word; empty slots are skipped, so a
// blank word never matches. E.g. " Teach" becomes "teach" and finds teaching.
const Style* find_style(std::string_view word) {
    const std::string lowered = text::to_lower(text::trim(word));
    for (const auto& style : styles) {
        for (std::string_view w : style.words) {
            if (!w.empty() && w == lowered) return &style;
        }
    }
    return nullptr;
}

// A stored value that names no style, an empty one included, is shown as "default".
std::string shown(std::string_view stored) { return normalize_outstyle(stored).value_or("default"); }

std::string display(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

// These words are checked only after no style matched; neither is an accepted style word, so the
// two checks never compete.
bool is_clear_word(std::string_view word) { return word == "default" || word == "clear"; }

}  // namespace

std::optional<std::string> normalize_outstyle(std::string_view word) {
    const Style* style = find_style(word);
    if (!style) return std::nullopt;
    return std::string(style->name);
}

std::optional<std::string> outstyle_instruction(const std::filesystem::path& root) {
    std::string stored;
    try {
        stored = ZoVaneConfigStore::create(root).load_effective().outstyle;
    } catch (const std::exception&) {
        // A broken configuration only means no style instruction.
        return std::nullopt;
    }
    // The stored value goes through the same lookup, so an alias saved by hand, e.g. "explain",
    // still gives the explanatory instruction.
    const Style* style = find_style(stored);
    if (!style) return std::nullopt;
    return std::string(style->instruction);
}

std::string apply_project_style(const ZoVaneConfigStore& store, std::string_view word) {
    // Every other field of the loaded configuration is saved back unchanged together with the new
    // style.
    ZoVaneConfig config = store.load_or_default();
    if (auto style = normalize_outstyle(word)) {
        config.outstyle = *style;
        ZoVaneConfigStore::save_to_path(store.project_path(), config);
        return fmt::format("项目级输出风格已设置为 {}。", *style);
    }
    if (is_clear_word(word)) {
        config.outstyle.clear();
        ZoVaneConfigStore::save_to_path(store.project_path(), config);
        return "项目级输出风格已清除，当前项目将回退到用户默认风格。";
    }
    // Any other word writes nothing and only returns the usage line.
    return "用法: /outstyle project [show|concise|explain|teach|clear|path]";
}

std::string render_outstyle(const std::filesystem::path& root, const std::vector<std::string>& words) {
    const ZoVaneConfigStore store = ZoVaneConfigStore::create(root);
    const std::string_view first = words.empty() ? std::string_view() : std::string_view(words[0]);

    // No words, "show" or "status" report three values: the effective style, the user file's style
    // and the project file's style, each missing file read as an empty configuration.
    if (words.empty() || first == "show" || first == "status") {
        const ZoVaneConfig user = ZoVaneConfigStore::load_from_path(store.user_path()).value_or(ZoVaneConfig{});
        const ZoVaneConfig project = ZoVaneConfigStore::load_from_path(store.project_path()).value_or(ZoVaneConfig{});
        const ZoVaneConfig effective = store.load_effective();
        return fmt::format(
            "当前输出风格\n生效: {}\n用户默认: {}\n项目覆盖: {}\n可用风格:\n- concise: 只给答案，少解释\n"
            "- explanatory: 分步骤讲过程和原理\n- teaching: 用教学式方式引导、讲解、总结\n用法:\n- /outstyle concise\n"
            "- /outstyle explain\n- /outstyle teach\n- /outstyle clear\n- /outstyle project concise",
            shown(effective.outstyle), shown(user.outstyle), shown(project.outstyle));
    }
    if (first == "path")
        return fmt::format("用户级配置: {}\n项目级配置: {}", display(store.user_path()), display(store.project_path()));
    // "project" alone or with show/status reads only the project file; "path" prints its location;
    // any other second word goes to apply_project_style.
    if (first == "project") {
        const std::string_view second = words.size() > 1 ? std::string_view(words[1]) : std::string_view();
        if (words.size() < 2 || second == "show" || second == "status") {
            const auto project = ZoVaneConfigStore::load_from_path(store.project_path());
            return fmt::format("项目级输出风格: {}", shown(project ? project->outstyle : std::string()));
        }
        if (second == "path") return display(store.project_path());
        return apply_project_style(store, second);
    }

    // Any other word sets or clears the user default; a missing user file is an empty record,
    // not the defaults with the preset providers.
    ZoVaneConfig user = ZoVaneConfigStore::load_from_path(store.user_path()).value_or(ZoVaneConfig{});
    if (auto style = normalize_outstyle(first)) {
        user.outstyle = *style;
        ZoVaneConfigStore::save_to_path(store.user_path(), user);
        return fmt::format("用户级默认输出风格已设置为 {}。", *style);
    }
    if (is_clear_word(first)) {
        user.outstyle.clear();
        ZoVaneConfigStore::save_to_path(store.user_path(), user);
        return "用户级默认输出风格已清除。";
    }
    return "用法: /outstyle [show|concise|explain|teach|clear|path|project ...]";
}

void run(std::vector<std::string> words) { std::cout << render_outstyle(".", words) << '\n'; }

}  // namespace zovane::cli::cmd::outstyle
