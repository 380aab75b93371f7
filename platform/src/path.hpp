#pragma once
// Path rules of our own, by component rather than by text: std::filesystem keeps "." and a
// trailing empty name as components and its weakly_canonical resolves ".." through links, so
// the sandbox and the settings use these instead.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zovane::platform::path {

namespace stdfs = std::filesystem;

// The components of `p`: "/" first for an absolute path, then its names. Empty names (a
// trailing "/", "a//b") and "." are dropped; ".." is kept.
std::vector<std::string> components(const stdfs::path& p);

// `p` with "." dropped and each ".." removing the component before it; a ".." with nothing
// before it (at the root, or at the start of a relative path) is dropped.
stdfs::path reduce(const stdfs::path& p);
// As reduce, but a ".." with nothing left to remove (the path built so far is empty or only
// "/") makes the whole path invalid: nothing is returned.
std::optional<stdfs::path> reduce_strict(const stdfs::path& p);

// Whether `base`'s components are the leading components of `p`: "/w/src" starts with "/w"
// and with "/w/", "/w2" does not start with "/w". A relative path never starts with an
// absolute one, nor the reverse, so an empty base holds only relative paths.
bool starts_with(const stdfs::path& p, const stdfs::path& base);

// Whether something is at `p`, links followed (a dangling link is nothing).
bool exists(const stdfs::path& p);
// Whether something is at `p` itself: a final link counts whether or not its target exists.
bool exists_no_follow(const stdfs::path& p);
// Whether `p` is a directory, links followed.
bool is_directory(const stdfs::path& p);

// The absolute path with every link resolved; Error with the system's message (a missing
// target gives "No such file or directory").
stdfs::path canonical(const stdfs::path& p);
// The process's current directory; Error with the system's message.
stdfs::path current_dir();
// The running program's own file, when the system tells it.
std::optional<stdfs::path> current_exe();

// `p` reduced strictly, its longest existing leading part (exists_no_follow) canonicalised and
// the missing names appended in order. Nothing is returned when the reduction fails or no
// leading part exists (a relative path whose first name is missing); a failure to
// canonicalise the existing part (a dangling link) is an Error with the system's message.
std::optional<stdfs::path> canonicalize_existing_prefix(const stdfs::path& p);

}  // namespace zovane::platform::path
