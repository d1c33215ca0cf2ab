// Files replaced only once complete; see vesk/replacefile.h.
#include "vesk/replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace vesk {
namespace {

std::atomic<bool> UnnamedFiles{true};

// The process's file creation mask, from /proc where it can be read: asking
// umask means setting it for a moment, which a file another thread makes in
// that moment would feel. Without /proc, umask is asked once, as the program
// starts (before its threads).
bool MaskFromProc(mode_t& mask) {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return false;
    char line[128];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        found = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    if (found) mask = static_cast<mode_t>(value & 0777);
    return found;
}

const mode_t StartMask = [] {
    mode_t mask = 0;
    if (MaskFromProc(mask)) return mask;
    mask = ::umask(0);
    ::umask(mask);
    return mask;
}();

mode_t CreationMask() {
    mode_t mask = StartMask;
    (void)MaskFromProc(mask);
    return mask;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Temporary names are short, whatever the final name's length (a name near
// the file system's limit leaves no room for a suffix): ".vesk-", eight hex
// digits of a hash of the final file's name (so a clean-up finds its own
// target's names only) and six letters, in the final file's folder.
constexpr char TemporaryInfix[] = ".vesk-";
constexpr size_t TemporaryHashDigits = 8;
constexpr size_t TemporaryLetters = 6;

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".vesk-" and the hash of the final file's name (FNV-1a): what every
// temporary name of that target starts with.
std::string TemporaryStem(const std::string& final) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : NameOf(final)) hash = (hash ^ c) * 16777619u;
    char digits[TemporaryHashDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return std::string(TemporaryInfix) + digits;
}

// A temporary name for `final`: its folder, the stem and six letters,
// random where the kernel gives them.
std::string RandomTemporaryName(const std::string& final) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<uint32_t> counter{0};
    uint8_t bytes[TemporaryLetters] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                       static_cast<uint64_t>(std::time(nullptr)) ^ (uint64_t{counter++} << 40);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(mix);
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string name = FolderOf(final) + "/" + TemporaryStem(final);
    for (uint8_t byte : bytes) name += letters[byte % (sizeof letters - 1)];
    return name;
}

// True when `entry` is a temporary name of the file named `finalName`: the
// short form, or "<final name>.vesk-" and six letters, as earlier versions
// named them.
bool IsTemporaryOf(const std::string& entry, const std::string& finalName, const std::string& stem) {
    const std::string longPrefix = finalName + TemporaryInfix;
    for (const std::string* prefix : {&stem, &longPrefix}) {
        if (entry.size() == prefix->size() + TemporaryLetters && entry.compare(0, prefix->size(), *prefix) == 0) {
            return true;
        }
    }
    return false;
}

// A process killed in the instant between linking its file in under a
// temporary name and renaming it (or at any time while it wrote a named
// temporary file) leaves that name behind. Every file being written is
// locked by its writer (flock) for as long as it lives, so a temporary of
// this target that can be locked now has no writer: it is removed.
void RemoveAbandonedTemporaries(const std::string& final) {
    const std::string finalName = NameOf(final);
    const std::string stem = TemporaryStem(final);
    DIR* folder = ::opendir(FolderOf(final).c_str());
    if (folder == nullptr) return;
    const int folderFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (!IsTemporaryOf(entry->d_name, finalName, stem)) continue;
        int fd = ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(folder);
}

// Gives the unnamed file `fd` the name `name`; EEXIST when it is taken.
int LinkUnnamed(int fd, const std::string& name) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return -1;
    // No /proc after all: a privileged process may link the descriptor itself.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

}  // namespace

std::string FollowLinks(const std::string& name) {
    if (name.empty()) {
        errno = ENOENT;
        return {};
    }
    std::string path = name;
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return path;  // made here when written
            return {};
        }
        if (!S_ISLNK(info.st_mode)) return path;
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return {};
        if (static_cast<size_t>(length) >= target.size()) {
            // The link grew since lstat; read it again with room to spare.
            target.assign(4096, '\0');
            length = ::readlink(path.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<size_t>(length) >= target.size()) {
                errno = ENAMETOOLONG;
                return {};
            }
        }
        target.resize(static_cast<size_t>(length));
        if (target.empty()) {
            errno = ENOENT;
            return {};
        }
        path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

ReplacementFile::~ReplacementFile() { Abort(); }

void ReplacementFile::UseUnnamedFilesForTest(bool use) { UnnamedFiles = use; }

int ReplacementFile::Open(const std::string& target) {
    Abort();
    std::string final = FollowLinks(target);
    if (final.empty()) return -1;
    struct stat old {};
    bool exists = ::stat(final.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return -1;
    if (exists && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CreationMask());

    int fd = -1;
    bool unnamed = false;
    std::string temporary;
    // Unnamed files need /proc to be linked in later; without it (or where
    // the file system refuses them) a named temporary file serves.
    if (UnnamedFiles && ::access("/proc/self/fd", X_OK) == 0) {
        fd = ::open(FolderOf(final).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        unnamed = fd >= 0;
    }
    if (fd < 0) {
        temporary = FolderOf(final) + "/" + TemporaryStem(final) + std::string(TemporaryLetters, 'X');
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
    }
    // Held until the descriptor closes: the mark of a file still written.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    // Both kinds are made private; give the file the mode it is to keep.
    if (::fchmod(fd, mode) != 0) {
        int error = errno;
        ::close(fd);
        if (!unnamed) ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
        // Keeping the owner works for a privileged process (or a group the
        // user is in); otherwise the file becomes the writer's.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd, mode);  // a change of owner clears set-id bits
    }
    fd_ = fd;
    unnamed_ = unnamed;
    final_ = std::move(final);
    temporary_ = std::move(temporary);
    return fd_;
}

int ReplacementFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    int error = 0;
    if (::fsync(fd_) != 0) error = errno;
    if (error == 0 && unnamed_ && LinkUnnamed(fd_, final_) != 0) {
        // The target exists (the usual case): the file is linked in under a
        // temporary name and renamed over it. A target that did not exist
        // took the name at once above.
        error = errno;
        for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
            std::string name = RandomTemporaryName(final_);
            if (LinkUnnamed(fd_, name) == 0) {
                temporary_ = std::move(name);
                error = ::rename(temporary_.c_str(), final_.c_str()) == 0 ? 0 : errno;
                break;
            }
            error = errno;
        }
    }
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && !unnamed_ && ::rename(temporary_.c_str(), final_.c_str()) != 0) error = errno;
    if (error == 0) {
        temporary_.clear();  // it has become the final file
        RemoveAbandonedTemporaries(final_);
    }
    Abort();
    errno = error;
    return error == 0 ? 0 : -1;
}

void ReplacementFile::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        int error = errno;
        ::unlink(temporary_.c_str());
        errno = error;
        temporary_.clear();
    }
    unnamed_ = false;
    final_.clear();
}

}  // namespace vesk
