// Writing a whole block of bytes to a file descriptor: the one write loop of
// the programs' own files, standard output and standard error.
#pragma once

#include <cstddef>  // for size_t

namespace kevra {

/// Writes all `n` bytes at `p` to `fd`, in as many write() calls as it takes,
/// none of them longer than `n`.  A write interrupted by a signal (EINTR) is
/// made again; so is one that finds the descriptor non-blocking and full
/// (EAGAIN, left so by another program sharing it), after waiting until it
/// takes more.  A write that makes no progress counts as a full device.
/// Returns 0 when everything is written, else the errno value of the failure
/// (ENOSPC for no progress); what came before the failure may be written.
/// Async-signal-safe; errno is left as the failure set it.
int write_all(int fd, const char* p, std::size_t n) noexcept;

}  // namespace kevra
