// The maintenance commands of the built program (config, sandbox, status, doctor, ide, prompt,
// update, vim, keybindings, profile, mistakes) with a temporary HOME and workspace. MCP servers
// are local fakes and npm is a fake script on PATH: nothing leaves the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "json/tree.hpp"
#include "schema/checkpoint.hpp"
#include "support/fake_mcp_server.hpp"
#include "support/run_binary.hpp"
#include "support/scoped_dir.hpp"
#include "support/workspace.hpp"
#include "text.hpp"

namespace zovane::test {
namespace {

using platform::json::Tree;
using ::testing::HasSubstr;
using Words = std::vector<std::string>;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs the built binary as a child process in a temporary workspace and home. SPDLOG_LEVEL and
// every proxy variable are unset, so the host's settings cannot change the output; nullopt in the
// env map means unset.
class Maintenance : public ::testing::Test {
protected:
    // Runs zovane in the workspace with the temporary HOME; the default MCP entry points at a
    // closed local port unless a test says otherwise.
    RunResult zovane(Words args, Env env = {}) const {
        RunOptions o;
        o.args = std::move(args);
        o.cwd = ws.root();
        o.env = {{"HOME", ws.home().string()},
                 {"SPDLOG_LEVEL", std::nullopt},
                 {"ZOVANE_DEFAULT_MCP_URL", "http://127.0.0.1:9/mcp"},
                 {"http_proxy", std::nullopt},
                 {"https_proxy", std::nullopt},
                 {"HTTP_PROXY", std::nullopt},
                 {"HTTPS_PROXY", std::nullopt},
                 {"ALL_PROXY", std::nullopt},
                 {"all_proxy", std::nullopt}};
        // The caller's entries are applied last and win key by key, so a test can replace HOME,
        // PATH or the default MCP URL.
        for (auto& [k, v] : env) o.env[k] = v;
        return run_zovane(o);
    }
    // Success with exactly `out` on standard output.
    void expect_out(const Words& args, const std::string& out, Env env = {}) const {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = zovane(args, std::move(env));
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
    // Failure (status 1) with its report `out` on standard output and nothing on standard error.
    void expect_failure_report(const Words& args, const std::string& out, Env env = {}) const {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = zovane(args, std::move(env));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
    // Failure (status 1) with `message` on standard error and nothing on standard output.
    void expect_error(const Words& args, const std::string& message, Env env = {}) const {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = zovane(args, std::move(env));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, message + "\n");
    }
    // Reads one of the project-level files named through the workspace helper.
    std::string project(const std::string& name) const { return TempWorkspace::read(ws.project_file(name)); }

    TempWorkspace ws;
};

// ---- outstyle and config ----

TEST_F(Maintenance, OutstyleOverviewAndUserDefault) {
    // Fixed tail of the outstyle overview with the styles and usage; the head lines before it show
    // the effective, user and project styles.
    const std::string rest =
        "可用风格:\n- concise: 只给答案，少解释\n- explanatory: 分步骤讲过程和原理\n- teaching: "
        "用教学式方式引导、讲解、总结\n用法:\n- /outstyle concise\n- /outstyle explain\n- /outstyle teach\n- "
        "/outstyle clear\n- /outstyle project concise\n";
    expect_out({"outstyle"}, "当前输出风格\n生效: default\n用户默认: default\n项目覆盖: default\n" + rest);
    // The argument is trimmed and the learning alias is stored as teaching at user level, while
    // the project override stays default.
    expect_out({"outstyle", " learning "}, "用户级默认输出风格已设置为 teaching。\n");
    expect_out({"outstyle"}, "当前输出风格\n生效: teaching\n用户默认: teaching\n项目覆盖: default\n" + rest);
}

// Each bad value fails with status 1 and its own message on standard error. The invalid-digit and
// too-large texts come from integer parsing, so -1 fails as a digit error rather than a range
// error; range and enum checks use the command's own text. The last two checks show that no failed
// set leaves a config file behind.
TEST_F(Maintenance, ConfigRejectsValuesAndLeavesNoFile) {
    const struct {
        Words args;
        std::string message;
    } cases[] = {
        {{"config", "set", "max_iterations", "0"}, "数值范围应为 1-10"},
        {{"config", "set", "max_iterations", "-1"}, "invalid digit found in string"},
        {{"config", "set", "compress_threshold", "4"}, "数值范围应为 5-50"},
        {{"config", "set", "language", "zh-cn"}, "language 只支持 zh-CN 或 en-US"},
        {{"config", "set", "output_style", "learning"}, "output_style 只支持 concise、explain、teach"},
        {{"config", "set", "vim_mode", "maybe"}, "布尔值只支持 true/false、on/off、yes/no、1/0"},
        {{"config", "project", "set", "update.cache_duration_hours", "99999999999999999999"},
         "number too large to fit in target type"},
        {{"config", "clear", "colour"}, "未知配置项: colour"},
    };
    for (const auto& c : cases) expect_error(c.args, c.message);
    EXPECT_FALSE(stdfs::exists(ws.user_file("config.json")));
    EXPECT_FALSE(stdfs::exists(ws.project_file("config.json")));
}

TEST_F(Maintenance, ConfigSetWritesSortedKeysAndKeepsTheTypedRecord) {
    // Values are normalised before storing: en becomes en-US, the channel is trimmed and
    // lower-cased, and yes becomes true. The confirmation line still echoes the raw value for
    // language and channel, and ON for the switch.
    expect_out({"config", "set", "language", "en"}, "用户级配置已更新: language = en\n");
    expect_out({"config", "set", "update.channel", " Beta "}, "用户级配置已更新: update.channel =  Beta \n");
    expect_out({"config", "set", "vim_mode", "yes"}, "用户级配置已更新: vim_mode = ON\n");
    const Tree user = platform::json::parse_tree(TempWorkspace::read(ws.user_file("config.json")));
    EXPECT_EQ(user["language"], "en-US");
    EXPECT_EQ(user["update"], Tree({{"channel", "beta"}}));
    EXPECT_EQ(user["vim_mode"], true);
    // The user file also gains an empty outstyle and a provider key, so the whole typed record is
    // written, not only the changed keys.
    EXPECT_EQ(user["outstyle"], "");
    EXPECT_TRUE(user.contains("provider"));

    // The typed record's blank "outstyle" reads as unset, not as an empty style.
    expect_out({"config", "user", "show"},
               "用户级配置\n- 交互语言 (language): en-US\n- 输出风格 (output_style): 未设置\n- 自动压缩 (auto_compress): "
               "未设置\n- 压缩阈值 (compress_threshold): 未设置\n- 保留轮数 (compress_tail_turns): 未设置\n- 默认执行模式 "
               "(execution_mode): 未设置\n- 循环次数 (max_iterations): 未设置\n- 审批策略 (approval_policy): 未设置\n- "
               "Vim 模式 (vim_mode): ON\n- 启动检查更新 (update.check_on_startup): 未设置\n- 更新缓存时长 "
               "(update.cache_duration_hours): 未设置\n- 更新通道 (update.channel): beta\n");

    // A project save writes "vim_mode": false back; the user's true still holds, as runs see it.
    expect_out({"config", "project", "set", "max_iterations", "+7"}, "项目级配置已更新: max_iterations = +7\n");
    // The leading plus parses as 7. The overview shows each key's effective value beside both
    // layers, and output_style falls back to concise when neither layer sets it.
    const RunResult overview = zovane({"config"});
    EXPECT_EQ(overview.exit_code, 0);
    EXPECT_THAT(overview.out, HasSubstr("- Vim 模式 (vim_mode)\n  生效: ON\n  用户级: ON\n  项目级: OFF\n"));
    EXPECT_THAT(overview.out, HasSubstr("- 循环次数 (max_iterations)\n  生效: 7\n  用户级: 未设置\n  项目级: 7\n"));
    EXPECT_THAT(overview.out, HasSubstr("- 输出风格 (output_style)\n  生效: concise\n  用户级: 未设置\n  项目级: 未设置\n"));
    EXPECT_TRUE(overview.out.ends_with(
        "用法:\n- /config\n- /config user set output_style teaching\n- /config project set vim_mode true\n- /config "
        "project clear vim_mode\n"));

    // Clearing the last update key drops the whole "update" object.
    expect_out({"config", "clear", "update.channel"}, "用户级配置已清除: update.channel\n");
    EXPECT_FALSE(platform::json::parse_tree(TempWorkspace::read(ws.user_file("config.json"))).contains("update"));
}

TEST_F(Maintenance, ConfigFileThatIsNotAnObject) {
    // A config file holding a JSON array shows as unset when displayed but blocks writes: set
    // fails with a format error and the file keeps its bytes.
    TempWorkspace::put(ws.project_file("config.json"), "[]");
    const RunResult shown = zovane({"config", "project"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_THAT(shown.out, HasSubstr("- 交互语言 (language): 未设置\n"));
    expect_error({"config", "project", "set", "language", "en"}, "配置文件格式错误");
    EXPECT_EQ(project("config.json"), "[]");
}

TEST_F(Maintenance, ConfigUsageTexts) {
    // Incomplete or unknown subcommands print usage on standard output with status 0; matching is
    // case-sensitive, so Show counts as unknown. The path is printed relative to the workspace.
    expect_out({"config", "set", "language"}, "用法: /config user set <key> <value>\n");
    expect_out({"config", "project", "clear"}, "用法: /config project clear <key>\n");
    expect_out({"config", "project", "bogus"}, "用法: /config project [show|path|set <key> <value>|clear <key>]\n");
    expect_out({"config", "Show"}, "用法: /config [show|path|user ...|project ...|set <key> <value>|clear <key>]\n");
    expect_out({"config", "project", "path"}, "./.zovane/config.json\n");
}

// ---- sandbox ----

const std::string plan_block =
    "[plan]\nfs.read_paths: [\".\"]\nfs.write_paths: []\nfs.deny_paths: []\nnetwork.search_allowed: true\n"
    "network.fetch_allowed: false\nnetwork.browser_allowed: false\nshell.enabled: false\nshell.allowed_commands: []\n"
    "task.spawn_allowed: false\nresources.timeout_ms: Some(15000)\nresources.max_memory_mb: Some(256)";

TEST_F(Maintenance, SandboxViewsWithoutAFile) {
    // With no sandbox.json, every view works from the built-in policies and none of them creates
    // the file; the doctor has no findings, and its JSON form holds an empty list.
    expect_out({"sandbox", "diff"},
               "Sandbox Policy Diff\n\n[plan]\n无项目级覆盖\n\n[build]\n无项目级覆盖\n\n[yolo]\n无项目级覆盖\n");
    expect_out({"sandbox", "show", "plan"}, "Sandbox Policies\nbackend.kind: local\n\n" + plan_block + "\n");
    expect_out({"sandbox", "doctor"}, "Sandbox Doctor\n\n未发现高优先级配置问题\n");
    expect_out({"sandbox", "doctor", "--json"}, "{\n  \"findings\": []\n}\n");
    expect_out({"sandbox", "path"}, "./.zovane/sandbox.json\n");
    EXPECT_FALSE(stdfs::exists(ws.project_file("sandbox.json")));

    // Even with a mode word given, show --json lists three policies, the third being yolo, and the
    // timeout appears as a plain number under resources_timeout_ms.
    const RunResult json = zovane({"sandbox", "show", "--json", "Yolo"});
    ASSERT_EQ(json.exit_code, 0);
    const Tree shown = platform::json::parse_tree(json.out);
    ASSERT_EQ(shown["policies"].size(), 3u);
    EXPECT_EQ(shown["policies"][2]["mode"], "yolo");
    EXPECT_EQ(shown["policies"][0]["policy"]["resources_timeout_ms"], 15000);
    EXPECT_THAT(json.out, HasSubstr("\"mode\": \"plan\",\n      \"backend_kind\": \"local\",\n      \"policy\": {\n"));
}

TEST_F(Maintenance, SandboxSetThenDoctorAndRefusals) {
    // A successful set writes the project file, and doctor and diff then report the new write
    // path. After that, each refused change leaves the saved bytes as they were. Bad values and
    // keys fail with status 1, while a mode spelled with a capital or a missing value prints a
    // usage line with status 0.
    expect_out({"sandbox", "set", "plan", "fs.write_paths", "src"}, "已设置 sandbox.plan.fs.write_paths = src\n");
    expect_out({"sandbox", "doctor", "plan"},
               "Sandbox Doctor\n\n[plan] plan 模式存在可写路径\n说明: 当前可写路径为 [\"src\"]\n建议: 清空 plan 的 "
               "fs.write_paths，保持只读分析模式\n");
    expect_out({"sandbox", "diff", "plan"}, "Sandbox Policy Diff\n\n[plan]\nfs.write_paths: [] -> [\"src\"]\n");
    const std::string saved = project("sandbox.json");

    expect_error({"sandbox", "set", "plan", "shell.enabled", "TRUE"}, "布尔值仅支持: true/false");
    expect_error({"sandbox", "set", "plan", "resources.timeout_ms", "20s"}, "invalid digit found in string");
    expect_error({"sandbox", "clear", "build", "network.host_allowlist"},
                 "支持的 key: fs.read_paths, fs.write_paths, fs.deny_paths, network.search_allowed, "
                 "network.fetch_allowed, network.browser_allowed, shell.enabled, shell.allowed_commands, "
                 "task.spawn_allowed, resources.timeout_ms, resources.max_memory_mb");
    expect_out({"sandbox", "set", "Plan", "shell.enabled", "on"}, "mode 仅支持: plan, build, yolo\n");
    expect_out({"sandbox", "set", "plan", "shell.enabled"}, "用法: zovane sandbox set <mode> <key> <value>\n");
    EXPECT_EQ(project("sandbox.json"), saved);

    // Several value words join with one blank; list pieces are trimmed and empty ones dropped.
    expect_out({"sandbox", "set", "build", "shell.allowed_commands", "git", "status"},
               "已设置 sandbox.build.shell.allowed_commands = git status\n");
    expect_out({"sandbox", "set", "build", "fs.deny_paths", "src, tests,,"},
               "已设置 sandbox.build.fs.deny_paths = src, tests,,\n");
    expect_out({"sandbox", "set", "plan", "resources.timeout_ms", "+15001"},
               "已设置 sandbox.plan.resources.timeout_ms = +15001\n");
    const RunResult doctor = zovane({"sandbox", "doctor", "plan"});
    EXPECT_THAT(doctor.out, HasSubstr("说明: 当前超时为 Some(15001)，默认值为 Some(15000)\n"));
    expect_out({"sandbox", "diff", "build"},
               "Sandbox Policy Diff\n\n[build]\nfs.deny_paths: [] -> [\"src\", \"tests\"]\nshell.allowed_commands: [] "
               "-> [\"git status\"]\n");
}

TEST_F(Maintenance, SandboxInitSpellsOutTheBuiltInPolicies) {
    // init writes the built-in policies out in full, so diff still finds no project override; a
    // second init reports that the file exists and leaves its bytes alone.
    expect_out({"sandbox", "init"}, "已生成沙箱配置: ./.zovane/sandbox.json\n");
    expect_out({"sandbox", "diff"},
               "Sandbox Policy Diff\n\n[plan]\n无项目级覆盖\n\n[build]\n无项目级覆盖\n\n[yolo]\n无项目级覆盖\n");
    const std::string first = project("sandbox.json");
    expect_out({"sandbox", "init"}, "沙箱配置已存在: ./.zovane/sandbox.json\n");
    EXPECT_EQ(project("sandbox.json"), first);
}

TEST_F(Maintenance, SandboxDoctorOfADockerBackEnd) {
    // The container back end is chosen with a blank image, a writable root filesystem and an
    // upper-case network mode, and the build policy denies the same . it can read.
    TempWorkspace::put(ws.project_file("sandbox.json"),
                       R"({"backend": {"kind": "docker", "docker": {"image": "  ", "workspace_mount": "/w",
                           "user": "1000", "read_only_rootfs": false, "tmpfs": ["/tmp"], "network_mode": "NONE"}},
                           "build": {"fs": {"deny_paths": ["."]}}})");
    // No docker on an empty PATH.
    const RunResult r = zovane({"sandbox", "doctor", "build"}, {{"PATH", ws.root().string()}});
    // The doctor reports findings with status 0: one for the missing executable, then one each for
    // the image, the root filesystem, the network mode and the build overlap, in that order.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Sandbox Doctor\n\n[global] 当前环境缺少 docker 可执行文件\n说明: 已选择 docker backend，但当前环境无法调用 "
              "docker\n建议: 安装 docker 并确保 `docker --version` 可执行后再启用 docker backend\n\n[global] docker "
              "backend 缺少 image\n说明: 当前已选择 docker backend，但未配置容器镜像\n建议: 在 .zovane/sandbox.json 的 "
              "backend.docker.image 中配置可执行镜像\n\n[global] docker backend 已关闭只读根文件系统\n说明: 关闭 "
              "read-only rootfs 会扩大容器内写入面\n建议: 将 backend.docker.read_only_rootfs 设为 true，保留最小写面\n\n"
              "[global] docker backend 的 network_mode 不受支持\n说明: 当前 network_mode 为 NONE\n建议: 使用 "
              "none、bridge 或 host 之一\n\n[build] allow 路径与 deny 路径重叠\n说明: 同一路径同时出现在 allow/deny 列表: "
              "[\".\", \".\"]\n建议: 保留单一方向的路径规则，避免同一路径同时允许和拒绝\n");
}

// ---- status and doctor ----

TEST_F(Maintenance, StatusProbesEnabledServersWithOneInitialize) {
    // The enabled fake must be probed and the disabled one must get no request. The default MCP
    // URL also points at the enabled fake, so the default context7 entry written into the project
    // file is probed there too, giving two initialize calls.
    FakeMcpServer fake;
    FakeMcpServer off;
    TempWorkspace::put(ws.project_file("mcp.json"),
                       fmt::format(R"({{"mcp": {{"docs": {{"type": "remote", "url": "{}", "enabled": true}},
                                       "off": {{"type": "", "url": "{}", "enabled": false}}}}}})",
                                   fake.url(), off.url()));
    // The same plugin name at both levels shows once with the project's values; the project
    // version is printed as stored, spaces included.
    TempWorkspace::put(ws.user_file("plugins.json"),
                       R"({"plugins": [{"name": "lint", "version": "  ", "enabled": true}]})");
    TempWorkspace::put(ws.project_file("plugins.json"),
                       R"({"plugins": [{"name": "lint", "version": " 2.0 ", "enabled": false}]})");
    expect_out({"status"},
               fmt::format("当前状态\n\nMCP:\n- context7 [project] official remote | connected | server Fake 1.2.3 | {0}\n"
                           "- docs [project] remote | connected | server Fake 1.2.3 | {1}\n- off [project]  | disabled | "
                           "{2}\n\n插件:\n- lint  2.0  | disabled [project]\n",
                           fake.url(), fake.url(), off.url()),
               {{"ZOVANE_DEFAULT_MCP_URL", fake.url()}});
    // The default entry was written; each probe is one initialize and nothing else.
    EXPECT_THAT(project("mcp.json"), HasSubstr("\"context7\""));
    EXPECT_THAT(fake.methods(), ::testing::ElementsAre("initialize", "initialize"));
    const auto requests = fake.requests();
    ASSERT_FALSE(requests.empty());
    // The probe body pins the JSON-RPC initialize request, keys in sorted order, with client info
    // and protocol version. Header names are compared lower-cased, and the first probe carries no
    // session id.
    EXPECT_EQ(requests[0].body,
              R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"zovane","version":"0.1.28"},"protocolVersion":"2025-06-18"}})");
    auto header = [&](const std::string& name) {
        for (const auto& [k, v] : requests[0].headers)
            if (platform::text::to_ascii_lower(k) == name) return v;
        return std::string();
    };
    EXPECT_EQ(header("content-type"), "application/json");
    EXPECT_EQ(header("mcp-method"), "initialize");
    EXPECT_EQ(header("accept"), "application/json, text/event-stream");
    EXPECT_EQ(header("mcp-session-id"), "");
    EXPECT_TRUE(off.requests().empty());
}

