// Paths and entries, the settings and application folders, running helper
// programs, and the file-type registration the freedesktop way.
#include "platform/storage.h"
#include "vesk/replacefile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

// Turns paths into absolute strings, finds the user's folders from the environment, runs helper
// programs and registers file types with the desktop. Path and Entry share Normalise, so both hold
// paths in the same form. The MimeType setters just collect records in one process-wide table
// under typesMutex, so they have to run before Commit, which copies that table and writes a MIME
// package, a desktop file and a merged mimeapps.list. All three go through WriteWhenChanged, so
// registering the same types again leaves identical files alone.
extern char** environ;

namespace platform {
namespace {

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    // The fallback keeps the result absolute, which Normalise needs when the working directory can
    // not be read.
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// Absolute, with "." and ".." resolved by name and no doubled or trailing '/'.
std::string Normalise(const std::string& path) {
    if (path.empty()) return {};
    std::string whole = path[0] == '/' ? path : CurrentDirectory() + "/" + path;
    std::vector<std::string> parts;
    std::stringstream stream(whole);
    std::string part;
    while (std::getline(stream, part, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root is dropped, as "/.." is "/". Because names alone are used, a
            // symbolic link before ".." is not followed: "/a/link/../c/" gives "/a/c" wherever the
            // link points.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string& p : parts) result += "/" + p;
    // With no parts left the path was the root itself, the one result that ends in '/'.
    return result.empty() ? "/" : result;
}

// False with errno telling why.
bool MakeFolders(const std::string& folder, mode_t mode) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    size_t slash = folder.find_last_of('/');
    // Works upwards until a folder exists, then makes the missing ones on the way back. Parents
    // get 0700 whatever `mode` says; the slash > 0 test ends the recursion below the root.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), 0700)) return false;
    // EEXIST counts as success since another process may make the folder between the stat and the
    // mkdir.
    return mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

std::string HomeFolder() {
    const char* home = getenv("HOME");
    return home && *home ? std::string(home) : std::string();
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    // A relative value is ignored like an unset one, as the XDG base directory rules ask. The
    // result is empty when HOME is needed and missing, and callers have to check for that.
    if (value && value[0] == '/') return value;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + fallback;
}

}  // namespace

// --- Path ---

Path::Path(const char* path) { SetTo(path); }

void Path::SetTo(const char* path) { full = path ? Normalise(path) : std::string(); }

const char* Path::Leaf() const {
    size_t slash = full.find_last_of('/');
    // Points into `full`, so the result is good only until the Path changes or goes away. For "/"
    // it is an empty string.
    return slash == std::string::npos ? full.c_str() : full.c_str() + slash + 1;
}

std::string Path::Parent() const {
    size_t slash = full.find_last_of('/');
    if (slash == std::string::npos) return {};
    // The root is its own parent; cutting at slash 0 would give an empty string for "/a".
    return slash == 0 ? std::string("/") : full.substr(0, slash);
}

// --- Entry ---

Entry::Entry(const char* path, bool traverse) { (void)SetTo(path, traverse); }

Status Entry::SetTo(const char* path, bool traverse) {
    // Cleared before the check, so a rejected path leaves InitCheck() failing and not the previous
    // entry in place.
    full.clear();
    if (!path || !*path) return StatusBadValue;
    full = Normalise(path);
    if (traverse) {
        char resolved[PATH_MAX];
        // realpath fails for a path that does not exist; the normalised name then stays, so an
        // entry can name a file still to be made.
        if (realpath(full.c_str(), resolved)) full = resolved;
    }
    return StatusOk;
}

Status Entry::InitCheck() const { return full.empty() ? StatusBadValue : StatusOk; }

bool Entry::Exists() const {
    struct stat info;
    // lstat looks at the link itself, so a symbolic link whose target is gone still exists here.
    return !full.empty() && lstat(full.c_str(), &info) == 0;
}

Status Entry::GetPath(Path* path) const {
    if (full.empty()) return StatusBadValue;
    path->SetTo(full.c_str());
    return StatusOk;
}

Status Entry::GetRef(EntryRef* ref) const {
    if (full.empty()) return StatusBadValue;
    ref->path = full;
    return StatusOk;
}

// --- Folders ---

std::string SettingsDirectory(std::string* problem) {
    if (problem) problem->clear();
    std::string base = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (base.empty()) {
        if (problem) *problem = "no settings folder (neither XDG_CONFIG_HOME nor HOME names one)";
        return {};
    }
    std::string folder = base + "/vesk";
    // Takes the error number as an argument, as building the message could change errno. It
    // returns the empty string, so callers can tell failure without passing `problem`.
    auto fail = [&](int error, const std::string& where) {
        if (problem) *problem = "the settings folder " + folder + " can not be made: " + where + std::strerror(error);
        return std::string();
    };
    if (!MakeFolders(base, 0700)) return fail(errno, base + ": ");
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno, "");
    return folder + "/";
}

std::string ApplicationPath() {
    char buffer[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    buffer[length] = 0;
    char resolved[PATH_MAX];
    return realpath(buffer, resolved) ? std::string(resolved) : std::string(buffer);
}

std::string ApplicationDirectory() {
    std::string path = ApplicationPath();
    size_t slash = path.find_last_of('/');
    // Keeps the slash, so a file name can be appended directly. "./" stands in when the program's
    // path is unknown.
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    // The pointers borrow from `argv`, which outlives the spawn call. posix_spawnp wants non-const
    // pointers, hence the cast, and a null entry to end the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output and error streams are discarded; its standard input is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // Waits for the child to end, so the caller blocks that long. A signal may interrupt the wait,
    // which is then repeated.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Gives the exit status, 0 to 255. A child ended by a signal gives -1, the same as one that
    // could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// --- File types ---

namespace {

struct TypeRecord {
    std::vector<std::string> extensions;
    std::string shortDescription;
    std::string longDescription;
    std::string preferredApp;
};

std::mutex typesMutex;
std::vector<std::pair<std::string, TypeRecord>> types;   // in registration order

// Finds or adds the record of a type. The caller must hold typesMutex, and the reference is good
// only until the next new type, when the vector may move its elements.
TypeRecord& RecordOf(const std::string& type) {
    for (auto& entry : types)
        if (entry.first == type) return entry.second;
    types.emplace_back(type, TypeRecord{});
    return types.back().second;
}

std::string Escape(const std::string& text) {
    std::string out;
    // Goes character by character over the input, so an ampersand brought in by one replacement is
    // not escaped again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Lower(std::string text) {
    // ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass through
    // unchanged.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool ReadWhole(const std::string& path, std::string* text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    text->clear();
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            close(fd);
            // Only a clean end of file counts as success; after a read error `text` holds what
            // came before it.
            return got == 0;
        }
        text->append(buffer, size_t(got));
    }
}

// Writes `text` to `path` through a new file that replaces it once complete
// (a link is followed and stays a link, the old file's mode is kept, a
// killed program leaves no temporary file), only when the file does not
// hold exactly that already. 1 written, 0 unchanged, -1 failed.
int WriteWhenChanged(const std::string& path, const std::string& text) {
    std::string old;
    // A file that can not be read counts as changed, so a missing one is written.
    if (ReadWhole(path, &old) && old == text) return 0;
    std::string final = vesk::FollowLinks(path);
    size_t slash = final.find_last_of('/');
    if (slash == std::string::npos || !MakeFolders(final.substr(0, slash), 0700)) return -1;
    vesk::ReplacementFile file;
    int fd = file.Open(path);
    if (fd < 0) return -1;
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from `done` until the text is
    // out.
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;   // the new file is dropped, the old one stays
        done += size_t(put);
    }
    return file.Commit() == 0 ? 1 : -1;
}

}  // namespace

MimeType::MimeType(const char* name) : type(name ? name : "") {}

Status MimeType::InitCheck() const {
    size_t slash = type.find('/');
    // Wants at least one character on each side of the first slash: "image/png" passes, "image/"
    // and "/png" do not.
    return slash != std::string::npos && slash > 0 && slash + 1 < type.size() ? StatusOk : StatusBadValue;
}

Status MimeType::SetFileExtensions(const Message* extensions) {
    if (InitCheck() != StatusOk || !extensions) return StatusBadValue;
    std::lock_guard<std::mutex> hold(typesMutex);
    TypeRecord& record = RecordOf(type);
    // Replaces the earlier list instead of adding to it; a message without extensions leaves the
    // type with none.
    record.extensions.clear();
    const char* text = nullptr;
    for (int32_t i = 0; extensions->FindString("extensions", i, &text) == StatusOk; ++i) record.extensions.push_back(text);
    return StatusOk;
}

Status MimeType::SetShortDescription(const char* text) {
    if (InitCheck() != StatusOk) return StatusBadValue;
    std::lock_guard<std::mutex> hold(typesMutex);
    // Null clears the text, and Commit then leaves its element out of the package. The record is
    // made here if the type is new, so the setters can be called in any order.
    RecordOf(type).shortDescription = text ? text : "";
    return StatusOk;
}

Status MimeType::SetLongDescription(const char* text) {
    if (InitCheck() != StatusOk) return StatusBadValue;
    std::lock_guard<std::mutex> hold(typesMutex);
    RecordOf(type).longDescription = text ? text : "";
    return StatusOk;
}

Status MimeType::SetPreferredApp(const char* signature) {
    if (InitCheck() != StatusOk) return StatusBadValue;
    std::lock_guard<std::mutex> hold(typesMutex);
    RecordOf(type).preferredApp = signature ? signature : "";
    return StatusOk;
}

void MimeType::ResetForTesting() {
    std::lock_guard<std::mutex> hold(typesMutex);
    types.clear();
}

// Quotes an argument of a desktop file's Exec key.
static std::string DesktopQuote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

namespace {

// One line of mimeapps.list split at its first '=': the key with the blanks
// around it removed, or "" for a group header, a comment or a line without
// '='.
std::string KeyOf(const std::string& line) {
    if (line.empty() || line[0] == '[' || line[0] == '#') return {};
    size_t equal = line.find('=');
    if (equal == std::string::npos) return {};
    size_t begin = line.find_first_not_of(" \t");
    // In "a/b = c" the '=' is at 4 and the search back from 3 ends at 2, giving "a/b". For "=c"
    // the start index wraps to the largest value and searches the whole line, but begin < equal
    // below is false, so the key is still empty.
    size_t end = line.find_last_not_of(" \t", equal - 1);
    return begin < equal && end != std::string::npos && end >= begin ? line.substr(begin, end - begin + 1)
                                                                      : std::string();
}

// The ';'-separated desktop files of a line's value, blanks around each removed.
std::vector<std::string> ListOf(const std::string& line) {
    std::vector<std::string> items;
    std::stringstream stream(line.substr(line.find('=') + 1));
    std::string item;
    while (std::getline(stream, item, ';')) {
        size_t begin = item.find_first_not_of(" \t");
        // Drops empty items, so "a.desktop; ;b.desktop;" yields two and a closing ';' adds none.
        if (begin == std::string::npos) continue;
        items.push_back(item.substr(begin, item.find_last_not_of(" \t") - begin + 1));
    }
    return items;
}

bool Holds(const std::vector<std::string>& items, const std::string& wanted) {
    for (const std::string& item : items)
        if (item == wanted) return true;
    return false;
}

struct MimeAppsGroup {
    std::string header;               // "" for the lines before the first group
    std::vector<std::string> lines;   // as read
};

// The first line of the groups named `header` whose key is `type`; null when none.
std::string* FindKey(std::vector<MimeAppsGroup>& groups, const char* header, const std::string& type) {
    // The pointer leads into `groups`, so any AddToGroup call may leave it dangling; look the line
    // up again after one.
    for (MimeAppsGroup& group : groups)
        if (group.header == header)
            for (std::string& line : group.lines)
                if (KeyOf(line) == type) return &line;
    return nullptr;
}

// Adds a line at the end of the first group named `header` (before the blank
// lines that end it), making the group at the end of the file when there is none.
void AddToGroup(std::vector<MimeAppsGroup>& groups, const char* header, const std::string& line) {
    for (MimeAppsGroup& group : groups) {
        if (group.header != header) continue;
        auto at = group.lines.end();
        while (at != group.lines.begin() && (at - 1)->empty()) --at;
        group.lines.insert(at, line);
        return;
    }
    MimeAppsGroup& last = groups.back();
    // Puts a blank line before the new group unless one is there already. The unnamed first group
    // of an empty file gets none, so the result does not begin with a blank line.
    if (!last.lines.empty() ? !last.lines.back().empty() : !last.header.empty()) last.lines.push_back("");
    groups.push_back({header, {line}});
}

}  // namespace

// Makes the program known for its types in mimeapps.list without taking
// over the user's choices: it joins each type's [Added Associations] list,
// and becomes the type's default only where [Default Applications] names
// none. A type whose [Removed Associations] names the program is left
// alone. Every other line is kept as it was.
static std::string MergeMimeApps(const std::string& old, const std::vector<std::string>& ourTypes,
                                 const std::string& desktopName) {
    // Starts with one unnamed group, which takes the lines before the first header and keeps
    // groups.back() valid here and in AddToGroup even for empty input.
    std::vector<MimeAppsGroup> groups(1);
    std::stringstream stream(old);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line[0] == '[')
            groups.push_back({line, {}});
        else
            groups.back().lines.push_back(line);
    }
    for (const std::string& type : ourTypes) {
        const std::string* removed = FindKey(groups, "[Removed Associations]", type);
        // Skips the default as well as the association: a user who removed the program for this
        // type gets neither back.
        if (removed && Holds(ListOf(*removed), desktopName)) continue;

        if (std::string* added = FindKey(groups, "[Added Associations]", type)) {
            if (!Holds(ListOf(*added), desktopName)) {
                // Never fails to find a character, because a line with a key has an '='.
                size_t end = added->find_last_not_of(" \t");
                // Closes an unterminated list first: "a/b=x.desktop" becomes "a/b=x.desktop;" and
                // then gains our name and a ';'. After "a/b=" no separator goes in, as it would
                // make an empty item.
                if (added->at(end) != ';' && added->at(end) != '=') added->insert(end + 1, ";");
                added->insert(added->find_last_not_of(" \t") + 1, desktopName + ";");
            }
        } else {
            AddToGroup(groups, "[Added Associations]", type + "=" + desktopName + ";");
        }

        // Looked up only after the association step, since adding a line or group there could
        // invalidate the pointer. A line with an empty list, such as "a/b=;", counts as no choice
        // and is filled in.
        std::string* chosen = FindKey(groups, "[Default Applications]", type);
        if (!chosen)
            AddToGroup(groups, "[Default Applications]", type + "=" + desktopName);
        else if (ListOf(*chosen).empty())
            *chosen = type + "=" + desktopName;
    }
    std::string text;
    for (const MimeAppsGroup& group : groups) {
        if (!group.header.empty()) text += group.header + "\n";
        // Each line gets its newline back, and a last line that had none gains one. Merging the
        // result again gives the same text, so a repeated Commit finds nothing to write.
        for (const std::string& l : group.lines) text += l + "\n";
    }
    return text;
}

