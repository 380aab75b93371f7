#pragma once
// What worker threads send to the UI thread over the result channel.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "execution/run.hpp"
#include "model/provider/chat_response.hpp"
#include "schema/plan.hpp"
#include "stores/learning.hpp"
#include "stores/provider_config.hpp"
#include "tui/channel.hpp"

namespace zovane::cli::tui {

// The state of a /loop run carried from round to round.
struct LoopState {
    std::string task;
    std::uint32_t round = 1;
    std::uint32_t max_rounds = 10;
    std::uint32_t failures = 0;

    bool operator==(const LoopState&) const = default;
};

// One row of the model picker.
struct ModelOptionEntry {
    std::string label;  // "{provider} / {model}"
    std::string provider_name;
    std::string model_name;

    bool operator==(const ModelOptionEntry&) const = default;
};

// Which worker failed.
enum class WorkerKind : std::uint8_t {
    InputOptimization = 0,
    ContextCompression = 1,
    Login = 2,
    ProviderList = 3,
    ProviderSwitch = 4,
    ModelList = 5,
    ModelSave = 6,
    Init = 7,
    Update = 8,
};

// What one child-process run produced.
struct ChildRunResult {
    std::string text;  // never empty
    std::vector<learning::LearnedFact> learned_facts;
    std::optional<kernel::execution::TaskRun> task_run;
    std::optional<kernel::schema::Plan> plan;
    std::optional<kernel::model::provider::ChatUsage> usage;
    // Held by pointer so that this header needs no JSON library; never null when set.
    std::shared_ptr<const nlohmann::json> pending_question;
    std::uint64_t api_duration_ms = 0;
    std::uint64_t tool_duration_ms = 0;
    std::uint64_t total_duration_ms = 0;
};

namespace async_result {

struct StreamChunk {
    std::string text;
    std::uint64_t task_id = 0;
};
struct ChatCompleted {
    std::string message;  // the task message as it was queued
    std::uint64_t task_id = 0;
    std::optional<LoopState> loop_state;
    ChildRunResult result;
};
struct InputOptimized {
    std::string original;
    std::string optimized;
    std::string model_name;
};
struct ContextCompressed {
    std::string summary;
    std::string model_name;
};
struct LoginCompleted {
    NamedProviderConfig provider;
};
struct ProvidersLoaded {
    std::vector<std::string> names;
    std::string current;  // empty when none
};
struct ProviderSwitched {
    NamedProviderConfig provider;
};
struct ModelsLoaded {
    std::vector<ModelOptionEntry> options;
    std::string provider_name;
    std::string model_name;
};
struct ModelSaved {
    ProviderConfig config;
    std::string model_name;
};
struct VersionChecked {
    std::string current;
    std::optional<std::string> newer;
    bool update_available = false;
};
struct InitCompleted {
    bool deep = false;
};
struct UpdateCompleted {
    std::string message;
};
struct Failed {
    std::string error;
    WorkerKind kind = WorkerKind::InputOptimization;
};
// A view that waits on the network (/status, /doctor), rendered on a worker.
struct ViewRendered {
    std::string text;
    bool failed = false;  // `text` is the failure, shown as an error
};

}  // namespace async_result

// In the order of their codes (0 StreamChunk .. 12 Failed), then the rendered views.
using AsyncResult =
    std::variant<async_result::StreamChunk, async_result::ChatCompleted, async_result::InputOptimized,
                 async_result::ContextCompressed, async_result::LoginCompleted, async_result::ProvidersLoaded,
                 async_result::ProviderSwitched, async_result::ModelsLoaded, async_result::ModelSaved,
                 async_result::VersionChecked, async_result::InitCompleted, async_result::UpdateCompleted,
                 async_result::Failed, async_result::ViewRendered>;

using ResultChannel = Channel<AsyncResult>;
using ResultSender = ResultChannel::Sender;
using ResultReceiver = ResultChannel::Receiver;

}  // namespace zovane::cli::tui
