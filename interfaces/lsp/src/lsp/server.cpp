/*
 * Serves the language-server protocol over a JSON-RPC endpoint. Parameter records are decoded from
 * JSON through the field tables below. The server keeps the editor's open documents in memory and
 * answers completion, hover and code-action requests by asking the chat provider, with fixed
 * answers when the model is not asked or fails. The documents and the provider are each guarded by
 * their own mutex and copied out before use, so no lock is held during a slow model call.
 * serve_descriptors maps protocol method names onto the handlers; run_stdio_server first reads the
 * provider from the current directory's config.
 */
#include "lsp/server.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "error.hpp"
#include "fs.hpp"
#include "json/codec.hpp"
#include "logging.hpp"
#include "lsp/jsonrpc.hpp"
#include "provider/client.hpp"
#include "tcp.hpp"
#include "text.hpp"

// The members of the protocol's parameter records that the handlers read.
namespace zovane::lsp::wire {
// The opened document as the editor sends it; its fields become a TextDocument.
struct TextDocumentItem {
    std::string uri;
    std::string language_id;
    std::int32_t version = 0;
    std::string text;
};
struct DidOpenParams {
    TextDocumentItem text_document;
};
struct VersionedDocumentId {
    std::string uri;
    std::int32_t version = 0;
};
// Only the text is read, not a range, so each change is taken as the document's whole new text;
// this matches the full sync (kind 1) that initialize announces.
struct ContentChange {
    std::string text;
};
struct DidChangeParams {
    VersionedDocumentId text_document;
    std::vector<ContentChange> content_changes;
};
struct DocumentId {
    std::string uri;
};
struct DidCloseParams {
    DocumentId text_document;
};
// In the protocol, trigger kind 1 means invoked by the user and 2 means typed trigger character; 1
// is also the value used when the editor sends no context.
struct CompletionContext {
    std::int32_t trigger_kind = 1;
};
struct CompletionParams {
    DocumentId text_document;
    Position position;
    // Optional because editors may leave the context out; completion then treats the request as
    // trigger kind 1.
    std::optional<CompletionContext> context;
};
struct HoverParams {
    DocumentId text_document;
    Position position;
};
struct CodeActionContext {
    // Kept as raw JSON trees so that code_action can test their severity and hand them back
    // unchanged in the fix action.
    std::vector<platform::json::Tree> diagnostics;
};
struct CodeActionParams {
    DocumentId text_document;
    Range range;
    CodeActionContext context;
};
}  // namespace zovane::lsp::wire

// Declares a JSON codec for each record, so that from_tree can decode it below.
ZOVANE_JSON_DECLARE(zovane::lsp::Position);
ZOVANE_JSON_DECLARE(zovane::lsp::Range);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::TextDocumentItem);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::DidOpenParams);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::VersionedDocumentId);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::ContentChange);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::DidChangeParams);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::DocumentId);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::DidCloseParams);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::CompletionContext);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::CompletionParams);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::HoverParams);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::CodeActionContext);
ZOVANE_JSON_DECLARE(zovane::lsp::wire::CodeActionParams);

