// The advice on a coord.kevra_save found at start-up.
#include "search/saveadvice.hpp"

#include <errno.h>     // for errno, ENOENT
#include <sys/stat.h>  // for lstat, stat


#include "common/error.hpp"     // for errno_text
#include "common/workfile.hpp"  // for file_kind_name, read_regular_file

namespace kevra {

namespace {

std::string why(int err) { return std::string(" (") + errno_text(err) + ")"; }

/// What stands at a name.
struct Found {
    bool there = false;     ///< something stands there (a link to nothing included)
    bool link = false;      ///< it is a symbolic link
    bool dangling = false;  ///< a link to nothing
    bool file = false;      ///< a regular file, or a link to one
    bool read = false;      ///< a file whose bytes were read
    nlink_t names = 0;      ///< hard links of what stands there (not of a link's target)
    dev_t dev = 0;          ///< device and inode of what stands there (not of a link's target)
    ino_t ino = 0;
    std::string kind;       ///< what it is when it is no file: "a directory", "a link to nothing"
    std::string unread;     ///< why a file could not be read: " (Permission denied)"
    std::string bytes;
};

Found look_at(const char* name) {
    Found f;
    struct stat st {};
    if (::lstat(name, &st) != 0) {
        return f;
    }
    f.there = true;
    f.link = S_ISLNK(st.st_mode);
    f.names = st.st_nlink;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    if (f.link && ::stat(name, &st) != 0) {
        f.dangling = errno == ENOENT;
        f.kind = f.dangling ? "a link to nothing" : "a link that cannot be followed" + why(errno);
        return f;
    }
    if (const char* kind = file_kind_name(st.st_mode)) {
        f.kind = std::string(f.link ? "a link to " : "") + kind;
        return f;
    }
    f.file = true;
    f.read = read_regular_file(name, f.bytes) == WholeRead::Ok;
    if (!f.read) {
        f.unread = why(errno);
    }
    return f;
}

}  // namespace

std::string another_run_message() {
    struct stat st {};
    const bool saved = ::lstat(c_coordSave, &st) == 0;
    return std::string("another kevra run, or a program it started, is working in this directory") +
           (saved ? " (coord is kept in coord.kevra_save meanwhile)" : "") +
           ". Nothing was changed";
}

std::string leftover_save_advice(EarlierRun earlier) {
    const std::string nothing_changed = ". Nothing was changed";
    const Found save = look_at(c_coordSave);
    const Found coord = look_at(c_coordFile);

    // A save that holds no structure is never advised over a coord.  A link
    // to nothing may be the user's own coord, which a run moves aside as it
    // is; it goes back where nothing stands.
    if (!save.file && !(save.dangling && !coord.there)) {
        return std::string(c_coordSave) + " exists but is " + save.kind +
               ", which holds no structure: rename or remove it before you run kevra here" +
               nothing_changed;
    }
    if (save.read && save.bytes.empty() && coord.read && !coord.bytes.empty()) {
        return std::string(c_coordSave) +
               " exists but is empty, so it holds no structure, while coord holds one: remove "
               "coord.kevra_save to go on with coord as it is" +
               nothing_changed;
    }

    // What to look for where the lock cannot tell: the QM programs a run
    // started may outlive it and still write to coord.
    const std::string look_for =
        " kevra cannot tell whether a kevra run, or a program it started (orca, brisko, quenna, "
        "rmsd), is still working here: make sure that none is (on every machine that reaches "
        "this directory) before you move anything. If none is, ";
    std::string msg;
    switch (earlier) {
    case EarlierRun::Ended:
        msg = std::string(c_coordSave) + " exists: an earlier run ended before it could put " +
              c_coordFile + " back, and ";
        break;
    case EarlierRun::NoLock:
        msg = std::string(c_coordSave) + " exists, and with no lock on this directory" + look_for;
        break;
    case EarlierRun::NoRecord:
        msg = std::string(c_coordSave) + " exists, but " + c_lockFile +
              " holds no record of it (for example because the lock file of the run that left "
              "it was removed or replaced), so" +
              look_for;
        break;
    }
    if (coord.there && coord.dev == save.dev && coord.ino == save.ino) {
        // Two names of one file (a move aside cut short between its link
        // and its unlink): the save holds nothing that coord does not.
        return msg +
               "coord and coord.kevra_save are two names of one file, so removing "
               "coord.kevra_save loses nothing: 'rm coord.kevra_save'" +
               nothing_changed;
    }
    if (!coord.there) {
        msg += "coord is missing. ";
    } else if (!coord.file) {
        msg += "coord is " + coord.kind + ". ";
    } else if (!coord.read) {
        msg += "coord cannot be read" + coord.unread + ". ";
    } else if (save.file && !save.read) {
        msg += "coord.kevra_save cannot be read" + save.unread + ". ";
    } else {
        const bool same = coord.bytes == save.bytes;
        msg += coord.link ? "coord, a link, " : "coord ";
        msg += same ? "still holds the same bytes" : "holds other bytes (a structure of that run)";
        if (same && !save.link) {
            // The save is the user's file itself: with other hard links,
            // removing it would part them from coord.
            msg += save.names > 1
                       ? ", but coord.kevra_save has other names (hard links), which removing it "
                         "would cut off. "
                       : ", so removing coord.kevra_save loses no structure. ";
        } else {
            msg += ". ";
        }
    }
    if (coord.there && !coord.file) {
        // mv would move the save into a directory, or through a link.
        msg +=
            "Move coord out of the way, then put coord.kevra_save back with "
            "'mv coord.kevra_save coord'";
    } else if (coord.link && !save.link) {
        // A save of the bytes beside the link itself: the bytes go back
        // through the link, which stays a link.
        msg +=
            "To put the saved bytes back through the link: 'cp coord.kevra_save coord', then "
            "remove coord.kevra_save";
    } else {
        msg += save.link
                   ? "coord.kevra_save is your coord, a link: put it back with "
                     "'mv coord.kevra_save coord'"
                   : "coord.kevra_save is your coord: put it back with 'mv coord.kevra_save coord'";
    }
    return msg + nothing_changed;
}

}  // namespace kevra
