#pragma once
// The file tools' workspace on top of the sandbox fixture, and what the model sees of a call.
//
//   <base>/w/crlf.txt    "a\r\nb\r\nc\r\n"
//   <base>/w/lf.txt      "one\ntwo\nthree\n"
//   <base>/w/mixed.txt   "a\r\nb\nc": CRLF, LF and no final line feed
//   <base>/w/bad.txt     not UTF-8
//   <base>/w/empty.txt
//   <base>/w/dir/inner.txt
//   <base>/w/fifo        a named pipe
//   <base>/w/to_lf    -> lf.txt
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "json/tree.hpp"
#include "sandbox_fixture.hpp"
#include "tools/contract.hpp"

namespace zovane::test {

using ToolBody = runtime::tools::ToolOutput (*)(platform::json::Tree arguments);

class FsToolTest : public SandboxTest {
protected:
    FsToolTest() {
        put_file(w / "crlf.txt", "a\r\nb\r\nc\r\n");
        put_file(w / "lf.txt", "one\ntwo\nthree\n");
        put_file(w / "mixed.txt", "a\r\nb\nc");
        put_file(w / "bad.txt", "ok\xff\xfe\n");
        put_file(w / "empty.txt", "");
        put_file(w / "dir" / "inner.txt", "inner\n");
        if (::mkfifo((w / "fifo").c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
        stdfs::create_symlink("lf.txt", w / "to_lf");
    }

    // The call as the model receives it, the test folder written as "B": the data of a success
    // (after its message in brackets, when it has one), "failure" or "error" and the object
    // {"error": message} that the task runner sends for them.
    std::string seen(ToolBody body, std::string_view arguments) const {
        namespace json = platform::json;
        std::string out;
        try {
            const auto output = body(json::parse_tree(arguments));
            if (output.success)
                out = (output.message ? "[" + *output.message + "] " : "") + json::dump(output.data);
            else
                out = "failure " + json::dump({{"error", output.message.value_or("")}});
        } catch (const platform::Error& e) {
            out = "error " + json::dump({{"error", e.what()}});
        }
        const std::string b = base.string();
        for (auto at = out.find(b); at != std::string::npos; at = out.find(b, at + 1)) out.replace(at, b.size(), "B");
        return out;
    }
};

}  // namespace zovane::test
