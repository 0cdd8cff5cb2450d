// Running a program of the end-to-end tests as a user without privileges:
// root passes every permission check and every process limit, so a test of
// what a user meets there runs the program as another user.
#pragma once

#include <unistd.h>  // for geteuid

#include <cstdlib>     // for system
#include <filesystem>  // for permissions, current_path
#include <optional>    // for optional
#include <string>      // for string

namespace kevra::test {

/// The words that put a command's program under an unprivileged user (uid
/// and gid 65534, no groups) when the tests run as root, "" when they do not
/// (the user is unprivileged already).  The current directory is opened to
/// every user first, so that the program can work in it.  Nothing when the
/// program cannot be run that way: no setpriv, or `program` out of that
/// user's reach.  Limits set before the words (ulimit) hold for the program.
inline std::optional<std::string> unprivileged(const std::string& program) {
    if (::geteuid() != 0) {
        return std::string();
    }
    namespace fs = std::filesystem;
    fs::permissions(fs::current_path(), fs::perms::all, fs::perm_options::add);
    const std::string words = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string probe = words + "test -x '" + program + "' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) {
        return std::nullopt;
    }
    return words;
}

}  // namespace kevra::test
