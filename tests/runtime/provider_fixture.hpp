#pragma once
// What the provider client tests share: environment variables set for one scope, and a fake
// chat server with a client and a provider pointed at it.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "provider/client.hpp"
#include "support/fake_chat_server.hpp"
#include "support/read_error.hpp"
#include "support/scoped_env.hpp"

namespace zovane::test {

class ProviderTest : public ::testing::Test {
protected:
    using Reply = FakeChatServer::Reply;

    // The tests reach 127.0.0.1 directly, whatever proxy the machine has, and see no real key.
    NoProxyEnv no_proxy_;
    ScopedEnv no_openai_key_{"OPENAI_API_KEY", std::nullopt};
    ScopedEnv no_deepseek_key_{"DEEPSEEK_API_KEY", std::nullopt};
    ScopedEnv no_mimo_key_{"MIMO_API_KEY", std::nullopt};
    ScopedEnv no_longcat_key_{"LONGCAT_API_KEY", std::nullopt};

    FakeChatServer server;
    // Generous bounds so that a fault shows as a failure rather than a hang.
    runtime::provider::ProviderClient client{{.connect = std::chrono::seconds(5), .idle = std::chrono::seconds(5)}};

    // A model that does not think, with a key of its own.
    kernel::model::provider::ModelProvider provider() const {
        kernel::model::provider::ModelProvider p;
        p.kind = kernel::model::provider::ProviderKind::OpenAi;
        p.model = "gpt-test";
        p.base_url = server.base_url();
        p.api_key = "sk-test";
        return p;
    }
};

}  // namespace zovane::test
