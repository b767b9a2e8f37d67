/*
 * Reads WAV bytes already in memory into a signal holding the first channel as doubles, and builds
 * mono 32-bit float WAV bytes from doubles. Parsing first walks the chunks to locate the format
 * and data, then validates the encoding, and only then decodes samples. Input that cannot be read
 * is reported by throwing WavError. Both directions go through the little-endian helpers, so no
 * struct is ever laid over the bytes.
 */
#include "WavFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace namcli
{
namespace
{
constexpr unsigned formatPcm = 1;
constexpr unsigned formatFloat = 3;
constexpr unsigned formatExtensible = 0xfffe;

// Every field of the format is little-endian, whatever the processor.
std::uint32_t le(const unsigned char* p, int bytes)
{
    // Builds from the highest byte down, so the bytes 34 12 give 0x1234. The caller must ensure
    // that the bytes exist, and at most four fit the result.
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void putLe(std::vector<unsigned char>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

double sampleAt(const unsigned char* p, unsigned format, unsigned bits)
{
    // Relies on parseWav having admitted only 32 or 64 bits for float and 8, 16, 24 or 32 for PCM;
    // the shift further down would be invalid for a width of 0.
    if (format == formatFloat)
    {
        if (bits == 32)
        {
            const std::uint32_t u = le(p, 4);
            float f;
            // Copying the bits reinterprets them as a float without breaking the aliasing rules.
            std::memcpy(&f, &u, sizeof f);
            return f;
        }
        const std::uint64_t u = le(p, 4) | (static_cast<std::uint64_t>(le(p + 4, 4)) << 32);
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    }
    if (bits == 8) // 8-bit PCM alone is unsigned, centred on 128
        return (static_cast<int>(p[0]) - 128) / 128.0;
    const int bytes = static_cast<int>(bits / 8);
    // Sign-extend from the sample's top bit; full scale is 2^(bits-1) as for every PCM width.
    const std::uint32_t u = le(p, bytes) << (32 - bits);
    // For 24 bits, the bytes 00 00 C0 read as 0xC00000, shift to 0xC0000000 and, taken as signed,
    // give -0.5.
    return static_cast<double>(static_cast<std::int32_t>(u)) / 2147483648.0;
}
} // namespace

WavSignal parseWav(const std::vector<unsigned char>& bytes)
{
    const size_t size = bytes.size();
    const unsigned char* b = bytes.data();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        throw WavError("not a WAV file");

    const unsigned char* fmt = nullptr;
    size_t fmtSize = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= size;)
    {
        const size_t declared = le(b + at + 4, 4);
        const size_t body = at + 8;
        // The loop condition keeps body within size, so this subtraction cannot wrap.
        const size_t available = std::min(declared, size - body); // a cut-off file keeps what it has
        // The first chunk of each kind wins; later duplicates are skipped.
        if (std::memcmp(b + at, "fmt ", 4) == 0 && !fmt)
        {
            fmt = b + body;
            fmtSize = available;
        }
        else if (std::memcmp(b + at, "data", 4) == 0 && !data)
        {
            data = b + body;
            dataSize = available;
        }
        // A chunk running past the end must be the last, and stopping here also keeps the next
        // offset from overflowing a 32-bit size_t.
        if (declared > size - body)
            break;
        at = body + declared + (declared & 1); // chunks are padded to an even length
    }
    if (!fmt || fmtSize < 16)
        throw WavError("a WAV file without a format chunk");
    if (!data)
        throw WavError("a WAV file without a data chunk");

    unsigned format = le(fmt, 2);
    WavSignal signal;
    signal.channels = le(fmt + 2, 2);
    signal.sampleRate = le(fmt + 4, 4);
    const unsigned bits = le(fmt + 14, 2);
    // If the chunk is too short to hold the sub-format, the extensible code stays and is rejected
    // below.
    if (format == formatExtensible && fmtSize >= 40)
        format = le(fmt + 24, 2); // the sub-format's GUID begins with the plain format code
    const bool pcm = format == formatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool real = format == formatFloat && (bits == 32 || bits == 64);
    if (!pcm && !real)
        throw WavError("a WAV encoding this tool does not read (format " + std::to_string(format) + ", "
                       + std::to_string(bits) + " bits; it reads 8/16/24/32-bit PCM and 32/64-bit float)");
    if (signal.channels == 0)
        throw WavError("a WAV file with no channels");

    const size_t frameBytes = static_cast<size_t>(signal.channels) * (bits / 8);
    // Channels and bits are nonzero by now, so the divisor is too. A trailing partial frame is
    // dropped, and an empty data chunk gives an empty signal.
    const size_t frames = dataSize / frameBytes;
    signal.firstChannel.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        signal.firstChannel[i] = sampleAt(data + i * frameBytes, format, bits);
    return signal;
}

std::vector<unsigned char> monoFloatWav(const std::vector<double>& samples, unsigned sampleRate)
{
    // A non-PCM format chunk carries its extension size, and a fact chunk the length in samples.
    constexpr size_t header = 12 + (8 + 18) + (8 + 4) + 8;
    // Keeps every 32-bit size field below from wrapping; the limit is 1073741809 samples.
    if (samples.size() > (0xffffffffu - header) / 4)
        throw WavError("too long for a WAV file");
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
    std::vector<unsigned char> out;
    out.reserve(header + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: one sample makes a 62-byte file and
    // stores 54.
    putLe(out, static_cast<std::uint32_t>(header - 8) + dataBytes, 4);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putLe(out, 18, 4);
    putLe(out, formatFloat, 2);
    putLe(out, 1, 2);              // channels
    putLe(out, sampleRate, 4);
    putLe(out, sampleRate * 4, 4); // bytes per second
    putLe(out, 4, 2);              // bytes per frame
    putLe(out, 32, 2);             // bits per sample
    putLe(out, 0, 2);              // no extension
    putTag(out, "fact");
    putLe(out, 4, 4);
    putLe(out, static_cast<std::uint32_t>(samples.size()), 4);
    putTag(out, "data");
    putLe(out, dataBytes, 4);
    for (const double s : samples)
    {
        // Values beyond full scale are not clipped; only double precision is lost.
        const auto f = static_cast<float>(s);
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        putLe(out, u, 4);
    }
    return out;
}
} // namespace namcli
