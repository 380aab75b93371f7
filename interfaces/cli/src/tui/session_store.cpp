/*
 * Turns the transcript in `App` into a `StoredSession` JSON record and back, and keeps each
 * session in two places: the project's current.json and a per-id file in a user folder keyed by a
 * hash of the workspace path. A save builds the text once and writes it atomically to both places.
 * A load reads one file, ignores it unless it parses and its id passes `is_safe_session_id`, and
 * only then replaces the transcript. Listing scans both folders, keeps the first file found for
 * each id and sorts by "updated_at"; /clear and /new reset the run state first and then save.
 */
#include "tui/session_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fs.hpp"
#include "json/codec.hpp"
#include "json/tree.hpp"
#include "settings/config.hpp"
#include "text.hpp"
#include "tui/formatting.hpp"
#include "tui/message_ops.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace {

// The role is kept as a word ("user", "assistant", "system") through role_word and role_of.
struct StoredMessage {
    std::string role;
    std::string content;
    std::string timestamp;
    bool collapsed = false;
};

struct StoredSessionSummary {
    std::string content;
    std::string compressed_at;
};

struct StoredSession {
    std::string id;
    std::string updated_at;
    std::vector<StoredMessage> messages;
    std::optional<StoredSessionSummary> summary;
    std::string title;
    bool session_auto_approve_edits = false;
};

}  // namespace
}  // namespace zovane::cli::tui

namespace zovane::platform::json {
using zovane::cli::tui::StoredMessage;
using zovane::cli::tui::StoredSession;
using zovane::cli::tui::StoredSessionSummary;
ZOVANE_JSON_RECORD(StoredMessage, "StoredMessage", Kernel, field("role", &StoredMessage::role),
                   field("content", &StoredMessage::content), field("timestamp", &StoredMessage::timestamp),
                   field("collapsed", &StoredMessage::collapsed));
ZOVANE_JSON_RECORD(StoredSessionSummary, "StoredSessionSummary", Kernel,
                   field("content", &StoredSessionSummary::content),
                   field("compressed_at", &StoredSessionSummary::compressed_at));
ZOVANE_JSON_RECORD(StoredSession, "StoredSession", Kernel, field("id", &StoredSession::id),
                   field("updated_at", &StoredSession::updated_at), field("messages", &StoredSession::messages),
                   field("summary", &StoredSession::summary), field("title", &StoredSession::title),
                   field_default("session_auto_approve_edits", &StoredSession::session_auto_approve_edits));
}  // namespace zovane::platform::json

namespace zovane::cli::tui {

namespace json = platform::json;
namespace text = platform::text;

namespace {

// Called only with shift counts of 13, 16, 17, 21 and 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The four words of the hash state; `round` is one mixing round, applied once per message word and
// three times at the end.
struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
};

// System, and any value outside the listed ones, is written as "system".
std::string_view role_word(MessageRole r) {
    switch (r) {
        case MessageRole::User: return "user";
        case MessageRole::Assistant: return "assistant";
        case MessageRole::System: break;
    }
    return "system";
}

// Any unknown word reads back as System, so a file with an odd role still loads.
MessageRole role_of(std::string_view word) {
    if (word == "user") return MessageRole::User;
    if (word == "assistant") return MessageRole::Assistant;
    return MessageRole::System;
}

// The title comes from the latest user message only: its first line, with a trailing "\r" dropped,
// cut to 36 characters. For "fix build\r\nthen test" that gives "fix build". If that message is
// empty the result is "新会话" and earlier user messages are not searched; a transcript with no user
// message gets "新会话" too.
std::string session_title(const std::vector<Message>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->role != MessageRole::User) continue;
        if (it->content.empty()) return "新会话";
        std::string_view line = it->content;
        line = line.substr(0, line.find('\n'));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::string(text::take_chars(line, 36));
    }
    return "新会话";
}

// True only if the path is a directory afterwards; a directory that already exists is not an error
// for create_directories.
bool make_dirs(const stdfs::path& dir) {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    return !ec && stdfs::is_directory(dir, ec);
}