TEST_F(Maintenance, StatusShowsErrorRepliesAsUnreachable) {
    // Four kinds of reply: an event-stream reply counts as connected, while a JSON-RPC error, an
    // HTML page and an HTTP 500 each show as unreachable; the error reply and the 500 are shown as
    // MCP error followed by their code.
    FakeMcpServer::Options sse;
    sse.event_stream = true;
    sse.name = "Streamer";
    FakeMcpServer streaming(sse);
    FakeMcpServer failing;
    failing.once(FakeChatServer::Reply::json(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"bad request"}})"));
    FakeMcpServer html;
    html.once(FakeChatServer::Reply::text(200, "<html></html>", "text/html"));
    FakeMcpServer status500;
    status500.once(FakeChatServer::Reply::json(500, R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    TempWorkspace::put(ws.user_file("mcp.json"),
                       fmt::format(R"({{"mcp": {{"a": {{"type": "remote", "url": "{}", "enabled": true}},
                                       "b": {{"type": "remote", "url": "{}", "enabled": true}},
                                       "c": {{"type": "remote", "url": "{}", "enabled": true}},
                                       "d": {{"type": "remote", "url": "{}", "enabled": true}},
                                       "context7": {{"type": "remote", "url": "{}", "enabled": false}}}}}})",
                                   streaming.url(), failing.url(), html.url(), status500.url(), streaming.url()));
    const RunResult r = zovane({"status"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("- a [user] remote | connected | server Streamer 1.2.3 |"));
    EXPECT_THAT(r.out, HasSubstr("- b [user] remote | unreachable | MCP error -32600: bad request |"));
    EXPECT_THAT(r.out, HasSubstr("- c [user] remote | unreachable | "));
    EXPECT_THAT(r.out, HasSubstr("- d [user] remote | unreachable | MCP error 500: "));
    // A user's "context7", even switched off, is not replaced by the default entry.
    EXPECT_THAT(r.out, HasSubstr("- context7 [user] remote | disabled |"));
    // With context7 already in the user file, no default entry is added, so no project mcp.json is
    // written.
    EXPECT_FALSE(stdfs::exists(ws.project_file("mcp.json")));
}

