#include "model/provider/chat_response.hpp"

#include "json/codec.hpp"

namespace json = zovane::platform::json;
namespace prov = zovane::kernel::model::provider;
using json::Family;
using json::field;

template <>
struct json::Record<prov::ChatUsage> {
    static constexpr std::string_view name = "ChatUsage";
    static constexpr Family family = Family::Chat;
    static constexpr auto fields() {
        return std::tuple{field("prompt_tokens", &prov::ChatUsage::prompt_tokens),
                          field("completion_tokens", &prov::ChatUsage::completion_tokens),
                          field("total_tokens", &prov::ChatUsage::total_tokens)};
    }
};
ZOVANE_JSON_RECORD_CODEC(prov::ChatUsage)

template <>
struct json::Record<prov::ChatChoice> {
    static constexpr std::string_view name = "ChatChoice";
    static constexpr Family family = Family::Chat;
    static constexpr auto fields() {
        return std::tuple{field("index", &prov::ChatChoice::index), field("message", &prov::ChatChoice::message),
                          field("finish_reason", &prov::ChatChoice::finish_reason)};
    }
};
ZOVANE_JSON_RECORD_CODEC(prov::ChatChoice)

template <>
struct json::Record<prov::ChatResponse> {
    static constexpr std::string_view name = "ChatResponse";
    static constexpr Family family = Family::Chat;
    static constexpr auto fields() {
        return std::tuple{field("id", &prov::ChatResponse::id), field("model", &prov::ChatResponse::model),
                          field("choices", &prov::ChatResponse::choices), field("usage", &prov::ChatResponse::usage)};
    }
};
ZOVANE_JSON_RECORD_CODEC(prov::ChatResponse)
