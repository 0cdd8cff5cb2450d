// A shared library for the end-to-end tests only, loaded into a program with
// LD_PRELOAD: flock behaves as on a file system that the program cannot
// lock as it can on a local disk.  Read from its environment (the program
// itself never reads it):
//   LOCK_RULES=nfs      the Linux NFS client's rules: flock is emulated by a
//                       whole-file lock on the server, so an exclusive lock
//                       on a descriptor not open for writing, a directory
//                       among them, and a shared one on a descriptor not open
//                       for reading fail with EBADF; other calls lock as usual
//   LOCK_RULES=nolocks  a file system without locks: every call fails with
//                       ENOLCK
//   unset or other      flock as usual
#include <dlfcn.h>     // for dlsym, RTLD_NEXT
#include <errno.h>     // for errno, EBADF, ENOLCK
#include <fcntl.h>     // for fcntl, F_GETFL, O_ACCMODE, O_RDONLY, O_WRONLY
#include <sys/file.h>  // for LOCK_EX, LOCK_SH

#include <cstdlib>  // for getenv
#include <cstring>  // for strcmp

namespace {

bool rules_are(const char* name) {
    const char* rules = std::getenv("LOCK_RULES");
    return rules != nullptr && std::strcmp(rules, name) == 0;
}

}  // namespace

extern "C" int flock(int fd, int operation) {
    if (rules_are("nolocks")) {
        errno = ENOLCK;
        return -1;
    }
    if (rules_are("nfs")) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1) {
            return -1;  // errno EBADF from fcntl
        }
        const int access = flags & O_ACCMODE;
        if (((operation & LOCK_EX) != 0 && access == O_RDONLY) ||
            ((operation & LOCK_SH) != 0 && access == O_WRONLY)) {
            errno = EBADF;
            return -1;
        }
    }
    using Flock = int (*)(int, int);
    const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    if (real == nullptr) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}
