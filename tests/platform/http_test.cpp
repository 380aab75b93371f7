#include "http.hpp"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"

namespace http = zovane::platform::http;
using zovane::test::FakeChatServer;
using zovane::test::Gate;
using Reply = zovane::test::FakeChatServer::Reply;
namespace sse = zovane::test::sse;
using std::chrono::milliseconds;
using ::testing::HasSubstr;

namespace {

// Runs f, expecting a TransportError of the given kind; returns its message.
template <class F>
std::string transport_failure(http::Failure expected, F&& f) {
    try {
        f();
    } catch (const http::TransportError& e) {
        EXPECT_EQ(static_cast<int>(e.failure()), static_cast<int>(expected)) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "no TransportError";
    return {};
}

// Sets an environment variable for one scope, restoring what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Tests talk to 127.0.0.1 directly, whatever proxy the machine has configured.
class HttpTest : public ::testing::Test {
protected:
    ScopedEnv no_http_proxy_{"http_proxy", std::nullopt};
    ScopedEnv no_https_proxy_{"https_proxy", std::nullopt};
    ScopedEnv no_https_proxy_upper_{"HTTPS_PROXY", std::nullopt};
    ScopedEnv no_all_proxy_{"ALL_PROXY", std::nullopt};
    ScopedEnv no_all_proxy_lower_{"all_proxy", std::nullopt};
    FakeChatServer server;

    std::string at(std::string_view path) const { return server.url() + std::string(path); }
};

}  // namespace

TEST_F(HttpTest, SendsMethodHeadersBearerAndBodyBytesAsGiven) {
    server.reply(Reply::completion("hi"));
    const std::string body = std::string("{\"k\":\"\xE4\xBD\xA0\"}\0tail\xFF", 15);
    http::Request req = http::Request::post_json(server.base_url() + "/chat/completions", body);
    req.bearer("sk-test").header("X-Extra", "one");
    http::Response res = http::send(req);
    EXPECT_EQ(res.status, 200);

    auto got = server.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/v1/chat/completions");
    EXPECT_EQ(got[0].body, body);
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(got[0].header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(got[0].header("X-Extra"), "one");
    EXPECT_EQ(got[0].header_count("Authorization"), 1u);
    EXPECT_FALSE(got[0].header("Expect"));
}
