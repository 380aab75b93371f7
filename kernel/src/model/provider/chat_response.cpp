#include "model/provider/chat_response.hpp"

#include <limits>

#include "json/codec.hpp"

namespace json = zovane::platform::json;
namespace prov = zovane::kernel::model::provider;
using json::field;

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(prov::ChatUsage, "ChatUsage", Chat,
                   field("prompt_tokens", &prov::ChatUsage::prompt_tokens),
                   field("completion_tokens", &prov::ChatUsage::completion_tokens),
                   field("total_tokens", &prov::ChatUsage::total_tokens));
}
ZOVANE_JSON_RECORD_CODEC(prov::ChatUsage)

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(prov::ChatChoice, "ChatChoice", Chat,
                   field("index", &prov::ChatChoice::index),
                   field("message", &prov::ChatChoice::message),
                   field("finish_reason", &prov::ChatChoice::finish_reason));
}
ZOVANE_JSON_RECORD_CODEC(prov::ChatChoice)

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(prov::ChatResponse, "ChatResponse", Chat,
                   field("id", &prov::ChatResponse::id),
                   field("model", &prov::ChatResponse::model),
                   field("choices", &prov::ChatResponse::choices),
                   field("usage", &prov::ChatResponse::usage));
}
ZOVANE_JSON_RECORD_CODEC(prov::ChatResponse)

namespace zovane::kernel::model::provider {

namespace {
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - a;
    return b > room ? std::numeric_limits<std::uint32_t>::max() : a + b;
}
}  // namespace

ChatUsage saturating_sum(const ChatUsage& a, const ChatUsage& b) {
    return {add_saturating(a.prompt_tokens, b.prompt_tokens), add_saturating(a.completion_tokens, b.completion_tokens),
            add_saturating(a.total_tokens, b.total_tokens)};
}

}  // namespace zovane::kernel::model::provider
