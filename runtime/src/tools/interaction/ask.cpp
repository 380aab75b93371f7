/*
 * Answers every valid call at once with a pending question and no answer. spec describes the
 * arguments and the result, and execute checks only that a non-empty question string is present.
 * It then echoes the question, its options and the multiple-choice flag back with empty answer
 * fields, leaving the asking to whoever reads `pending`.
 */
#include "tools/interaction/ask.hpp"

namespace zovane::runtime::tools::interaction::ask {

using platform::json::Tree;

ToolSpec spec() {
    return {
        .name = "interaction.ask",
        .description = "向用户提问并返回待确认问题",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"question", {{"type", "string"}, {"description", "问题内容"}}},
                         {"options", {{"type", "array"}, {"items", {{"type", "object"}}}}},
                         {"allow_multiple", {{"type", "boolean"}, {"default", false}}}}},
                       {"required", Tree::array({"question"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"answer", {{"type", "string"}}},
                     {"answers", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                     {"cancelled", {{"type", "boolean"}}},
                     {"pending", {{"type", "boolean"}}},
                     {"question", {{"type", "string"}}}}}},
        .tags = {"interaction", "ask"},
        .timeout_ms = 1000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::Execute,
    };
}

ToolOutput execute(Tree arguments) {
    const bool is_object = arguments.is_object();
    // Null for any missing key, and for every key when the arguments are not an object, so a
    // non-object call fails as a missing question.
    auto get = [&](const char* key) -> const Tree* {
        if (!is_object) return nullptr;
        auto it = arguments.find(key);
        return it == arguments.end() ? nullptr : &*it;
    };
    const Tree* question = get("question");
    if (!question || !question->is_string() || question->get_ref<const std::string&>().empty())
        return ToolOutput::failure("question is required");
    const Tree* allow_multiple = get("allow_multiple");
    const Tree* options = get("options");

    // allow_multiple falls back to false unless it is a real boolean; options are copied as given,
    // of any type, and become null when absent.
    Tree data = {
        {"allow_multiple", allow_multiple && allow_multiple->is_boolean() ? allow_multiple->get<bool>() : false},
        {"answer", ""},
        {"answers", Tree::array()},
        {"cancelled", false},
        {"options", options ? *options : Tree(nullptr)},
        {"pending", true},
        {"question", *question},
    };
    return ToolOutput::with_message(ToolOutput::ok(std::move(data)), "interactive answer required");
}

}  // namespace zovane::runtime::tools::interaction::ask