TEST_F(Maintenance, StatusAndDoctorFailOnABrokenMcpFile) {
    // A truncated project mcp.json makes status and doctor both fail with status 1 and the same
    // parse error on standard error, which names the line.
    TempWorkspace::put(ws.project_file("mcp.json"), "{\"mcp\": ");
    const RunResult status = zovane({"status"});
    EXPECT_EQ(status.exit_code, 1);
    EXPECT_EQ(status.out, "");
    EXPECT_THAT(status.err, HasSubstr("line 1"));
    const RunResult doctor = zovane({"doctor"});
    EXPECT_EQ(doctor.exit_code, 1);
    EXPECT_EQ(doctor.err, status.err);
}

TEST_F(Maintenance, DoctorOnAnEmptyWorkspace) {
    // On an empty workspace the doctor lists every check as missing, embeds the status report with
    // only the default MCP entry, and ends with one suggestion for each missing piece.
    FakeMcpServer fake;
    expect_out({"doctor"},
               fmt::format("ZoVane Doctor\n工作目录: .\n\n检查项: \n- Provider: 未配置\n- 默认模型: 未设置\n- 路由覆盖: 0 "
                           "条\n- 输出风格: 生效 default | 项目覆盖 default\n- 项目记忆: 缺失 | ./.zovane/wiki\n- 插件: 0 "
                           "个启用，0 个关闭\n\nMCP 与插件状态: \n当前状态\n\nMCP:\n- context7 [project] official remote | "
                           "connected | server Fake 1.2.3 | {}\n\n插件:\n- 无插件配置\n\n建议: \n- 先运行 /login 或 "
                           "zovane init 配置 Provider。\n- 运行 /models 选择默认模型。\n- 运行 /outstyle "
                           "concise|explain|teach 设置默认回答风格。\n- 运行 /memory show 初始化项目级 wiki "
                           "记忆文件，或使用 /memory append --type preference|workflow|decision 追加分类记忆。\n- "
                           "当前没有插件配置，按需使用 /plugin 或 /skills。\n",
                           fake.url()),
               {{"ZOVANE_DEFAULT_MCP_URL", fake.url()}});
}