// symlink_status counts a dangling symlink as present; any error counts as absent.
bool file_exists(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(p, ec)) && !ec;
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
    SipState s;  // both keys zero
    const std::size_t n = bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    // Each full 8-byte block is read little-endian: byte i+7 is shifted in first and ends up as
    // the top byte.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        for (int k = 7; k >= 0; --k) m = (m << 8) | p[i + static_cast<std::size_t>(k)];
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The last word holds the length's low byte in its top byte and the 0 to 7 leftover bytes in
    // its low bytes. For 11 bytes, one full block goes through the loop, and the last word holds
    // bytes 8 to 10 in its low three bytes with 11 in the top byte.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t k = 0; i + k < n; ++k) last |= static_cast<std::uint64_t>(p[i + k]) << (8 * k);
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    // Finalisation: one value is flipped in v2, then three more rounds before the four words are
    // folded together.
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string workspace_key(const stdfs::path& workspace) {
    // The native path is turned into UTF-8 with lossy conversion, so a path that is not valid text
    // still gives a key. The 0xFF byte is appended before hashing.
    std::string bytes = text::lossy_utf8(workspace.native());
    bytes.push_back(static_cast<char>(0xff));
    // No zero padding is applied, so a hash with leading zero digits gives a key shorter than 16
    // characters.
    return fmt::format("{:x}", siphash13(bytes));
}

