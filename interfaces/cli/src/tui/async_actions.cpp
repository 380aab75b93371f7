#include "tui/async_actions.hpp"

#include <fmt/format.h>

#include "tui/message_ops.hpp"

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
    // The other results come from the task-run and command workers, which apply them in their
    // own modules; this build starts none of those workers.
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
