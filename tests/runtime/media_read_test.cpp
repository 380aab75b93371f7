/*
 * Tests the media.read tool and the helpers behind it: base64 encoding, choosing a provider kind
 * from a base URL and model name, and filling missing model arguments from the run's target.
 * MediaReadTest works in a fresh temp directory that is also the working directory. It writes the
 * files to read and, when needed, a project config.json whose one provider is a FakeChatServer.
 * Base64 mode returns type, size, dimensions and the encoded bytes. describe and ocr ask a vision
 * model when one can be used, and otherwise return fixed fallback texts.
 */
#include "tools/media/read.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_chat_server.hpp"
#include "web_fixture.hpp"

namespace media = zovane::runtime::tools::media::read;
namespace stdfs = std::filesystem;
using zovane::kernel::model::provider::ModelProvider;
using zovane::kernel::model::provider::ProviderKind;
using zovane::test::FakeChatServer;
using zovane::test::put_file;
using zovane::test::ScopedCwd;
using zovane::test::ScopedEnv;
using zovane::test::TempDir;
using zovane::test::thrown_by;
using Reply = zovane::test::FakeChatServer::Reply;
using Tree = zovane::platform::json::Tree;
using ::testing::HasSubstr;

TEST(MediaBase64, StandardAlphabetWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xfe", "+//+"},
    };
    // The cases cover every padding length, plus the + and / characters of the standard alphabet.
    for (const auto& [in, out] : cases) EXPECT_EQ(media::encode_base64(in), out) << in;
}

TEST(MediaProviderKind, FirstMatchingRuleDecides) {
    struct Case {
        const char* base_url;
        const char* model;
        ProviderKind kind;
    };
    // The first row shows a host rule winning over a model name that a later rule would match. mim
    // shows a partial model name is not enough, upper-case letters still match, and a pair
    // matching nothing gets the Custom kind.
    const Case cases[] = {
        {"https://api.xiaomimimo.com/v1", "gpt-4o", ProviderKind::Mimo},
        {"https://x.test/token-plan", "any", ProviderKind::Mimo},
        {"https://x.test", "MiMo-VL", ProviderKind::Mimo},
        {"https://x.test", "mim", ProviderKind::Custom("openai-compatible")},
        {"https://api.LongCat.chat", "m", ProviderKind::LongCat},
        {"https://x.test", "longcat-flash", ProviderKind::LongCat},
        {"https://api.deepseek.com", "gpt-4o", ProviderKind::DeepSeek},
        {"http://127.0.0.1:11434/v1", "llava", ProviderKind::Ollama},
        {"http://my-ollama:80", "llava", ProviderKind::Ollama},
        {"https://api.openai.com/v1", "x", ProviderKind::OpenAi},
        {"https://x.test", "GPT-4o", ProviderKind::OpenAi},
        {"https://x.test", "qwen-vl", ProviderKind::Custom("openai-compatible")},
    };
    for (const Case& c : cases) EXPECT_EQ(media::detect_provider_kind(c.base_url, c.model), c.kind) << c.base_url << " " << c.model;
}

TEST(MediaEnrich, TheRunTargetFillsOnlyWhatIsMissingAndKeepsTheKeyAtHome) {
    ModelProvider target;
    target.model = "vision-1";
    target.base_url = "https://provider.test/v1/";
    target.api_key = "sk-run";
    struct Case {
        Tree in;
        Tree out;
    };
    // Missing fields are filled from the target. The target's key is added only when no base_url
    // is given, or when the given one differs from the target's only by a trailing slash. A call's
    // own model and key are kept, and a non-object comes back unchanged.
    const Case cases[] = {
        {Tree{{"path", "a.png"}},
         Tree{{"api_key", "sk-run"}, {"base_url", "https://provider.test/v1/"}, {"model", "vision-1"}, {"path", "a.png"}}},
        {Tree{{"path", "a.png"}, {"base_url", "https://elsewhere.test"}},
         Tree{{"base_url", "https://elsewhere.test"}, {"model", "vision-1"}, {"path", "a.png"}}},
        {Tree{{"path", "a.png"}, {"base_url", "https://provider.test/v1"}},
         Tree{{"api_key", "sk-run"}, {"base_url", "https://provider.test/v1"}, {"model", "vision-1"}, {"path", "a.png"}}},
        {Tree{{"model", "mine"}, {"api_key", "own"}},
         Tree{{"api_key", "own"}, {"base_url", "https://provider.test/v1/"}, {"model", "mine"}}},
        {Tree::array({"a.png"}), Tree::array({"a.png"})},
    };
    for (const Case& c : cases) EXPECT_EQ(media::enrich_args(c.in, target), c.out) << c.in.dump();

    target.base_url.reset();
    target.api_key = "";
    // With the target's address removed and its key cleared, only the model is filled.
    EXPECT_EQ(media::enrich_args(Tree{{"path", "p"}}, target), (Tree{{"model", "vision-1"}, {"path", "p"}}));
}