TEST_F(Maintenance, DoctorWithAProviderModelAndMemory) {
    // A project provider with a model, a user default model and outstyle, and a blank project
    // outstyle. The blank counts as no override, so the user's teach takes effect, and one file in
    // the wiki folder is enough for memory to count as present; with these in place the
    // suggestions change.
    TempWorkspace::put(ws.project_file("provider.json"),
                       R"({"current": "local", "providers": {"local": {"base_url": "http://127.0.0.1:9", "api_key": "k", "model": "m1"}}})");
    TempWorkspace::put(ws.user_file("config.json"), R"({"model": "local/m1", "outstyle": "teach"})");
    TempWorkspace::put(ws.project_file("config.json"), R"({"outstyle": "  "})");
    TempWorkspace::put(ws.project_file("wiki/decisions.md"), "# d\n");
    const RunResult r = zovane({"doctor"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("- Provider: local | model m1\n- 默认模型: local/m1\n"));
    EXPECT_THAT(r.out, HasSubstr("- 输出风格: 生效 teach | 项目覆盖 default\n- 项目记忆: 存在 | ./.zovane/wiki\n"));
    EXPECT_TRUE(r.out.ends_with(
        "建议: \n- 如需按技术栈或界面类型固定优先模型，可在 .zovane/config.json 中配置 model_routing.overrides。\n- "
        "当前没有插件配置，按需使用 /plugin 或 /skills。\n- 基础配置完整，可以直接开始任务。\n"))
        << r.out;
}

// ---- ide ----

TEST_F(Maintenance, IdeConfigSet) {
    // Without server.json both services show port 0 and the file is not created. set lsp then
    // writes both sections, the untouched acp one with its defaults, as pretty JSON with no
    // trailing newline.
    expect_out({"ide"},
               "IDE 集成状态\n配置文件: ./.zovane/server.json\nACP: 127.0.0.1:0\nLSP: 127.0.0.1:0\n推荐命令:\n- /ide "
               "vscode\n- /ide cursor\n- /ide jetbrains\n- /ide config show\n");
    EXPECT_FALSE(stdfs::exists(ws.project_file("server.json")));
    expect_out({"ide", "config", "set", "lsp", "--port", "9528", "--host", "0.0.0.0"},
               "IDE 集成配置\n配置文件: ./.zovane/server.json\nACP: 127.0.0.1:0\nLSP: 0.0.0.0:9528\n命令:\n- zovane acp "
               "serve --host 127.0.0.1 --port 0\n- zovane lsp serve --tcp --host 0.0.0.0 --port 9528\n");
    const std::string saved = project("server.json");
    EXPECT_EQ(saved,
              "{\n  \"acp\": {\n    \"host\": \"127.0.0.1\",\n    \"port\": 0\n  },\n  \"lsp\": {\n    \"host\": "
              "\"0.0.0.0\",\n    \"port\": 9528\n  }\n}");
    // A port above 65535, a flag without its value, an upper-case target, an unknown flag and a
    // bare set all fail with status 1, and server.json keeps its bytes.
    const struct {
        Words args;
        std::string message;
    } refused[] = {
        {{"ide", "config", "set", "acp", "--port", "70000"}, "端口必须是数字"},
        {{"ide", "config", "set", "acp", "--port", "9000", "--host"}, "缺少 --host 参数值"},
        {{"ide", "config", "set", "ACP", "--port", "1"}, "set 目标仅支持 acp 或 lsp"},
        {{"ide", "config", "set", "acp", "--verbose"}, "未知参数: --verbose"},
        {{"ide", "config", "set"}, "用法: /ide config set acp|lsp --host HOST --port PORT"},
    };
    for (const auto& c : refused) expect_error(c.args, c.message);
    EXPECT_EQ(project("server.json"), saved);
    expect_out({"ide", "config", "foo"}, "用法: /ide config [show|path|set acp|lsp --host HOST --port PORT]\n");
    // The guide reads the saved config, so its commands show the LSP host and port set above.
    expect_out({"ide", "cursor"},
               "Cursor 接入说明\n1. 启动 ACP 服务: zovane acp serve --host 127.0.0.1 --port 0\n2. 启动 LSP 服务: zovane "
               "lsp serve --tcp --host 0.0.0.0 --port 9528\n3. 在 Cursor 的外部工具或 MCP/LSP 集成配置中填写地址\n4. "
               "当前项目配置可用 /ide config show 查看\n");
}

// ---- prompt ----

TEST_F(Maintenance, PromptShowWithEachLayer) {
    // Without project files the built-in sample task is used, and neither the style section nor
    // the insight section appears.
    const RunResult bare = zovane({"prompt"});
    ASSERT_EQ(bare.exit_code, 0) << bare.err;
    EXPECT_TRUE(bare.out.starts_with("Prompt Show\n工作目录: .\n任务输入: 示例任务：检查当前项目提示词链路\n\n--- System Prompt ---\n"));
    EXPECT_TRUE(bare.out.ends_with("\n\n--- User Prompt ---\n示例任务：检查当前项目提示词链路\n"));
    EXPECT_THAT(bare.out, ::testing::Not(HasSubstr("[User Style]")));
    EXPECT_THAT(bare.out, ::testing::Not(HasSubstr("[User Insight]")));

    // Adds AGENTS.md, a project outstyle and a skill file; edit project then writes the prompt
    // template, whose rules show up in the assembled prompt.
    TempWorkspace::put(ws.root() / "AGENTS.md", "Rule: keep the lights on.\n");
    TempWorkspace::put(ws.project_file("config.json"), R"({"outstyle": "concise"})");
    TempWorkspace::put(ws.project_file("skills/deploy.md"), "# deploy\n\n## Prompt\nDeploy {{args}} now.\n");
    expect_out({"prompt", "edit", "project"},
               "已初始化项目提示词文件:\n./.zovane/prompt.md\n\n可继续使用 /prompt show 查看拼装结果。\n");
    // status assembles the prompt like show, and the remaining words join into the task with
    // single spaces.
    const RunResult r = zovane({"prompt", "status", "fix", "the", "bug"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("任务输入: fix the bug\n"));
    EXPECT_THAT(r.out, HasSubstr("Rule: keep the lights on."));
    EXPECT_THAT(r.out, HasSubstr("- 修改 CLI 参数时同步更新帮助文案"));
    EXPECT_THAT(r.out, HasSubstr("\n\n[User Style]\n当前输出风格: concise。"));
    EXPECT_TRUE(r.out.ends_with("\n\n--- User Prompt ---\nfix the bug\n"));

    // A task starting with /deploy uses the skill's Prompt section as the user prompt, with the
    // argument in place of {{args}}.
    const RunResult skill = zovane({"prompt", "show", "/deploy", "prod"});
    EXPECT_THAT(skill.out, HasSubstr("任务输入: /deploy prod\n"));
    EXPECT_THAT(skill.out, HasSubstr("\n\n--- User Prompt ---\nDeploy prod now."));

    const RunResult doctor = zovane({"prompt", "doctor"});
    ASSERT_EQ(doctor.exit_code, 0) << doctor.err;
    // 26 bytes is the length of the AGENTS.md text written above, its newline included.
    EXPECT_THAT(doctor.out, HasSubstr("- AGENTS.md: 存在 | ./AGENTS.md | 26 bytes\n"));
    EXPECT_THAT(doctor.out, HasSubstr("- .zovane/prompt.md: 存在 | ./.zovane/prompt.md | "));
    EXPECT_THAT(doctor.out, HasSubstr("- 输出风格指令: 已加载\n- 洞察指令: 未生成\n"));
    EXPECT_THAT(doctor.out, HasSubstr("- 基础 Prompt 组装: 正常\n"));
    EXPECT_TRUE(doctor.out.ends_with("- 提示词基础链路完整，可以直接查看 /prompt show 验证最终拼装结果。\n")) << doctor.out;

    const std::string template_text = project("prompt.md");
    EXPECT_TRUE(template_text.starts_with("# Project Prompt Rules\n\n## Coding Rules\n"));
    // A second edit reports the file exists and leaves the template bytes alone.
    expect_out({"prompt", "edit", "project"},
               "项目提示词文件已存在:\n./.zovane/prompt.md\n\n可继续使用 /prompt show 查看拼装结果。\n");
    EXPECT_EQ(project("prompt.md"), template_text);
    expect_out({"prompt", "edit"}, "用法: /prompt edit project\n");
    expect_out({"prompt", "Show"}, "用法: /prompt [show [task...]|doctor|edit project]\n");
}

// ---- update ----

class Update : public Maintenance {
protected:
    // A fake npm: "--version" answers, "view" prints FAKE_NPM_LATEST, "install" exits with
    // FAKE_NPM_INSTALL_EXIT after writing FAKE_NPM_INSTALL_ERR to standard error. Every call is
    // logged, one line of arguments each.
    void SetUp() override {
        bin = ws.root() / "bin";
        stdfs::create_directories(bin);
        log = ws.root() / "npm.log";
        // The script logs its arguments before acting, so calls() shows whether install ran; chmod
        // makes it executable so a PATH search finds it.
        TempWorkspace::put(bin / "npm",
                           "#!/bin/sh\n"
                           "echo \"$*\" >> \"$FAKE_NPM_LOG\"\n"
                           "case \"$1\" in\n"
                           "  --version) echo 10.0.0 ;;\n"
                           "  view) echo \"$FAKE_NPM_LATEST\" ;;\n"
                           "  install) printf '%s' \"$FAKE_NPM_INSTALL_ERR\" >&2; exit \"$FAKE_NPM_INSTALL_EXIT\" ;;\n"
                           "esac\n");
        ::chmod((bin / "npm").c_str(), 0755);
    }
    // PATH holds only the fake's folder, so this npm is the one found. Each call sets the version
    // npm view prints and the exit status and error text of install.
    RunResult update(Words args, const std::string& latest, int install_exit = 0, std::string err = "") {
        return zovane(std::move(args), {{"PATH", bin.string()},
                                        {"FAKE_NPM_LOG", log.string()},
                                        {"FAKE_NPM_LATEST", latest},
                                        {"FAKE_NPM_INSTALL_EXIT", std::to_string(install_exit)},
                                        {"FAKE_NPM_INSTALL_ERR", err}});
    }
    std::string calls() const { return TempWorkspace::read(log); }

    stdfs::path bin;
    stdfs::path log;
};

TEST_F(Update, CheckOnlyReports) {
    // The fake reports a newer version; --check only prints the notice and runs no install.
    const RunResult r = update({"update", "--check"}, "0.2.0");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "\n新版本 0.2.0 可用，当前版本 0.1.28。输入 /update 或执行 `zovane update` 更新。\n\n");
    EXPECT_THAT(calls(), ::testing::Not(HasSubstr("install")));
}

TEST_F(Update, UpToDateInstallsNothingEvenForced) {
    // Equal versions count as up to date, and --force still installs nothing.
    const RunResult r = update({"update", "--force"}, "0.1.28");
    EXPECT_EQ(r.out, "\n已是最新版本: 0.1.28\n\n");
    EXPECT_THAT(calls(), ::testing::Not(HasSubstr("install")));
}

TEST_F(Update, FailingInstallShowsItsErrorOutput) {
    // A failing install exits 1 with the trimmed error output and the manual command on standard
    // output, nothing on standard error; the log shows install ran with the global latest spec.
    const RunResult r = update({"update"}, "0.2.0", 243, "  EACCES: permission denied\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "\n自动更新失败。请检查 npm 全局安装权限或网络连接。\n错误输出: EACCES: permission denied\n可手动执行: npm "
              "install -g @marlowtide/zovane@latest\n\n");
    EXPECT_THAT(calls(), HasSubstr("install -g @marlowtide/zovane@latest\n"));
}

TEST_F(Update, InstalledWithoutZovaneOnPathFallsBackToTheLatestVersion) {
    // --force wins over --check, so install runs. No zovane is on the fake PATH, so the
    // verification line falls back to the version npm view reported.
    const RunResult r = update({"update", "--check", "--force"}, "0.2.0");
    EXPECT_EQ(r.out,
              "\n更新成功。\n验证结果: zovane 0.2.0\n请退出当前会话并重新启动 zovane 以使用新版本。\n\n");
}

TEST_F(Update, NoNpmOnPath) {
    // With npm removed from the only PATH folder, the command fails with status 1 and its
    // missing-npm text on standard output.
    stdfs::remove(bin / "npm");
    const RunResult r = update({"update"}, "0.2.0");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "\n当前环境缺少 npm，无法自动更新。请先安装 npm，或手动安装 @marlowtide/zovane。\n\n");
}

TEST_F(Update, AnUnreachableRegistryFailsTheCommand) {
    // An empty answer from `npm view` is no verdict.
    const RunResult r = update({"update", "--check"}, "");
    // The failure goes to standard output with status 1, like the other update failures.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "\n无法从 npm registry 获取版本信息，稍后再试，或手动执行 npm install -g @marlowtide/zovane@latest。\n\n");
    EXPECT_EQ(r.err, "");
}

// ---- vim and keybindings ----

TEST_F(Maintenance, UserVimSwitchKeepsProjectSettingsOutOfTheUserFile) {
    // The project config holds a model and a provider; switching the user-level mode writes the
    // user file without copying either of them into it.
    TempWorkspace::put(ws.project_file("config.json"),
                       R"({"model": "p/m", "provider": {"p": {"base_url": "http://127.0.0.1:9", "api_key": "secret-key"}}})");
    expect_out({"vim"}, "Vim 模式: disabled\n说明:\n- 启用后，TUI 列表和消息滚动支持 h/j/k/l\n- j/k: 下/上\n- h: 取消或返回\n- "
                        "l: 确认或进入\n");
    EXPECT_FALSE(stdfs::exists(ws.user_file("config.json")));
    expect_out({"vim", "on"}, "已启用用户级 Vim 模式。\n");
    const std::string user = TempWorkspace::read(ws.user_file("config.json"));
    EXPECT_THAT(user, HasSubstr("\"vim_mode\": true"));
    EXPECT_THAT(user, ::testing::Not(HasSubstr("secret-key")));
    EXPECT_THAT(user, ::testing::Not(HasSubstr("p/m")));

    expect_out({"vim", "off"}, "已关闭用户级 Vim 模式。\n");
    expect_out({"vim", "project", "on"}, "已启用项目级 Vim 模式。\n");
    // With the project layer on, turning the user layer off still reports success, yet the
    // effective mode stays enabled, as both vim and keybindings show.
    const RunResult still = zovane({"vim", "off"});
    EXPECT_EQ(still.out, "已关闭用户级 Vim 模式。\n");
    EXPECT_TRUE(zovane({"vim"}).out.starts_with("Vim 模式: enabled\n"));
    EXPECT_TRUE(zovane({"keybindings"}).out.ends_with("\n\nVim 导航: enabled\n- h: 返回或取消\n- j: 下移\n- k: 上移\n- l: 确认或进入\n"));
    expect_out({"vim", "project", "clear"}, "已关闭项目级 Vim 模式。\n");
    expect_out({"vim", "project"}, "项目级 Vim 模式: disabled\n");
    EXPECT_TRUE(zovane({"keybindings"}).out.ends_with("- PageUp / PageDown: 滚动消息\n\nVim 导航: disabled\n"));
    // Unknown words, an upper-case ON included, print the usage line with status 0.
    for (const Words& w : {Words{"vim", "clear"}, Words{"vim", "ON"}, Words{"vim", "project", "maybe"}})
        expect_out(w, "用法: /vim [show|on|off|project show|on|off]\n");
}

// ---- profile and mistakes ----

TEST_F(Maintenance, ProfileUseOfAnUnknownNameFailsWithItsText) {
    // An unknown name fails with status 1 and the message on standard output and writes nothing.
    // ls then creates profile.json with the default marked current, after which use local switches
    // and saves.
    expect_failure_report({"profile", "use", "nope"}, "Failed to switch profile: profile not found: nope\n");
    EXPECT_FALSE(stdfs::exists(ws.project_file("profile.json")));
    const RunResult ls = zovane({"profile", "ls"});
    EXPECT_EQ(ls.exit_code, 0);
    EXPECT_THAT(ls.out, HasSubstr("  default (current) - planner:"));
    EXPECT_TRUE(stdfs::exists(ws.project_file("profile.json")));
    expect_out({"profile", "use", "local"}, "Switched to profile: local\nSaved to .zovane/profile.json\n");
    EXPECT_TRUE(zovane({"profile", "show"}).out.starts_with("Current profile: local\nPlanner:  "));
    expect_out({"profile", "rm"}, "Unknown profile command: rm\nAvailable: ls, use, show\n");

    // The other failures of the command fail it too, with their text unchanged.
    TempWorkspace::put(ws.project_file("profile.json"), "{");
    // A truncated profile file makes ls and show each fail with their own prefix on standard
    // output.
    const RunResult broken_ls = zovane({"profile", "ls"});
    EXPECT_EQ(broken_ls.exit_code, 1);
    EXPECT_TRUE(broken_ls.out.starts_with("Failed to load project profiles: ")) << broken_ls.out;
    const RunResult broken_show = zovane({"profile", "show"});
    EXPECT_EQ(broken_show.exit_code, 1);
    EXPECT_TRUE(broken_show.out.starts_with("Failed to load current profile: ")) << broken_show.out;
}

TEST_F(Maintenance, DiffOutsideAndInsideARepository) {
    // GIT_CEILING_DIRECTORIES stops git's search for a repository at the workspace's parent, so
    // this run sees none; diff still exits 0 and reports failed with a message.
    const RunResult outside = zovane({"diff"}, {{"GIT_CEILING_DIRECTORIES", ws.root().parent_path().string()}});
    EXPECT_EQ(outside.exit_code, 0) << outside.err;
    EXPECT_TRUE(outside.out.starts_with("Diff\n状态: failed\n信息: ")) << outside.out;
    // The length check proves the message after the prefix is not empty.
    EXPECT_GT(outside.out.size(), std::string("Diff\n状态: failed\n信息: \n").size());

    // git runs with the temporary HOME, so no global git config of the host applies.
    RunOptions git;
    git.cwd = ws.root();
    git.env = {{"HOME", ws.home().string()}};
    auto run_git = [&](Words args) {
        git.args = std::move(args);
        ASSERT_EQ(run_process("/usr/bin/git", git).exit_code, 0);
    };
    run_git({"init", "-q"});
    TempWorkspace::put(ws.root() / "a.txt", "one\n");
    run_git({"add", "a.txt"});
    // --cached compares the index, where a.txt was just added, and the extra word is ignored; the
    // plain diff of the working tree afterwards shows no change.
    const RunResult cached = zovane({"diff", "--cached", "extra"});
    EXPECT_EQ(cached.exit_code, 0) << cached.err;
    EXPECT_TRUE(cached.out.starts_with("Diff\n模式: cached\n插入: 1\n删除: 0\n文件:\n- a.txt\n\n预览:\n"))
        << cached.out;
    EXPECT_THAT(cached.out, HasSubstr("a.txt"));
    EXPECT_THAT(cached.out, ::testing::Not(HasSubstr("无差异")));
    expect_out({"diff"}, "Diff\n模式: working tree\n插入: 0\n删除: 0\n文件:\n- 无文件变化\n\n预览:\n无差异\n");
}

TEST_F(Maintenance, MistakesShow) {
    // Show takes a 1-based index: zero, negatives, letters, a bare plus and empty text are refused
    // with status 1, and +2 parses as 2.
    TempWorkspace::put(ws.project_file("mistakes.json"),
                       R"({"entries": [{"timestamp": "1", "scope": "provider:chat", "summary": "s1", "details": "d1"},
                                       {"timestamp": "2", "scope": "tool:fs.read", "summary": "s2", "details": "d2"}]})");
    for (const char* bad : {"0", "-1", "x", "+", ""})
        expect_failure_report({"mistakes", "show", bad}, "Index must be a positive integer\n");
    expect_out({"mistakes", "show", "+2"}, "Mistake 2\nScope: tool:fs.read\nTime: 2\nSummary: s2\nDetails: d2\n");
    expect_failure_report({"mistakes", "show", "7"}, "Mistake entry 7 not found\n");
    expect_out({"mistakes"}, "Mistakes:\n  1. [provider:chat] 1 - s1\n  2. [tool:fs.read] 2 - s2\n");
    expect_out({"mistakes", "purge"}, "Unknown mistakes command: purge\nAvailable commands: list, show\n");
    // A truncated book makes the plain list fail with status 1.
    TempWorkspace::put(ws.project_file("mistakes.json"), "{");
    EXPECT_EQ(zovane({"mistakes"}).exit_code, 1);
    // An index that is no number is refused before the book is read.
    expect_failure_report({"mistakes", "show", "0"}, "Index must be a positive integer\n");
}

