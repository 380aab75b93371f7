/*
 * Exercises the platform fs functions on real files in a fresh temporary folder per test:
 * whole-file reads, errors that pair the path with the system reason, parent folder creation,
 * atomic replace and create-only writes with their modes, and reads and writes kept beneath a root
 * folder. FsTest makes and removes that folder around each test and offers helpers to list names,
 * read permission bits and write raw bytes. OpenBeneathTest runs the beneath tests twice,
 * switching the module to openat2 or to its component walk before each test and back after it.
 * Errors are caught through error_of so their message, root cause and chain can be compared.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "error.hpp"
#include "fs.hpp"

using zovane::platform::Error;
namespace fs = zovane::platform::fs;
namespace stdfs = std::filesystem;

namespace {

// Gives every test its own empty folder, so a listing of it shows exactly what the code under test
// left behind.
class FsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, which is why the string's
        // writable data is passed; a failed ASSERT here ends SetUp and gtest then skips the test
        // body.
        std::string tmpl = (stdfs::temp_directory_path() / "zovane-fs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    // remove_all also clears the fifos and links the tests make, removing each link itself rather
    // than what it points to.
    void TearDown() override { stdfs::remove_all(dir_); }

    // Bare names only, in sorted order, so a stray temporary file beside a target makes the set
    // differ from the expected one.
    static std::set<std::string> names_in(const stdfs::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    // Keeps only the permission bits, e.g. a st_mode of 0100644 gives 0644; EXPECT rather than
    // ASSERT because fatal assertions need a void function.
    static unsigned mode_of(const stdfs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    static void put(const stdfs::path& p, const std::string& content) {
        // Binary mode writes NUL and high bytes unchanged; the unnamed stream is flushed and
        // closed at the end of this statement, before the caller reads the file.
        std::ofstream(p, std::ios::binary) << content;
    }

    stdfs::path dir_;
};

// Runs f, which must throw Error, and returns the error.
template <class F>
Error error_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    // Reached only when f returned; the failure is non-fatal, so a placeholder error is returned
    // and the caller's checks on it fail as well.
    ADD_FAILURE() << "no error thrown";
    return Error("none");
}

}  // namespace

TEST_F(FsTest, ReadsWholeFilesWithAnyBytes) {
    std::string content(300 * 1024, 'x');  // larger than one read
    // A NUL in the middle shows the content is not cut at the first zero byte, and a 0xFF last
    // byte shows the end arrives intact.
    content[5] = '\0';
    content.back() = '\xFF';
    put(dir_ / "big", content);
    EXPECT_EQ(fs::read_file(dir_ / "big"), content);
    EXPECT_EQ(fs::read_file_if_exists(dir_ / "big"), content);

    put(dir_ / "empty", "");
    EXPECT_EQ(fs::read_file(dir_ / "empty"), "");
    // An empty file is present, so the optional holds an empty string rather than being nullopt.
    EXPECT_EQ(fs::read_file_if_exists(dir_ / "empty"), std::string());
}

TEST_F(FsTest, ReadErrorsNameThePathOverTheSystemReason) {
    const auto missing = dir_ / "missing.json";
    const Error e = error_of([&] { fs::read_file(missing); });
    // message names only the path; the system reason is kept apart as root_cause, and chained
    // joins the two with a colon and a space.
    EXPECT_EQ(e.message(), "failed to read " + missing.string());
    EXPECT_EQ(e.root_cause(), "No such file or directory");
    EXPECT_EQ(e.chained(), "failed to read " + missing.string() + ": No such file or directory");

    // A missing file is the one case read_file_if_exists turns into nullopt instead of an error.
    EXPECT_EQ(fs::read_file_if_exists(missing), std::nullopt);

    // Only absence is quiet: a folder where a file should be is an error.
    const Error dir_error = error_of([&] { fs::read_file_if_exists(dir_); });
    EXPECT_EQ(dir_error.message(), "failed to read " + dir_.string());
    EXPECT_EQ(dir_error.root_cause(), "Is a directory");
}

TEST_F(FsTest, CreatesMissingParentFolders) {
    // Only the folders above the last component are made; the file name itself is not created.
    fs::create_parent_dirs(dir_ / "a" / "b" / "c.json");
    EXPECT_TRUE(stdfs::is_directory(dir_ / "a" / "b"));
    EXPECT_FALSE(stdfs::exists(dir_ / "a" / "b" / "c.json"));
    fs::create_parent_dirs(dir_ / "a" / "b" / "c.json");  // already there
    fs::create_parent_dirs("bare-name.json");              // no parent at all

    put(dir_ / "file", "x");
    // Below a regular file no folder can be made; the message names the whole parent folder asked
    // for, not the component that is a file.
    const Error e = error_of([&] { fs::create_parent_dirs(dir_ / "file" / "sub" / "x.json"); });
    EXPECT_EQ(e.message(), "failed to create directory " + (dir_ / "file" / "sub").string());
}

TEST_F(FsTest, WriteAtomicReplacesContentAndLeavesNoTemporaryFile) {
    const auto target = dir_ / "nested" / "settings.json";
    // The first content is longer than the later ones, so a replace that kept the old length would
    // leave a tail the later reads would show.
    fs::write_atomic(target, "a much longer first content\n");
    EXPECT_EQ(fs::read_file(target), "a much longer first content\n");

    fs::write_atomic(target, "{}");
    EXPECT_EQ(fs::read_file(target), "{}");
    fs::write_atomic(target, "");
    EXPECT_EQ(fs::read_file(target), "");
    // Only the target remains, so every temporary file was renamed into place or removed.
    EXPECT_EQ(names_in(dir_ / "nested"), std::set<std::string>{"settings.json"});
}

TEST_F(FsTest, WriteAtomicNewNeverReplacesAFile) {
    const auto target = dir_ / "nested" / "checkpoint.json";
    // true when the file was created, false when the name was already taken; the second call
    // leaves the first content in place.
    EXPECT_TRUE(fs::write_atomic_new(target, "first"));
    EXPECT_FALSE(fs::write_atomic_new(target, "second"));
    EXPECT_EQ(fs::read_file(target), "first");
    EXPECT_EQ(names_in(dir_ / "nested"), std::set<std::string>{"checkpoint.json"});
    // A folder in the way is taken as well: nothing is written over it.
    std::filesystem::create_directories(dir_ / "taken");
    // A taken name gives false rather than an exception, and the folder stays as it was.
    EXPECT_FALSE(fs::write_atomic_new(dir_ / "taken", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken"));
}

TEST_F(FsTest, WriteAtomicAppliesTheMode) {
    // umask is process-wide; with 022 the default comes out as 0644.
    const mode_t old = ::umask(022);
    fs::write_atomic(dir_ / "plain", "x");
    EXPECT_EQ(mode_of(dir_ / "plain"), 0644u);

    fs::write_atomic(dir_ / "secret", "token");
    ASSERT_EQ(mode_of(dir_ / "secret"), 0644u);
    fs::write_atomic(dir_ / "secret", "token", 0600);  // replacing tightens an existing file too
    EXPECT_EQ(mode_of(dir_ / "secret"), 0600u);
    EXPECT_EQ(fs::read_file(dir_ / "secret"), "token");

    ::umask(077);
    // With umask 077 the same default becomes 0600, so the default mode goes through the umask
    // rather than being fixed.
    fs::write_atomic(dir_ / "masked", "x");
    EXPECT_EQ(mode_of(dir_ / "masked"), 0600u);
    ::umask(old);
}

TEST_F(FsTest, WriteAtomicFailsClearlyWithoutHalfFiles) {
    // Parent is a regular file: nothing can be created below it.
    put(dir_ / "plain", "keep");
    const auto impossible = dir_ / "plain" / "settings.json";
    const Error e = error_of([&] { fs::write_atomic(impossible, "content"); });
    EXPECT_EQ(e.message(), "failed to write " + impossible.string());
    // At least the outer failed-to-write message plus one cause from below it.
    EXPECT_GE(e.chain().size(), 2u);
    // The regular file in the way keeps its content.
    EXPECT_EQ(fs::read_file(dir_ / "plain"), "keep");

    // The target is a folder: the temporary file is written, then the rename fails and the
    // temporary file must go.
    stdfs::create_directory(dir_ / "taken");
    const Error rename_error = error_of([&] { fs::write_atomic(dir_ / "taken", "content"); });
    EXPECT_EQ(rename_error.message(), "failed to write " + (dir_ / "taken").string());
    EXPECT_EQ(rename_error.root_cause(), "Is a directory");
    // Only the two names the test made remain, so the temporary file from the failed rename was
    // removed.
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"plain", "taken"}));
    EXPECT_TRUE(stdfs::is_empty(dir_ / "taken"));

    // A path ending in a slash names no file; the message repeats the path exactly as given.
    const Error no_name = error_of([&] { fs::write_atomic(dir_.string() + "/", "x"); });
    EXPECT_EQ(no_name.message(), "failed to write " + dir_.string() + "/");
}

TEST_F(FsTest, ConcurrentWritersNeverMixContent) {
    const auto target = dir_ / "state.json";
    std::vector<std::string> contents;
    // Four contents of 20000 to 20003 bytes, each of one letter, so any mix of two writes matches
    // none of them.
    for (int i = 0; i < 4; ++i) contents.push_back(std::string(20000 + i, static_cast<char>('a' + i)));
    {
        // The jthreads join when this block ends, so all 100 writes are done before the read
        // below.
        std::vector<std::jthread> writers;
        for (const auto& c : contents) {
            writers.emplace_back([&target, &c] {
                for (int k = 0; k < 25; ++k) fs::write_atomic(target, c);
            });
        }
    }
    const std::string final = fs::read_file(target);
    // The final file is exactly one writer's whole content.
    EXPECT_NE(std::find(contents.begin(), contents.end(), final), contents.end());
    // No temporary file of any writer is left beside the target.
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"state.json"});
}

TEST_F(FsTest, WriteAtomicWithoutModeKeepsThePermissionsOfTheFile) {
    const mode_t old = ::umask(022);
    fs::write_atomic(dir_ / "key", "a", 0600);
    // A replace without a mode keeps 0600 instead of applying the umask default of 0644.
    fs::write_atomic(dir_ / "key", "b");
    EXPECT_EQ(mode_of(dir_ / "key"), 0600u);
    fs::write_atomic(dir_ / "shared", "a");
    ::chmod((dir_ / "shared").c_str(), 0664);
    // 0664 is wider than the umask 022 default would give, so keeping it shows the old mode is
    // carried over, not recomputed.
    fs::write_atomic(dir_ / "shared", "b");
    EXPECT_EQ(mode_of(dir_ / "shared"), 0664u);
    EXPECT_EQ(fs::read_file(dir_ / "shared"), "b");
    ::umask(old);
}

TEST_F(FsTest, ReadRegularFileRefusesWhatIsNotOneWithoutBlocking) {
    put(dir_ / "f", "text");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs::read_regular_file(dir_ / "f"), "text");
    // A folder, a fifo and a device are refused with nullopt rather than read.
    EXPECT_EQ(fs::read_regular_file(dir_), std::nullopt);
    EXPECT_EQ(fs::read_regular_file(dir_ / "fifo"), std::nullopt);  // a blocking open would hang here
    EXPECT_EQ(fs::read_regular_file("/dev/null"), std::nullopt);
    // A missing path is still an error, with the path in the message.
    const Error e = error_of([&] { fs::read_regular_file(dir_ / "missing"); });
    EXPECT_EQ(e.message(), "failed to read " + (dir_ / "missing").string());
    EXPECT_EQ(e.root_cause(), "No such file or directory");
}

TEST_F(FsTest, WritesBeneathARootKeepModeAndAppendKeepsTheFileItself) {
    const auto f = dir_ / "f";
    put(f, "old content");
    ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);

    // Appending writes into the same inode, checked against the stat taken before it.
    fs::append_beneath(dir_, f, "+more");
    EXPECT_EQ(fs::read_file(f), "old content+more");
    struct stat appended {};
    ASSERT_EQ(::stat(f.c_str(), &appended), 0);
    EXPECT_EQ(appended.st_ino, before.st_ino);
    // The atomic replace keeps the 0640 set above and leaves no temporary name in the folder.
    fs::write_atomic_beneath(dir_, f, "x");
    EXPECT_EQ(fs::read_file(f), "x");
    EXPECT_EQ(mode_of(f), 0640u);
    EXPECT_EQ(names_in(dir_), std::set<std::string>{"f"});

    // New files made beneath the root get the umask default, and append creates the missing a and
    // b folders on its way.
    const mode_t old_mask = ::umask(022);
    fs::write_atomic_beneath(dir_, dir_ / "new", "n");
    fs::append_beneath(dir_, dir_ / "a" / "b" / "appended", "a");
    ::umask(old_mask);
    EXPECT_EQ(mode_of(dir_ / "new"), 0644u);
    EXPECT_EQ(fs::read_file(dir_ / "a" / "b" / "appended"), "a");

    // dir_/a, made by the append above, is a folder, so the replace fails with the system reason.
    EXPECT_EQ(error_of([&] { fs::write_atomic_beneath(dir_, dir_ / "a", "x"); }).root_cause(), "Is a directory");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // No reader: the non-blocking open fails instead of waiting for one.
    const Error fifo = error_of([&] { fs::append_beneath(dir_, dir_ / "fifo", "x"); });
    EXPECT_EQ(fifo.message(), "failed to write " + (dir_ / "fifo").string());
    // No such device or address is the ENXIO text that a non-blocking open for writing reports on
    // a fifo with no reader.
    EXPECT_EQ(fifo.root_cause(), "No such device or address");
}

// ---- Opening beneath a checked directory

namespace {

// Both ways open_beneath works: openat2, and the walk a kernel without it takes.
class OpenBeneathTest : public FsTest, public testing::WithParamInterface<bool> {
protected:
    // The parameter picks the implementation before any fs call of the test: true selects the
    // component walk, false openat2.
    void SetUp() override {
        FsTest::SetUp();
        fs::testing::use_component_walk(GetParam());
        root_ = dir_ / "root";
        put_outside();
    }
    void TearDown() override {
        // Switched back before the base cleanup so the walk chosen in SetUp does not carry into
        // later tests.
        fs::testing::use_component_walk(false);
        FsTest::TearDown();
    }
    // Lays out root/sub/f holding inside and a sibling outside/secret holding outside, so reading
    // outside anywhere shows an escape.
    void put_outside() {
        stdfs::create_directories(root_ / "sub");
        stdfs::create_directories(dir_ / "outside");
        put(dir_ / "outside" / "secret", "outside");
        put(root_ / "sub" / "f", "inside");
    }
    // The content read beneath root_, or the error's message.
    std::string outcome(const stdfs::path& p) {
        try {
            const auto text = fs::read_regular_beneath(root_, p);
            // nullopt, meaning not a regular file, becomes irregular so each case compares one
            // string.
            return text ? *text : "irregular";
        } catch (const Error& e) {
            // The cases expect what() to give the bare system reason.
            return e.what();
        }
    }

    stdfs::path root_;
};

}  // namespace

TEST_P(OpenBeneathTest, LinksAreNeverFollowedAndNothingOutsideIsReached) {
    // Four links under the root, to the outside file, to a file inside, to the outside folder and
    // to a folder inside; every one is refused below.
    stdfs::create_symlink(dir_ / "outside" / "secret", root_ / "out_link");
    stdfs::create_symlink("sub/f", root_ / "in_link");
    stdfs::create_directory_symlink(dir_ / "outside", root_ / "out_dir");
    stdfs::create_directory_symlink("sub", root_ / "in_dir");
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    // A link in any component gives the ELOOP text, while a path that leaves the root, directly or
    // through .., gives the EXDEV text.
    const struct {
        stdfs::path path;
        std::string outcome;
    } cases[] = {
        {root_ / "sub" / "f", "inside"},
        {root_ / "sub", "irregular"},
        {root_ / "fifo", "irregular"},  // opened without blocking
        {root_ / "out_link", "Too many levels of symbolic links"},
        {root_ / "in_link", "Too many levels of symbolic links"},  // even a link that stays inside
        {root_ / "out_dir" / "secret", "Too many levels of symbolic links"},
        {root_ / "in_dir" / "f", "Too many levels of symbolic links"},
        {root_ / "missing", "No such file or directory"},
        {dir_ / "outside" / "secret", "Invalid cross-device link"},
        {root_ / ".." / "outside" / "secret", "Invalid cross-device link"},
    };
    // The path is printed with a failure so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.path), c.outcome) << c.path;
}

TEST_P(OpenBeneathTest, WritesNeverGoThroughALinkAndMakeFoldersStepByStep) {
    stdfs::create_symlink(dir_ / "outside" / "secret", root_ / "out_link");
    stdfs::create_directory_symlink(dir_ / "outside", root_ / "out_dir");
    const auto loop = "Too many levels of symbolic links";
    // Folder links in the way are refused both for an existing name and for folders that would
    // have to be made beyond them.
    EXPECT_EQ(error_of([&] { fs::write_atomic_beneath(root_, root_ / "out_dir" / "secret", "x"); }).root_cause(), loop);
    EXPECT_EQ(error_of([&] { fs::write_atomic_beneath(root_, root_ / "out_dir" / "new" / "f", "x"); }).root_cause(),
              loop);
    EXPECT_EQ(error_of([&] { fs::append_beneath(root_, root_ / "out_link", "x"); }).root_cause(), loop);
    EXPECT_EQ(error_of([&] { fs::append_beneath(root_, root_ / "out_dir" / "secret", "x"); }).root_cause(), loop);
    // Nothing outside was changed or created.
    EXPECT_EQ(fs::read_file(dir_ / "outside" / "secret"), "outside");
    EXPECT_FALSE(stdfs::exists(dir_ / "outside" / "new"));

    // A link in the file's own place is replaced by the new file, its target left alone.
    fs::write_atomic_beneath(root_, root_ / "out_link", "new");
    EXPECT_FALSE(stdfs::is_symlink(root_ / "out_link"));
    EXPECT_EQ(fs::read_file(root_ / "out_link"), "new");
    EXPECT_EQ(fs::read_file(dir_ / "outside" / "secret"), "outside");

    // Missing folders are made one at a time beneath the root, and only the file ends up in the
    // deepest one.
    fs::write_atomic_beneath(root_, root_ / "a" / "b" / "c", "deep");
    EXPECT_EQ(fs::read_file(root_ / "a" / "b" / "c"), "deep");
    EXPECT_EQ(names_in(root_ / "a" / "b"), std::set<std::string>{"c"});
}

// A helper thread swaps a checked file (or folder) with a link to one outside, back and forth,
// while the same path is read and written beneath the root: the outside file is never read
// and never changed, whichever side of each swap the open lands on.
TEST_P(OpenBeneathTest, ASwapBetweenCheckAndUseNeverEscapes) {
    put(root_ / "f", "inside");
    stdfs::create_symlink(dir_ / "outside" / "secret", root_ / "f_swap");
    stdfs::create_directory_symlink(dir_ / "outside", root_ / "d_swap");
    put(root_ / "d" / "secret", "inside");

    // renameat2 with RENAME_EXCHANGE swaps the two names in one step, so at every instant the path
    // is either the real entry or the link to outside.
    struct Swapper {
        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        std::thread thread;
        Swapper(const stdfs::path& a, const stdfs::path& b) {
            // a and b are captured by copy, so the thread holds its own paths for as long as it
            // runs.
            thread = std::thread([this, a, b] {
                while (!stop)
                    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            });
        }
        // Stops and joins the thread when the block ends, so no swap runs during the checks after
        // it.
        ~Swapper() {
            stop = true;
            thread.join();
        }
    };

    // The first case swaps the file itself, the second its parent folder, so the race is tried at
    // the last component and at a middle one.
    const struct {
        stdfs::path target, a, b;
    } cases[] = {
        {root_ / "f", root_ / "f", root_ / "f_swap"},
        {root_ / "d" / "secret", root_ / "d", root_ / "d_swap"},
    };
    for (const auto& c : cases) {
        int reads_inside = 0;
        {
            Swapper swapper(c.a, c.b);
            for (int i = 0; i < 400; ++i) {
                const std::string got = outcome(c.target);
                // Fatal at once: reading outside even one time is the escape this test guards
                // against.
                ASSERT_NE(got, "outside") << "read through the swapped link, call " << i;
                // Counts reads of the real file while it still reads inside or after an atomic
                // write replaced it.
                if (got == "inside" || got.starts_with("written")) ++reads_inside;
                try {
                    // Fewer of these: each one waits for the disk.
                    if (i % 8 == 0) fs::write_atomic_beneath(root_, c.target, "written " + std::to_string(i));
                } catch (const Error&) {
                    // Refused on the link side of a swap.
                }
                try {
                    fs::append_beneath(root_, c.target, "+");
                } catch (const Error&) {
                }
            }
            // At least one swap must have happened, or the race was never run.
            EXPECT_GT(swapper.swaps.load(), 0);
        }
        // After all the reads, writes and appends, the outside file still holds its original text.
        EXPECT_EQ(fs::read_file(dir_ / "outside" / "secret"), "outside") << c.target;
        // Some reads must have reached the real file, or the loop only ever saw the link.
        EXPECT_GT(reads_inside, 0) << c.target;
    }
}

// testing::Bool gives false then true; the name generator labels them Openat2 and Walk in the test
// names.
INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, OpenBeneathTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Walk" : "Openat2"; });

TEST_F(FsTest, SettingsReadsRefuseWhatIsNotARegularFileNamingIt) {
    // A fifo at the settings path: opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo((dir_ / "config.json").c_str(), 0600), 0);
    const struct {
        stdfs::path path;
        std::string cause;
    } cases[] = {
        {dir_ / "config.json", (dir_ / "config.json").string() + " is not a regular file"},  // would block
        {"/dev/zero", "/dev/zero is not a regular file"},  // would never end
        {dir_, "Is a directory"},
    };
    // read_file and read_file_if_exists refuse each case with the same root cause; for the fifo
    // and the device it names the path, for the folder it is the system reason.
    for (const auto& c : cases) {
        const Error read = error_of([&] { fs::read_file(c.path); });
        EXPECT_EQ(read.message(), "failed to read " + c.path.string());
        EXPECT_EQ(read.root_cause(), c.cause);
        EXPECT_EQ(error_of([&] { fs::read_file_if_exists(c.path); }).root_cause(), c.cause);
    }
}
