// The buffered standard output and standard error: a message follows the
// report written before it, an error message on a line of its own, and a
// failed write that a message found is not lost for the report.
#include "common/stdoutput.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>   // for open, O_WRONLY, O_CREAT, O_TRUNC
#include <signal.h>  // for signal, SIGPIPE
#include <unistd.h>  // for dup, dup2, close, pipe

#include <functional>  // for function
#include <iostream>    // for cerr, cout
#include <string>      // for string
#include <vector>      // for vector

#include "common/error.hpp"  // for FileError, InputError, StopError, run_main
#include "testasserts.hpp"   // for ScratchDir, read_file

namespace kevra {
namespace {

using test::read_file;
using test::ScratchDir;

/// Points file descriptors 1 and 2 elsewhere for the lifetime of the object
/// (what the test itself prints meanwhile goes there too) and gives back the
/// test's own, and its SIGPIPE action, afterwards.
class Redirect {
public:
    Redirect(int out_fd, int err_fd) : out_(::dup(1)), err_(::dup(2)) {
        std::cout.flush();
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    ~Redirect() {
        ::dup2(out_, 1);
        ::dup2(err_, 2);
        ::close(out_);
        ::close(err_);
        ::signal(SIGPIPE, old_pipe_);
    }

private:
    int out_;
    int err_;
    sighandler_t old_pipe_ = ::signal(SIGPIPE, SIG_DFL);
};

TEST(StandardOutput, AMessageFollowsTheReportBeforeIt) {
    ScratchDir dir;
    const int log = ::open("log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(log, 0);
    std::ostream* const tie_before = std::cerr.tie();
    {
        const Redirect both(log, log);
        StandardOutput out;
        out.stream() << "report, line 1\nreport, line 2\n";
        std::cerr << "kevra: solvent, line 3: expected 6 values, found 4\n";
        out.stream() << "after the message\n";
    }
    ::close(log);
    EXPECT_EQ(
        "report, line 1\nreport, line 2\nkevra: solvent, line 3: expected 6 values, found 4\n"
        "after the message\n",
        read_file("log"));
    EXPECT_EQ(tie_before, std::cerr.tie());
}

// An error message of run_main starts a line of its own in a log of both
// streams: a report line left open is ended first, on standard output.  A
// message written on a normal end ("all done.") changes nothing.
TEST(StandardOutput, AnErrorMessageStandsOnALineOfItsOwn) {
    const std::string full(8192, 'x');  // exactly the buffer
    const std::string more(9000, 'x');  // a buffer written out, the rest in the next
    const struct {
        const char* what;
        std::function<int(std::ostream&)> body;
        std::string log;
    } cases[] = {
        {"an open line",
         [](std::ostream& out) -> int {
             out << "reading...";
             throw InputError("bad, line 3: expected 4 values, found 3");
         },
         "reading...\nrmsd: bad, line 3: expected 4 values, found 3\n"},
        {"an open line written out",
         [](std::ostream& out) -> int {
             out << "reading...";
             out.flush();
             throw InputError("bad");
         },
         "reading...\nrmsd: bad\n"},
        {"an open line ended by a single character",
         [](std::ostream& out) -> int {
             out << "reading..";
             out.put('.');
             throw InputError("bad");
         },
         "reading...\nrmsd: bad\n"},
        {"a stop text",
         [](std::ostream& out) -> int {
             out << "reading...";
             throw StopError("Error in rd!");
         },
         "reading...\nError in rd!\n"},
        {"a full buffer",
         [&](std::ostream& out) -> int {
             out << full;
             throw InputError("bad");
         },
         full + "\nrmsd: bad\n"},
        {"more than a buffer",
         [&](std::ostream& out) -> int {
             out << more;
             throw InputError("bad");
         },
         more + "\nrmsd: bad\n"},
        {"a whole line",
         [](std::ostream& out) -> int {
             out << "a line\n";
             throw InputError("bad");
         },
         "a line\nrmsd: bad\n"},
        {"a whole line written out",
         [&](std::ostream& out) -> int {
             out << more << "\n";
             out.flush();
             throw InputError("bad");
         },
         more + "\nrmsd: bad\n"},
        {"no report", [](std::ostream&) -> int { throw InputError("bad"); }, "rmsd: bad\n"},
        {"a normal end",
         [](std::ostream& out) {
             out << "open";
             std::cerr << "all done.\n";
             return 0;
         },
         "openall done.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const int log = ::open("log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(log, 0);
        {
            const Redirect both(log, log);
            StandardOutput out;
            (void)run_main("rmsd", std::cerr, [&] { return c.body(out.stream()); });
        }
        ::close(log);
        EXPECT_EQ(c.log, read_file("log"));
    }
}

// The report goes out by whole lines: a line not yet complete stays in the
// buffer (a kill then leaves none of it), unless it is longer than the buffer
// or flushed; the stop handler's line end follows only a flushed open line.
TEST(StandardOutput, TheReportGoesOutByWholeLines) {
    ScratchDir dir;
    const int log = ::open("log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(log, 0);
    const std::string long_line(9000, 'x');
    std::vector<std::string> seen;
    {
        const Redirect both(log, log);
        StandardOutput out;
        out.stream() << "line 1\nline 2 begins";
        seen.push_back(read_file("log"));
        out.stream() << " and ends\n";
        seen.push_back(read_file("log"));
        StandardOutput::end_line_on_stop();  // the last line is complete
        out.stream() << long_line;
        seen.push_back(read_file("log"));
        out.stream() << "\npartial";
        out.stream().flush();
        seen.push_back(read_file("log"));
        StandardOutput::end_line_on_stop();
        seen.push_back(read_file("log"));
    }
    ::close(log);
    const std::string two = "line 1\nline 2 begins and ends\n";
    const std::vector<std::string> expected{
        "line 1\n",
        two,
        two + long_line.substr(0, 8192),
        two + long_line + "\npartial",
        two + long_line + "\npartial\n",
    };
    EXPECT_EQ(expected, seen);
}

TEST(StandardOutput, AWriteThatFailsBeforeAMessageIsReportedByTheNextFlush) {
    ScratchDir dir;
    const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int later = ::open("later", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(err, 0);
    ASSERT_GE(later, 0);
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    ::close(ends[0]);  // nobody reads: a write fails with EPIPE
    std::string error;
    {
        const Redirect both(ends[1], err);
        StandardOutput out;
        // A line not yet complete stays buffered until the message.
        out.stream() << "report";
        // The message goes out although the report before it cannot.
        std::cerr << "a message\n";
        // Even where standard output could be written again, no later line
        // goes out after the lost one.
        ::dup2(later, 1);
        try {
            out.stream() << " more\n";
            out.stream().flush();
        } catch (const FileError& e) {
            error = e.what();
        }
    }
    ::close(ends[1]);
    ::close(err);
    ::close(later);
    EXPECT_EQ("a message\n", read_file("err"));
    EXPECT_EQ("standard output: Broken pipe", error);
    EXPECT_EQ("", read_file("later"));
}

}  // namespace
}  // namespace kevra
