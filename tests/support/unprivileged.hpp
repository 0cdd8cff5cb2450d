// Running a program of the end-to-end tests as a user without privileges:
// root passes every permission check and every process limit, so a test of
// what a user meets there runs the program as another user.
#pragma once

#include <unistd.h>  // for geteuid, lchown

#include <cstdlib>     // for system
#include <filesystem>  // for exists, permissions, current_path, recursive_directory_iterator
#include <string>      // for string, to_string
#include <vector>      // for vector

#include <gtest/gtest.h>

namespace kevra::test {

/// The unprivileged user the tests run programs as when they run as root.
inline constexpr int c_nobody = 65534;

/// A program's start as user `uid` (group `uid`, no other groups) through
/// setpriv when the tests run as root; when they do not, the programs run as
/// the test's own user, which is unprivileged already.  Limits set before the
/// start (ulimit, prlimit) hold for the program, and so does the death signal
/// that start_program sets.
///
/// A test of a process limit takes a uid of its own: the limit counts every
/// process of the user, those of other tests running meanwhile included.
class Unprivileged {
public:
    explicit Unprivileged(int uid = c_nobody) : uid_(uid) {
        if (::geteuid() != 0) {
            return;
        }
        for (const char* p : {"/usr/bin/setpriv", "/bin/setpriv"}) {
            if (std::filesystem::exists(p)) {
                // The change of user clears the death signal that
                // start_program gives the program; --pdeathsig keep sets it
                // again, so that the program still dies with the test.
                prefix_ = {p,
                           "--reuid=" + std::to_string(uid),
                           "--regid=" + std::to_string(uid),
                           "--clear-groups",
                           "--pdeathsig",
                           "keep"};
                return;
            }
        }
        unavailable_ = "running as root without setpriv";
    }

    /// Empty when `program` can be run so, else why not (it must be within
    /// that user's reach).
    std::string unavailable(const std::string& program) const {
        if (!unavailable_.empty() || prefix_.empty()) {
            return unavailable_;
        }
        const std::string probe = shell_words() + "test -x '" + program + "' 2>/dev/null";
        return std::system(probe.c_str()) == 0
                   ? std::string()
                   : "user " + std::to_string(uid_) + " cannot run " + program;
    }

    /// `args` (args[0] a path) as that user runs them, for start_program.
    std::vector<std::string> argv(const std::vector<std::string>& args) const {
        std::vector<std::string> all(prefix_);
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    /// The words in front of a program on a shell command line (run_captured)
    /// that start it as that user; "" when the tests do not run as root.
    std::string shell_words() const {
        std::string words;
        for (const std::string& w : prefix_) {
            words += w + " ";
        }
        return words;
    }

    /// Lets that user work in the current directory: opened to every user.
    void open_working_directory() const {
        namespace fs = std::filesystem;
        fs::permissions(fs::current_path(), fs::perms::all, fs::perm_options::add);
    }

    /// Gives the current directory, with all in it, to that user, so that
    /// the user may also change its permissions.
    void take_over_working_directory() const {
        if (prefix_.empty()) {
            return;
        }
        EXPECT_EQ(0, ::lchown(".", uid_, uid_));
        for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
            EXPECT_EQ(0, ::lchown(e.path().c_str(), uid_, uid_)) << e.path();
        }
    }

private:
    int uid_;
    std::vector<std::string> prefix_;
    std::string unavailable_;
};

}  // namespace kevra::test
