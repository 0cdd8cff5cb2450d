// An output stream that discards what is written to it, for benchmarks of
// routines that report as they go.
#pragma once

#include <ostream>    // for ostream
#include <streambuf>  // for streambuf

namespace kevra::bench {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// An ostream writing into a NullBuffer it owns.
class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buf_) {}

private:
    NullBuffer buf_;
};

}  // namespace kevra::bench
