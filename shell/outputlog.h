// The progress log on standard output, with a copy kept while asked for, and
// standard error beside it. The
// core and the machines say why a game can not be built only in that log;
// the application shows the copy in an alert.
#pragma once

#include <string>

namespace outputlog {

// Puts a stream in place of stdout that writes line by line to file
// descriptor 1, as stdout did, and copies what passes while a capture runs;
// and one in place of stderr that writes to file descriptor 2 unbuffered,
// each message on a line of its own: when the log's last line is still open
// (a step that prints its result later), that line is ended first. False
// (both unchanged) when the streams can not be made. Call before other
// threads print; a second call does nothing.
[[nodiscard]] bool Install();

// Starts copying (an earlier copy is dropped).
void BeginCapture();
// What was written since BeginCapture (the last 16 KB at most); stops
// copying. Empty without Install.
std::string EndCapture();

}  // namespace outputlog
