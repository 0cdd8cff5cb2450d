// The image of the working directory for the end-to-end tests: every entry
// below it with what it is, for "nothing changed" and for "the same files as
// the other run".
#pragma once

#include <filesystem>  // for recursive_directory_iterator, symlink_status, read_symlink
#include <map>         // for map
#include <set>         // for set
#include <string>      // for string, to_string

#include "structio/worknames.hpp"  // for c_lockFile
#include "testasserts.hpp"         // for read_file

namespace kevra::test {

/// Every entry below the working directory but kevra's lock file, by its
/// path: a link as "-> target", a directory as "dir", a FIFO as "fifo",
/// another entry that is no file as "other", a file as its number of names
/// and its bytes.
inline std::map<std::string, std::string> directory_image() {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> image;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(".")) {
        const std::string name = e.path().lexically_relative(".").string();
        if (name == c_lockFile) {
            continue;
        }
        const fs::file_status st = e.symlink_status();
        if (fs::is_symlink(st)) {
            image[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (fs::is_directory(st)) {
            image[name] = "dir";
        } else if (fs::is_fifo(st)) {
            image[name] = "fifo";
        } else if (!fs::is_regular_file(st)) {
            image[name] = "other";
        } else {
            image[name] =
                std::to_string(fs::hard_link_count(e.path())) + " names: " + read_file(e.path());
        }
    }
    return image;
}

/// The names of an image's entries.
inline std::set<std::string> names_in(const std::map<std::string, std::string>& image) {
    std::set<std::string> names;
    for (const auto& entry : image) {
        names.insert(entry.first);
    }
    return names;
}

}  // namespace kevra::test
