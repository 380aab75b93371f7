#pragma once
// A chat-completions reply: its choices and token usage. Replies are only read; the usage is
// also read from an already parsed value and written into output records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "model/provider/chat_message.hpp"

namespace zovane::kernel::model::provider {

struct ChatUsage {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t total_tokens = 0;  // as the provider reports it, not a sum

    bool operator==(const ChatUsage&) const = default;
};

// Field-wise sum that stays at the top of the 32-bit range instead of wrapping: usage added up
// over rounds or runs never turns small.
ChatUsage saturating_sum(const ChatUsage& a, const ChatUsage& b);

struct ChatChoice {
    std::uint32_t index = 0;
    ChatMessage message;
    std::optional<std::string> finish_reason;

    bool operator==(const ChatChoice&) const = default;
};

struct ChatResponse {
    std::optional<std::string> id;
    std::string model;
    std::vector<ChatChoice> choices;  // in the order of the reply, whatever the indexes say
    std::optional<ChatUsage> usage;

    bool operator==(const ChatResponse&) const = default;
};

}  // namespace zovane::kernel::model::provider

ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ChatUsage);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ChatChoice);
ZOVANE_JSON_DECLARE(zovane::kernel::model::provider::ChatResponse);