namespace {

// After a fixed 16-byte prefix, the width and height follow as four big-endian bytes each, then
// five fixed bytes. That makes 16 + 8 + 5 = 29 bytes, with the width at offsets 16 to 19 and the
// height at 20 to 23.
std::string png(std::uint32_t w, std::uint32_t h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    s += std::string("\0\0\0\x0dIHDR", 8);
    for (std::uint32_t v : {w, h})
        for (int shift : {24, 16, 8, 0}) s += static_cast<char>((v >> shift) & 0xFF);
    s += std::string("\x08\x06\0\0\0", 5);
    return s;
}

// Members initialize in order: the temp dir, then OPENAI_API_KEY unset, then w made the working
// directory, then the fake provider started. Relative paths therefore resolve inside w.
class MediaReadTest : public zovane::test::WebToolTest {
protected:
    TempDir dir_;
    ScopedEnv no_openai_{"OPENAI_API_KEY", std::nullopt};
    const stdfs::path w = dir_.path();
    ScopedCwd cwd_{w};
    FakeChatServer provider;

    MediaReadTest() {}

    void file(const std::string& name, const std::string& bytes) { put_file(w / name, bytes); }

    // A project config.json with one provider at the fake server and one model.
    void config(std::vector<std::string> inputs, const std::string& model = "vision-1") {
        Tree in = Tree::array();
        for (auto& i : inputs) in.push_back(i);
        Tree doc = {{"model", "p/" + model},
                    {"provider",
                     {{"p",
                       {{"name", "P"},
                        {"base_url", provider.base_url() + "/"},
                        {"api_key", " sk-config "},
                        {"models", {{model, {{"name", model}, {"modalities", {{"input", in}, {"output", {"text"}}}}}}}}}}}}};
        put_file(w / ".zovane" / "config.json", zovane::platform::json::dump(doc));
    }

    Tree read(Tree args) { return data_of("media.read", std::move(args)); }
};

}  // namespace

TEST_F(MediaReadTest, Base64WithTypeSizeAndDimensions) {
    file("pic.png", png(640, 480));
    Tree d = read(Tree{{"path", "pic.png"}});
    // The 29 bytes and 640x480 follow from the png() layout. The path is reported as absolute.
    EXPECT_EQ(d, (Tree{{"data", media::encode_base64(png(640, 480))},
                       {"height", 480},
                       {"mime_type", "image/png"},
                       {"path", (w / "pic.png").string()},
                       {"size_bytes", 29},
                       {"source", "base64"},
                       {"summary", "image/png，29 bytes，640x480"},
                       {"width", 640}}));
}

TEST_F(MediaReadTest, TypesAndDimensionsByExtension) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string mime;
        Tree width;
        Tree height;
    };
    // The dot in this directory name lets the dir.v2/file case show that a dot outside the file
    // name is not an extension.
    stdfs::create_directories(w / "dir.v2");
    // The type comes from the extension, in any case, not from the content: PNG bytes named .JPEG
    // give no dimensions. Dimensions are read only from a PNG header or from P6 PPM numbers. Those
    // numbers are space-separated: a comment stops the reader, a leading + is accepted, and
    // 4294967296, one past the 32-bit range, is dropped alone.
    const Case cases[] = {
        {"IMAGE.PNG", png(2, 3), "image/png", 2, 3},
        {"short.png", png(2, 3).substr(0, 23), "image/png", nullptr, nullptr},
        {"fake.png", "not a png at all, twenty-four+ bytes", "image/png", nullptr, nullptr},
        {"photo.JPEG", png(2, 3), "image/jpeg", nullptr, nullptr},
        {"a.jpg", "x", "image/jpeg", nullptr, nullptr},
        {"a.gif", "GIF89a", "image/gif", nullptr, nullptr},
        {"a.webp", "RIFF", "image/webp", nullptr, nullptr},
        {"doc.pdf", "%PDF-1.7", "application/pdf", nullptr, nullptr},
        {"dir.v2/file", "x", "application/octet-stream", nullptr, nullptr},
        {"noext", "x", "application/octet-stream", nullptr, nullptr},
        {"p.ppm", "P6\n# no comments\n4 5\n255\n", "image/x-portable-pixmap", nullptr, nullptr},
        {"q.ppm", "P6 4 5 255 ", "image/x-portable-pixmap", 4, 5},
        {"r.ppm", "P6 +4 five", "image/x-portable-pixmap", 4, nullptr},
        {"s.ppm", "P6 4294967296 1", "image/x-portable-pixmap", nullptr, 1},
        {"t.ppm", "P3 4 5", "image/x-portable-pixmap", nullptr, nullptr},
        {"empty.png", "", "image/png", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        file(c.name, c.bytes);
        Tree d = read(Tree{{"path", c.name}});
        EXPECT_EQ(d["mime_type"], c.mime) << c.name;
        EXPECT_EQ(d["width"], c.width) << c.name;
        EXPECT_EQ(d["height"], c.height) << c.name;
        // The summary adds the dimensions only when both are known.
        std::string summary = c.width.is_null() || c.height.is_null()
                                  ? fmt::format("{}，{} bytes", c.mime, c.bytes.size())
                                  : fmt::format("{}，{} bytes，{}x{}", c.mime, c.bytes.size(), c.width.dump(), c.height.dump());
        EXPECT_EQ(d["summary"], summary) << c.name;
    }
    EXPECT_EQ(read(Tree{{"path", "empty.png"}})["data"], "");
}

