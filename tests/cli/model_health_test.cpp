// The model-health file: its writer's format, the counts, and its tolerance of bad files.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "fs.hpp"
#include "json/codec.hpp"
#include "stores/model_health.hpp"
#include "support/read_error.hpp"
#include "support/scoped_dir.hpp"

namespace {

using namespace zovane::cli::provider_runtime;
namespace json = zovane::platform::json;
namespace fs = zovane::platform::fs;
using zovane::test::TempDir;

// Each test works in a temporary directory. `file()` is the health file under it, `stored()`
// parses that file back, and `write` seeds it with raw text.
class ModelHealth : public ::testing::Test {
protected:
    TempDir ws;
    std::filesystem::path file() const { return model_health_path(ws.path()); }
    ModelHealthStore stored() const { return json::from_text<ModelHealthStore>(fs::read_file(file())); }
    void write(std::string_view text) const { fs::write_atomic(file(), text); }
};

// The keys are "provider/model" and print sorted regardless of insertion order, with two-space
// indents and a null `last_error`. There is no trailing newline. `updated_at` is read back from
// the file because it comes from the clock.
TEST_F(ModelHealth, WritesEveryKeySortedAndPrettyWithoutFinalNewline) {
    record_model_health(ws.path(), "zeta", "m", true, std::nullopt);
    record_model_health(ws.path(), "alpha", "m", false, std::nullopt);
    const std::string text = fs::read_file(file());
    const auto stamp_of = [&](const std::string& key) { return stored().entries.at(key).updated_at; };
    const std::string expected = "{\n"
                                 "  \"entries\": {\n"
                                 "    \"alpha/m\": {\n"
                                 "      \"success_count\": 0,\n"
                                 "      \"failure_count\": 1,\n"
                                 "      \"last_status\": \"unhealthy\",\n"
                                 "      \"last_error\": null,\n"
                                 "      \"updated_at\": " +
                                 std::to_string(stamp_of("alpha/m")) +
                                 "\n"
                                 "    },\n"
                                 "    \"zeta/m\": {\n"
                                 "      \"success_count\": 1,\n"
                                 "      \"failure_count\": 0,\n"
                                 "      \"last_status\": \"healthy\",\n"
                                 "      \"last_error\": null,\n"
                                 "      \"updated_at\": " +
                                 std::to_string(stamp_of("zeta/m")) +
                                 "\n"
                                 "    }\n"
                                 "  }\n"
                                 "}";
    EXPECT_EQ(text, expected);
    EXPECT_GT(stamp_of("alpha/m"), 1700000000u);
}

// Each failure adds to `failure_count` and sets `last_error`. A success adds to `success_count`,
// marks the entry healthy and clears the error, but keeps `failure_count` at 2.
TEST_F(ModelHealth, SuccessAfterFailuresKeepsTheFailureCountAndClearsTheError) {
    record_model_health(ws.path(), "p", "m", false, std::string("Provider error (500 Internal Server Error): x"));
    EXPECT_EQ(stored().entries.at("p/m").last_error, "Provider error (500 Internal Server Error): x");
    record_model_health(ws.path(), "p", "m", false, std::string("second"));
    record_model_health(ws.path(), "p", "m", true, std::nullopt);
    const ModelHealthEntry e = stored().entries.at("p/m");
    EXPECT_EQ(e.success_count, 1u);
    EXPECT_EQ(e.failure_count, 2u);
    EXPECT_EQ(e.last_status, "healthy");
    EXPECT_EQ(e.last_error, std::nullopt);
}

// Provider and model are joined with "/" as-is, so a model name containing "/" gives the key
// "ollama/library/qwen".
TEST_F(ModelHealth, NamesAreJoinedWithoutEscaping) {
    record_model_health(ws.path(), "ollama", "library/qwen", true, std::nullopt);
    EXPECT_EQ(stored().entries.count("ollama/library/qwen"), 1u);
}

// Missing fields read as defaults, with `updated_at` at 0. Only the recorded entry gets a new
// stamp: q/n keeps its count 2 and stamp 0.
TEST_F(ModelHealth, HandWrittenEntryWithoutTimeIsReadAndCompleted) {
    write(R"({"entries":{"p/m":{"success_count":4,"last_status":"healthy"},"q/n":{"failure_count":2}}})");
    record_model_health(ws.path(), "p", "m", true, std::nullopt);
    const ModelHealthStore s = stored();
    EXPECT_EQ(s.entries.at("p/m").success_count, 5u);
    EXPECT_GT(s.entries.at("p/m").updated_at, 0u);
    EXPECT_EQ(s.entries.at("q/n").failure_count, 2u);
    EXPECT_EQ(s.entries.at("q/n").updated_at, 0u);
}

// A repeated key, non-JSON text or a count of the wrong type are each dropped. The next record
// then starts a new store holding only p/m, with one failure.
TEST_F(ModelHealth, UnreadableFilesStartAfresh) {
    for (const char* bad : {R"({"entries":{},"entries":{}})", "not json", R"({"entries":{"p/m":{"success_count":"x"}}})"}) {
        SCOPED_TRACE(bad);
        write(bad);
        record_model_health(ws.path(), "p", "m", false, std::string("e"));
        const ModelHealthStore s = stored();
        ASSERT_EQ(s.entries.size(), 1u);
        EXPECT_EQ(s.entries.at("p/m").failure_count, 1u);
    }
}

// The repeated key is named in the parse error, as the bare error text shows.
TEST_F(ModelHealth, ARepeatedKeyIsRefusedByName) {
    EXPECT_EQ(zovane::test::read_error_bare<ModelHealthStore>(R"({"entries":{},"entries":{}})"),
              "duplicate field `entries`");
}

// Both counts are seeded at the `uint32` maximum and stay there after another success and failure
// instead of wrapping to 0.
TEST_F(ModelHealth, CountsStopAtTheTopOfTheirRange) {
    write(R"({"entries":{"p/m":{"success_count":4294967295,"failure_count":4294967295}}})");
    record_model_health(ws.path(), "p", "m", true, std::nullopt);
    record_model_health(ws.path(), "p", "m", false, std::nullopt);
    const ModelHealthEntry e = stored().entries.at("p/m");
    EXPECT_EQ(e.success_count, std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(e.failure_count, std::numeric_limits<std::uint32_t>::max());
}

// A file occupies the folder's place, so the folder cannot be made. The record call returns
// normally, since the test goes on, and no health file is written.
TEST_F(ModelHealth, AFolderThatCannotBeMadeLosesOnlyTheUpdate) {
    fs::write_atomic(ws.path() / ".zovane", "a file where the folder belongs");
    record_model_health(ws.path(), "p", "m", true, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
