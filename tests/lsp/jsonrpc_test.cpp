/*
 * Tests the LSP message framing and the JSON-RPC endpoint over real pipes. bodies() feeds raw
 * bytes to a MessageReader. Served runs an Endpoint on its own thread, joined to a client-side
 * writer and reader, with initialize and shutdown handlers already registered. Tests add their own
 * handlers before start(), then send messages and read the replies in order. The destructor sends
 * exit so that serve() returns and the thread can be joined.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json/tree.hpp"
#include "lsp/framing.hpp"
#include "lsp/jsonrpc.hpp"

namespace zovane::lsp {
namespace {

using platform::json::dump;
using platform::json::parse_tree;
using platform::json::Tree;

// The bodies a reader finds in `bytes`.
std::vector<std::string> bodies(const std::string& bytes) {
    // The bytes are written on a separate thread, so input larger than the pipe's buffer cannot
    // block before the reader starts. Closing the write end gives the reader its end of input.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread feed([&] {
        (void)::write(fds[1], bytes.data(), bytes.size());
        ::close(fds[1]);
    });
    framing::MessageReader reader(fds[0]);
    std::vector<std::string> out;
    while (auto body = reader.next()) out.push_back(*body);
    feed.join();
    ::close(fds[0]);
    return out;
}

// Header names match case-insensitively and other headers are ignored. Blank lines and bare "\n"
// line ends are tolerated. A header block without a valid non-negative Content-Length is skipped,
// and a body cut short by end of input yields nothing.
TEST(LspFraming, ReadsBodiesAndSkipsBadHeaders) {
    using V = std::vector<std::string>;
    const struct {
        std::string bytes;
        V bodies;
    } cases[] = {
        {"Content-Length: 2\r\n\r\n{}", {"{}"}},
        {"Content-Length: 1\r\n\r\naContent-Length: 1\r\n\r\nb", {"a", "b"}},
        {"content-length:3\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\nabc", {"abc"}},
        {"\r\n\r\nContent-Length: 1\n\nx", {"x"}},  // stray blank lines; bare "\n" line ends
        {"Bogus: 1\r\n\r\nContent-Length: 1\r\n\r\ny", {"y"}},
        {"Content-Length: -1\r\n\r\nContent-Length: 1\r\n\r\nz", {"z"}},
        {"Content-Length: 9\r\n\r\nshort", {}},  // the input ends inside the body
        {"Content-Length: 0\r\n\r\n", {""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(bodies(c.bytes), c.bodies);
    }
    // 3 << 20 is 3 MiB, far more than one pipe write holds, so this covers reading a body in many
    // chunks.
    const std::string big(3 << 20, 'q');
    EXPECT_EQ(bodies(framing::frame(big)), V{big});
}

// An endpoint serving on a pipe pair, with a client side to talk to it.
struct Served {
    // The client writes to [1] and the endpoint reads from [0].
    int to_server[2];
    // The endpoint writes to [1] and the client reads replies from [0].
    int from_server[2];
    std::unique_ptr<jsonrpc::Endpoint> endpoint;
    std::thread thread;
    std::unique_ptr<framing::MessageWriter> client;
    std::unique_ptr<framing::MessageReader> replies;

    Served() {
        EXPECT_EQ(::pipe(to_server), 0);
        EXPECT_EQ(::pipe(from_server), 0);
        endpoint = std::make_unique<jsonrpc::Endpoint>(to_server[0], from_server[1]);
        endpoint->on_request("initialize", [](const Tree&) { return Tree{{"capabilities", Tree::object()}}; });
        endpoint->on_request("shutdown", [](const Tree&) { return Tree(nullptr); });
        client = std::make_unique<framing::MessageWriter>(to_server[1]);
        replies = std::make_unique<framing::MessageReader>(from_server[0]);
    }
    // Tests register any extra handlers before calling this, since serve() starts taking messages
    // at once.
    void start() {
        thread = std::thread([this] { endpoint->serve(); });
    }
    void send(const Tree& message) { client->write(dump(message)); }
    void send_text(std::string_view body) { client->write(body); }
    // This blocks until the next framed reply arrives. An empty Tree stands for a closed stream.
    Tree reply() {
        auto body = replies->next();
        return body ? parse_tree(*body) : Tree();
    }
    // The exit notification makes serve() return. Without it, join would wait forever. The
    // descriptors are closed only after the thread has stopped using them.
    ~Served() {
        send(Tree{{"jsonrpc", "2.0"}, {"method", "exit"}});
        thread.join();
        for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) ::close(fd);
    }
};

Tree call(std::int64_t id, std::string_view method) { return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}}; }

// Before initialize, a request gets -32002 and a notification is dropped. After it, bad JSON gets
// -32700, a non-object body gets -32600 and an unknown method gets -32601. After shutdown,
// requests get -32600.
TEST(LspEndpoint, ProtocolErrors) {
    Served s;
    std::atomic<int> notes = 0;
    s.endpoint->on_notification("note", [&](const Tree&) { ++notes; });
    s.endpoint->on_request("echo", [](const Tree& p) { return p; });
    s.start();
    s.send(call(1, "echo"));
    EXPECT_EQ(s.reply()["error"]["code"], -32002);
    s.send({{"jsonrpc", "2.0"}, {"method", "note"}});  // dropped before initialize
    s.send(call(2, "initialize"));
    EXPECT_EQ(s.reply()["id"], 2);
    s.send_text("{broken");
    EXPECT_EQ(s.reply()["error"]["code"], -32700);
    s.send_text("[1]");
    EXPECT_EQ(s.reply()["error"]["code"], -32600);
    s.send(call(3, "no/such"));
    EXPECT_EQ(s.reply(), parse_tree(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: no/such"}})"));
    s.send({{"jsonrpc", "2.0"}, {"method", "note"}});
    s.send({{"jsonrpc", "2.0"}, {"id", "e"}, {"method", "echo"}, {"params", {{"a", 1}}}});
    EXPECT_EQ(s.reply(), parse_tree(R"({"jsonrpc":"2.0","id":"e","result":{"a":1}})"));
    // A count of 1 shows that only the note sent after initialize reached its handler.
    EXPECT_EQ(notes, 1);
    s.send(call(4, "shutdown"));
    EXPECT_EQ(s.reply(), parse_tree(R"({"jsonrpc":"2.0","id":4,"result":null})"));
    s.send(call(5, "echo"));
    EXPECT_EQ(s.reply()["error"]["code"], -32600);
}

// Six requests go to a handler that blocks until release is set. running counts the handlers
// inside it and most records the peak, so most == 4 shows that at most four run at once.
TEST(LspEndpoint, FourInFlightAndCancellation) {
    Served s;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    bool release = false;
    s.endpoint->on_request("slow", [&](const Tree& p) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
        return p;
    });
    s.start();
    s.send(call(0, "initialize"));
    s.reply();
    for (int i = 1; i <= 6; ++i) s.send({{"jsonrpc", "2.0"}, {"id", i}, {"method", "slow"}, {"params", i}});
    {
        std::unique_lock lock(mutex);
        // This waits until four handlers are blocked inside, so that requests 5 and 6 are still
        // queued when the cancellations arrive.
        changed.wait(lock, [&] { return running == 4; });
    }
    // One running (1) and one still queued (6) are cancelled: both answered at once.
    s.send({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 1}}}});
    s.send({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 6}}}});
    const Tree first = s.reply(), second = s.reply();
    EXPECT_EQ(first["id"], 1);
    EXPECT_EQ(first["error"]["code"], -32800);
    EXPECT_EQ(second["id"], 6);
    EXPECT_EQ(second["error"]["code"], -32800);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    std::vector<int> answered;
    // Exactly four results follow, for 2 to 5. Cancelled request 1 gets no second reply, even
    // though its handler finishes after release.
    for (int i = 0; i < 4; ++i) {
        const Tree r = s.reply();
        // The handler echoes its params, which are the request id, so result and id must match.
        EXPECT_EQ(r["result"], r["id"]);
        answered.push_back(r["id"].get<int>());
    }
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(most, 4);
}

}  // namespace
}  // namespace zovane::lsp
