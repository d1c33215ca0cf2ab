#include "PebXML_Writer.h"

#include <cstdio>

namespace PebXML {

Writer::~Writer() = default;

bool Writer::Write(const char* data, int& length)
{
    // At most 1,023 bytes per call, written as they are (no format string).
    const int offered = length < 0 ? 0 : (length > 1023 ? 1023 : length);
    if (offered == 0) {
        length = 0;
        return true;
    }
    const size_t written = std::fwrite(data, 1, static_cast<size_t>(offered), stdout);
    length = static_cast<int>(written);
    // A closed or failing output takes nothing; report it rather than let the
    // caller offer the same bytes forever.
    return written > 0;
}

} // namespace PebXML
