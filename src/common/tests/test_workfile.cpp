// Work files: what may stand in a work file's place, and a write that fails
// midway.
#include "common/workfile.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>   // for open, O_RDONLY, O_NONBLOCK
#include <unistd.h>  // for read, close

#include <filesystem>  // for create_symlink, create_hard_link, is_fifo
#include <functional>  // for function
#include <string>      // for string

#include "common/error.hpp"     // for FileError
#include "file_size_limit.hpp"  // for FileSizeLimit
#include "special_files.hpp"    // for make_fifo, make_socket, make_device_node, ...
#include "testasserts.hpp"      // for ScratchDir, read_file, write_file

namespace kevra {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const std::string c_text = "$coord\n 1.0 2.0 3.0 c\n$end\n";

/// The two writers of a work file, each writing c_text to `name`.
const struct Writer {
    const char* what;
    std::function<void(const std::string&)> write;
} c_writers[] = {
    {"write_work_file", [](const std::string& name) { write_work_file(name, c_text); }},
    {"WorkFileStream",
     [](const std::string& name) {
         WorkFileStream s(name);
         s.write(c_text.substr(0, 9));
         s.write(c_text.substr(9));
         s.close();
     }},
};

/// A reader that does not wait, opened on `name` when that is a FIFO; -1
/// otherwise.
int fifo_reader(const char* name) {
    return fs::is_fifo(fs::symlink_status(name)) ? ::open(name, O_RDONLY | O_NONBLOCK) : -1;
}

/// A work file named `name` written where `setup` has put something.
struct Case {
    const char* what;
    std::string name;
    std::function<void()> setup;
    std::string error;  ///< empty: the work file is written
    std::function<void()> check;
};

/// Runs `c` with every writer, each in a fresh scratch directory: the write
/// either succeeds with a regular file of c_text or fails with c.error, and
/// no FIFO is ever written.
void expect_case(const Case& c) {
    for (const Writer& w : c_writers) {
        SCOPED_TRACE(std::string(w.what) + ", " + c.what);
        ScratchDir dir;
        c.setup();
        // A reader on every FIFO, so that a writer that wrongly opened one
        // would go on instead of waiting for a reader forever.
        const int reader = fifo_reader("fifo");
        const int work_reader = fifo_reader("work");
        std::string error;
        try {
            w.write(c.name);
        } catch (const FileError& e) {
            error = e.what();
        }
        EXPECT_EQ(c.error, error);
        if (c.error.empty()) {
            // Read only a regular file: reading a FIFO would wait for a writer.
            if (fs::is_regular_file(fs::symlink_status(c.name))) {
                EXPECT_EQ(c_text, read_file(c.name));
            } else {
                ADD_FAILURE() << c.name << " is no regular file";
            }
        }
        c.check();
        for (const int fd : {reader, work_reader}) {
            if (fd >= 0) {
                char byte = 0;
                EXPECT_GE(0, ::read(fd, &byte, 1)) << "a FIFO was written";
                ::close(fd);
            }
        }
    }
}

/// A check that `file` still holds `text`.
std::function<void()> unchanged(const char* file, const std::string& text) {
    return [=] { EXPECT_EQ(text, read_file(file)) << file; };
}

TEST(WorkFile, WhatStandsInItsPlaceIsReplacedOrRefusedButNeverWrittenThrough) {
    const Case cases[] = {
        {"nothing there", "work", [] {}, "", [] {}},
        {"an older work file", "work",
         [] { write_file("work", "older, longer text\n\n\n\n\n\n\n\n\n\n"); }, "", [] {}},
        {"a hard link to another file", "work",
         [] {
             write_file("kept", "kept\n");
             fs::create_hard_link("kept", "work");
         },
         "", unchanged("kept", "kept\n")},
        {"a symbolic link to a file", "work",
         [] {
             write_file("target", "target\n");
             fs::create_symlink("target", "work");
         },
         "", unchanged("target", "target\n")},
        {"a link to nothing", "work", [] { fs::create_symlink("nowhere/file", "work"); }, "",
         [] { EXPECT_FALSE(fs::exists("nowhere")); }},
        {"a link to a FIFO", "work",
         [] {
             ASSERT_TRUE(test::make_fifo("fifo"));
             fs::create_symlink("fifo", "work");
         },
         "", [] { EXPECT_TRUE(fs::is_fifo("fifo")); }},
        {"a FIFO", "work", [] { ASSERT_TRUE(test::make_fifo("work")); },
         "work: cannot open for writing (it is a FIFO, not a regular file)",
         [] { EXPECT_TRUE(fs::is_fifo(fs::symlink_status("work"))); }},
        {"a socket", "work", [] { ASSERT_TRUE(test::make_socket("work")); },
         "work: cannot open for writing (it is a socket, not a regular file)",
         [] { EXPECT_TRUE(fs::is_socket(fs::symlink_status("work"))); }},
        {"a directory", "work", [] { fs::create_directories("work/inside"); },
         "work: cannot open for writing (it is a directory, not a regular file)",
         [] { EXPECT_TRUE(fs::is_directory("work/inside")); }},
        {"a missing folder", "no/such/dir/work", [] {},
         "no/such/dir/work: cannot open for writing (No such file or directory)",
         [] { EXPECT_FALSE(fs::exists("no")); }},
    };
    for (const Case& c : cases) {
        expect_case(c);
    }
}

TEST(WorkFile, DeviceNodeInItsPlaceIsRefusedAndKept) {
    if (!test::device_nodes_allowed()) {
        GTEST_SKIP() << "device nodes can be made only by root, where the system allows it";
    }
    const auto device = [](test::DeviceNode kind) {
        return [kind] { ASSERT_TRUE(test::make_device_node("work", kind)); };
    };
    const Case cases[] = {
        {"a character device", "work", device(test::DeviceNode::Character),
         "work: cannot open for writing (it is a character device, not a regular file)",
         [] { EXPECT_TRUE(fs::is_character_file(fs::symlink_status("work"))); }},
        {"a block device", "work", device(test::DeviceNode::Block),
         "work: cannot open for writing (it is a block device, not a regular file)",
         [] { EXPECT_TRUE(fs::is_block_file(fs::symlink_status("work"))); }},
    };
    for (const Case& c : cases) {
        expect_case(c);
    }
}

// A failed write leaves no part of the new bytes: a whole file written anew
// keeps the older one as it was, a stream is removed.
TEST(WorkFile, FailedWriteLeavesNoPartialFile) {
    ScratchDir dir;
    const std::string c_full = "big: cannot write (File too large)";
    const test::FileSizeLimit limit(1000);
    const std::string block(100, 'x');
    const std::string older = "an older file\n";
    const struct {
        const char* what;
        std::function<void()> write;
        bool keeps_older = false;
    } cases[] = {
        {"whole file", [&] { write_work_file("big", std::string(3000, 'x')); }, true},
        {"stream, at close",
         [&] {
             WorkFileStream s("big");
             for (int k = 0; k < 20; ++k) {
                 s.write(block);
             }
             s.close();
         }},
        {"stream, when its buffer is full",
         [&] {
             WorkFileStream s("big");
             for (std::size_t k = 0; k <= WorkFileStream::c_bufferSize / block.size(); ++k) {
                 s.write(block);
             }
             ADD_FAILURE() << "the buffer was not written when full";
         }},
        {"stream, a piece larger than its buffer",
         [&] {
             WorkFileStream s("big");
             s.write(std::string(WorkFileStream::c_bufferSize + 1, 'x'));
             ADD_FAILURE() << "the piece was not written";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("big", older);
        std::string error;
        try {
            c.write();
        } catch (const FileError& e) {
            error = e.what();
        }
        EXPECT_EQ(c_full, error);
        if (c.keeps_older) {
            EXPECT_EQ(older, read_file("big"));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status("big")));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status("big.kevra_part")));
    }
}

TEST(WorkFileStream, WritesEveryPieceInOrderAndKeepsThemWhenLeftOpen) {
    ScratchDir dir;
    const std::string small = "frame\n";
    const std::string large(WorkFileStream::c_bufferSize + 7, 'y');
    std::string expected;
    {
        WorkFileStream s("zelta.trj");
        EXPECT_EQ("zelta.trj", s.name());
        for (int k = 0; k < 20000; ++k) {  // fills the buffer a few times
            s.write(small);
            expected += small;
        }
        s.write(large);
        expected += large;
        s.write(small);
        expected += small;
        s.close();
        s.close();
    }
    EXPECT_EQ(expected, read_file("zelta.trj"));

    // Left open, as when the run stops for another error: what was written
    // so far stays.
    {
        WorkFileStream s("zelta.trj");
        s.write(small);
    }
    EXPECT_EQ(small, read_file("zelta.trj"));
}

}  // namespace
}  // namespace kevra
