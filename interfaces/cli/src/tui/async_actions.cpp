#include "tui/async_actions.hpp"

#include <fmt/format.h>

#include "tui/command_workers.hpp"
#include "tui/message_ops.hpp"
#include "tui/model_calls.hpp"
#include "tui/provider_actions.hpp"

namespace zovane::cli::tui {

namespace {

struct Apply {
    App& app;

    void operator()(async_result::StreamChunk&& c) const {
        if (!app.run.current_task_id || *app.run.current_task_id != c.task_id || c.text.empty()) return;
        app.awaiting_first_output = false;
        if (app.messages.empty() || app.messages.back().role != MessageRole::Assistant) return;
        app.messages.back().content += c.text;
        invalidate_message_caches(app);
        if (app.follow_bottom) app.message_scroll = message_scroll_max(app);
    }
    void operator()(async_result::VersionChecked&& v) const {
        if (v.update_available && v.newer)
            push_system_message(app, fmt::format("新版本 {} 可用，当前版本 {}。输入 /update 或执行 `zovane update` 更新。",
                                                 *v.newer, v.current));
    }
    void operator()(async_result::InputOptimized&& r) const { apply_input_optimized(app, std::move(r)); }
    void operator()(async_result::ContextCompressed&& r) const { apply_context_compressed(app, std::move(r)); }
    void operator()(async_result::LoginCompleted&& r) const { apply_login_completed(app, std::move(r)); }
    void operator()(async_result::ProvidersLoaded&& r) const { apply_providers_loaded(app, std::move(r)); }
    void operator()(async_result::ProviderSwitched&& r) const { apply_provider_switched(app, std::move(r)); }
    void operator()(async_result::ModelsLoaded&& r) const { apply_models_loaded(app, std::move(r)); }
    void operator()(async_result::ModelSaved&& r) const { apply_model_saved(app, std::move(r)); }
    void operator()(async_result::InitCompleted&& r) const { apply_init_completed(app, r); }
    void operator()(async_result::UpdateCompleted&& r) const { apply_update_completed(app, std::move(r)); }
    void operator()(async_result::Failed&& r) const { apply_worker_failed(app, std::move(r)); }
    void operator()(async_result::ViewRendered&& r) const { apply_view_rendered(app, std::move(r)); }
    // The results of the task runs are applied by their own module; this build starts none.
    template <class T>
    void operator()(T&&) const {}
};

}  // namespace

void apply_async_result(App& app, AsyncResult result) { std::visit(Apply{app}, std::move(result)); }

bool drain_results(App& app) {
    bool any = false;
    while (auto r = app.result_receiver.try_recv()) {
        any = true;
        apply_async_result(app, std::move(*r));
    }
    return any;
}

}  // namespace zovane::cli::tui