TEST_F(MediaReadTest, RefusalsAndErrors) {
    file("a.png", png(1, 1));
    struct Case {
        Tree args;
        std::string message;
    };
    // These refusals return a failed result with null data. A path with a trailing space is not
    // trimmed, and the mode must be lower case. The file is checked before the mode, as the last
    // case shows.
    const Case cases[] = {
        {Tree::object(), "path is required"},
        {Tree{{"path", ""}}, "path is required"},
        {Tree{{"path", 5}}, "path is required"},
        {Tree{{"path", "missing.png"}}, "file not found: missing.png"},
        {Tree{{"path", "a.png "}}, "file not found: a.png "},
        {Tree{{"path", "a.png"}, {"mode", "OCR"}}, "mode must be one of: base64, ocr, describe"},
        {Tree{{"path", "missing.png"}, {"mode", "OCR"}}, "file not found: missing.png"},
    };
    for (const Case& c : cases) {
        auto out = run("media.read", c.args);
        EXPECT_FALSE(out.success) << c.args.dump();
        EXPECT_EQ(out.message, c.message) << c.args.dump();
        EXPECT_TRUE(out.data.is_null());
    }
    // Leaving the working directory, or naming a directory, throws instead of returning a failed
    // result.
    EXPECT_EQ(thrown_by([&] { run("media.read", Tree{{"path", "../elsewhere.png"}}); }), "path is blocked by sandbox policy");
    stdfs::create_directory(w / "folder");
    EXPECT_THAT(thrown_by([&] { run("media.read", Tree{{"path", "folder"}}); }), HasSubstr("failed to read"));
}

TEST_F(MediaReadTest, FilesAboveTheLimitAreRefusedUnread) {
    {
        std::ofstream out(w / "big.bin", std::ios::binary);
    }
    // The file is grown one byte past max_file_bytes without writing data, and the size check
    // refuses it before reading.
    stdfs::resize_file(w / "big.bin", media::max_file_bytes + 1);
    auto out = run("media.read", Tree{{"path", "big.bin"}});
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.message, "file too large: 20971521 bytes (limit 20971520 bytes)");
}

TEST_F(MediaReadTest, FallbackTextsWhenNoVisionModelCanBeUsed) {
    file("pic.png", png(3, 4));
    file("pic.jpg", "jpeg");
    const std::string png_path = (w / "pic.png").string();
    const std::string jpg_path = (w / "pic.jpg").string();
    // With no config file there is no vision model. describe lists path, type, dimensions when
    // known and size; ocr leaves out the size.
    Tree d = read(Tree{{"path", "pic.png"}, {"mode", "describe"}});
    EXPECT_EQ(d["source"], "fallback");
    EXPECT_EQ(d["data"], "图片描述能力暂未接入。文件: " + png_path +
                             "，类型: image/png，尺寸: 3x4，大小: 29 bytes。可先读取 base64，或接入视觉模型后在此返回结构化描述。");
    EXPECT_EQ(read(Tree{{"path", "pic.jpg"}, {"mode", "describe"}})["data"],
              "图片描述能力暂未接入。文件: " + jpg_path +
                  "，类型: image/jpeg，大小: 4 bytes。可先读取 base64，或接入视觉模型后在此返回结构化描述。");
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "ocr"}})["data"],
              "OCR 能力暂未接入。文件: " + png_path + "，类型: image/png，尺寸: 3x4。后续可在这里返回识别文本和位置信息。");
    EXPECT_EQ(read(Tree{{"path", "pic.jpg"}, {"mode", "ocr"}})["data"],
              "OCR 能力暂未接入。文件: " + jpg_path + "，类型: image/jpeg。后续可在这里返回识别文本和位置信息。");

    // A configured model that takes only text is never asked.
    config({"text"});
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "ocr"}})["source"], "fallback");
    // Nor one named in the arguments that the settings know as text-only.
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "ocr"}, {"model", "vision-1"}, {"base_url", provider.base_url()}})["source"],
              "fallback");
    EXPECT_EQ(provider.request_count(), 0u);

    // A broken settings file, and a model that fails, fall back too.
    put_file(w / ".zovane" / "config.json", "{broken");
    // An unparsable config.json and a provider answering 500 both end in the fallback rather than
    // an error.
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "describe"}})["source"], "fallback");
    config({"text", "image"});
    provider.reply(Reply::error(500, "down"));
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "describe"}})["source"], "fallback");
}

