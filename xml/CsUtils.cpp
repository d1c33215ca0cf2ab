/*
 * Scans counted bytes and keeps no state. Results count from the pointer passed in, so callers add
 * their own base. Attribute::ParsePair chains the calls: CsCountSetSeq skips blanks, CsFindSet
 * ends the name, CsFindChar finds '=' and the closing quote.
 */
#include "CsUtils.h"

#include <cstring>

int CsUtils::CsFindSeq(const char* data, int dataLength, const char* sequence, int sequenceLength)
{
    if (data == nullptr || sequence == nullptr || sequenceLength <= 0 || dataLength < sequenceLength)
        return -1;
    // Last index where the sequence still fits; memchr stops there, so memcmp stays inside data.
    const int lastStart = dataLength - sequenceLength;
    for (int i = 0; i <= lastStart; ++i) {
        const void* hit = std::memchr(data + i, sequence[0], static_cast<size_t>(lastStart - i + 1));
        if (hit == nullptr)
            return -1;
        // After a mismatch the loop resumes one byte past this hit: "aab" in "aaab" fails at 0 and
        // matches at 1.
        i = static_cast<int>(static_cast<const char*>(hit) - data);
        if (std::memcmp(data + i, sequence, static_cast<size_t>(sequenceLength)) == 0)
            return i;
    }
    return -1;
}

int CsUtils::CsFindSet(const char* data, int dataLength, const char* set, int setLength)
{
    if (data == nullptr || set == nullptr)
        return -1;
    // Data is the outer loop, so the earliest byte wins whatever the order of set.
    for (int i = 0; i < dataLength; ++i)
        for (int j = 0; j < setLength; ++j)
            if (data[i] == set[j])
                return i;
    return -1;
}

int CsUtils::CsFindChar(const char* data, int length, char c)
{
    // A negative length would turn into a huge size_t below.
    if (data == nullptr || length <= 0)
        return -1;
    const void* hit = std::memchr(data, c, static_cast<size_t>(length));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - data);
}

int CsUtils::CsCountSetSeq(const char* data, int dataLength, const char* set, int setLength)
{
    if (data == nullptr || set == nullptr)
        return 0;
    int count = 0;
    while (count < dataLength) {
        bool inSet = false;
        for (int j = 0; j < setLength && !inSet; ++j)
            inSet = data[count] == set[j];
        if (!inSet)
            break;
        ++count;
    }
    return count;
}

bool CsUtils::CsCompare(const char* text, int textLength, const char* prefix, int prefixLength)
{
    // An empty prefix matches even a null text, so this precedes the pointer checks.
    if (prefixLength <= 0)
        return prefixLength == 0 && textLength >= 0;
    if (text == nullptr || prefix == nullptr || textLength < prefixLength)
        return false;
    return std::memcmp(text, prefix, static_cast<size_t>(prefixLength)) == 0;
}