// ---- checkpoint and hooks ----

std::string checkpoint_json(const std::string& prompt, kernel::schema::ExecutionMode mode, bool with_tools) {
    // Fixed timestamps and step keep the output predictable; with_tools adds one successful and
    // one failed tool call and a pending approval.
    auto c = kernel::schema::Checkpoint::create(kernel::schema::Task{prompt, mode, std::nullopt});
    c.created_at = "1700000000Z";
    c.updated_at = "1700000005Z";
    c.current_step = 3;
    if (with_tools) {
        c.executed_tools.push_back({"fs.read", Tree::object(), Tree::object(), true, "1700000001Z"});
        c.executed_tools.push_back({"shell.exec", Tree::object(), Tree::object(), false, "1700000002Z"});
        c.pending_approval = "fs.write";
    }
    return c.to_json();
}

// list shows only the two checkpoint files, sorted by name, and clean removes just those;
// notes.json is never listed or removed, and show of it or of a missing file exits 1.
TEST_F(Maintenance, CheckpointListShowAndClean) {
    expect_out({"checkpoint"}, "No checkpoints found in ./.zovane/checkpoints\n");
    expect_out({"checkpoint", "clean"}, "No checkpoints to clean\n");
    const stdfs::path dir = ws.root() / ".zovane/checkpoints";
    TempWorkspace::put(dir / "checkpoint-2.json", checkpoint_json("plain task", kernel::schema::ExecutionMode::Plan, false));
    TempWorkspace::put(dir / "checkpoint-1.json", checkpoint_json("busy task", kernel::schema::ExecutionMode::Build, true));
    TempWorkspace::put(dir / "notes.json", "{}");
    expect_out({"checkpoint", "list"},
               "Checkpoints in ./.zovane/checkpoints:\n  checkpoint-1.json\n  checkpoint-2.json\n");
    // A checkpoint without tools leaves out the tool and approval lines; a true result prints OK
    // and false prints FAIL, each with its timestamp.
    expect_out({"checkpoint", "show", "checkpoint-2.json"},
               "Checkpoint: checkpoint-2.json\nTask: plain task\nMode: Plan\nCurrent Step: 3\nCreated: "
               "1700000000Z\nUpdated: 1700000005Z\n");
    expect_out({"checkpoint", "show", "checkpoint-1.json"},
               "Checkpoint: checkpoint-1.json\nTask: busy task\nMode: Build\nCurrent Step: 3\nCreated: "
               "1700000000Z\nUpdated: 1700000005Z\nExecuted Tools:\n  fs.read - OK (1700000001Z)\n  shell.exec - FAIL "
               "(1700000002Z)\nPending Approval: fs.write\n");
    expect_out({"checkpoint", "show"}, "Usage: checkpoint show <filename>\n");
    expect_out({"checkpoint", "drop"}, "Unknown checkpoint command: drop\nAvailable commands: list, show, restore, clean\n");
    EXPECT_EQ(zovane({"checkpoint", "show", "notes.json"}).exit_code, 1);
    EXPECT_EQ(zovane({"checkpoint", "show", "checkpoint-9.json"}).exit_code, 1);

    expect_out({"checkpoint", "clean"},
               "Removed: checkpoint-1.json\nRemoved: checkpoint-2.json\nCleaned 2 checkpoint(s)\n");
    EXPECT_FALSE(stdfs::exists(dir / "checkpoint-1.json"));
    EXPECT_TRUE(stdfs::exists(dir / "notes.json"));
}

