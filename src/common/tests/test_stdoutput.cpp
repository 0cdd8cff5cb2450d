// The buffered standard output and standard error: a message follows the
// report written before it, an error message on a line of its own, and a
// failed write that a message found is not lost for the report.
#include "common/stdoutput.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>       // for open, O_WRONLY, O_CREAT, O_TRUNC
#include <limits.h>      // for PIPE_BUF
#include <poll.h>        // for poll, pollfd, POLLIN
#include <signal.h>      // for signal, kill, SIGPIPE, SIGKILL
#include <sys/prctl.h>   // for prctl, PR_SET_PDEATHSIG
#include <sys/socket.h>  // for socketpair, recv, AF_UNIX, SOCK_SEQPACKET, MSG_TRUNC
#include <sys/wait.h>    // for waitpid, WIFEXITED, WEXITSTATUS
#include <unistd.h>      // for dup, dup2, close, pipe, fork, _exit, getpid, getppid

#include <algorithm>   // for min
#include <cstddef>     // for size_t
#include <functional>  // for function
#include <iostream>    // for cerr, cout
#include <iterator>    // for size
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

/// What a forked child wrote through a StandardOutput on its descriptor 1,
/// one entry per write(): descriptor 1 is a SOCK_SEQPACKET socket, on which
/// every write is one message.  `write` gets the stream; the StandardOutput
/// is flushed and destroyed after it.  A child that does not end within the
/// bound is killed and fails the test, as does one whose output threw.
std::vector<std::string> writes_of(const std::function<void(std::ostream&)>& write) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return {};
    }
    std::cout.flush();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Dies with the test, should the test end first.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(3);
        }
        ::dup2(ends[1], 1);
        ::close(ends[0]);
        ::close(ends[1]);
        try {
            StandardOutput out;
            write(out.stream());
            out.stream().flush();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::vector<std::string> writes;
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        ::close(ends[0]);
        return writes;
    }
    // A bound against a hang, generous for a busy machine; the report is
    // written in well under a second.
    constexpr int c_waitMs = 60'000;
    std::vector<char> message(1 << 16);
    for (;;) {
        pollfd pfd{ends[0], POLLIN, 0};
        if (::poll(&pfd, 1, c_waitMs) <= 0) {
            ADD_FAILURE() << "the child wrote nothing for a minute";
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::recv(ends[0], message.data(), message.size(), MSG_TRUNC);
        if (n <= 0) {
            break;  // the child is gone (or a failure, which the check shows)
        }
        EXPECT_LE(static_cast<std::size_t>(n), message.size()) << "a message beyond 64 KiB";
        writes.emplace_back(message.data(), std::min(static_cast<std::size_t>(n), message.size()));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    return writes;
}

// Every write() of the report takes at most PIPE_BUF bytes, the most a pipe
// takes whole, and ends at a line end: a stop that cuts a write to a pipe
// cannot cut a line.  Only a line longer than PIPE_BUF goes out in pieces;
// the bytes are the report's.  However the report reaches the stream.
TEST(StandardOutput, EachWriteIsWholeLinesOfAtMostPipeBuf) {
    constexpr std::size_t c_pipeBuf = PIPE_BUF;
    // Line lengths without the newline: short ones, lines a little shorter
    // than PIPE_BUF, one exactly PIPE_BUF with its newline and one just
    // longer, two that fit the 8 KiB buffer together but not one write, and
    // lines longer than the buffer.
    const std::size_t lengths[] = {
        5, c_pipeBuf - 97, c_pipeBuf - 1, c_pipeBuf, 3000, 3000, 12,   0, 9000,
        1, 10000,          4000,          4000,      4000, 8191, 8192, 3};
    std::string report;
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        report += std::string(lengths[i], static_cast<char>('a' + i % 26)) + "\n";
    }
    report += "reading...";  // an unfinished last line, written by the flush

    const struct {
        const char* what;
        std::function<void(std::ostream&)> write;
    } ways[] = {
        {"at once", [&](std::ostream& out) { out << report; }},
        {"line by line",
         [&](std::ostream& out) {
             for (std::size_t at = 0; at < report.size();) {
                 const std::size_t end = std::min(report.find('\n', at), report.size() - 1) + 1;
                 out << report.substr(at, end - at);
                 at = end;
             }
         }},
        {"line by line, each flushed",
         [&](std::ostream& out) {
             for (std::size_t at = 0; at < report.size();) {
                 const std::size_t end = std::min(report.find('\n', at), report.size() - 1) + 1;
                 out << report.substr(at, end - at) << std::flush;
                 at = end;
             }
         }},
        {"byte by byte",
         [&](std::ostream& out) {
             for (const char c : report) {
                 out.put(c);
             }
         }},
        {"in blocks of 1000 bytes",
         [&](std::ostream& out) {
             for (std::size_t at = 0; at < report.size(); at += 1000) {
                 const std::size_t n = std::min<std::size_t>(1000, report.size() - at);
                 out.write(report.data() + at, static_cast<std::streamsize>(n));
             }
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const std::vector<std::string> writes = writes_of(way.write);
        std::string joined;
        for (const std::string& w : writes) {
            EXPECT_LE(w.size(), c_pipeBuf) << "the write at byte " << joined.size();
            joined += w;
            if (joined.back() == '\n' || joined.size() >= report.size()) {
                continue;
            }
            // Cut inside a line: only a line longer than PIPE_BUF may be.
            const std::size_t start = report.rfind('\n', joined.size() - 1);
            const std::size_t begin = start == std::string::npos ? 0 : start + 1;
            const std::size_t end = report.find('\n', joined.size());
            const std::size_t line = (end == std::string::npos ? report.size() : end + 1) - begin;
            EXPECT_GT(line, c_pipeBuf)
                << "a line of " << line << " bytes cut at byte " << joined.size() - begin;
        }
        EXPECT_TRUE(joined == report) << "the bytes written differ from the report";
    }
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
