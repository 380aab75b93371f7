/*
 * Keeps the CLI's usage text and version line as compile-time constants, exposes them as views and
 * writes them unchanged to standard output.
 */
#include "cmd/help_text.hpp"

#include <cstdio>

namespace zovane::cli::cmd {

namespace {

// Every line, including the last, ends in a newline, so printing adds nothing.
constexpr std::string_view usage =
    "ZoVane\n"
    "\n"
    "Usage:\n"
    "  zovane \"<task>\" [--mode plan|build|yolo] [--max-iterations N] [--json] [--prompt|--approve|--deny]\n"
    "  zovane orchestrator \"<task>\"\n"
    "  zovane profile [ls|use <name>|show]\n"
    "  zovane plugin [list]\n"
    "  zovane doctor\n"
    "  zovane diff [--cached]\n"
    "  zovane hooks\n"
    "  zovane ide [status|vscode|cursor|jetbrains|config show|path|set acp|lsp --host HOST --port PORT]\n"
    "  zovane config [show|path|user ...|project ...|set <key> <value>|clear <key>]\n"
    "  zovane keybindings\n"
    "  zovane outstyle [show|concise|explain|teach|clear|path|project ...]\n"
    "  zovane prompt [show [task...]|doctor|edit project]\n"
    "  zovane wiki\n"
    "  zovane vim [show|on|off|project show|on|off]\n"
    "  zovane skill [search|install|list|show|update|remove|run]\n"
    "  zovane sandbox [show [plan|build|yolo] [--json]|diff [plan|build|yolo] [--json]|doctor [plan|build|yolo] [--json]|init|path|set <mode> <key> <value>|clear <mode> <key>]\n"
    "  zovane mcp [search|install|list|show|enable|disable|remove|inspect|tools|call]\n"
    "  zovane memory [show|search <query>|path|summary|append <content> [--type memory|preference|workflow|decision] [--global|-g]]\n"
    "  zovane insight\n"
    "  zovane acp [serve|status] [--host HOST] [--port PORT]\n"
    "  zovane lsp [serve|status] [--tcp] [--host HOST] [--port PORT]\n"
    "  zovane serve [--acp] [--lsp]\n"
    "  zovane init       # 轻量初始化，识别技术栈和基础项目信息\n"
    "  zovane init-deep  # 深度初始化，生成严格协作配置和工作流\n"
    "  zovane mistakes [list|show <index>]\n"
    "  zovane status\n"
    "  zovane update [--check|--force]\n"
    "  zovane repl\n"
    "  zovane tui\n"
    "  zovane --help\n"
    "  zovane --version\n";

// ZOVANE_VERSION must be a string literal at build time, because it is joined to the surrounding
// literals by the compiler.
constexpr std::string_view version = "zovane " ZOVANE_VERSION "\n";

// fwrite writes exactly size() bytes, so the view needs no terminator; it bypasses std::cout and
// appends no newline of its own.
void write_stdout(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

// Both views point at static constants and stay valid for the whole program.
std::string_view usage_text() { return usage; }
std::string_view version_line() { return version; }

void print_help() { write_stdout(usage); }
void print_version() { write_stdout(version); }

}  // namespace zovane::cli::cmd
