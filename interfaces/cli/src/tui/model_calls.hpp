#pragma once
// The UI's own model calls: /compress (the conversation replaced by a model-written summary)
// and Ctrl+A (the typed input rewritten, previewed, applied and undone). Both run on a worker
// and refuse, before any connection, a provider the task run would refuse (no key, Ollama
// excepted).
#include <optional>
#include <string>
#include <string_view>

#include "model/provider/model_provider.hpp"
#include "tui/state.hpp"
#include "tui/workers.hpp"

namespace zovane::cli::tui {

PromptTemplate user_prompt_template();

// The provider the UI's model calls use: the current provider record, else the workspace's.
kernel::model::provider::ModelProvider ui_model_provider(const App& app);
// One plain chat call; the trimmed answer, or an error (`empty_answer` for a blank one).
std::string run_simple_chat_prompt(const kernel::model::provider::ModelProvider& provider, std::string prompt,
                                   std::string_view empty_answer = "模型未返回可用结果");

// The history the compression prompt carries; nothing when there are fewer than 3 user and
// assistant messages.
std::optional<std::string> compression_history(const App& app);
void compress_current_context(App& app);

// Ctrl+A in the normal state.
void start_input_optimization(App& app);
void apply_pending_input_optimization(App& app);  // Enter in the preview
void undo_last_input_optimization(App& app);      // Ctrl+Z

}  // namespace zovane::cli::tui
