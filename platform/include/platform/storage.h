// Files and folders: entries and paths, the settings and application
// folders, the file-type registration and running helper programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base.h"
#include "platform/message.h"

namespace platform {

class Path {
public:
    Path() = default;
    explicit Path(const char* path);      // made absolute and normalised
    Status InitCheck() const { return full.empty() ? StatusBadValue : StatusOk; }
    const char* FullPath() const { return full.c_str(); }   // "" when unset
    const char* Leaf() const;             // the last component ("" when unset)
    std::string Parent() const;           // the folder holding it, no trailing '/'
    void SetTo(const char* path);

private:
    std::string full;
};

// A file by name. With `traverse` a symbolic link is followed to its target.
class Entry {
public:
    Entry() = default;
    Entry(const char* path, bool traverse);
    Entry(const EntryRef& ref, bool traverse) : Entry(ref.path.c_str(), traverse) {}
    Status SetTo(const char* path, bool traverse);
    Status InitCheck() const;
    bool Exists() const;
    Status GetPath(Path* path) const;
    Status GetRef(EntryRef* ref) const;

private:
    std::string full;
};

// $XDG_CONFIG_HOME/vesk/ (else ~/.config/vesk/) with a trailing '/',
// created with mode 0700 (and missing parents) when absent. "" when there
// is no home at all or the folder can not be made; `problem` (when given)
// then says which and why, "" otherwise.
std::string SettingsDirectory(std::string* problem = nullptr);
// The folder of the running program (links followed), with a trailing '/'.
std::string ApplicationDirectory();
// The running program's full path (links followed).
std::string ApplicationPath();

// Runs a program directly (no shell), with its standard output and error
// sent to /dev/null, and waits for it. The exit status, or -1 when it could
// not be run or was killed.
int RunProgram(const std::vector<std::string>& argv);

// A file type. Changes collect in a process-wide table; nothing reaches the
// desktop's database until MimeType::Commit(), which writes, the
// freedesktop way, only what changed:
//  - $XDG_DATA_HOME/mime/packages/<name>.xml with every type, its globs (one
//    per distinct extension, matched case-insensitively by the database, at
//    the usual weight so where another program claims the same extension
//    the content decides and their files stay theirs), descriptions, and
//    "text/xml#..." types as sub-classes of application/xml, then
//    update-mime-database;
//  - $XDG_DATA_HOME/applications/<name>.desktop opening the types that have
//    a preferred application with the running program;
//  - in $XDG_CONFIG_HOME/mimeapps.list, the desktop file added to those
//    types' [Added Associations], and made a type's default in [Default
//    Applications] only when the user named none (a type whose [Removed
//    Associations] names it is left alone; every other line is kept).
// <name> is the last part of the application signature. Failures are
// reported by the status only.
class MimeType {
public:
    explicit MimeType(const char* type);
    Status InitCheck() const;
    const char* Type() const { return type.c_str(); }
    // Extensions from the repeated string field "extensions", in order.
    Status SetFileExtensions(const Message* extensions);
    Status SetShortDescription(const char* text);
    Status SetLongDescription(const char* text);
    // The application signature that opens the type.
    Status SetPreferredApp(const char* signature);

    // Writes what changed (see above). StatusOk also when nothing changed.
    static Status Commit(const char* signature);
    // Forgets the collected table (tests).
    static void ResetForTesting();

private:
    std::string type;
};

}  // namespace platform
