/*
 * Saves, lists, restores and deletes named copies of app.messages as JSON files in the checkpoint
 * folder, driven by /checkpoint and its picker. checkpoint_command reads the words and either acts
 * on a typed name or opens the picker. open_checkpoint_selector fills checkpoint_options and
 * switches to the picker mode. For restore or delete without a name, the verb waits in
 * pending_checkpoint_action until confirm_checkpoint_selection takes it. Each action checks the
 * name with checkpoint_name_problem first and reports every outcome as a transcript message
 * instead of throwing.
 */
#include "tui/checkpoint_actions.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fs.hpp"
#include "json/tree.hpp"
#include "json/writer.hpp"
#include "text.hpp"
#include "tui/formatting.hpp"
#include "tui/message_ops.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
namespace json = platform::json;

namespace {

// System, and any value outside the listed roles, is written as "system"; restore maps that word,
// and any unknown one, back to System.
std::string_view role_word(MessageRole role) {
    switch (role) {
        case MessageRole::User: return "user";
        case MessageRole::Assistant: return "assistant";
        case MessageRole::System: break;
    }
    return "system";
}

// Gives an empty string when v is not an object, lacks the key or holds a non-string there, so a
// damaged entry still restores with blank fields.
std::string string_field(const nlohmann::json& v, const char* key) {
    if (!v.is_object()) return {};
    const auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

stdfs::path checkpoint_path(const stdfs::path& dir, std::string_view name) {
    return dir / (std::string(name) + ".json");
}

// Refuses a name that would leave the folder; true when it was refused.
bool refuse_bad_name(App& app, std::string_view name) {
    if (auto problem = checkpoint_name_problem(name)) {
        push_error_message(app, *problem);
        return true;
    }
    return false;
}

}  // namespace

stdfs::path checkpoint_dir() {
    std::error_code ec;
    stdfs::path cwd = stdfs::current_path(ec);
    if (ec) cwd = ".";
    return cwd / ".zovane" / "checkpoints";
}

std::optional<std::string> checkpoint_name_problem(std::string_view name) {
    // Only an exact "." or "..", an empty name or a separator is refused: "..x" passes, "a/b" does
    // not, so the file stays inside the folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\\') != std::string_view::npos)
        return fmt::format("检查点名称无效: {}（不能包含 \"/\" 或 \"\\\"，也不能是 \".\" 或 \"..\"）", name);
    return std::nullopt;
}

// Each message keeps only content, role and timestamp; collapsed is not written, so restoring this
// file leaves every message uncollapsed.
std::string checkpoint_file_text(const std::vector<Message>& messages, std::string_view saved_at) {
    json::Writer w;
    w.begin_object();
    w.key("messages");
    w.begin_array();
    for (const Message& m : messages) {
        w.begin_object();
        w.key("content");
        w.string(m.content);
        w.key("role");
        w.string(role_word(m.role));
        w.key("timestamp");
        w.string(m.timestamp);
        w.end_object();
    }
    w.end_array();
    w.key("timestamp");
    w.string(saved_at);
    w.end_object();
    return w.take();
}

void checkpoint_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    const stdfs::path dir = checkpoint_dir();
    // words[0] is the command itself. No sub-command, or "list", opens the picker with no pending
    // verb, so Enter there only posts the chosen name.
    if (words.size() < 2 || words[1] == "list") {
        open_checkpoint_selector(app, dir);
        return;
    }
    const std::string_view sub = words[1];
    if (sub == "save") {
        if (words.size() == 2) push_system_message(app, "用法: /checkpoint save <name>");
        else save_checkpoint(app, dir, words[2]);
    } else if (sub == "restore" || sub == "delete") {
        if (words.size() == 2) {
            // The verb waits here until confirm_checkpoint_selection consumes it.
            app.pending_checkpoint_action = std::string(sub);
            open_checkpoint_selector(app, dir);
        } else if (sub == "restore") {
            restore_checkpoint(app, dir, words[2]);
        } else {
            delete_checkpoint(app, dir, words[2]);
        }
    } else {
        push_system_message(app, "用法: /checkpoint list|save|restore|delete");
    }
}

