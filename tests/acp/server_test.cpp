/*
 * Starts a line-based JSON-RPC server on a loopback port for each test and talks to it through
 * LineClient connections that send request lines and read answer lines. The fixture's members are
 * built in declaration order (temporary folder, current directory moved into it, server, then the
 * thread that runs it), so the server exists before run() is called. Sessions are checked across
 * several connections, while prompts, cancels and malformed lines are sent over separate
 * connections. The last two tests check parse_mode and required_string directly, without a server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/line_client.hpp"
#include "acp/server.hpp"
#include "json/tree.hpp"
#include "process.hpp"
#include "support/fake_chat_server.hpp"
#include "support/scoped_dir.hpp"
#include "support/scoped_env.hpp"

namespace zovane::acp::server {
namespace {

using platform::json::dump;
using platform::json::parse_tree;
using test::LineClient;

// Builds one request line with the given id (1 by default); a null params leaves the "params" key
// out entirely, so request("session/list") carries only jsonrpc, id and method.
std::string request(std::string_view method, const Tree& params = nullptr, int id = 1) {
    Tree r{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) r["params"] = params;
    return dump(r);
}

// An empty line stands for a closed connection and throws rather than being parsed; a non-null
// "error" is recorded as a failure showing the raw line, but "result" is still returned so the
// caller's own checks run.
Tree result_of(const std::string& line) {
    if (line.empty()) throw std::runtime_error("the connection closed instead of answering");
    const Tree response = parse_tree(line);
    EXPECT_TRUE(response.at("error").is_null()) << line;
    return response.at("result");
}

// Waits for a condition another thread makes true; the deadline only guards against a hang.
template <class F>
bool eventually(F condition) {
    // The loop checks the condition every 5 ms, and 60 seconds passes only on a hang, so a slow
    // machine does not make the test flaky.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AcpServer : public ::testing::Test {
protected:
    // Stopping here lets server.run() return, so the jthread's join in its destructor, which runs
    // before the server is destroyed, can finish.
    void TearDown() override { server.stop(); }

    LineClient client() { return LineClient(server.port()); }
    std::string cwd() const { return dir.path().string(); }
    Tree new_session(LineClient& c) { return result_of(c.call(request("session/new", {{"cwd", cwd()}}))); }

    // Tools of a prompt read the process's current directory: keep them in the test's folder.
    test::TempDir dir;
    test::ScopedCwd here{dir.path()};
    // Port 0 lets the system pick a free port; tests read it back through server.port().
    Server server{AcpConfig{.host = "127.0.0.1", .port = 0}};
    // Declared last, so it is destroyed first and joins before the server it runs is torn down.
    std::jthread runner{[this] { server.run(); }};
};

// Each answer has its keys in the fixed order jsonrpc, id, result, error, and repeats the id
// whatever its type. An object id comes back with sorted keys ({"b":1,"a":2} becomes
// {"a":2,"b":1}). Method names are case-sensitive: "Initialize" gets a warning inside a result,
// not an error.
TEST_F(AcpServer, AnswersEachLineInOrderWithTheRequestsId) {
    const std::string capabilities = R"({"capabilities":{"loadSession":true,"session":true,"tools":true}})";
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize"})",
         R"({"jsonrpc":"2.0","id":1,"result":)" + capabilities + R"(,"error":null})"},
        // Any "jsonrpc" text is accepted; the answer says 2.0.
        {R"({"jsonrpc":"1.0","id":null,"method":"initialize","extra":[1]})",
         R"({"jsonrpc":"2.0","id":null,"result":)" + capabilities + R"(,"error":null})"},
        {R"({"id":"a","method":"initialize","jsonrpc":"x","params":null})",
         R"({"jsonrpc":"2.0","id":"a","result":)" + capabilities + R"(,"error":null})"},
        {R"({"jsonrpc":"2.0","id":{"b":1,"a":2},"method":"initialize"})",
         R"({"jsonrpc":"2.0","id":{"a":2,"b":1},"result":)" + capabilities + R"(,"error":null})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"Initialize"})",
         R"({"jsonrpc":"2.0","id":2,"result":{"warning":"unsupported method: Initialize"},"error":null})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"session/list"})", R"({"jsonrpc":"2.0","id":3,"result":[],"error":null})"},
    };
    // The blank lines go first: if any of them drew an answer, the first read_line would return it
    // and the first case would fail.
    auto c = client();
    // Blank lines get no answer; "\r\n" ends a line like "\n".
    c.send("\n   \n\t\r\n");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        c.send(k.line + "\r\n");
        EXPECT_EQ(c.read_line(), k.answer);
    }
}

TEST_F(AcpServer, SessionsLiveAcrossConnections) {
    auto a = client();
    const Tree created = new_session(a);
    const std::string id = created.at("id");
    EXPECT_THAT(id, ::testing::StartsWith("session-"));
    EXPECT_EQ(created.at("cwd"), cwd());
    EXPECT_EQ(created.at("status"), "Idle");
    EXPECT_TRUE(created.at("last_checkpoint").is_null());
    EXPECT_FALSE(created.at("tools").empty());

    // Another connection sees the session, prompts it and closes it.
    auto b = client();
    EXPECT_EQ(result_of(b.call(request("session/get", {{"sessionId", id}}))), created);
    // The mode "PLAN" is in upper case and so is not recognised; the Started event reports
    // "build", which matches parse_mode in the test below.
    const Tree events = result_of(b.call(request("session/prompt", {{"sessionId", id}, {"prompt", "explain"}, {"mode", "PLAN"}})));
    // At least a Started event, one kernel event and a closing Done event are expected.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().at("Started").at("task").at("mode"), "build");
    EXPECT_TRUE(events.at(1).contains("KernelEvent")) << events.at(1);
    EXPECT_TRUE(events.back().contains("Done")) << events.back();
    const Tree after = result_of(b.call(request("session/get", {{"sessionId", id}})));
    EXPECT_EQ(after.at("status"), "Idle");
    ASSERT_TRUE(after.at("last_checkpoint").is_string());

    // Closing is idempotent: a second close of the same session also answers {"closed":true}.
    EXPECT_EQ(result_of(a.call(request("session/close", {{"sessionId", id}}))), Tree({{"closed", true}}));
    EXPECT_EQ(result_of(a.call(request("session/close", {{"sessionId", id}}))), Tree({{"closed", true}}));
    const Tree listed = result_of(b.call(request("session/list")));
    // A closed session stays in the list, with status Closed.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("status"), "Closed");
    // The refusal arrives as a successful result holding a single Error event, not as a JSON-RPC
    // error, so the connection stays open.
    const Tree refused = result_of(b.call(request("session/prompt", {{"sessionId", id}, {"prompt", "again"}})));
    EXPECT_EQ(refused, parse_tree(R"([{"Error":{"message":"session )" + id + R"( is not runnable"}}])"));

    // The prompt's checkpoint seeds a new session.
    const std::string checkpoint = after.at("last_checkpoint");
    // Loading a checkpoint creates a new session with its own id, not a revival of the closed one.
    const Tree loaded = result_of(a.call(request("session/load", {{"cwd", cwd()}, {"checkpoint", checkpoint}})));
    EXPECT_NE(loaded.at("id"), id);
    EXPECT_EQ(loaded.at("last_checkpoint"), checkpoint);
    EXPECT_EQ(loaded.at("status"), "Idle");

    const Tree yolo = result_of(a.call(request("session/prompt", {{"sessionId", loaded.at("id")}, {"prompt", "go"}, {"mode", "yolo"}})));
    EXPECT_EQ(yolo.front().at("Started").at("task").at("mode"), "yolo");
}

// Covers a missing id, a missing method, a duplicate key, two objects on one line, a batch array,
// cut-off JSON, a line that is not valid text, missing or wrongly typed params, an unknown session
// and checkpoint names that are not bare file names.
TEST_F(AcpServer, AFailedRequestClosesTheConnectionWithoutAnAnswer) {
    const std::string lines[] = {
        R"({"jsonrpc":"2.0","method":"initialize"})",
        R"({"jsonrpc":"2.0","id":1})",
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","method":"initialize"})",
        R"({"jsonrpc":"2.0","id":1,"method":"initialize"}{"jsonrpc":"2.0","id":2,"method":"initialize"})",
        R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])",
        R"({"jsonrpc":"2.0","id":1,"method":)",
        "\xff\xfe",
        R"({"jsonrpc":"2.0","id":1,"method":"session/get"})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/get","params":{"sessionId":7}})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/get","params":{"sessionId":"session-0"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/prompt","params":{"sessionId":"session-0"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/load","params":{}})",
        // A checkpoint is a bare file name of the session's checkpoint folder.
        R"({"jsonrpc":"2.0","id":1,"method":"session/load","params":{"checkpoint":"../x"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/load","params":{"checkpoint":"a\\b"}})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/load","params":{"checkpoint":".."}})",
        R"({"jsonrpc":"2.0","id":1,"method":"session/load","params":{"checkpoint":"missing.json"}})",
    };
    // A real file named x exists in the test folder, so "../x" may name something that exists and
    // must still be refused.
    test::put_bytes(dir.path() / "x", "{}");
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        // Each line gets a fresh connection, because a failed line closes the one it came on.
        auto c = client();
        // What was answered before the bad line stands.
        EXPECT_THAT(c.call(request("initialize")), ::testing::HasSubstr("capabilities"));
        c.send_line(line);
        // nullopt means the server closed the connection without writing any answer.
        EXPECT_EQ(c.read_line(), std::nullopt);
    }
}

TEST_F(AcpServer, AnswersALastLineWithoutNewlineAfterTheClientStopsSending) {
    auto c = client();
    c.send(request("session/list"));
    // Half-closes the connection: the server sees end of input and must still answer the
    // unterminated line before closing its side.
    c.close_write();
    EXPECT_EQ(c.read_line(), R"({"jsonrpc":"2.0","id":1,"result":[],"error":null})");
    EXPECT_EQ(c.read_line(), std::nullopt);
}

TEST_F(AcpServer, CancelFromAnotherConnectionIsAnsweredWhileAPromptRuns) {
    // The prompt's web search waits at the gate until the test opens it.
    test::FakeChatServer search(test::FakeChatServer::Options{.base_path = ""});
    test::Gate gate;
    // Every search request gets a JSON reply whose head is held back until the gate opens, so the
    // prompt stays stuck inside its tool call.
    search.handle("/", [&](const test::RecordedRequest&) {
        return test::FakeChatServer::Reply::json(200, R"({"AbstractText":"a","AbstractURL":"u","RelatedTopics":[]})")
            .wait_head(gate);
    });
    test::ScopedEnv endpoint("ZOVANE_WEB_SEARCH_URL", search.url() + "/");

    auto a = client();
    const std::string id = new_session(a).at("id");
    // The prompt's answer is not read yet: connection a stays busy until the search is released.
    a.send_line(request("session/prompt", {{"sessionId", id}, {"prompt", "search the docs"}}));
    // Waiting for the search request to arrive makes sure the prompt is really running before the
    // cancel is sent.
    ASSERT_TRUE(eventually([&] { return search.request_count() > 0; }));

    auto b = client();
    EXPECT_EQ(result_of(b.call(request("session/cancel", {{"sessionId", id}}))), Tree({{"cancelled", true}}));
    EXPECT_EQ(result_of(b.call(request("session/get", {{"sessionId", id}}))).at("status"), "Cancelled");
    // The gate is still closed, which proves the cancel and the status were answered while the
    // prompt was blocked.
    EXPECT_FALSE(gate.is_open());

    gate.open();
    // value_or("") turns a closed connection into the throw in result_of instead of a bad optional
    // access.
    const Tree events = result_of(a.read_line().value_or(""));
    EXPECT_TRUE(events.back().contains("Done")) << events.back();
    // The cancel stays in force once the run has ended.
    const Tree again = result_of(a.call(request("session/prompt", {{"sessionId", id}, {"prompt", "more"}})));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].contains("Error"));
}

// All fifty requests are sent before any answer is read, so the server must keep the connections
// open at the same time. Each request carries its index as its id, so each answer can be matched
// to its request.
TEST_F(AcpServer, ServesFiftyConnectionsAtOnce) {
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<LineClient>(server.port()));
        clients.back()->send_line(request("session/new", {{"cwd", cwd()}}, i));
    }
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        // value_or("null") makes a closed connection fail the is_object assertion for that index
        // instead of throwing.
        const Tree response = parse_tree(clients[i]->read_line().value_or("null"));
        ASSERT_TRUE(response.is_object()) << i;
        EXPECT_EQ(response.at("id"), i);
        ids.insert(response.at("result").at("id").get<std::string>());
    }
    // Fifty distinct session ids: sessions created at the same time never share an id.
    EXPECT_EQ(ids.size(), 50u);
}

TEST_F(AcpServer, RefusesAConnectionFromAnotherUser) {
    if (::geteuid() != 0 || !platform::process::find_program("setpriv") || !platform::process::find_program("bash"))
        GTEST_SKIP() << "needs root and setpriv to connect as another user";
    // One request over bash's /dev/tcp; the first answer line, or nothing when the server closes.
    const std::string script = fmt::format(
        "exec 3<>/dev/tcp/127.0.0.1/{}; printf '%s\\n' '{}' >&3 2>/dev/null; head -n 1 <&3", server.port(),
        request("initialize"));
    platform::process::Command same{.program = "bash", .args = {"-c", script}};
    platform::process::Options options;
    options.timeout = std::chrono::seconds(60);
    // The same script run as the test's own user gets an answer, so an empty result below comes
    // from the refusal, not from a broken script.
    const auto own = platform::process::run(same, options);
    EXPECT_THAT(own.out, ::testing::HasSubstr("capabilities"));

    // setpriv runs the same bash script as uid and gid 65534 with no supplementary groups.
    platform::process::Command other{
        .program = "setpriv", .args = {"--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c", script}};
    const auto refused = platform::process::run(other, options);
    // Not timing out shows the server closed the foreign connection rather than leaving it
    // hanging, and the empty output shows nothing was answered.
    EXPECT_FALSE(refused.timed_out);
    EXPECT_EQ(refused.out, "");
    // The server itself goes on.
    auto c = client();
    EXPECT_THAT(c.call(request("initialize")), ::testing::HasSubstr("capabilities"));
}

// Matching is exact and case-sensitive; any other text, the empty string included, falls back to
// Build.
TEST(AcpParseMode, NamesOfTheModes) {
    EXPECT_EQ(parse_mode("plan"), ExecutionMode::Plan);
    EXPECT_EQ(parse_mode("yolo"), ExecutionMode::Yolo);
    for (const char* other : {"build", "PLAN", "", "Yolo"}) EXPECT_EQ(parse_mode(other), ExecutionMode::Build) << other;
}

// Absent params, null params, a non-string value, an array and a missing key all throw the same
// "missing sessionId" message.
TEST(AcpRequiredString, OnlyAStringCountsAsGiven) {
    EXPECT_EQ(required_string(Tree{{"sessionId", "s"}}, "sessionId"), "s");
    for (const auto& params : {std::optional<Tree>(), std::optional<Tree>(Tree(nullptr)), std::optional<Tree>(Tree{{"sessionId", 1}}),
                               std::optional<Tree>(Tree::array({"sessionId"})), std::optional<Tree>(Tree{{"other", "s"}})}) {
        try {
            required_string(params, "sessionId");
            ADD_FAILURE() << "no error for " << (params ? dump(*params) : "absent");
        } catch (const platform::Error& e) {
            EXPECT_STREQ(e.what(), "missing sessionId");
        }
    }
}

}  // namespace
}  // namespace zovane::acp::server
