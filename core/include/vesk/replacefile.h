// A new file that takes the place of an old one only once it is complete:
// the one way the core (state slots, battery and clock files, captures,
// recordings) and the desktop application (the settings document, the file
// types it registers) write their files.
//
//  - The new file is made in the folder of the file the name leads to once
//    its symbolic links are followed, and renamed over that file: a link
//    stays a link and its target gets the new contents.
//  - It takes the old file's permission bits (and owner, where allowed); a
//    file that did not exist gets 0666 less the process's umask.
//  - On Linux it has no name (O_TMPFILE) until Commit links it in, so a
//    process killed while writing leaves nothing behind. Where the file
//    system refuses unnamed files it is a named temporary file beside the
//    target, removed again unless committed.
//  - Temporary names are short whatever the target's name (".vesk-", eight
//    hex digits of a hash of the target's name, six letters: 20 bytes), so
//    a target whose name is near the file system's limit is replaced too.
//  - An existing target is replaced by a rename, so the finished file is
//    linked in under such a temporary name for an instant first. A name a
//    killed process left behind that way (or a named temporary file it was
//    writing) is removed by the next successful commit to the same target;
//    names of files still being written are left alone (their writers hold
//    a lock on them).
//  - Until Commit succeeds the old file stays exactly as it was.
#pragma once

#include <string>

namespace vesk {

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();  // drops an uncommitted file
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the new file that is to replace `target`: its descriptor (open
    // for reading and writing, owned by this object), or -1 with errno set.
    // An existing target that is not a regular file is refused (EISDIR for a
    // folder, EINVAL for anything else).
    [[nodiscard]] int Open(const std::string& target);
    int Descriptor() const { return fd_; }
    // The file that will be replaced: the target with its links followed.
    const std::string& FinalPath() const { return final_; }

    // Flushes the new file to the disk and puts it in the final path's place;
    // 0, or -1 with errno set. Either way the descriptor is closed; after a
    // failure the old file is unchanged and the new one is gone.
    [[nodiscard]] int Commit();
    // Closes and removes the new file; the old one stays as it was.
    void Abort();

    // Test seam: false makes Open use named temporary files, as on a file
    // system without unnamed ones. True restores the default.
    static void UseUnnamedFilesForTest(bool use);

private:
    int fd_ = -1;
    bool unnamed_ = false;
    std::string final_;       // the path being replaced
    std::string temporary_;   // the named temporary file ("" when unnamed)
};

// The path `name` leads to once the symbolic links of its last component are
// followed (up to 40 of them; ELOOP beyond). A name whose final file does not
// exist yet resolves to where it would be made. "" with errno set on failure.
std::string FollowLinks(const std::string& name);

}  // namespace vesk
