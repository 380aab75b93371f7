#pragma once
// Changing and measuring the transcript: appending, replacing, the three reports every action
// posts through, the scroll bound, the two render caches, the "Thinking" line, folding the newest
// thinking block and copying the newest answer.
#include <optional>
#include <string>
#include <vector>

#include "tui/state.hpp"

namespace zovane::cli::tui {

Message make_message(MessageRole role, std::string content);

// Appends and drops both caches; no save, no scroll.
void append_message(App& app, Message message);
// Replaces the whole transcript and drops both caches.
void replace_messages(App& app, std::vector<Message> messages);
// Append a system entry, save the session, follow the bottom.
void push_system_message(App& app, std::string text);
void push_error_message(App& app, const std::string& text);    // "[错误] {}"
void push_success_message(App& app, const std::string& text);  // "[成功] {}"

// Drops the transcript caches after a change of an entry's content or fold state.
void invalidate_message_caches(App& app);
// Scrolls to the bottom and keeps following it.
void scroll_to_bottom(App& app);

std::size_t message_scroll_max(const App& app);
// The transcript's lines at the panel's wrap width, rendered once per width and transcript.
const std::vector<RenderedMessageLine>& rendered_message_lines(App& app);
std::optional<RenderedMessageLine> thinking_indicator_line(const App& app);
std::size_t total_rendered_message_line_count(App& app);
// The input's layout at `width` (at least 1), computed once per text and width.
const InputLayout& cached_input_layout(App& app, std::uint16_t width);

// /fold last (expand false) and /expand last (expand true).
void fold_last_thinking_details(App& app, bool expand);
// /copy last.
void copy_last_assistant_message(App& app);

// The ten braille frames of the busy spinner.
std::string_view spinner_char(std::size_t frame);

}  // namespace zovane::cli::tui
