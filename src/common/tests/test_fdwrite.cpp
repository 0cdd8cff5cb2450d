// The write loop: everything goes out, also through a non-blocking pipe that
// fills, and a failure is told by its errno value.
#include "common/fdwrite.hpp"

#include <gtest/gtest.h>

#include <errno.h>   // for EPIPE, EBADF
#include <fcntl.h>   // for fcntl, open, F_GETFL, F_SETFL, O_NONBLOCK, O_RDONLY
#include <signal.h>  // for signal, SIGPIPE, SIG_IGN
#include <unistd.h>  // for pipe, read, close

#include <cstddef>  // for size_t
#include <string>   // for string
#include <thread>   // for thread

#include "testasserts.hpp"  // for ScratchDir, write_file

namespace kevra {
namespace {

using test::ScratchDir;

// Standard output left non-blocking by another program: a pipe that is full
// makes write() fail with EAGAIN, and the loop waits for the reader instead
// of giving up.  Four times the pipe's capacity makes it fill.
TEST(WriteAll, WritesEverythingThroughAFullNonBlockingPipe) {
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    ASSERT_EQ(0, ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK));
    std::string text(256 * 1024, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    std::string got;
    std::thread reader([&] {
        char block[4096];
        ssize_t n = 0;
        while ((n = ::read(ends[0], block, sizeof block)) > 0) {
            got.append(block, static_cast<std::size_t>(n));
        }
    });
    EXPECT_EQ(0, write_all(ends[1], text.data(), text.size()));
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(got == text) << got.size() << " of " << text.size() << " bytes arrived";
}

TEST(WriteAll, AFailureIsToldByItsErrno) {
    ScratchDir dir;
    test::write_file("input", "");
    const int read_only = ::open("input", O_RDONLY);
    ASSERT_GE(read_only, 0);
    EXPECT_EQ(EBADF, write_all(read_only, "x", 1));
    ::close(read_only);

    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    ::close(ends[0]);  // nobody reads
    const sighandler_t old = ::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(EPIPE, write_all(ends[1], "x\n", 2));
    ::signal(SIGPIPE, old);
    ::close(ends[1]);
}

}  // namespace
}  // namespace kevra
