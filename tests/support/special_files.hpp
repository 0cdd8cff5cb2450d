// Files that are not regular files, for tests of what stands in a file's
// place: a FIFO, a socket and device nodes, always made under a path of the
// test's own (its scratch directory), never the system's own nodes in /dev,
// so that code which removes or writes what it finds can harm nothing.
#pragma once

#include <sys/socket.h>     // for socket, bind, AF_UNIX
#include <sys/stat.h>       // for mkfifo, mknod, S_IFCHR, S_IFBLK
#include <sys/sysmacros.h>  // for makedev
#include <sys/un.h>         // for sockaddr_un
#include <unistd.h>         // for close, geteuid

#include <cstring>  // for memcpy
#include <string>   // for string

#include "testasserts.hpp"  // for ScratchDir

namespace kevra::test {

/// Makes a FIFO at `path`; true when it was made.
inline bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

/// Makes a socket file at `path` (an AF_UNIX socket bound to it, then
/// closed: the file stays, with no one listening); true when it was made.
inline bool make_socket(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return made;
}

/// The device nodes a test can make.  Both are harmless if code wrongly
/// opened them: a write to the first goes nowhere, the second opens no
/// device at all.
enum class DeviceNode {
    Character,  ///< a character device with the numbers of the null device (1, 3)
    Block,      ///< a block device with the numbers 0, 0, which belong to no device
};

/// Makes a device node at `path`.  Only root may (and only where the
/// container lets it); false otherwise, and a test then skips the case.
inline bool make_device_node(const std::string& path, DeviceNode kind) {
    if (::geteuid() != 0) {
        return false;
    }
    const bool character = kind == DeviceNode::Character;
    return ::mknod(path.c_str(), (character ? S_IFCHR : S_IFBLK) | 0600,
                   character ? makedev(1, 3) : makedev(0, 0)) == 0;
}

/// True when this process may make device nodes: it makes one in a scratch
/// directory of its own.  Tests of device nodes skip when it is false.
inline bool device_nodes_allowed() {
    const ScratchDir probe;
    return make_device_node("probe", DeviceNode::Character);
}

}  // namespace kevra::test
