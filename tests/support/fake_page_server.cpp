/*
 * Installs canned answers per path on an underlying FakeChatServer. page, redirect, huge and slow
 * each build a Reply and pass it to always, whose handler returns a copy of it for every request.
 * once hands a single reply to reply_at. FakeSearchServer does the same at "/", with a JSON body
 * shaped like the instant-answer service and built from topic and group entries.
 */
#include "support/fake_page_server.hpp"

#include "json/tree.hpp"

namespace zovane::test {

using platform::json::Tree;

FakePageServer& FakePageServer::page(std::string path, std::string body, std::string content_type, int status) {
    return always(std::move(path), Reply::text(status, std::move(body), std::move(content_type)));
}

FakePageServer& FakePageServer::redirect(std::string path, std::string location, int status) {
    return always(std::move(path), Reply::redirect(status, std::move(location)));
}

FakePageServer& FakePageServer::huge(std::string path, std::size_t bytes, std::string head, std::string tail) {
    std::string body = std::move(head);
    // Pads with 'x' to exactly `bytes`: 100 bytes with the default 12-byte head and 17-byte tail
    // gives 71 'x'. When head and tail already reach `bytes`, nothing is added and the body is
    // longer.
    if (bytes > body.size() + tail.size()) body.append(bytes - body.size() - tail.size(), 'x');
    body += tail;
    Reply reply = Reply::text(200, std::move(body), "text/html; charset=utf-8");
    // Pieces of 64 KiB, so a reader that stops early really leaves the rest unsent.
    reply.split(64 * 1024);
    return always(std::move(path), std::move(reply));
}

FakePageServer& FakePageServer::slow(std::string path, std::string body, std::size_t piece,
                                     std::chrono::milliseconds gap) {
    // Built by hand rather than by a factory, so status and content type are set here before drip
    // takes the body.
    Reply reply;
    reply.status = 200;
    reply.content_type = "text/html; charset=utf-8";
    reply.drip(body, piece, gap);
    return always(std::move(path), std::move(reply));
}

FakePageServer& FakePageServer::once(std::string path, Reply reply) {
    server_.reply_at(std::move(path), std::move(reply));
    return *this;
}

FakePageServer& FakePageServer::always(std::string path, Reply reply) {
    // Captured by value and copied on each call, so every request gets the same reply however
    // often the path is read.
    server_.handle(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
    return *this;
}

Tree FakeSearchServer::topic(std::string_view text, std::string_view url) {
    return Tree{{"FirstURL", std::string(url)}, {"Text", std::string(text)}};
}

Tree FakeSearchServer::group(std::string_view name, Tree topics) {
    return Tree{{"Name", std::string(name)}, {"Topics", std::move(topics)}};
}

FakeSearchServer& FakeSearchServer::answer(std::string abstract_text, std::string abstract_url, Tree related_topics) {
    Tree body = {{"AbstractText", std::move(abstract_text)},
                 {"AbstractURL", std::move(abstract_url)},
                 {"Heading", "fake"},
                 {"RelatedTopics", std::move(related_topics)}};
    Reply reply = Reply::json(200, platform::json::dump(body));
    // The Heading is always "fake", and each call of answer registers a new handler at "/".
    server_.handle("/", [reply = std::move(reply)](const RecordedRequest&) { return reply; });
    return *this;
}

FakeSearchServer& FakeSearchServer::once(Reply reply) {
    server_.reply_at("/", std::move(reply));
    return *this;
}

}  // namespace zovane::test
