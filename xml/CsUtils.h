// Search functions on counted byte strings. Nothing in the XML library relies
// on a terminating zero: every text is a pointer and a byte count, and no
// function here reads a byte outside the counted range.
#ifndef VESK_XML_CSUTILS_H
#define VESK_XML_CSUTILS_H

class CsUtils {
public:
    // Index of the first occurrence of sequence in data, -1 when none.
    static int CsFindSeq(const char* data, int dataLength, const char* sequence, int sequenceLength);
    // Index of the first byte of data that occurs in set, -1 when none.
    static int CsFindSet(const char* data, int dataLength, const char* set, int setLength);
    // Index of the first byte equal to c, -1 when none.
    static int CsFindChar(const char* data, int length, char c);
    // Number of leading bytes of data that occur in set (0 ... dataLength).
    static int CsCountSetSeq(const char* data, int dataLength, const char* set, int setLength);
    // Prefix test: true when text is at least as long as prefix and begins
    // with it. Callers that need equality compare the lengths as well.
    static bool CsCompare(const char* text, int textLength, const char* prefix, int prefixLength);

    // Whitespace everywhere in the library: space, tab, carriage return, line feed.
    static constexpr char Whitespace[] = {' ', '\t', '\r', '\n'};
    static constexpr int WhitespaceLength = 4;
    static bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
};

#endif
