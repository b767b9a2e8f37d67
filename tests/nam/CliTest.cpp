// The tarnveil-nam command: its error paths (one line on stderr, exit status 2) and that `run`
// writes what the engine computes, for raw float64 and WAV files. The WAV files here are assembled
// byte by byte, apart from the tool's own reader and writer.

#include "NamTestSupport.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "nam/kernels.h"

namespace
{
namespace fs = std::filesystem;

// Emits the low byte first and drops whatever lies above `bytes`: 0xfffe in 2 bytes becomes fe ff.
// A negative sample cast to uint64 therefore keeps its two's complement form, -1 in 3 bytes being
// ff ff ff.
std::string littleEndian(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// Works down from the highest byte, shifting the earlier ones up. The caller must make sure that
// `at + bytes` lies within `s`, since the index is not checked. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended into the result.
std::uint64_t readLittleEndian(const std::string& s, size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

// The size field counts the payload without its pad byte: "odd" is stored with size 3 and one zero
// after it, 12 bytes in all with the header.
std::string chunk(const std::string& id, const std::string& payload)
{
    return id + littleEndian(payload.size(), 4) + payload + (payload.size() % 2 ? std::string(1, '\0') : "");
}

// How a WAV file stores its samples: format 1 is PCM, 3 IEEE float; `extensible` puts the format
// code in the sub-format GUID of a WAVE_FORMAT_EXTENSIBLE header.
struct Encoding
{
    const char* name;
    unsigned format;
    unsigned bits;
    bool extensible;
    unsigned channels;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

// The order matters, as tests also pick entries by index: 1 is 16-bit PCM and 4 is float32, both
// mono.
constexpr Encoding encodings[] = {
    {"pcm8", 1, 8, false, 1},          {"pcm16", 1, 16, false, 1},
    {"pcm24_stereo", 1, 24, false, 2}, {"pcm32", 1, 32, false, 1},
    {"float32", 3, 32, false, 1},      {"float64", 3, 64, false, 1},
    {"extensible_pcm24", 1, 24, true, 1}, {"extensible_float32", 3, 32, true, 2},
};

struct EncodedSignal
{
    std::string file;           // the whole WAV file
    std::vector<double> values; // what its first channel means, in [-1, 1]
};

// `x` in the first channel and -x in the others, at `rate`, behind a chunk of odd length that the
// reader must step over with its pad byte.
EncodedSignal encode(const Encoding& e, const std::vector<double>& x, unsigned rate)
{
    EncodedSignal out;
    std::string data;
    for (const double v : x)
        for (unsigned c = 0; c < e.channels; ++c)
        {
            // With the other channels negated, a reader that took the second channel would get the
            // wrong sign, and one that averaged a stereo pair would get silence.
            const double s = c == 0 ? v : -v;
            if (e.format == 3 && e.bits == 64)
            {
                std::uint64_t u;
                std::memcpy(&u, &s, 8);
                data += littleEndian(u, 8);
                if (c == 0)
                    out.values.push_back(s);
            }
            else if (e.format == 3)
            {
                const float f = static_cast<float>(s);
                std::uint32_t u;
                std::memcpy(&u, &f, 4);
                data += littleEndian(u, 4);
                // The value recorded is the one after rounding to float, because that is all the
                // file can hold; comparing with the unrounded sample would not be exact.
                if (c == 0)
                    out.values.push_back(f);
            }
            else
            {
                // Scaling by full - 1 keeps a sample of 1.0 within range, while the meaning of a
                // code is code / full. For 8 bits full is 128: a sample of -0.5 gives -63.5,
                // rounded to code -64, stored as 64 and recorded as -64 / 128 = -0.5.
                const double full = std::ldexp(1.0, static_cast<int>(e.bits) - 1);
                const auto code = static_cast<std::int64_t>(std::lround(s * (full - 1.0)));
                const std::int64_t stored = e.bits == 8 ? code + 128 : code; // 8-bit PCM is unsigned
                data += littleEndian(static_cast<std::uint64_t>(stored), static_cast<int>(e.bits / 8));
                if (c == 0)
                    out.values.push_back(static_cast<double>(code) / full);
            }
        }
    // One frame holds a sample of every channel, so 24-bit stereo takes 2 * 24 / 8 = 6 bytes, and
    // 288000 bytes per second at 48000 Hz.
    const unsigned frameBytes = e.channels * e.bits / 8;
    std::string fmt = littleEndian(e.extensible ? 0xfffe : e.format, 2) + littleEndian(e.channels, 2)
                      + littleEndian(rate, 4) + littleEndian(rate * frameBytes, 4) + littleEndian(frameBytes, 2)
                      + littleEndian(e.bits, 2);
    // The 22 bytes announced here are 2 for the valid bits, 4 for the channel mask and 16 for the
    // GUID, whose first two bytes are the format code. The explicit length 14 is needed because
    // the literal contains zero bytes, at the first of which a plain C string would end.
    if (e.extensible)
        fmt += littleEndian(22, 2) + littleEndian(e.bits, 2) + littleEndian(0, 4) + littleEndian(e.format, 2)
               + std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    const std::string body = "WAVE" + chunk("fmt ", fmt) + chunk("LIST", "odd") + chunk("data", data);
    // The RIFF size counts everything after the first 8 bytes, so it includes the "WAVE" tag.
    out.file = "RIFF" + littleEndian(body.size(), 4) + body;
    return out;
}

#ifdef TARNVEIL_NAM_EXE
const char* const exe = TARNVEIL_NAM_EXE;
#else
const char* const exe = nullptr;
#endif

// `status` is the exit code, or -1 when the command did not end with a normal exit.
struct Result
{
    int status = -1;
    std::string out, err;
};

// Gives each test a fresh directory of models and signals and runs the real executable on them
// through the shell. Tests then compare the exit status, the captured text and the written files
// with what the engine computes in this process.
class Cli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so `dir` is still empty when TearDown runs, which
        // is why that checks it before deleting.
        if (!exe)
            GTEST_SKIP() << "tarnveil-nam is not built";
        // The process id keeps test processes running side by side out of each other's files.
        dir = fs::temp_directory_path() / ("tarnveil-nam-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Tests that check audio build this same first small model again in-process as their
        // reference, so both places must use the same index. The noise arguments below are
        // likewise repeated in RunWritesTheEngineOutput.
        write("model.nam", namtest::smallModels()[0].json.dump());
        write("broken.nam", "{\"version\": \"0.5.4\", \"architecture\": \"LSTM\"}");
        write("notjson.nam", "this is not json");
        std::vector<double> x = namtest::noise(1000, 0.5, 3);
        write("in.f64", std::string(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(double)));
        // Five bytes cannot be a whole number of 8-byte samples.
        write("odd.f64", "12345");
        write("in44.wav", encode(encodings[4], x, 44100).file);
        write("in48.wav", encode(encodings[4], x, 48000).file);
    }

    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    void write(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a command reads it.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // environment: assignments for the command line, e.g. "TARNVEIL_ISA=avx2".
    Result run(const std::string& args, const std::string& environment = "") const
    {
        // The shell splits `args` into words, so a path placed in it must not contain spaces; the
        // executable and the redirection targets are quoted. Going through `env` sets the
        // variables for this one command only.
        const std::string cmd = (environment.empty() ? "" : "env " + environment + " ") + "'" + exe + "' " + args
                                + " >'" + path("stdout") + "' 2>'" + path("stderr") + "'";
        Result r;
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream o(path("stdout")), e(path("stderr"));
        r.out.assign(std::istreambuf_iterator<char>(o), {});
        r.err.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }

    fs::path dir;
};

TEST_F(Cli, ErrorsAreOneLineWithStatusTwo)
{
    // Each pair is an argument line and a piece of text the error must contain.
    const std::pair<std::string, std::string> cases[] = {
        {"", "usage:"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"info", "usage:"},
        {"info " + path("missing.nam"), "cannot open model"},
        {"info " + path("notjson.nam"), "is not valid JSON"},
        {"info " + path("broken.nam"), "missing key 'config'"},
        {"run " + path("model.nam") + " " + path("in.f64"), "usage:"},
        {"run " + path("model.nam") + " " + path("in44.wav") + " " + path("out.wav"), "is at 44100 Hz"},
        {"run " + path("model.nam") + " " + path("notjson.nam") + " " + path("out.wav"), "is not a WAV file"},
        {"run " + path("model.nam") + " " + path("odd.f64") + " " + path("out.f64"), "not a whole number of float64"},
        {"run " + path("model.nam") + " " + path("in.f64") + " " + path("out.f64") + " --block 0", "--block needs an integer"},
        {"run " + path("model.nam") + " " + path("in.f64") + " " + path("out.f64") + " --size 0.3", "--size needs a SlimmableContainer"},
        {"run " + path("model.nam") + " " + path("in.f64") + " " + path("out.f64") + " --size 7", "--size needs a number from 0 to 1"},
        {"run " + path("model.nam") + " " + path("in.f64") + " " + path("out.f64") + " --block", "--block needs a value"},
        {"bench " + path("model.nam") + " --seconds abc", "--seconds needs a number"},
        {"bench " + path("model.nam") + " --fast", "unknown option '--fast'"},
    };
    for (const auto& [args, message] : cases)
    {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << " -> " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << " -> " << r.err;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix.
        EXPECT_EQ(r.err.rfind("tarnveil-nam: ", 0), 0u) << r.err;
    }
}

// The block length is used both for Reset and for cutting the input, so a caller should pass the
// one given to the tool with --block.
std::vector<double> engineOutput(const nlohmann::json& model, const std::vector<double>& x, int block)
{
    auto m = nam::get_dsp(model, nam::DspLoadOptions{false});
    m->Reset(48000.0, block);
    return namtest::run(*m, x, block);
}

TEST_F(Cli, RunWritesTheEngineOutput)
{
    const Result r = run("run " + path("model.nam") + " " + path("in.f64") + " " + path("out.f64") + " --block 100");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = engineOutput(namtest::smallModels()[0].json, namtest::noise(1000, 0.5, 3), 100);
    const auto out = namtest::readF64(path("out.f64"));
    ASSERT_EQ(out.size(), expected.size());
    // Exact equality can be asked for because raw output keeps full doubles and both sides process
    // in blocks of 100.
    EXPECT_EQ(namtest::compare(out, expected).maxAbs, 0.0);

    const Result w = run("run " + path("model.nam") + " " + path("in48.wav") + " " + path("out.wav"));
    ASSERT_EQ(w.status, 0) << w.err;
    std::ifstream file(path("out.wav"), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GE(wav.size(), 12u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(readLittleEndian(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    std::string fmt, data;
    // Walks the chunks from just after the 12-byte RIFF header and ignores unknown ones. The loop
    // condition guarantees a full 8-byte chunk header before it is read, and substr shortens a
    // body that claims more than the file holds.
    for (size_t at = 12; at + 8 <= wav.size();)
    {
        const size_t size = readLittleEndian(wav, at + 4, 4);
        const std::string body = wav.substr(at + 8, size);
        if (wav.compare(at, 4, "fmt ") == 0)
            fmt = body;
        else if (wav.compare(at, 4, "data") == 0)
            data = body;
        // Skips header, payload and the pad byte after an odd size: a 16-byte fmt chunk at 12
        // leads to the next chunk at 36.
        at += 8 + size + size % 2;
    }
    ASSERT_GE(fmt.size(), 16u);
    EXPECT_EQ(readLittleEndian(fmt, 0, 2), 3u);      // IEEE float
    EXPECT_EQ(readLittleEndian(fmt, 2, 2), 1u);      // mono
    EXPECT_EQ(readLittleEndian(fmt, 4, 4), 48000u);
    EXPECT_EQ(readLittleEndian(fmt, 12, 2), 4u);     // bytes per frame
    EXPECT_EQ(readLittleEndian(fmt, 14, 2), 32u);
    // 1000 mono samples of 4 bytes each.
    ASSERT_EQ(data.size(), 4000u);
    // The WAV input is float32, so the engine sees exactly the float-rounded signal.
    std::vector<double> rounded = namtest::noise(1000, 0.5, 3);
    for (double& v : rounded)
        v = static_cast<float>(v);
    const auto fromWav = engineOutput(namtest::smallModels()[0].json, rounded, 512);
    for (size_t i = 0; i < 1000; ++i)
    {
        const auto u = static_cast<std::uint32_t>(readLittleEndian(data, 4 * i, 4));
        float f;
        std::memcpy(&f, &u, 4);
        // The engine's double is narrowed to float first, as the file stores no more than that.
        ASSERT_EQ(f, static_cast<float>(fromWav[i])) << i;
    }
}

// Cli already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CliWavInput : public Cli, public ::testing::WithParamInterface<Encoding>
{
};

// The model sees each encoding's samples at their value (PCM full scale at 2^(bits-1)), from the
// first channel of a multichannel file, which the tool notes on stderr.
TEST_P(CliWavInput, RunFeedsTheModelTheFirstChannel)
{
    const Encoding& e = GetParam();
    const EncodedSignal in = encode(e, namtest::noise(700, 0.9, 5), 48000);
    write("enc.wav", in.file);
    const Result r = run("run " + path("model.nam") + " " + path("enc.wav") + " " + path("enc.f64") + " --block 64");
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares two conditions, so the note must appear for a multichannel file and must be absent
    // for a mono one.
    EXPECT_EQ(r.err.find("using the first") != std::string::npos, e.channels > 1) << r.err;
    // `in.values` already includes the rounding of the encoding, which is why the output can be
    // compared with no tolerance.
    const auto expected = engineOutput(namtest::smallModels()[0].json, in.values, 64);
    const auto out = namtest::readF64(path("enc.f64"));
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(namtest::compare(out, expected).maxAbs, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Encodings, CliWavInput, ::testing::ValuesIn(encodings),
                         [](const ::testing::TestParamInfo<Encoding>& p) { return std::string(p.param.name); });

TEST_F(Cli, UnreadableWavFilesAreOneLineErrors)
{
    const std::vector<double> x = namtest::noise(100, 0.5, 7);
    std::string adpcm = encode(encodings[1], x, 48000).file;
    // The format code starts at byte 20: 12 bytes of RIFF header, then 8 of chunk id and size. Its
    // high byte is already 0.
    adpcm[20] = 2; // format 2, Microsoft ADPCM
    std::string noData = encode(encodings[1], x, 48000).file;
    // The new id has the same length, so all sizes stay valid and the samples merely become a
    // chunk of unknown type.
    noData.replace(noData.find("data"), 4, "junk");
    // The last case is a complete RIFF file with no chunks; its length of 12 is given because the
    // size field contains zero bytes.
    const std::pair<std::string, std::string> cases[] = {
        {adpcm, "does not read (format 2, 16 bits"},
        {noData, "without a data chunk"},
        {std::string("RIFF\x04\x00\x00\x00WAVE", 12), "without a format chunk"},
    };
    for (const auto& [bytes, message] : cases)
    {
        write("bad.wav", bytes);
        const Result r = run("run " + path("model.nam") + " " + path("bad.wav") + " " + path("out.f64"));
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(Cli, InfoAndBenchReport)
{
    const Result i = run("info " + path("model.nam"));
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_NE(i.out.find("architecture: WaveNet"), std::string::npos) << i.out;
    // This figure belongs to the first small model and changes with it.
    EXPECT_NE(i.out.find("receptive field: 15 samples"), std::string::npos) << i.out;
    EXPECT_NE(i.out.find("sample rate: 48000 Hz"), std::string::npos) << i.out;
    const Result b = run("bench " + path("model.nam") + " --seconds 0.1 --block 64");
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_NE(b.out.find("x real time"), std::string::npos) << b.out;
}

// Every kernel set this machine runs is named when forced; one it cannot run, or an unknown name,
// is refused in one line before any audio is computed.
TEST_F(Cli, NamesTheKernelSetAndRefusesOneItCannotRun)
{
    for (nam::kernels::Path p : nam::kernels::runnable())
    {
        // The name that forces a set and the name the tool reports can differ, so the variable is
        // set from pathName and the output is checked against the set's own name.
        const std::string forced = nam::kernels::pathName(p);
        const std::string name = nam::kernels::get(p).name; // "native" in a native build
        const Result i = run("info " + path("model.nam"), "TARNVEIL_ISA=" + forced);
        ASSERT_EQ(i.status, 0) << i.err;
        EXPECT_NE(i.out.find("kernels: " + name), std::string::npos) << i.out;
        const Result b = run("bench " + path("model.nam") + " --seconds 0.05 --block 64", "TARNVEIL_ISA=" + forced);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_NE(b.out.find(", " + name + " kernels)"), std::string::npos) << b.out;
    }
    // Starts with a name that no set has, then adds avx2 and avx512 where this machine lacks them.
    // On a machine that runs both, only the unknown name is tested.
    std::vector<std::pair<std::string, std::string>> refused = {{"sse9", "unknown kernel set"}};
    for (nam::kernels::Path p : {nam::kernels::Path::avx2, nam::kernels::Path::avx512})
        if (!nam::kernels::canRun(p))
            refused.push_back({nam::kernels::pathName(p), nam::kernels::pathName(p)});
    for (const auto& [value, message] : refused)
    {
        const Result r = run("run " + path("model.nam") + " " + path("in.f64") + " " + path("out.f64"),
                             "TARNVEIL_ISA=" + value);
        EXPECT_EQ(r.status, 2) << value;
        EXPECT_NE(r.err.find("TARNVEIL_ISA=" + value + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The directory is new for this test and nothing above writes out.f64, so its presence
        // would mean that a refused run had produced output.
        EXPECT_FALSE(fs::exists(path("out.f64"))) << value;
    }
}
} // namespace
