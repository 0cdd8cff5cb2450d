// End-to-end: scripts/demo takes only the name of an example folder, and a
// name it refuses installs, builds and removes nothing.  The script runs as
// a copy in a scratch tree whose setup and kevra are stubs: the real setup
// installs packages and builds, which a test must never start.

#include <filesystem>  // for copy_file, create_directories, permissions, exists
#include <map>         // for map
#include <string>      // for string

#include "directory_image.hpp"  // for directory_image
#include "program_run.hpp"      // for ProgramRun, run_captured
#include "testasserts.hpp"  // for ScratchDir, read_file, write_file

namespace {

namespace fs = std::filesystem;
using kevra::test::ProgramRun;
using kevra::test::read_file;
using kevra::test::ScratchDir;
using kevra::test::write_file;

/// Writes an executable shell script.
void write_script(const fs::path& path, const std::string& text) {
    write_file(path, text);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

/// The scratch tree: the demo script, a setup that only leaves a mark, a
/// kevra that writes one conformer, the example `mol` and folders that are
/// no example, an earlier demo run of `mol`, and bystanders that a name
/// leading out of build/demo would reach.
void place_tree() {
    fs::create_directories("scripts");
    fs::copy_file(fs::path(KEVRA_SOURCE_DIR) / "scripts/demo", "scripts/demo");
    write_script("scripts/setup", "#!/bin/sh\ntouch setup.ran\n");
    fs::create_directories("build/bin");
    write_script("build/bin/kevra",
                 "#!/bin/sh\nprintf '$coord\\n$end\\n' >scoord.1\necho found 1\n");
    for (const char* folder : {"examples/mol", "examples/-x", "examples/a/b"}) {
        fs::create_directories(folder);
        write_file(fs::path(folder) / "solvent", "solvent\n");
        write_file(fs::path(folder) / "coord", "$coord\n$end\n");
    }
    fs::create_directories("examples/bare");
    write_file("examples/bare/coord", "$coord\n$end\n");
    fs::create_directories("build/demo/mol");
    write_file("build/demo/mol/scoord.7", "an earlier run\n");
    fs::create_directories("build/demo/a/b");
    write_file("build/demo/a/b/keep", "bystander\n");
    fs::create_directories("src");
    write_file("src/keep.cpp", "bystander\n");
}

/// The demo copy with `arg` (in single quotes), started from elsewhere.
ProgramRun run_demo(const ScratchDir& dir, const std::string& arg) {
    return kevra::test::run_captured(
        dir, "cd / && bash '" + dir.path().string() + "/scripts/demo' '" + arg + "'");
}

TEST(DemoScript, ANameThatIsNoExampleIsRefusedBeforeAnythingIsDone) {
    struct Case {
        const char* arg;
        const char* why;
    };
    const Case cases[] = {
        {"../../src", "'../../src' is not a plain folder name"},
        {"a/b", "'a/b' is not a plain folder name"},
        {"..", "'..' is not a plain folder name"},
        {".", "'.' is not a plain folder name"},
        {"", "'' is not a plain folder name"},
        {"-x", "'-x' is not a plain folder name"},
        {"missing", "examples/missing: no such folder"},
        {"bare", "examples/bare: holds no solvent"},
    };
    ScratchDir dir;
    place_tree();
    const std::map<std::string, std::string> before = kevra::test::directory_image();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("argument '") + c.arg + "'");
        const ProgramRun run = run_demo(dir, c.arg);
        EXPECT_EQ(2, run.status);
        EXPECT_EQ("", run.out);
        EXPECT_EQ(std::string("scripts/demo: ") + c.why +
                      "\nusage: scripts/demo [NAME], NAME one of: mol (the folders of examples/ "
                      "that hold a solvent)\n",
                  run.err);
        EXPECT_EQ(before, kevra::test::directory_image());  // no setup run, nothing removed or written
    }
}

TEST(DemoScript, AnExampleRunsInAFreshCopy) {
    ScratchDir dir;
    place_tree();
    const ProgramRun run = run_demo(dir, "mol");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ("found 1\n\nconformers written to " + (dir.path() / "build/demo/mol").string() +
                  ":\nscoord.1 \n",
              run.out);
    EXPECT_TRUE(fs::exists("setup.ran"));
    // The earlier run's copy is replaced: solvent and coord, and the new conformer.
    EXPECT_EQ("solvent\n", read_file("build/demo/mol/solvent"));
    EXPECT_EQ("$coord\n$end\n", read_file("build/demo/mol/coord"));
    EXPECT_EQ("$coord\n$end\n", read_file("build/demo/mol/scoord.1"));
    EXPECT_FALSE(fs::exists("build/demo/mol/scoord.7"));
    EXPECT_EQ("bystander\n", read_file("build/demo/a/b/keep"));
    EXPECT_EQ("bystander\n", read_file("src/keep.cpp"));
}

}  // namespace
