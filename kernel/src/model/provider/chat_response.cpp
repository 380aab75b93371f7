/*
 * Binds the reply records to JSON: each record ties a member to the key a provider's reply uses,
 * and the codec line after it builds the reader and writer for that record. ChatResponse holds
 * ChatChoice and ChatUsage values, so their records come first.
 */
#include "model/provider/chat_response.hpp"

#include "json/codec.hpp"

namespace json = zovane::platform::json;
namespace prov = zovane::kernel::model::provider;
using json::field;

namespace zovane::platform::json {
// total_tokens is read as its own key, so a reply whose three numbers do not add up keeps them as
// sent.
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
// id and usage are optional members, so a reply may leave them out; choices stay in the order the
// reply lists them.
ZOVANE_JSON_RECORD(prov::ChatResponse, "ChatResponse", Chat,
                   field("id", &prov::ChatResponse::id),
                   field("model", &prov::ChatResponse::model),
                   field("choices", &prov::ChatResponse::choices),
                   field("usage", &prov::ChatResponse::usage));
}
ZOVANE_JSON_RECORD_CODEC(prov::ChatResponse)
