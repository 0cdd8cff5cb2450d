// A full disk for the tests: a limit on the size of the files the process
// writes, under which a write fails as it would on a full disk.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>        // for sigaction, SIGXFSZ
#include <sys/resource.h>  // for getrlimit, setrlimit, RLIMIT_FSIZE

namespace kevra::test {

/// For the lifetime of the object no file of this process grows beyond
/// `bytes`: a write past the limit writes what fits and then fails with EFBIG
/// ("File too large"), as a write to a full disk fails with ENOSPC, since
/// SIGXFSZ is ignored meanwhile.  Both are restored afterwards.  It limits
/// every file of the process, so nothing else may write a large file then.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &old_action_);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit)) << "file size limit " << bytes;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        sigaction(SIGXFSZ, &old_action_, nullptr);
    }

private:
    rlimit old_limit_{};
    struct sigaction old_action_ {};
};

}  // namespace kevra::test
