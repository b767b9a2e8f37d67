/*
 * Reads typed values out of model JSON and throws on the first one that does not fit. The
 * named-member readers first find the key through member or optionalMember, then pass the value to
 * a converter such as toInt or toNumber, and every refusal ends in fail, which builds the message
 * from the caller's location text. Nothing is kept between calls; readers that return a reference
 * or pointer point into the caller's JSON, which must outlive them.
 */
#include "nam/config_reader.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace nam::detail
{
void fail(const std::string& where, const std::string& what)
{
    throw std::runtime_error(where.empty() ? what : where + ": " + what);
}

// Strings, arrays and objects are named by type only, so their content never swells an error
// message; numbers and booleans show their value.
std::string describe(const json& value)
{
    switch (value.type())
    {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case json::value_t::binary: return "binary data";
    case json::value_t::discarded: return "nothing";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return value.dump();
    }
    return "?";
}

// Only an absent key fails here. A key holding null is returned as it is, and the type check of
// the caller then refuses it.
const json& member(const json& object, const char* key, const std::string& where)
{
    if (!object.is_object())
        fail(where, "expected an object, got " + describe(object));
    const auto it = object.find(key);
    if (it == object.end())
        fail(where, std::string("missing key '") + key + "'");
    return *it;
}

// Something that is not an object also gives nullptr rather than an error, so a caller that needs
// an object must check that itself.
const json* optionalMember(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

int toInt(const json& value, int lo, int hi, const std::string& where, const std::string& what)
{
    const std::string range = " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
    long long v = 0;
    // This test comes before is_number_integer, which is true for unsigned values as well.
    // Comparing with hi while still unsigned stops a value above the long long range from turning
    // negative in the cast; hi must not be negative for that comparison to hold.
    if (value.is_number_unsigned())
    {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(hi))
            fail(where, what + range + ", got " + value.dump());
        v = static_cast<long long>(u);
    }
    else if (value.is_number_integer())
        v = value.get<long long>();
    else if (value.is_number_float())
    {
        // Exporters sometimes write 8.0 for 8; anything fractional or huge is refused before the
        // conversion (a float beyond the int range would be undefined behaviour).
        const double d = value.get<double>();
        // 8.0 passes and becomes 8, while 8.5 fails because its floor is 8. Infinity equals its
        // own floor but fails the range test.
        if (!(std::floor(d) == d) || d < static_cast<double>(lo) || d > static_cast<double>(hi))
            fail(where, what + range + ", got " + value.dump());
        v = static_cast<long long>(d);
    }
    else
        fail(where, what + range + ", got " + describe(value));
    // The lower bound for unsigned values and both bounds for signed ones are checked here: 0 with
    // lo = 1 gets this far and is refused.
    if (v < lo || v > hi)
        fail(where, what + range + ", got " + std::to_string(v));
    return static_cast<int>(v);
}

bool toBool(const json& value, const std::string& where, const std::string& what)
{
    if (!value.is_boolean())
        fail(where, what + " must be true or false, got " + describe(value));
    return value.get<bool>();
}

double toNumber(const json& value, const std::string& where, const std::string& what)
{
    if (!value.is_number())
        fail(where, what + " must be a number, got " + describe(value));
    return value.get<double>();
}

// The negated comparison also refuses NaN, for which every ordering test is false. 1e39 is
// refused, as the largest float is about 3.4e38.
float toFloat(double value, const std::string& where, const std::string& what)
{
    if (!(std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max())))
        fail(where, what + " " + std::to_string(value) + " is outside the float range");
    return static_cast<float>(value);
}

static std::string quoted(const char* key) { return std::string("'") + key + "'"; }

int intMember(const json& object, const char* key, int lo, int hi, const std::string& where)
{
    return toInt(member(object, key, where), lo, hi, where, quoted(key));
}

// The fallback is returned without a range check, so it may lie outside lo to hi, for instance as
// a mark for "not given".
int intMemberOr(const json& object, const char* key, int fallback, int lo, int hi, const std::string& where)
{
    const json* v = optionalMember(object, key);
    return v ? toInt(*v, lo, hi, where, quoted(key)) : fallback;
}

bool boolMember(const json& object, const char* key, const std::string& where)
{
    return toBool(member(object, key, where), where, quoted(key));
}

double numberMember(const json& object, const char* key, const std::string& where)
{
    return toNumber(member(object, key, where), where, quoted(key));
}

std::string stringMember(const json& object, const char* key, const std::string& where)
{
    const json& v = member(object, key, where);
    if (!v.is_string())
        fail(where, quoted(key) + " must be a string, got " + describe(v));
    return v.get<std::string>();
}

// An empty array is accepted; callers that need entries check the size themselves.
const json& arrayMember(const json& object, const char* key, const std::string& where)
{
    const json& v = member(object, key, where);
    if (!v.is_array())
        fail(where, quoted(key) + " must be an array, got " + describe(v));
    return v;
}

const json& objectMember(const json& object, const char* key, const std::string& where)
{
    const json& v = member(object, key, where);
    if (!v.is_object())
        fail(where, quoted(key) + " must be an object, got " + describe(v));
    return v;
}
} // namespace nam::detail
