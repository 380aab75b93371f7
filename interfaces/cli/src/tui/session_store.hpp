#pragma once
// Sessions: after every change the whole transcript is written as one compact JSON file to the
// project's `.zovane/sessions/current.json` and to a per-session file under the user directory,
// filed by a key derived from the workspace path. None of these reports an error to the user.
//
// A session id becomes a file name, so only ids of [A-Za-z0-9_-]+ are accepted from a file: a
// current.json that came with a cloned repository must never steer a save outside the sessions
// folder. A file with any other id is unloadable and is not listed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// SipHash-1-3 with zero keys over the path's text and a 0xFF byte, in lower-case hex.
std::string workspace_key(const stdfs::path& workspace);
std::uint64_t siphash13(std::string_view bytes);
bool is_safe_session_id(std::string_view id);

stdfs::path user_session_dir(const stdfs::path& workspace);
stdfs::path user_session_path(const stdfs::path& workspace, std::string_view session_id);
stdfs::path project_current_session_path(const stdfs::path& workspace);

// The session as its file holds it (compact JSON, keys in file order).
std::string session_file_text(const App& app);
void save_current_session(App& app);
void load_session_from_path(App& app, const stdfs::path& path, bool announce);
void load_session_by_id(App& app, const std::string& id, bool announce);
// Both folders, user first; newest first by "updated_at".
std::vector<SessionInfo> list_sessions(const stdfs::path& workspace);
// /clear.
void clear_current_context(App& app);
// /new.
void start_new_session(App& app);
// /sessions: opens the session picker.
void open_session_picker(App& app);

}  // namespace zovane::cli::tui
