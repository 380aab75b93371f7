// Every bound of a request holds while the system resolver never answers. Run in a network and
// mount namespace of the test's own (root, unshare and ip needed; skipped otherwise): there the
// only name server is a socket of this test that reads nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "http.hpp"
#include "process.hpp"
#include "support/scoped_dir.hpp"

namespace http = zovane::platform::http;
namespace process = zovane::platform::process;
using std::chrono::milliseconds;

namespace {

constexpr const char* inside_marker = "ZOVANE_TEST_IN_SILENT_RESOLVER_NAMESPACE";

// Lo up, and a resolv.conf naming 127.0.0.1 with a lookup that would wait a minute.
constexpr const char* namespace_script = R"(set -e
ip link set lo up
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:2\n' > "$1/resolv.conf"
mount --bind "$1/resolv.conf" /etc/resolv.conf
exec "$0" --gtest_filter=HttpSilentResolver.EveryBoundHoldsWhileTheNameIsLookedUp)";

void check_inside() {
    // The name server: takes the queries, answers none.
    const int dns = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(dns, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(dns, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    http::Request request = http::Request::get("http://zovane-unanswered.example/mcp");
    request.connect_timeout = milliseconds(200);
    request.total_timeout = milliseconds(300);
    // Twice: the second request reuses the thread's handle, which must not wait for the first lookup.
    for (int i = 0; i < 2; ++i) {
        try {
            http::send(request);
            ADD_FAILURE() << "a name nobody answers for resolved";
        } catch (const http::TransportError& e) {
            EXPECT_EQ(e.failure(), http::Failure::Timeout) << e.what();
        }
    }
    ::close(dns);
}

}  // namespace

TEST(HttpSilentResolver, EveryBoundHoldsWhileTheNameIsLookedUp) {
    if (std::getenv(inside_marker)) return check_inside();

    const auto unshare = process::find_program("unshare");
    const auto ip = process::find_program("ip");
    if (!unshare || !ip) GTEST_SKIP() << "needs unshare and ip to make a network namespace";
    if (!process::run({.program = *unshare, .args = {"-n", "-m", "true"}}).success())
        GTEST_SKIP() << "cannot make a network namespace here (needs root)";

    zovane::test::TempDir dir;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    process::Command command{.program = *unshare,
                             .args = {"-n", "-m", "sh", "-c", namespace_script, self, dir.path().string()}};
    command.env[inside_marker] = "1";
    // Generous next to the bounds (well under a second), short of the minute a lookup would wait.
    const process::Result result = process::run(command, {.timeout = std::chrono::seconds(25)});
    EXPECT_FALSE(result.timed_out) << "a request waited for the resolver past its bounds";
    EXPECT_TRUE(result.success()) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out << result.err;
}
