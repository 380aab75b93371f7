#pragma once
// The language server: the documents the editor has open, completions, hovers and code actions
// from the configured chat model (or the session service), with fixed answers when the model
// cannot be asked. Standard output carries only protocol messages; logs go to standard error.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "json/tree.hpp"
#include "lsp/config.hpp"
#include "lsp/document.hpp"
#include "model/provider/model_provider.hpp"
#include "session/session.hpp"

namespace zovane::lsp {

namespace stdfs = std::filesystem;
using kernel::model::provider::ModelProvider;
using platform::json::Tree;
using runtime::session::SessionService;

// One chat request with a single user message through the provider's client, after refusing a provider that has no API key (Ollama takes none), as
// the task run does, before anything is sent.
std::string chat_with_provider(const ModelProvider& provider, const std::string& prompt);

class ZoVaneLanguageServer {
public:
    // Sends a notification to the editor.
    using Notify = std::function<void(std::string_view method, Tree params)>;

    ZoVaneLanguageServer(Notify client, SessionService sessions, std::optional<ModelProvider> provider);

    Tree initialize(const Tree& params) const;
    void initialized(const Tree& params) const;
    Tree shutdown(const Tree& params) const;
    void did_open(const Tree& params);
    void did_change(const Tree& params);
    void did_close(const Tree& params);
    Tree completion(const Tree& params) const;
    Tree hover(const Tree& params) const;
    Tree code_action(const Tree& params) const;

private:
    std::optional<ModelProvider> provider_copy() const;
    std::optional<TextDocument> document_copy(const std::string& uri) const;

    Notify client_;
    mutable std::mutex documents_mutex_;
    DocumentManager documents_;
    SessionService sessions_;
    mutable std::mutex provider_mutex_;
    std::optional<ModelProvider> provider_;
};

// From <root>/.zovane/config.json: its "providers" entry named by "current". None on any problem.
std::optional<ModelProvider> resolve_provider_for_lsp(const stdfs::path& root);

// LSP on a pair of descriptors until the input ends or the editor says exit; throws the first
// read or write failure.
void serve_descriptors(int in_fd, int out_fd, std::optional<ModelProvider> provider);
// LSP on standard input and output, with the provider of the current directory.
void run_stdio_server();
// Binds, logs "LSP TCP server listening", and closes every connection it accepts; returns only by
// throwing.
[[noreturn]] void run_tcp_server(const LspConfig& config);

}  // namespace zovane::lsp
