/*
 * Reads one file named by the call and returns it either as base64 or as a vision model's text
 * about it, with its MIME type, byte count and, for PNG and PPM, pixel size. execute first
 * completes the arguments from this thread's run target, which RunTargetScope sets. It then reads
 * the file beneath its allowed root and branches on the mode. For ocr and describe, vision_target
 * picks a model from the explicit arguments or from the project's .zovane/config.json, and
 * ask_vision_model queries it; any failure there yields fallback_text. The result's source field
 * tells which of base64, provider or fallback produced data.
 */
#include "tools/media/read.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "fs.hpp"
#include "model/config/zovane_config.hpp"
#include "model/provider/chat_message.hpp"
#include "provider/client.hpp"
#include "text.hpp"
#include "tools/fs/access.hpp"

namespace zovane::runtime::tools::media::read {

namespace {

using platform::json::Tree;
using kernel::model::config::ModelRule;
using kernel::model::provider::ChatMessage;
using kernel::model::provider::MessagePart;
namespace stdfs = std::filesystem;
namespace text = platform::text;

// Per thread, so only a task run on this same thread sees its target; empty outside any
// RunTargetScope, and then execute uses the model's arguments as they stand.
thread_local std::optional<ModelProvider> run_target;

struct Args {
    std::string path;
    // Stays base64 when the mode argument is missing or not a string; any other string is kept as
    // is and only judged later in execute.
    std::string mode = "base64";
    std::optional<std::string> model;
    std::optional<std::string> base_url;
    std::optional<std::string> api_key;
};

// Nothing for a non-object, a missing key or a non-string value, so a number given as path reads
// as no path at all.
std::optional<std::string> string_arg(const Tree& arguments, const char* key) {
    if (!arguments.is_object()) return std::nullopt;
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

Args read_args(const Tree& arguments) {
    Args a;
    a.path = string_arg(arguments, "path").value_or("");
    if (auto mode = string_arg(arguments, "mode")) a.mode = std::move(*mode);
    a.model = string_arg(arguments, "model");
    a.base_url = string_arg(arguments, "base_url");
    a.api_key = string_arg(arguments, "api_key");
    return a;
}

// Lowercased text after the last dot; with no dot the whole path is used, so "IMAGE.PNG" gives
// "png" while "README" gives "readme", which maps to application/octet-stream.
std::string extension_of(std::string_view path) {
    std::size_t dot = path.rfind('.');
    return text::to_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

std::string mime_type_for(std::string_view ext) {
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "ppm") return "image/x-portable-pixmap";
    if (ext == "pdf") return "application/pdf";
    return "application/octet-stream";
}

struct Dimensions {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    bool known() const { return width && height; }
};

// The caller guarantees four bytes from `at`; each byte is widened as unsigned before shifting so
// that high bytes do not sign-extend into the result.
std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::optional<std::uint32_t> parse_u32(std::string_view word) {
    auto n = text::parse_unsigned_word(word, 0xFFFFFFFFull);
    if (!n) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// Only PNG and PPM are inspected; every other extension, and any file whose header does not match,
// leaves both sides unknown, which the result shows as null width and height.
Dimensions dimensions_of(std::string_view ext, std::string_view bytes) {
    Dimensions d;
    if (ext == "png") {
        static constexpr std::array<unsigned char, 8> signature{137, 80, 78, 71, 13, 10, 26, 10};
        // 24 bytes cover the eight-byte signature, the IHDR chunk header and the two big-endian
        // words read at offsets 16 and 20.
        if (bytes.size() >= 24 &&
            std::equal(signature.begin(), signature.end(), bytes.begin(),
                       [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
            d.width = big_endian_u32(bytes, 16);
            d.height = big_endian_u32(bytes, 20);
        }
    } else if (ext == "ppm") {
        // The header is split as text: for "P6 640 480 255" followed by pixels, words 1 and 2 give
        // 640x480; a word that does not parse leaves that side unknown while the other may still
        // be set.
        const std::string as_text = text::lossy_utf8(bytes);
        auto words = text::split_whitespace(as_text);
        if (!words.empty() && words[0] == "P6") {
            if (words.size() > 1) d.width = parse_u32(words[1]);
            if (words.size() > 2) d.height = parse_u32(words[2]);
        }
    }
    return d;
}

std::string trim_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// False when the rule declares no modalities at all, so such a model is never chosen for images.
bool accepts_images(const ModelRule& rule) {
    if (!rule.modalities) return false;
    const auto& input = rule.modalities->input;
    return std::find(input.begin(), input.end(), "image") != input.end();
}

// Read from .zovane/config.json relative to the current directory; a missing file, or any
// exception while reading or parsing, gives nothing, which vision_target treats as no
// configuration.
std::optional<kernel::model::config::ZoVaneConfig> project_model_config() {
    try {
        auto text_in = platform::fs::read_file_if_exists(stdfs::path(".zovane") / "config.json");
        if (!text_in) return std::nullopt;
        return kernel::model::config::read_config(*text_in);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The vision target, when one can be used for images.
std::optional<ModelProvider> vision_target(const Args& a) {
    const auto config = project_model_config();
    // Both model and base_url are needed for this explicit route; a model alone is looked up in
    // the configuration below, and there the api_key argument is not used.
    if (a.model && a.base_url) {
        ModelProvider target;
        target.kind = detect_provider_kind(*a.base_url, *a.model);
        target.model = *a.model;
        target.base_url = trim_trailing_slashes(*a.base_url);
        target.api_key = a.api_key;
        // A target named in the arguments is trusted with images unless the project's settings
        // know its model and say it takes none.
        if (config) {
            if (auto known = config->resolve_provider_and_model(*a.model)) {
                target.rule = known->rule;
                if (!accepts_images(known->rule)) return std::nullopt;
            }
        }
        return target;
    }
    if (!config) return std::nullopt;
    // A blank or whitespace-only model argument counts as none, so the configuration's default
    // model is resolved instead.
    std::string reference = a.model && !text::trim(*a.model).empty() ? *a.model : config->model;
    auto resolved = config->resolve_provider_and_model(reference);
    if (!resolved) return std::nullopt;
    if (!accepts_images(resolved->rule)) return std::nullopt;
    ModelProvider target;
    target.kind = detect_provider_kind(resolved->provider.base_url, resolved->model_key);
    target.model = resolved->model_key;
    target.base_url = trim_trailing_slashes(resolved->provider.base_url);
    // The configured key is trimmed and left unset when blank.
    std::string key(text::trim(resolved->provider.api_key));
    if (!key.empty()) target.api_key = std::move(key);
    target.rule = resolved->rule;
    return target;
}

// The mode is already ocr or describe here; anything but ocr gets the describe wording, and the
// pixel size appears only when both sides are known.
std::string fallback_text(const std::string& mode, const std::string& path, const std::string& mime,
                          const Dimensions& d, std::uint64_t size) {
    if (mode == "ocr") {
        if (d.known())
            return fmt::format("OCR 能力暂未接入。文件: {}，类型: {}，尺寸: {}x{}。后续可在这里返回识别文本和位置信息。", path,
                               mime, *d.width, *d.height);
        return fmt::format("OCR 能力暂未接入。文件: {}，类型: {}。后续可在这里返回识别文本和位置信息。", path, mime);
    }
    if (d.known())
        return fmt::format(
            "图片描述能力暂未接入。文件: {}，类型: {}，尺寸: {}x{}，大小: {} bytes。可先读取 base64，或接入视觉模型后在此返回结构化描述。",
            path, mime, *d.width, *d.height, size);
    return fmt::format(
        "图片描述能力暂未接入。文件: {}，类型: {}，大小: {} bytes。可先读取 base64，或接入视觉模型后在此返回结构化描述。", path,
        mime, size);
}

// The model's answer, or nothing when no usable model answered.
std::optional<std::string> ask_vision_model(const Args& a, const std::string& path, const std::string& mime,
                                            std::string_view bytes) {
    // Target lookup, encoding and the chat request all sit inside the try, so a missing model, a
    // network error or a refused request all end in the fallback text.
    try {
        auto target = vision_target(a);
        if (!target) return std::nullopt;
        std::string prompt =
            a.mode == "ocr"
                ? fmt::format("请对图片执行 OCR，提取可见文字。保留自然阅读顺序，按段落输出。文件路径: {}", path)
                : fmt::format("请描述这张图片的主要内容、布局和关键信息。文件路径: {}", path);
        std::vector<MessagePart> parts;
        parts.push_back(MessagePart::text(std::move(prompt)));
        // The image travels inline as a data URL carrying the file's MIME type, so a file of
        // unknown type is sent as application/octet-stream.
        parts.push_back(MessagePart::image_url(fmt::format("data:{};base64,{}", mime, encode_base64(bytes))));
        std::vector<ChatMessage> messages;
        messages.push_back(ChatMessage::user_parts(std::move(parts)));
        provider::ProviderClient client;
        return client.simple_chat_messages_with_usage(*target, std::move(messages)).text;
    } catch (const std::exception&) {
        // Any failure means the fallback text; the reason is deliberately not reported.
        return std::nullopt;
    }
}

}  // namespace

ToolSpec spec() {
    auto described = [](const char* text_in) { return Tree{{"type", "string"}, {"description", text_in}}; };
    auto typed = [](Tree type) { return Tree{{"type", std::move(type)}}; };
    return {
        .name = "media.read",
        .description = "读取图片、PDF 等非文本文件",
        .parameters = {{"type", "object"},
                       {"properties",
                        {{"path", described("文件路径")},
                         {"mode",
                          {{"type", "string"},
                           {"enum", Tree::array({"base64", "ocr", "describe"})},
                           {"default", "base64"}}},
                         {"model", described("可选，显式指定 provider/model 或 model")},
                         {"base_url", described("可选，显式指定 provider base url")},
                         {"api_key", described("可选，显式指定 provider api key")}}},
                       {"required", Tree::array({"path"})}},
        .output = {{"type", "object"},
                   {"properties",
                    {{"path", typed("string")},
                     {"mime_type", typed("string")},
                     {"data", typed("string")},
                     {"source", typed("string")},
                     {"size_bytes", typed("integer")},
                     {"width", typed(Tree::array({"integer", "null"}))},
                     {"height", typed(Tree::array({"integer", "null"}))},
                     {"summary", typed("string")}}}},
        .tags = {"media", "read"},
        .timeout_ms = 10000,
        .requires_approval = false,
        .side_effect_level = SideEffectLevel::ReadOnly,
    };
}

// Throws platform::Error when the read itself fails or the path is not a regular file; an empty
// path, a missing file, an oversized file and an unknown mode come back as failure outputs
// instead.
ToolOutput execute(Tree arguments) {
    // Enrichment comes before read_args, so below a model, base_url or api_key taken from the
    // target cannot be told apart from one the model gave.
    if (run_target) arguments = enrich_args(std::move(arguments), *run_target);
    const Args a = read_args(arguments);
    if (a.path.empty()) return ToolOutput::failure("path is required");
    const auto allowed = fs::access::resolve_allowed(a.path, false);
    const stdfs::path& resolved = allowed.path;

    std::error_code ec;
    const stdfs::file_status status = stdfs::status(resolved, ec);
    // A status error counts as not found, and the message shows the path as given, not as
    // resolved.
    if (ec || !stdfs::exists(status)) return ToolOutput::failure(fmt::format("file not found: {}", a.path));
    // The limit is checked only for regular files whose size can be read; anything else goes on to
    // read_regular_beneath, whose empty result is reported as not a regular file.
    if (stdfs::is_regular_file(status)) {
        const std::uintmax_t size = stdfs::file_size(resolved, ec);
        if (!ec && size > max_file_bytes)
            return ToolOutput::failure(fmt::format("file too large: {} bytes (limit {} bytes)", size, max_file_bytes));
    }
    // Opened beneath the checked directory, so a link swapped in since the check is refused.
    std::optional<std::string> read;
    try {
        read = platform::fs::read_regular_beneath(allowed.root, resolved);
    } catch (const platform::Error& e) {
        // Only the root cause is kept, rewrapped with a context that names the resolved path.
        throw platform::Error(e.root_cause()).context(fmt::format("failed to read {}", resolved.string()));
    }
    if (!read) throw platform::Error::format("{} is not a regular file", resolved.string())
                   .context(fmt::format("failed to read {}", resolved.string()));
    const std::string bytes = std::move(*read);

    const std::string shown = resolved.string();
    // Extension, and so MIME type, come from the path as the caller wrote it, not from the
    // resolved path and never from the file's contents.
    const std::string ext = extension_of(a.path);
    const std::string mime = mime_type_for(ext);
    const Dimensions dims = dimensions_of(ext, bytes);
    const std::uint64_t size = bytes.size();

    std::string data;
    std::string source;
    // The mode is checked only after the file has been read, so an unknown mode on a missing file
    // reports the file error first.
    if (a.mode == "base64") {
        data = encode_base64(bytes);
        source = "base64";
    } else if (a.mode == "ocr" || a.mode == "describe") {
        if (auto answer = ask_vision_model(a, shown, mime, bytes)) {
            data = std::move(*answer);
            source = "provider";
        } else {
            data = fallback_text(a.mode, shown, mime, dims, size);
            source = "fallback";
        }
    } else {
        return ToolOutput::failure("mode must be one of: base64, ocr, describe");
    }

    // Mime and size always, plus WxH only when both are known, e.g. "image/png，2048
    // bytes，640x480".
    std::string summary = dims.known() ? fmt::format("{}，{} bytes，{}x{}", mime, size, *dims.width, *dims.height)
                                       : fmt::format("{}，{} bytes", mime, size);
    auto number_or_null = [](const std::optional<std::uint32_t>& n) { return n ? Tree(*n) : Tree(nullptr); };
    Tree out = {
        {"data", std::move(data)},
        {"height", number_or_null(dims.height)},
        {"mime_type", mime},
        {"path", shown},
        {"size_bytes", size},
        {"source", std::move(source)},
        {"summary", std::move(summary)},
        {"width", number_or_null(dims.width)},
    };
    return ToolOutput::ok(std::move(out));
}

// Each three bytes become four characters, and a trailing one or two bytes are padded with "==" or
// "=". For "Ma", n = 0x4D6100 gives indices 19, 22 and 4, so the output is "TWE="; an empty input
// gives an empty string.
std::string encode_base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Exact output length, (n + 2) / 3 * 4: 4 characters for 1 to 3 bytes, 8 for 4 to 6.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = at(i) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Both inputs are lowercased and tested in a fixed order where the first match wins, so an earlier
// test beats a later one. For example, a model "GPT-4o" behind a base URL containing none of the
// listed parts becomes OpenAi, and anything unmatched becomes a Custom openai-compatible kind.
ProviderKind detect_provider_kind(std::string_view base_url_in, std::string_view model_in) {
    const std::string base_url = text::to_lower(base_url_in);
    const std::string model = text::to_lower(model_in);
    auto has = [](const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; };
    if (has(base_url, "xiaomimimo") || has(base_url, "token-plan")) return ProviderKind::Mimo;
    if (text::char_count(model) >= 4 && model.starts_with("mimo")) return ProviderKind::Mimo;
    if (has(base_url, "longcat") || has(model, "longcat")) return ProviderKind::LongCat;
    if (has(base_url, "deepseek")) return ProviderKind::DeepSeek;
    if (has(base_url, "127.0.0.1:11434") || has(base_url, "localhost:11434") || has(base_url, "ollama"))
        return ProviderKind::Ollama;
    if (has(base_url, "openai") || model.starts_with("gpt-")) return ProviderKind::OpenAi;
    return ProviderKind::Custom("openai-compatible");
}

Tree enrich_args(Tree arguments, const ModelProvider& target) {
    if (!arguments.is_object()) return arguments;
    // Recorded before any change, because whether the model chose a base URL decides below whether
    // the target's key may be added.
    const bool model_gave_url = arguments.contains("base_url");
    if (!arguments.contains("model")) arguments["model"] = target.model;
    if (!model_gave_url && target.base_url && !target.base_url->empty()) arguments["base_url"] = *target.base_url;
    if (!arguments.contains("api_key") && target.api_key && !target.api_key->empty()) {
        // With no base_url from the model, the URL in effect is the target's own. With one, it
        // counts as own only when it is a string equal to the target's after trailing slashes are
        // trimmed, so values differing only by a final slash match.
        bool own_url = !model_gave_url;
        if (model_gave_url) {
            const Tree& given = arguments["base_url"];
            own_url = given.is_string() && target.base_url &&
                      trim_trailing_slashes(given.get<std::string>()) == trim_trailing_slashes(*target.base_url);
        }
        if (own_url) arguments["api_key"] = *target.api_key;
    }
    return arguments;
}

// The previous target is moved aside and restored by the destructor, so nested scopes on one
// thread unwind to the outer target and the outermost leaves none.
RunTargetScope::RunTargetScope(ModelProvider target) : previous_(std::move(run_target)) { run_target = std::move(target); }

RunTargetScope::~RunTargetScope() { run_target = std::move(previous_); }

}  // namespace zovane::runtime::tools::media::read