namespace zovane::platform::json {
namespace w = zovane::lsp::wire;
using zovane::lsp::Position;
using zovane::lsp::Range;
// Each field entry pairs a JSON member name, in the protocol's camelCase, with the struct member
// it fills.
ZOVANE_JSON_RECORD(Position, "Position", Chat, field("line", &Position::line), field("character", &Position::character));
ZOVANE_JSON_RECORD(Range, "Range", Chat, field("start", &Range::start), field("end", &Range::end));
ZOVANE_JSON_RECORD(w::TextDocumentItem, "TextDocumentItem", Chat, field("uri", &w::TextDocumentItem::uri),
                   field("languageId", &w::TextDocumentItem::language_id),
                   field("version", &w::TextDocumentItem::version), field("text", &w::TextDocumentItem::text));
ZOVANE_JSON_RECORD(w::DidOpenParams, "DidOpenTextDocumentParams", Chat,
                   field("textDocument", &w::DidOpenParams::text_document));
ZOVANE_JSON_RECORD(w::VersionedDocumentId, "VersionedTextDocumentIdentifier", Chat,
                   field("uri", &w::VersionedDocumentId::uri), field("version", &w::VersionedDocumentId::version));
ZOVANE_JSON_RECORD(w::ContentChange, "TextDocumentContentChangeEvent", Chat, field("text", &w::ContentChange::text));
ZOVANE_JSON_RECORD(w::DidChangeParams, "DidChangeTextDocumentParams", Chat,
                   field("textDocument", &w::DidChangeParams::text_document),
                   field("contentChanges", &w::DidChangeParams::content_changes));
ZOVANE_JSON_RECORD(w::DocumentId, "TextDocumentIdentifier", Chat, field("uri", &w::DocumentId::uri));
ZOVANE_JSON_RECORD(w::DidCloseParams, "DidCloseTextDocumentParams", Chat,
                   field("textDocument", &w::DidCloseParams::text_document));
ZOVANE_JSON_RECORD(w::CompletionContext, "CompletionContext", Chat,
                   field("triggerKind", &w::CompletionContext::trigger_kind));
ZOVANE_JSON_RECORD(w::CompletionParams, "CompletionParams", Chat,
                   field("textDocument", &w::CompletionParams::text_document),
                   field("position", &w::CompletionParams::position),
                   field("context", &w::CompletionParams::context));
ZOVANE_JSON_RECORD(w::HoverParams, "HoverParams", Chat, field("textDocument", &w::HoverParams::text_document),
                   field("position", &w::HoverParams::position));
ZOVANE_JSON_RECORD(w::CodeActionContext, "CodeActionContext", Chat,
                   field("diagnostics", &w::CodeActionContext::diagnostics));
ZOVANE_JSON_RECORD(w::CodeActionParams, "CodeActionParams", Chat,
                   field("textDocument", &w::CodeActionParams::text_document),
                   field("range", &w::CodeActionParams::range), field("context", &w::CodeActionParams::context));
}  // namespace zovane::platform::json
// Defines the codecs declared above from the field tables.
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::Position)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::Range)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::TextDocumentItem)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::DidOpenParams)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::VersionedDocumentId)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::ContentChange)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::DidChangeParams)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::DocumentId)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::DidCloseParams)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::CompletionContext)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::CompletionParams)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::HoverParams)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::CodeActionContext)
ZOVANE_JSON_RECORD_CODEC(zovane::lsp::wire::CodeActionParams)