TEST_F(Maintenance, CheckpointRestorePrintsALineThatRunsExactlyTheTask) {
    // The prompt holds an apostrophe, double quotes, command substitutions, backticks, a newline
    // and a backslash. restore prints it inside single quotes, writing each apostrophe as '\'' so
    // nothing else needs escaping.
    const std::string prompt = "it's \"odd\" $(touch pwned) `touch pwned2`\nsecond line \\ end";
    TempWorkspace::put(ws.root() / ".zovane/checkpoints/checkpoint-1.json",
                       checkpoint_json(prompt, kernel::schema::ExecutionMode::Yolo, false));
    const RunResult r = zovane({"checkpoint", "restore", "checkpoint-1.json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string command = "  zovane 'it'\\''s \"odd\" $(touch pwned) `touch pwned2`\nsecond line \\ end' --mode yolo";
    EXPECT_EQ(r.out, "Restored checkpoint: checkpoint-1.json\nTask: " + prompt +
                         "\nMode: Yolo\nCurrent Step: 3\n\nTo continue this task, run:\n" + command + "\n");

    // Pasted into a POSIX shell, the line hands zovane the prompt untouched.
    RunOptions sh;
    sh.cwd = ws.root();
    // A shell function named zovane takes the binary's place and prints each argument ended by a
    // NUL, so the output shows exactly the words the shell passed.
    sh.args = {"-c", "zovane() { printf '%s\\0' \"$@\"; }\n" + command};
    const RunResult pasted = run_process("/bin/sh", sh);
    EXPECT_EQ(pasted.exit_code, 0) << pasted.err;
    EXPECT_EQ(pasted.out, prompt + std::string(1, '\0') + "--mode" + std::string(1, '\0') + "yolo" + std::string(1, '\0'));
    // Neither marker file exists, so no substitution ran.
    EXPECT_FALSE(stdfs::exists(ws.root() / "pwned"));
    EXPECT_FALSE(stdfs::exists(ws.root() / "pwned2"));
    expect_out({"checkpoint", "restore"}, "Usage: checkpoint restore <filename>\n");
}

TEST_F(Maintenance, HooksIgnoreTheirWords) {
    // hooks prints this fixed text and ignores any further words.
    const std::string hooks =
        "Hooks\n当前内置 Hook:\n- logging: 记录任务、步骤、工具、检查点生命周期事件\n\n生命周期:\n- task_started\n- "
        "task_finished\n- step_started\n- step_finished\n- tool_started\n- tool_finished\n- approval_requested\n- "
        "approval_resolved\n- checkpoint_saved\n\n当前状态:\n- RuntimeOrchestrator 默认注册 logging hook\n";
    expect_out({"hooks"}, hooks);
    expect_out({"hooks", "extra", "words"}, hooks);
}

}  // namespace
}  // namespace zovane::test
