#pragma once
// What the task-runner tests share: a temporary workspace, a fake chat server and a provider
// pointed at it, and the workspace's mistake book.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/tree.hpp"
#include "stores/mistakes.hpp"
#include "model/provider/model_provider.hpp"
#include "sandbox/policy.hpp"
#include "support/fake_chat_server.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_dir.hpp"

namespace zovane::test {

class RunnerTest : public ::testing::Test {
protected:
    using Reply = FakeChatServer::Reply;

    NoProxyEnv no_proxy_;
    ScopedEnv no_openai_key_{"OPENAI_API_KEY", std::nullopt};
    ScopedEnv no_model_{"ZOVANE_MODEL", std::nullopt};
    ScopedEnv no_default_model_{"DEFAULT_MODEL", std::nullopt};
    TempDir ws;
    TempDir home;
    ScopedEnv home_env_{"HOME", home.path().string()};
    FakeChatServer server;

    kernel::model::provider::ModelProvider provider(std::string model = "gpt-test") const {
        kernel::model::provider::ModelProvider p;
        p.kind = kernel::model::provider::ProviderKind::Custom("openai-compatible");
        p.model = std::move(model);
        p.base_url = server.base_url();
        p.api_key = "sk-test";
        return p;
    }

    std::vector<cli::MistakeEntry> mistakes() const { return cli::MistakeBookStore::create(ws.path()).load().entries; }

    // The messages of the nth chat request.
    platform::json::Tree request_messages(std::size_t n) const {
        return platform::json::parse_tree(server.chat_requests().at(n).body)["messages"];
    }
};

}  // namespace zovane::test