namespace zovane::lsp {

namespace logging = platform::logging;
namespace text = platform::text;
using kernel::model::provider::ProviderKind;
using platform::Error;
using platform::json::from_tree;

namespace {

// Completion item kind 1 is the protocol's plain-text kind; every item here uses it.
constexpr int kind_text = 1;
// Compared with the request's trigger kind: only a typed trigger character sends completion down
// the model path.
constexpr int trigger_character = 2;
// Documentation shown on the session-path items when no Done summary arrives.
constexpr std::string_view note_fallback = "AI assistance available";

Tree position_tree(std::uint64_t line, std::uint64_t character) {
    return Tree{{"line", line}, {"character", character}};
}

// Builds a protocol Range from zero-based line and UTF-16 character numbers.
Tree range_tree(std::uint64_t start_line, std::uint64_t start_char, std::uint64_t end_line, std::uint64_t end_char) {
    return Tree{{"start", position_tree(start_line, start_char)}, {"end", position_tree(end_line, end_char)}};
}

// Severity 1 is the protocol's Error level. A non-object, a missing severity or a non-integer one
// all count as not an error.
bool is_error_diagnostic(const Tree& diagnostic) {
    if (!diagnostic.is_object()) return false;
    const auto it = diagnostic.find("severity");
    return it != diagnostic.end() && it->is_number_integer() && it->get<std::int64_t>() == 1;
}

// Returns nothing when the key is missing or its value is not a string, so a config value of the
// wrong type reads the same as an absent one.
std::optional<std::string> string_member(const Tree& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string chat_with_provider(const ModelProvider& provider, const std::string& prompt) {
    // Refused before any client is built, so nothing is sent for a provider that has_usable_key
    // rejects.
    if (!runtime::provider::has_usable_key(provider)) throw Error("the provider has no API key");
    return runtime::provider::ProviderClient().simple_chat(provider, prompt);
}

ZoVaneLanguageServer::ZoVaneLanguageServer(Notify client, SessionService sessions, std::optional<ModelProvider> provider)
    : client_(std::move(client)), sessions_(std::move(sessions)), provider_(std::move(provider)) {}

// Returns a copy so the caller can use the provider after the lock is released.
std::optional<ModelProvider> ZoVaneLanguageServer::provider_copy() const {
    std::lock_guard lock(provider_mutex_);
    return provider_;
}

// A copy, not a reference: the document manager may change under later notifications while a
// handler is still waiting on the model.
std::optional<TextDocument> ZoVaneLanguageServer::document_copy(const std::string& uri) const {
    std::lock_guard lock(documents_mutex_);
    return documents_.get(uri);
}

Tree ZoVaneLanguageServer::initialize(const Tree&) const {
    // Sync kind 1 asks for full text on each change. The empty completion options object enables
    // completion with no trigger characters declared.
    return Tree{{"capabilities",
                 {{"textDocumentSync", 1},
                  {"hoverProvider", true},
                  {"completionProvider", Tree::object()},
                  {"codeActionProvider", true}}}};
}

void ZoVaneLanguageServer::initialized(const Tree&) const {
    // Message type 3 is the protocol's Info level.
    client_("window/logMessage", Tree{{"type", 3}, {"message", "ZoVane LSP initialized"}});
}

// The shutdown result is JSON null.
Tree ZoVaneLanguageServer::shutdown(const Tree&) const { return nullptr; }

void ZoVaneLanguageServer::did_open(const Tree& params) {
    // Params are decoded before the lock is taken, so a malformed message throws without holding
    // documents_mutex_.
    auto p = from_tree<wire::DidOpenParams>(params);
    auto& item = p.text_document;
    std::lock_guard lock(documents_mutex_);
    documents_.open(TextDocument{std::move(item.uri), std::move(item.text), std::move(item.language_id), item.version});
}

void ZoVaneLanguageServer::did_change(const Tree& params) {
    auto p = from_tree<wire::DidChangeParams>(params);
    // A change notification with no changes leaves the stored text as it is.
    if (p.content_changes.empty()) return;
    std::lock_guard lock(documents_mutex_);
    // Of several changes only the last is kept. Under full sync each change carries the whole
    // text, so the last one is the current document.
    documents_.update(p.text_document.uri, std::move(p.content_changes.back().text), p.text_document.version);
}

void ZoVaneLanguageServer::did_close(const Tree& params) {
    const auto p = from_tree<wire::DidCloseParams>(params);
    std::lock_guard lock(documents_mutex_);
    documents_.close(p.text_document.uri);
}

Tree ZoVaneLanguageServer::completion(const Tree& params) const {
    const auto provider = provider_copy();
    const auto p = from_tree<wire::CompletionParams>(params);
    // An absent context counts as kind 1, so such a request never reaches the model path.
    const int trigger = p.context ? p.context->trigger_kind : 1;
    const auto document = document_copy(p.text_document.uri);
    // A completion for a URI that was never opened gets one placeholder item instead of an empty
    // list.
    if (!document)
        return Tree::array({Tree{{"label", "zovane.todo"}, {"kind", kind_text}, {"detail", "Open a file to enable completions"}}});
    // Used in both prompts and as the insertText of the zovane.ai item.
    const std::string prefix(text::trim(line_prefix(document->text, p.position)));

    // Both conditions are needed: trigger kind 2 with no provider, or any other trigger kind with
    // a provider, goes to the session path below.
    if (trigger == trigger_character && provider) {
        std::vector<std::string> suggestions;
        try {
            const auto answer = chat_with_provider(
                *provider, fmt::format("为以下 {} 代码前缀生成 3 个可能的后续补全，每个补全不超过一行：\n\n{}",
                                       document->language_id, prefix));
            for (auto line : document_lines(answer)) {
                // At most three lines of the answer are kept; an answer of two lines gives two
                // items.
                if (suggestions.size() == 3) break;
                suggestions.emplace_back(text::trim(line));
            }
        } catch (const std::exception& e) {
            logging::debug("LSP completion model call failed", {logging::log_field("error", e.what())});
            // Replaces any lines already collected, so a failed call always yields exactly these
            // three labels.
            suggestions = {"completion 1", "completion 2", "completion 3"};
        }
        Tree items = Tree::array();
        // sortText is the index as text ("0", "1", "2"), which keeps the model's order when the
        // editor sorts; with at most three items the one-digit strings sort correctly.
        for (std::size_t i = 0; i < suggestions.size(); ++i)
            items.push_back(Tree{{"label", suggestions[i]},
                                 {"kind", kind_text},
                                 {"detail", fmt::format("AI suggestion #{}", i + 1)},
                                 {"sortText", fmt::format("{}", i)}});
        return items;
    }

    // Stays the fallback text unless the session reaches a Done event.
    std::string note(note_fallback);
    try {
        std::error_code ec;
        auto cwd = stdfs::current_path(ec);
        // When the working directory cannot be read, the session is created for "." instead of
        // failing.
        if (ec) cwd = ".";
        const auto session = sessions_.create_session(cwd);
        // Runs a whole session prompt synchronously; its events come back as a list once it is
        // finished.
        const auto events = sessions_.prompt(session.id, fmt::format("为以下代码前缀生成 3 个简短补全建议：{}", prefix),
                                             kernel::schema::ExecutionMode::Build,
                                             kernel::execution::ApprovalPolicy::Deny);
        for (const auto& event : events) {
            // The first Done event's summary becomes the note; events after it are ignored.
            if (const auto* done = event.get_if<runtime::session::SessionEvent::Done>()) {
                note = done->summary;
                break;
            }
        }
    } catch (const std::exception& e) {
        // A failed session is only logged, and the fixed items below are still returned with the
        // fallback note.
        logging::debug("LSP completion session failed", {logging::log_field("error", e.what())});
    }
    // Three fixed items. The note appears as documentation on zovane.explain and zovane.ai, and
    // zovane.ai inserts the trimmed prefix as plain text (format 1).
    return Tree::array({
        Tree{{"label", "zovane.explain"}, {"kind", kind_text}, {"detail", "Explain current context"}, {"documentation", note}},
        Tree{{"label", "zovane.fix"}, {"kind", kind_text}, {"detail", "Generate a fix suggestion"}},
        Tree{{"label", "zovane.ai"},
             {"kind", kind_text},
             {"detail", "AI-powered completion"},
             {"insertText", prefix},
             {"insertTextFormat", 1},
             {"documentation", note}},
    });
}

Tree ZoVaneLanguageServer::hover(const Tree& params) const {
    const auto provider = provider_copy();
    const auto p = from_tree<wire::HoverParams>(params);
    const auto document = document_copy(p.text_document.uri);
    // A hover on a document that is not open returns a null result, meaning no hover.
    if (!document) return nullptr;
    const std::uint64_t line_no = p.position.line;
    const auto& lang = document->language_id;
    const auto lines = document_lines(document->text);
    const std::string_view line = line_at(lines, p.position.line);

    std::optional<std::string> value;
    // On a model failure value stays empty, so the plain hover below is used instead.
    if (provider) {
        try {
            const auto answer = chat_with_provider(
                *provider, fmt::format("分析以下 {} 代码片段（光标在行 {}），给出简洁的解释（不超过 100 字）：\n\n```{}\n{}\n```",
                                       lang, line_no + 1, lang, context_window(document->text, p.position.line)));
            value = fmt::format("**ZoVane AI Analysis**\n\n{}\n\n---\n\n**Language:** {}\n**Position:** Line {}",
                                text::trim(answer), lang, line_no + 1);
        } catch (const std::exception& e) {
            logging::debug("LSP hover model call failed", {logging::log_field("error", e.what())});
        }
    }
    // Without a model answer the hover shows the language and the trimmed cursor line in a fenced
    // code block.
    if (!value) value = fmt::format("**Language:** {}\n\n**Line {}**\n```{}\n{}\n```", lang, line_no + 1, lang, text::trim(line));
    return Tree{{"contents", {{"kind", "markdown"}, {"value", *value}}},
                {"range", range_tree(line_no, 0, line_no, utf16_length(line))}};
}

Tree ZoVaneLanguageServer::code_action(const Tree& params) const {
    const auto provider = provider_copy();
    const auto p = from_tree<wire::CodeActionParams>(params);
    const auto document = document_copy(p.text_document.uri);
    // A code action on a document that is not open yields no actions.
    if (!document) return Tree::array();
    const auto& diagnostics = p.context.diagnostics;
    const bool any_error = std::any_of(diagnostics.begin(), diagnostics.end(), is_error_diagnostic);
    // A bare cursor with no error diagnostic gets no actions. For example, an empty range with
    // only a warning (severity 2) returns an empty list, while a selection or any error yields the
    // three actions.
    if (!any_error && p.range.start == p.range.end) return Tree::array();

    const auto& lang = document->language_id;
    // The selected text and the language travel as the arguments of the explain and refactor
    // commands.
    const std::string selected = selected_lines(document->text, p.range);
    Tree explain{{"title", "ZoVane: Explain this code"},
                 {"kind", "quickfix"},
                 {"command", {{"title", "Explain with AI"}, {"command", "zovane.explain"}, {"arguments", {selected, lang}}}}};
    // The fix action carries the request's diagnostics back; it gets an edit only when the model
    // call succeeds.
    Tree fix{{"title", "ZoVane: Fix errors"}, {"kind", "quickfix"}, {"diagnostics", Tree(diagnostics)}};
    if (provider) {
        try {
            const auto answer = chat_with_provider(
                *provider,
                fmt::format("修复以下 {} 代码中的错误，只输出修复后的代码，不要解释：\n\n```{}\n{}\n```", lang, lang, selected));
            // The fix replaces the selected lines whole, so applying it never leaves half a line
            // of the old text beside the new.
            const auto lines = document_lines(document->text);
            const Tree edit{{"range", range_tree(p.range.start.line, 0, p.range.end.line,
                                                 utf16_length(line_at(lines, p.range.end.line)))},
                            {"newText", fix_text(answer)}};
            // A workspace edit keyed by the document's URI, with a single text edit.
            fix["edit"] = Tree{{"changes", {{p.text_document.uri, Tree::array({edit})}}}};
        } catch (const std::exception& e) {
            // No edit: offering the unchanged lines as a "fix" would only pretend to mend them.
            logging::debug("LSP code action model call failed", {logging::log_field("error", e.what())});
        }
    }
    Tree refactor{{"title", "ZoVane: Refactor"},
                  {"kind", "refactor"},
                  {"command", {{"title", "Refactor with AI"}, {"command", "zovane.refactor"}, {"arguments", {selected, lang}}}}};
    // Whenever the early returns are passed, all three actions are returned in this order, with or
    // without a provider.
    return Tree::array({std::move(explain), std::move(fix), std::move(refactor)});
}

std::optional<ModelProvider> resolve_provider_for_lsp(const stdfs::path& root) {
    Tree config;
    try {
        // A missing file, text that is not valid UTF-8, a read error or a parse error each give no
        // provider.
        const auto content = platform::fs::read_file_if_exists(root / ".zovane" / "config.json");
        if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
        config = platform::json::parse_tree(*content);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!config.is_object()) return std::nullopt;
    const auto name = string_member(config, "current");
    const auto providers = config.find("providers");
    // Both a string "current" and a "providers" object are needed; the entry must also exist under
    // that exact name.
    if (!name || providers == config.end() || !providers->is_object()) return std::nullopt;
    const auto entry = providers->find(*name);
    if (entry == providers->end()) return std::nullopt;

    const std::string lower = text::to_ascii_lower(*name);
    // The name is matched without regard to ASCII case: "DeepSeek" gives DeepSeek, while an
    // unknown "Acme" gives Custom("acme"), holding the lower-cased name.
    ProviderKind kind = lower == "openai"     ? ProviderKind::OpenAi
                        : lower == "deepseek" ? ProviderKind::DeepSeek
                        : lower == "mimo"     ? ProviderKind::Mimo
                        : lower == "longcat"  ? ProviderKind::LongCat
                        : lower == "ollama"   ? ProviderKind::Ollama
                                              : ProviderKind::Custom(lower);
    ModelProvider provider;
    provider.kind = std::move(kind);
    // The default model, kept when the entry has no string "model".
    provider.model = "gpt-4o";
    // An entry that is not an object still yields a provider, with the default model and no key or
    // base URL; for example "providers": {"openai": true} gives OpenAi with "gpt-4o".
    if (entry->is_object()) {
        if (auto model = string_member(*entry, "model")) provider.model = std::move(*model);
        provider.api_key = string_member(*entry, "api_key");
        provider.base_url = string_member(*entry, "base_url");
    }
    return provider;
}

void serve_descriptors(int in_fd, int out_fd, std::optional<ModelProvider> provider) {
    jsonrpc::Endpoint endpoint(in_fd, out_fd);
    // The notify callback captures endpoint by reference; both live in this frame until serve
    // returns, so the server never outlives the endpoint.
    ZoVaneLanguageServer server([&](std::string_view method, Tree params) { endpoint.notify(method, std::move(params)); },
                                SessionService(), std::move(provider));
    // Every handler is registered before serve starts reading, so no request arrives unhandled.
    endpoint.on_request("initialize", [&](const Tree& p) { return server.initialize(p); });
    endpoint.on_request("shutdown", [&](const Tree& p) { return server.shutdown(p); });
    endpoint.on_request("textDocument/completion", [&](const Tree& p) { return server.completion(p); });
    endpoint.on_request("textDocument/hover", [&](const Tree& p) { return server.hover(p); });
    endpoint.on_request("textDocument/codeAction", [&](const Tree& p) { return server.code_action(p); });
    endpoint.on_notification("initialized", [&](const Tree& p) { server.initialized(p); });
    endpoint.on_notification("textDocument/didOpen", [&](const Tree& p) { server.did_open(p); });
    endpoint.on_notification("textDocument/didChange", [&](const Tree& p) { server.did_change(p); });
    endpoint.on_notification("textDocument/didClose", [&](const Tree& p) { server.did_close(p); });
    endpoint.serve();
}

void run_stdio_server() {
    stdfs::path cwd;
    try {
        // A failure to read the working directory is rethrown as Error carrying the system
        // message.
        cwd = stdfs::current_path();
    } catch (const stdfs::filesystem_error& e) {
        throw Error(e.code().message());
    }
    serve_descriptors(STDIN_FILENO, STDOUT_FILENO, resolve_provider_for_lsp(cwd));
}

void run_tcp_server(const LspConfig& config) {
    // Bind happens before the log line, so "listening" is only logged after a successful bind.
    auto listener = platform::tcp::Listener::bind(config.host, config.port);
    logging::info("LSP TCP server listening", {logging::log_field("host", config.host), logging::log_field("port", config.port)});
    for (;;) {
        platform::tcp::Address peer;
        // Nothing is served on TCP: the connection closes as soon as it is taken.
        auto stream = listener.accept(peer);
        // The stream is destroyed at the end of each pass, before the next accept.
        logging::debug("accepted LSP TCP connection");
    }
}

}  // namespace zovane::lsp
