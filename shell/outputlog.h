// The progress log on standard output, with a copy kept while asked for. The
// core and the machines say why a game can not be built only in that log;
// the application shows the copy in an alert.
#pragma once

#include <string>

namespace outputlog {

// Puts a stream in place of stdout that writes line by line to file
// descriptor 1, as stdout did, and copies what passes while a capture runs.
// False (stdout unchanged) when the stream can not be made. Call once,
// before other threads print.
[[nodiscard]] bool Install();

// Starts copying (an earlier copy is dropped).
void BeginCapture();
// What was written since BeginCapture (the last 16 KB at most); stops
// copying. Empty without Install.
std::string EndCapture();

}  // namespace outputlog
