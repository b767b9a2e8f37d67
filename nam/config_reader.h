#pragma once

// Strict readers for model-file JSON. Every failure throws std::runtime_error whose message starts
// with `where` (e.g. "WaveNet layers[1]") and names the key and what was wrong with it. Integers
// are range-checked before use so that a hostile file cannot ask for unbounded memory or time.

#include <string>

#include <nlohmann/json.hpp>

namespace nam::detail
{
using json = nlohmann::json;

// Bounds on what any architecture accepts. Generous for real captures (the largest public shapes
// use 16 channels and receptive fields of a few thousand samples), small enough that the memory a
// model needs stays in the tens of megabytes.
namespace limits
{
constexpr int channels = 256;
constexpr int layers = 256;
constexpr int layerArrays = 16;
constexpr int kernelSize = 1024;
constexpr int dilation = 1 << 16;
constexpr int receptiveField = 1 << 21;
constexpr long long stateFloats = 1LL << 22;
constexpr int ioChannels = 16;
constexpr int lstmHidden = 512;
constexpr int lstmLayers = 32;
constexpr int linearTaps = 1 << 17;
constexpr int nesting = 8;
constexpr int submodels = 64;
constexpr double maxSampleRate = 1.0e6;
} // namespace limits

[[noreturn]] void fail(const std::string& where, const std::string& what);

std::string describe(const json& value); // "a string", "an array", "-3", ...

// The member `key` of `object`; fails when `object` is not an object or the key is absent.
const json& member(const json& object, const char* key, const std::string& where);
// nullptr when the key is absent or null.
const json* optionalMember(const json& object, const char* key);

int toInt(const json& value, int lo, int hi, const std::string& where, const std::string& what);
bool toBool(const json& value, const std::string& where, const std::string& what);
double toNumber(const json& value, const std::string& where, const std::string& what);
// The nearest float; values beyond the float range are refused (the conversion would be undefined).
float toFloat(double value, const std::string& where, const std::string& what);

int intMember(const json& object, const char* key, int lo, int hi, const std::string& where);
int intMemberOr(const json& object, const char* key, int fallback, int lo, int hi, const std::string& where);
bool boolMember(const json& object, const char* key, const std::string& where);
double numberMember(const json& object, const char* key, const std::string& where);
std::string stringMember(const json& object, const char* key, const std::string& where);
const json& arrayMember(const json& object, const char* key, const std::string& where);
const json& objectMember(const json& object, const char* key, const std::string& where);
} // namespace nam::detail
