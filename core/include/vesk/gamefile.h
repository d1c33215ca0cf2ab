// Whether a file named as a game can be one at all, told before the core is
// given it: the core runs its demo game in place of a file it can not read,
// and says nothing of why.
#pragma once

#include <string>

#include <sys/stat.h>

namespace vesk {

// Why a file with this status can not be read by the core, its games and
// side files alike: 0 when it can; EISDIR for a folder, EINVAL for no regular
// file (a pipe, a device), EFBIG for 2 GiB and more (sizes are counted in an
// int32_t).
[[nodiscard]] int UnreadableFileError(const struct stat& status);

// The core reads this many bytes of a game file to recognise its machine; a
// shorter file runs the demo game whatever its name says.
inline constexpr long long SmallestGameFile = 17;

// Why the file at `path` can not be a game, in the words the user sees, or
// "" when it may be one: it can not be opened for reading (the system's
// reason), is a folder or no file (a named pipe is never waited on), is
// empty, shorter than SmallestGameFile, or larger than the core reads
// (2 GiB and more: "File too large").
[[nodiscard]] std::string GameFileProblem(const std::string& path);

}  // namespace vesk
