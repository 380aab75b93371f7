#pragma once
// Questions and approvals a waiting task run asks: the per-question choices and typed answers,
// Enter walking to a final confirmation, and the answer becoming the next task message.
//
// "Allow for this session" grants the directory the tool asked for to this UI session only: it
// is kept in `App::session_granted_dirs`, never written to dirs.json (/add-dir does that), and a
// later approval for a path inside it is answered as allowed without asking.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "tui/state.hpp"

namespace zovane::cli::tui {

PendingQuestionItem parse_pending_question_item(const nlohmann::json& value);
PendingQuestionOption parse_pending_question_option(const nlohmann::json& value);

void move_pending_question_tab(App& app, int delta);
void toggle_pending_option(App& app);
// Up (-1) and Down (+1) in the question mode, wrapping.
void move_pending_option_cursor(App& app, int delta);
void submit_pending_question_answer(App& app);
void submit_pending_approval_answer(App& app);
void resume_pending_question_with_answer(App& app, const std::string& answer);
std::string decorate_pending_answer(App& app, const std::string& text);
void clear_pending_question_state(App& app);
// Puts the question (or approval) of a waiting run on screen: mode 20, first tab.
void begin_pending_interaction(App& app, std::vector<PendingQuestionItem> items,
                               std::optional<PendingApprovalRequest> approval);
// A directory granted for this session that holds `path` (both taken as given, made absolute).
bool session_grants(const App& app, const stdfs::path& path);

}  // namespace zovane::cli::tui

namespace zovane::cli::tui {
// The directory a tool's path argument reaches: relative paths taken from the workspace, links
// resolved as far as the path exists, a file's own folder for a path that is not a directory.
std::optional<std::string> resolve_approval_directory(const stdfs::path& workspace, const std::string& path_arg);
}  // namespace zovane::cli::tui
