// Libraries opened at run time: what a missing library or function says.
#include "shared_library.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error.hpp"

using zovane::platform::SharedLibrary;
using ::testing::StartsWith;

namespace {

// Runs f and returns the message of the zovane Error it throws, or "no error" if f returns
// normally; any other exception type passes through to the test.
std::string message_of(auto f) {
    try {
        f();
    } catch (const zovane::platform::Error& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(SharedLibrary, OpensAndFindsOrSaysWhatIsMissing) {
    const SharedLibrary libm("libm.so.6");
    double (*cosine)(double) = nullptr;
    libm.bind(cosine, "cos");
    EXPECT_EQ(cosine(0.0), 1.0);

    // The temporary is built and dropped at once, so loading has to fail in the constructor; the
    // expected text names the library twice, once in the wrapper's prefix and once in the loader's
    // own reason.
    EXPECT_THAT(message_of([] { SharedLibrary("libzovane-none.so.1"); }),
                StartsWith("cannot load libzovane-none.so.1: libzovane-none.so.1: cannot open shared object file"));
    EXPECT_THAT(message_of([&] { libm.symbol("zovane_no_such_function"); }),
                StartsWith("cannot load libm.so.6: zovane_no_such_function is missing: "));
}
