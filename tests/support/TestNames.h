#pragma once

// Pieces for the names of parameterised tests. GoogleTest accepts only letters, digits and
// underscores there, and without a name a case shows as its index, or in ctest as a dump of its
// bytes (pointers included, so it changes from build to build).

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>

namespace testnames
{
// 48000 -> "48000", 48000.4 -> "48000_4", -40 -> "Minus40".
inline std::string number(double value)
{
    std::ostringstream text;
    text << value;
    std::string out;
    for (const char ch : text.str())
    {
        if (ch == '-')
            out += "Minus";
        else if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
        else
            out += '_';
    }
    return out;
}

// Every run of other characters becomes one underscore, none at either end:
// "--set gain=3dB a b" -> "set_gain_3dB_a_b".
inline std::string identifier(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (const char ch : text)
    {
        if (std::isalnum(static_cast<unsigned char>(ch)))
        {
            if (gap && !out.empty())
                out += '_';
            out += ch;
            gap = false;
        }
        else
            gap = true;
    }
    return out.empty() ? "_" : out;
}
} // namespace testnames
