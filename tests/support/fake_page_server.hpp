#pragma once
// Local web pages for the web and browser tools: pages with any content type and charset,
// redirects, a huge body and a slow one, on 127.0.0.1 (a FakeChatServer underneath).
//
//   FakePageServer pages;
//   pages.page("/a", "<title>A</title>hello");
//   ... fetch pages.url("/a") ...
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/tree.hpp"
#include "support/fake_chat_server.hpp"

namespace zovane::test {

class FakePageServer {
public:
    using Reply = FakeChatServer::Reply;

    // "http://127.0.0.1:{port}{path}"
    std::string url(std::string_view path) const { return server_.url() + std::string(path); }

    // Answers every GET of `path` with `body`.
    FakePageServer& page(std::string path, std::string body, std::string content_type = "text/html; charset=utf-8",
                         int status = 200);
    // Answers every request of `path` with a redirect to `location`.
    FakePageServer& redirect(std::string path, std::string location, int status = 302);
    // A body of `bytes` bytes: `head`, then "x" repeated, then `tail`.
    FakePageServer& huge(std::string path, std::size_t bytes, std::string head = "<html><body>",
                         std::string tail = "END</body></html>");
    // `body` sent in pieces of `piece` bytes with `gap` between them.
    FakePageServer& slow(std::string path, std::string body, std::size_t piece, std::chrono::milliseconds gap);
    // The next request of `path` gets `reply` (before the standing answer).
    FakePageServer& once(std::string path, Reply reply);
    // Any reply, for every request of `path`.
    FakePageServer& always(std::string path, Reply reply);

    FakeChatServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::size_t request_count() const { return server_.request_count(); }

private:
    FakeChatServer server_{FakeChatServer::Options{.base_path = ""}};
};

// The DuckDuckGo instant-answer service, scripted: every reply names the abstract and topics.
class FakeSearchServer {
public:
    using Reply = FakeChatServer::Reply;

    // What web.search is pointed at: "http://127.0.0.1:{port}/".
    std::string endpoint() const { return server_.url() + "/"; }

    // {"Text": text, "FirstURL": url}
    static platform::json::Tree topic(std::string_view text, std::string_view url);
    // {"Name": name, "Topics": topics}
    static platform::json::Tree group(std::string_view name, platform::json::Tree topics);

    // Answers every search with this abstract and these related topics.
    FakeSearchServer& answer(std::string abstract_text, std::string abstract_url,
                             platform::json::Tree related_topics = platform::json::Tree::array());
    // The next search gets `reply` instead.
    FakeSearchServer& once(Reply reply);

    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    FakeChatServer server_{FakeChatServer::Options{.base_path = ""}};
};

}  // namespace zovane::test