Status MimeType::Commit(const char* signature) {
    std::string sign = signature ? signature : "";
    size_t dot = sign.find_last_of('.');
    // The part after the last dot names the files: a signature ending in ".Abc" gives Abc.xml and
    // Abc.desktop. A missing signature or one ending in a dot leaves no name and is refused.
    std::string name = dot == std::string::npos ? sign : sign.substr(dot + 1);
    if (name.empty()) return StatusBadValue;
    std::string data = XdgFolder("XDG_DATA_HOME", ".local/share");
    std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (data.empty() || config.empty()) return StatusError;

    std::vector<std::pair<std::string, TypeRecord>> table;
    {
        // Copies the table so the lock is not held through the file writing and the wait for the
        // helper program.
        std::lock_guard<std::mutex> hold(typesMutex);
        table = types;
    }

    // The shared-mime-info package. Globs are case-insensitive there, so
    // "nes" and "NES" are one glob. They keep the usual weight: where another
    // program claims the same extension (GIMP's images end in .xcf too) the
    // database then decides by content, and their magic keeps their files.
    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::vector<std::string> opened;
    for (const auto& [type, record] : table) {
        package += "  <mime-type type=\"" + Escape(type) + "\">\n";
        if (!record.longDescription.empty()) package += "    <comment>" + Escape(record.longDescription) + "</comment>\n";
        if (!record.shortDescription.empty()) package += "    <acronym>" + Escape(record.shortDescription) + "</acronym>\n";
        // rfind from position 0 is a starts-with test; such types are declared a kind of
        // application/xml.
        if (type.rfind("text/xml#", 0) == 0) package += "    <sub-class-of type=\"application/xml\"/>\n";
        std::vector<std::string> seen;
        for (const std::string& extension : record.extensions) {
            // Lowered before the comparison, so "NES" and "nes" give one glob. Empty extensions
            // are skipped, as they would give the pattern "*.".
            std::string lower = Lower(extension);
            bool repeated = false;
            for (const std::string& s : seen) repeated = repeated || s == lower;
            if (repeated || lower.empty()) continue;
            seen.push_back(lower);
            package += "    <glob pattern=\"*." + Escape(lower) + "\"/>\n";
        }
        package += "  </mime-type>\n";
        // Compares the full signature, not the shortened name. Types with another preferred
        // program, or none, still go into the package but are not claimed in the desktop file or
        // mimeapps.list.
        if (!record.preferredApp.empty() && record.preferredApp == sign) opened.push_back(type);
    }
    package += "</mime-info>\n";

    // A failed step is remembered but does not stop the later ones, so as much as possible gets
    // registered.
    Status status = StatusOk;
    int wrote = WriteWhenChanged(data + "/mime/packages/" + name + ".xml", package);
    if (wrote < 0) status = StatusError;
    // The database is rebuilt only when this call wrote the package (1); an unchanged file (0)
    // starts no program.
    if (wrote > 0 && RunProgram({"update-mime-database", data + "/mime"}) != 0) status = StatusError;

    std::string desktopName = name + ".desktop";
    std::string mimeTypes;
    // Each type is followed by ';', the last one too, as lists in desktop files are written.
    for (const std::string& t : opened) mimeTypes += t + ";";
    std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" + [&] { std::string upper = name; for (char& c : upper) if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A'); return upper; }() + "\n"
        "Comment=Game console emulator\n"
        "Exec=" + DesktopQuote(ApplicationPath()) + " %f\n"
        "Terminal=false\n"
        "Categories=Game;Emulator;\n"
        "MimeType=" + mimeTypes + "\n";
    // Only a negative result is an error; 0 means the file already held this text.
    if (WriteWhenChanged(data + "/applications/" + desktopName, desktop) < 0) status = StatusError;

    std::string mimeapps = config + "/mimeapps.list";
    std::string old;
    ReadWhole(mimeapps, &old);
    if (WriteWhenChanged(mimeapps, MergeMimeApps(old, opened, desktopName)) < 0) status = StatusError;
    return status;
}

}  // namespace platform
