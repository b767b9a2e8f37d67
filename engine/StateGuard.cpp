#include "engine/StateGuard.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <algorithm>

namespace mire
{
namespace
{
std::uint32_t littleEndian(const unsigned char* b)
{
    return (std::uint32_t) b[0] | (std::uint32_t) b[1] << 8 | (std::uint32_t) b[2] << 16 | (std::uint32_t) b[3] << 24;
}

// "&#123;" or "&#x7B;": a valid, non-zero code point, at most 7 digits.
bool validCharacterReference(std::string_view doc, size_t at)
{
    size_t i = at + 2;
    const bool hex = i < doc.size() && (doc[i] == 'x' || doc[i] == 'X');
    if (hex)
        ++i;
    std::uint32_t value = 0;
    int digits = 0;
    for (; i < doc.size() && doc[i] != ';'; ++i, ++digits)
    {
        const char c = doc[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))
            d = (c | 0x20) - 'a' + 10;
        else
            return false;
        if (digits >= 7)
            return false;
        value = value * (hex ? 16u : 10u) + (std::uint32_t) d;
    }
    return i < doc.size() && digits > 0 && value > 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
}
// "&amp;", "&lt;", "&gt;", "&quot;" or "&apos;", in any letter case as the framework reads them.
// It reads any other name up to the next ';' wherever that is, past quotes and tags, so the text
// it sees would no longer be the one checked here.
bool predefinedEntity(std::string_view doc, size_t at)
{
    for (const std::string_view name : {"amp;", "lt;", "gt;", "quot;", "apos;"})
    {
        const auto text = doc.substr(at + 1, name.size());
        if (text.size() == name.size() &&
            std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) { return (a | 0x20) == b; }))
            return true;
    }
    return false;
}

// Well-formed UTF-8 only: the framework's own check lets overlong forms through, which its
// reader then decodes into names no writer produced.
bool strictUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf)
            length = 2;
        else if (c >= 0xe0 && c <= 0xef)
        {
            length = 3;
            if (c == 0xe0)
                low = 0xa0;
            else if (c == 0xed)
                high = 0x9f;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            length = 4;
            if (c == 0xf0)
                low = 0x90;
            else if (c == 0xf4)
                high = 0x8f;
        }
        else
            return false;
        if (i + (size_t) length > text.size())
            return false;
        for (int k = 1; k < length; ++k)
        {
            const auto b = (unsigned char) text[i + (size_t) k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xbf))
                return false;
        }
        i += (size_t) length;
    }
    return true;
}
} // namespace

bool isReadableState(const void* data, int size)
{
    constexpr int maxDepth = 16;
    if (data == nullptr || size <= 8)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (littleEndian(bytes) != 0x21324356u)
        return false;
    const auto declared = (std::int32_t) littleEndian(bytes + 4);
    if (declared <= 0)
        return false;

    // The framework reads the text up to the declared length or the first zero byte.
    const char* text = reinterpret_cast<const char*>(bytes + 8);
    size_t n = std::min((size_t) size - 8, (size_t) declared);
    if (const void* zero = std::memchr(text, 0, n))
        n = (size_t) (static_cast<const char*>(zero) - text);
    const std::string_view doc(text, n);
    if (!strictUtf8(doc))
        return false;
    // The tree decodes an attribute named "base64:..." into a block of the size its text names,
    // unchecked: "-1.x" asks for all of memory. This processor writes no such attribute, and
    // refusing the text wherever it stands needs no agreement with the reader on where names are.
    if (doc.find("base64:") != std::string_view::npos)
        return false;

    size_t i = doc.find_first_not_of(" \t\r\n");
    if (i != std::string_view::npos && doc.compare(i, 5, "<?xml") == 0)
    {
        const size_t close = doc.find("?>", i);
        if (close == std::string_view::npos || doc.find('<', i + 1) < close)
            return false;
        i = close + 2;
    }

    int depth = 0;
    bool inTag = false;
    char quote = 0;
    for (; i < doc.size(); ++i)
    {
        const char c = doc[i];
        if (c == '&')
        {
            const bool valid = i + 1 < doc.size() && doc[i + 1] == '#' ? validCharacterReference(doc, i)
                                                                        : predefinedEntity(doc, i);
            if (!valid)
                return false;
            continue;
        }
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            else if (c == '<')
                return false;
            continue;
        }
        if (inTag)
        {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                return false;
            else if (c == '>')
            {
                inTag = false;
                if (doc[i - 1] != '/' && ++depth > maxDepth)
                    return false;
            }
            continue;
        }
        if (c != '<')
            continue;
        if (i + 1 >= doc.size())
            return false;
        const char next = doc[i + 1];
        if (next == '/')
        {
            const size_t close = doc.find('>', i);
            if (close == std::string_view::npos || doc.find('<', i + 1) < close)
                return false;
            --depth;
            i = close;
        }
        else if (std::isalpha((unsigned char) next) || next == '_')
        {
            inTag = true;
        }
        else
            return false; // declarations, comments, CDATA, processing instructions
    }
    return true;
}

double leadingNumber(const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || std::isnan(value))
        return 0.0;
    return value;
}
} // namespace mire