TEST_F(MediaReadTest, ConfiguredVisionModelAnswers) {
    file("pic.png", png(3, 4));
    config({"text", "image"});
    provider.reply(Reply::completion("a red square"));
    Tree d = read(Tree{{"path", "pic.png"}, {"mode", "describe"}});
    EXPECT_EQ(d["source"], "provider");
    EXPECT_EQ(d["data"], "a red square");
    EXPECT_EQ(d["summary"], "image/png，29 bytes，3x4");

    // The request goes to /v1/chat/completions despite the trailing slash, and the padded key is
    // trimmed in the Bearer header.
    auto req = provider.chat_requests().at(0);
    EXPECT_EQ(req.path, "/v1/chat/completions");
    EXPECT_EQ(req.header("Authorization"), "Bearer sk-config");
    Tree body = zovane::platform::json::parse_tree(req.body);
    EXPECT_EQ(body["model"], "vision-1");
    // One user message holds a text part with the prompt and file path, then an image_url part
    // with a data URL of the MIME type and the base64 bytes.
    const Tree& parts = body["messages"][0]["content"];
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(parts[0], (Tree{{"text", "请描述这张图片的主要内容、布局和关键信息。文件路径: " + (w / "pic.png").string()}, {"type", "text"}}));
    EXPECT_EQ(parts[1], (Tree{{"image_url", {{"url", "data:image/png;base64," + media::encode_base64(png(3, 4))}}},
                              {"type", "image_url"}}));

    provider.reply(Reply::completion("TEXT"));
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "ocr"}})["data"], "TEXT");
    Tree ocr = zovane::platform::json::parse_tree(provider.chat_requests().at(1).body);
    EXPECT_EQ(ocr["messages"][0]["content"][0]["text"],
              "请对图片执行 OCR，提取可见文字。保留自然阅读顺序，按段落输出。文件路径: " + (w / "pic.png").string());
}

TEST_F(MediaReadTest, ExplicitTargetWithoutSettingsIsTrusted) {
    file("pic.png", png(1, 1));
    provider.reply(Reply::completion("seen"));
    // With no settings at all, a model, address and key passed as arguments are used directly, and
    // the extra trailing slashes do not change the request path.
    Tree d = read(Tree{{"path", "pic.png"},
                       {"mode", "describe"},
                       {"model", "some-vl"},
                       {"base_url", provider.base_url() + "//"},
                       {"api_key", "sk-arg"}});
    EXPECT_EQ(d["source"], "provider");
    auto req = provider.chat_requests().at(0);
    EXPECT_EQ(req.path, "/v1/chat/completions");
    EXPECT_EQ(req.header("Authorization"), "Bearer sk-arg");
}

TEST_F(MediaReadTest, TheGuardJudgesOnlyTheModelsOwnArguments) {
    file("pic.png", png(1, 1));
    zovane::test::ScopedSandboxSlots::install(zovane::runtime::sandbox::ExecutionMode::Plan);

    ModelProvider target;
    target.kind = ProviderKind::OpenAi;
    target.model = "vision-1";
    target.base_url = provider.base_url();
    target.api_key = "sk-run";
    {
        // While the scope lives, its target fills in missing arguments. A plain base64 read needs
        // no network and passes the guard.
        media::RunTargetScope scope(target);
        EXPECT_EQ(read(Tree{{"path", "pic.png"}})["source"], "base64");

        // The run's target answers describe calls, with the run's key at the run's address.
        provider.reply(Reply::completion("described"));
        EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "describe"}})["data"], "described");
        EXPECT_EQ(provider.chat_requests().at(0).header("Authorization"), "Bearer sk-run");

        // An address the model chose itself is judged by the guard as before.
        EXPECT_EQ(thrown_by([&] {
                      // A base_url given by the call itself is judged by the guard and blocked in
                      // Plan mode.
                      run("media.read", Tree{{"path", "pic.png"}, {"base_url", "https://elsewhere.test/v1"}});
                  }),
                  "network access blocked by sandbox policy");
    }
    // Outside the scope nothing is added.
    EXPECT_EQ(read(Tree{{"path", "pic.png"}, {"mode", "describe"}})["source"], "fallback");
    // After the scope ends no target is filled in, so describe falls back and the provider has
    // seen only the one request made inside the scope.
    EXPECT_EQ(provider.request_count(), 1u);
}