void save_checkpoint(App& app, const stdfs::path& dir, std::string_view name) {
    if (refuse_bad_name(app, name)) return;
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) {
        push_error_message(app, fmt::format("创建检查点目录失败: {}", ec.message()));
        return;
    }
    try {
        // The save time is the second-precision local stamp; a write failure arrives as an
        // exception and becomes an error message.
        platform::fs::write_atomic(checkpoint_path(dir, name), checkpoint_file_text(app.messages, second_stamp()));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("保存检查点失败: {}", e.what()));
        return;
    }
    push_success_message(app, fmt::format("检查点 {} 已保存", name));
}

void restore_checkpoint(App& app, const stdfs::path& dir, std::string_view name) {
    if (refuse_bad_name(app, name)) return;
    std::string content;
    try {
        content = platform::fs::read_file(checkpoint_path(dir, name));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取检查点失败: {}", e.what()));
        return;
    }
    nlohmann::json doc;
    try {
        doc = json::parse_tree(content);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("解析检查点失败: {}", e.what()));
        return;
    }
    // A document of any other shape ends the restore with no message and the transcript unchanged.
    if (!doc.is_object() || !doc.contains("messages") || !doc["messages"].is_array()) return;
    std::vector<Message> restored;
    for (const nlohmann::json& v : doc["messages"]) {
        Message m;
        const std::string role = string_field(v, "role");
        m.role = role == "user" ? MessageRole::User : role == "assistant" ? MessageRole::Assistant : MessageRole::System;
        m.content = string_field(v, "content");
        m.timestamp = string_field(v, "timestamp");
        if (v.is_object()) {
            const auto it = v.find("collapsed");
            // collapsed counts only when it is a JSON boolean; anything else gives false.
            m.collapsed = it != v.end() && it->is_boolean() && it->get<bool>();
        }
        restored.push_back(std::move(m));
    }
    replace_messages(app, std::move(restored));
    push_success_message(app, fmt::format("检查点 {} 已恢复", name));
    scroll_to_bottom(app);
}

void delete_checkpoint(App& app, const stdfs::path& dir, std::string_view name) {
    if (refuse_bad_name(app, name)) return;
    std::error_code ec;
    // remove returns false with no error when nothing was there; that case becomes a no-such-file
    // error, so deleting an unknown name is reported as a failure.
    if (!stdfs::remove(checkpoint_path(dir, name), ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) {
        push_error_message(app, fmt::format("删除检查点失败: {}", ec.message()));
        return;
    }
    push_success_message(app, fmt::format("检查点 {} 已删除", name));
}

void open_checkpoint_selector(App& app, const stdfs::path& dir) {
    std::error_code ec;
    if (!stdfs::exists(dir, ec)) {
        push_system_message(app, "当前没有检查点。使用 /checkpoint save <name> 创建检查点。");
        return;
    }
    std::vector<std::string> names;
    // Names come in the order the directory yields them, unsorted; iteration stops quietly at the
    // first error and keeps what it read.
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const stdfs::path& p = it->path();
        if (p.extension() == ".json") names.push_back(p.stem().string());
    }
    if (names.empty()) {
        push_system_message(app, "当前没有检查点。");
        return;
    }
    app.checkpoint_options = std::move(names);
    app.checkpoint_selected = 0;
    app.ui_mode = mode::checkpoint_picker;
}

void confirm_checkpoint_selection(App& app) {
    if (app.checkpoint_selected >= app.checkpoint_options.size()) {
        app.ui_mode = mode::normal;
        return;
    }
    // The name is copied before checkpoint_options is cleared. The folder is then taken again from
    // the current directory, not from when the picker opened.
    const std::string name = app.checkpoint_options[app.checkpoint_selected];
    const stdfs::path dir = checkpoint_dir();
    app.ui_mode = mode::normal;
    app.checkpoint_options.clear();
    app.checkpoint_selected = 0;
    // exchange clears the verb, so a later plain /checkpoint list cannot reuse it.
    const std::optional<std::string> action = std::exchange(app.pending_checkpoint_action, std::nullopt);
    if (action == "delete") delete_checkpoint(app, dir, name);
    else if (action == "restore") restore_checkpoint(app, dir, name);
    else push_system_message(app, fmt::format("检查点: {}", name));
}

}  // namespace zovane::cli::tui