// Empty ids are rejected. Only ASCII letters, digits, '_' and '-' pass, so an id can hold no '.',
// '/' or '\'.
bool is_safe_session_id(std::string_view id) {
    if (id.empty()) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

stdfs::path user_session_dir(const stdfs::path& workspace) {
    return runtime::settings::user_dir() / "sessions" / "by-workspace" / workspace_key(workspace);
}

// The id is not checked here; save_current_session and load_session_by_id check it before calling.
stdfs::path user_session_path(const stdfs::path& workspace, std::string_view session_id) {
    return user_session_dir(workspace) / fmt::format("{}.json", session_id);
}

stdfs::path project_current_session_path(const stdfs::path& workspace) {
    return workspace / ".zovane" / "sessions" / "current.json";
}

std::string session_file_text(const App& app) {
    StoredSession s;
    s.id = app.session_id;
    // The save time goes into "updated_at", which list_sessions sorts on.
    s.updated_at = second_stamp();
    s.messages.reserve(app.messages.size());
    for (const Message& m : app.messages)
        s.messages.push_back({std::string(role_word(m.role)), m.content, m.timestamp, m.collapsed});
    if (app.session_summary) s.summary = StoredSessionSummary{*app.session_summary, second_stamp()};
    s.title = session_title(app.messages);
    s.session_auto_approve_edits = app.session_auto_approve_edits;
    return json::to_text(s);
}

void save_current_session(App& app) {
    // Our own ids are always safe; one that is not never becomes a file name.
    if (!is_safe_session_id(app.session_id)) return;
    // Both folders must exist before anything is written; if either cannot be made, neither file
    // is written.
    if (!make_dirs(app.workspace / ".zovane" / "sessions")) return;
    if (!make_dirs(user_session_dir(app.workspace))) return;
    const std::string bytes = session_file_text(app);
    // Each write has its own try block, so a failed project write does not stop the user-folder
    // write.
    try {
        platform::fs::write_atomic(project_current_session_path(app.workspace), bytes);
    } catch (const std::exception&) {
    }
    try {
        platform::fs::write_atomic(user_session_path(app.workspace, app.session_id), bytes);
    } catch (const std::exception&) {
    }
}

void load_session_from_path(App& app, const stdfs::path& path, bool announce) {
    StoredSession s;
    try {
        // A missing file, bad JSON or a record that does not fit leaves `App` unchanged.
        s = json::from_text<StoredSession>(platform::fs::read_file(path));
    } catch (const std::exception&) {
        return;
    }
    // The id is checked before any field of `App` is assigned, so a rejected file changes nothing.
    if (!is_safe_session_id(s.id)) return;
    app.session_id = s.id;
    app.session_summary = s.summary ? std::optional<std::string>(s.summary->content) : std::nullopt;
    app.session_auto_approve_edits = s.session_auto_approve_edits;
    std::vector<Message> messages;
    messages.reserve(s.messages.size());
    for (StoredMessage& m : s.messages)
        messages.push_back({role_of(m.role), std::move(m.content), std::move(m.timestamp), m.collapsed});
    // The run state is not reset here; only the id, summary, auto-approve flag and transcript are
    // replaced.
    replace_messages(app, std::move(messages));
    scroll_to_bottom(app);
    if (announce) push_success_message(app, fmt::format("已切换到会话 {}", app.session_id));
}

void load_session_by_id(App& app, const std::string& id, bool announce) {
    if (!is_safe_session_id(id)) return;
    const stdfs::path user_file = user_session_path(app.workspace, id);
    // The user-folder copy is preferred; otherwise `<id>.json` in the project sessions folder is
    // tried. That path is never current.json unless the id is "current".
    if (file_exists(user_file)) load_session_from_path(app, user_file, announce);
    else load_session_from_path(app, app.workspace / ".zovane" / "sessions" / fmt::format("{}.json", id), announce);
}

std::vector<SessionInfo> list_sessions(const stdfs::path& workspace) {
    std::set<std::string> seen;
    std::vector<SessionInfo> rows;
    // The user folder comes first, so for an id present in both folders its user-folder row is the
    // one kept.
    for (const stdfs::path& dir : {user_session_dir(workspace), workspace / ".zovane" / "sessions"}) {
        std::error_code ec;
        // A folder that is missing or unreadable is skipped; an error part-way through stops only
        // that folder.
        stdfs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (; it != stdfs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const stdfs::path& p = it->path();
            const std::string name = p.filename().string();
            // ".json" alone has no extension; "notes.JSON" is not ours.
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
            nlohmann::json v;
            try {
                // The file is read as a plain JSON tree, not a StoredSession, so a file missing
                // other fields is still listed when its "id" is a string.
                v = json::parse_tree(platform::fs::read_file(p));
            } catch (const std::exception&) {
                continue;
            }
            if (!v.is_object()) continue;
            const auto id = v.find("id");
            if (id == v.end() || !id->is_string()) continue;
            const std::string id_text = id->get<std::string>();
            if (!is_safe_session_id(id_text) || !seen.insert(id_text).second) continue;
            const auto updated = v.find("updated_at");
            const auto title = v.find("title");
            // A missing title shows as "新会话". A missing stamp is "", which sorts after every other
            // stamp in the descending order.
            rows.push_back({id_text, title != v.end() && title->is_string() ? title->get<std::string>() : "新会话",
                            updated != v.end() && updated->is_string() ? updated->get<std::string>() : ""});
        }
    }
    // stable_sort keeps the folder and directory order among rows with equal stamps.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionInfo& a, const SessionInfo& b) { return a.updated_at > b.updated_at; });
    return rows;
}

namespace {
void reset_run_state(App& app) {
    // A run of the old transcript must not go on changing the workspace unseen; its late result
    // is then dropped as a cancelled one.
    cancel_active_task(app);
    app.run.running_child.reset();
    app.session_summary.reset();
    app.session_auto_approve_edits = false;
    // Session grants and auto-approve are dropped with the old transcript, so a cleared or new
    // session starts with no permissions granted earlier.
    app.session_granted_dirs.clear();
    app.run.queue.clear();
    app.todo_plan.reset();
    app.run.busy = false;
    app.run.current_task_id.reset();
    app.run.status_label.clear();
    app.run_started_at.reset();
}
}  // namespace

void clear_current_context(App& app) {
    // The session id is kept, so the save overwrites the same two files with this single system
    // message.
    replace_messages(app, {make_message(MessageRole::System, "当前会话上下文已清空。")});
    reset_run_state(app);
    save_current_session(app);
    scroll_to_bottom(app);
}

void start_new_session(App& app) {
    // The new id is set before saving, so the old session's per-id file stays on disk and in the
    // list, while current.json is overwritten.
    app.session_id = new_session_id(Clock::now());
    replace_messages(app, {make_message(MessageRole::System,
                                        "ZoVane - 新会话\n\n上下键可浏览输入历史，/sessions 可切换历史会话。")});
    reset_run_state(app);
    save_current_session(app);
    push_success_message(app, "已创建新会话");
}

void open_session_picker(App& app) {
    app.session_items = list_sessions(app.workspace);
    // Row 0 is chosen unless a row matches the current id; with no rows the index is still 0.
    app.session_selected = 0;
    for (std::size_t i = 0; i < app.session_items.size(); ++i)
        if (app.session_items[i].id == app.session_id) app.session_selected = i;
    app.ui_mode = mode::session_picker;
    push_system_message(app, "已打开会话列表，使用上下方向键选择，Enter 切换，Esc 取消。");
}

}  // namespace zovane::cli::tui
