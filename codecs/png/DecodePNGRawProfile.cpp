/*
 * Decodes a PNG text raw profile by skipping leading white space and the profile's name, reading
 * the decimal byte count, then pairing hexadecimal digits into bytes while ignoring white space
 * between them. It succeeds only when exactly the declared count of bytes was read.
 */
#include "codecs/png/DecodePNGRawProfile.h"

namespace
{

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool DecodePNGRawProfile(const char* text, std::size_t length, std::string& bytes)
{
    bytes.clear();
    std::size_t at = 0;
    auto skipSpace = [&]
    {
        while (at < length && IsSpace(text[at]))
            ++at;
    };
    skipSpace();
    // The name is skipped unchecked.
    while (at < length && !IsSpace(text[at]))
        ++at;
    skipSpace();
    std::size_t declared = 0;
    const std::size_t digitsFrom = at;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        declared = declared * 10 + std::size_t(text[at] - '0');
        // Two digits a byte: a length past what the text can hold is a lie.
        if (declared > length / 2)
            return false;
    }
    // A missing count or a count of zero is rejected.
    if (at == digitsFrom || declared == 0)
        return false;

    bytes.reserve(declared);
    int high = -1;
    // Reading stops once the declared count is reached, so any text after it is ignored.
    for (; at < length && bytes.size() < declared; ++at)
    {
        if (IsSpace(text[at]))
            continue;
        const int value = HexValue(text[at]);
        // A character that is neither hexadecimal nor white space ends the data.
        if (value < 0)
            break;
        if (high < 0)
            high = value;
        else
        {
            // For "1f", high is 1 and value is 15, giving the byte 0x1F.
            bytes.push_back(static_cast<char>(high << 4 | value));
            high = -1;
        }
    }
    // Data cut short, including a lone trailing digit, leaves fewer bytes than declared.
    if (bytes.size() != declared)
    {
        bytes.clear();
        return false;
    }
    return true;
}
