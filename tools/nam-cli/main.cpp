// tarnveil-nam: inspect, run and time neural amp model files with the program's own engine.
//
//   tarnveil-nam info MODEL
//   tarnveil-nam run MODEL IN OUT [--block N] [--size VALUE]
//   tarnveil-nam bench MODEL [--seconds S] [--block N]
//
// IN and OUT are WAV files, or raw little-endian float64 samples when the name ends in ".f64"; the
// model runs at 48 kHz and other WAV rates are refused. Output WAV files are mono 32-bit float.
// Models load with prewarm off and Reset(48000, block), exactly as the conformance vectors were
// made, so `run` reproduces them. Every error is one line on stderr and exit status 2. `info` and
// `bench` name the kernel set in use (TARNVEIL_ISA=baseline|avx2|avx512 forces one).

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "WavFile.h"
#include "nam/container.h"
#include "nam/get_dsp.h"
#include "nam/kernels.h"

namespace
{
// The first argument picks a command, which parses its own options, loads a model and then prints
// facts about it, runs a signal through it or times it. Errors travel as exceptions: the helpers
// reword stream, JSON, WAV and engine errors as a Failure naming the file or option, and main
// alone catches, prints and sets the exit status. Signals are held whole in memory as doubles, and
// the ending of the file name decides how they are read and written. The commands that process
// audio share one order of calls: load, Reset, choose the size, process.
constexpr double modelRate = 48000.0;

// Thrown for anything the user should be told; main prints it as the one line.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Kept to a single line because it is also thrown as a Failure, which main prints behind the
// program name; only the help command sends it to stdout with status 0.
const char* const usage = "usage: tarnveil-nam info MODEL | run MODEL IN OUT [--block N] [--size VALUE] | "
                          "bench MODEL [--seconds S] [--block N]";

// The length test comes first because the subtraction is unsigned and would wrap for a string
// shorter than the suffix. The match is case-sensitive: "a.F64" does not end in ".f64" and so is
// treated as WAV.
bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Parsing and building fail separately so the user can tell a file that is not JSON from valid
// JSON the engine rejects. The caller owns the model, which still needs Reset before it processes
// anything.
std::unique_ptr<nam::DSP> loadModel(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Failure("cannot open model '" + path + "'");
    nlohmann::json json;
    try
    {
        json = nlohmann::json::parse(file);
    }
    catch (const nlohmann::json::exception& e)
    {
        throw Failure("'" + path + "' is not valid JSON: " + e.what());
    }
    try
    {
        return nam::get_dsp(json, nam::DspLoadOptions{false});
    }
    catch (const std::exception& e)
    {
        throw Failure("cannot load '" + path + "': " + e.what());
    }
}

// Takes the whole text as a decimal integer, both limits included. "12x" stops at 'x' and is
// refused, as is "" or a value outside the range.
int parseInt(const std::string& option, const std::string& text, int lo, int hi)
{
    char* end = nullptr;
    // strtol reports overflow only through errno and never clears it, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw Failure(option + " needs an integer from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got '"
                      + text + "'");
    // The cast cannot lose anything: v has just been held between two ints.
    return static_cast<int>(v);
}

// The finite test is needed besides the range: strtod accepts "nan", and a NaN compares false with
// both limits, so it would pass them.
double parseNumber(const std::string& option, const std::string& text, double lo, double hi)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
    {
        char range[64];
        std::snprintf(range, sizeof range, "from %g to %g", lo, hi);
        throw Failure(option + " needs a number " + range + ", got '" + text + "'");
    }
    return v;
}

// What is left on a field when its option is absent is the default, apart from block, which
// parseOptions sets for each command.
struct Options
{
    std::vector<std::string> positional;
    int block = 0;
    // Negative means no --size was given. Typed values are held to 0 to 1, so 0 stays a real
    // request and cannot be mistaken for the default.
    double size = -1.0;
    double seconds = 10.0;
};

// Options and positional arguments may come in any order. An option the command does not allow
// falls through to the "unknown option" failure, and one that is repeated keeps its last value.
// Callers check the number of positionals themselves.
Options parseOptions(int argc, char** argv, bool allowSize, bool allowSeconds, int defaultBlock)
{
    Options o;
    o.block = defaultBlock;
    const int first = 2; // after the command
    for (int i = first; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Moves i onto the value so the loop does not read it again as an argument of its own;
        // call it once per option. Whatever follows is taken, even text starting with a dash, so
        // "--size -1" fails on its range and not as an unknown option.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw Failure(a + " needs a value");
            return argv[++i];
        };
        if (a == "--block")
            o.block = parseInt(a, value(), 1, 1 << 16);
        else if (a == "--size" && allowSize)
            o.size = parseNumber(a, value(), 0.0, 1.0); // a slimmable size is a fraction of the full model
        else if (a == "--seconds" && allowSeconds)
            o.seconds = parseNumber(a, value(), 0.01, 3600.0);
        else if (a.rfind("--", 0) == 0)
            throw Failure("unknown option '" + a + "'");
        else
            o.positional.push_back(a);
    }
    return o;
}

// Copies the bytes straight into doubles, with no header, rate or channel count to check: the
// samples are taken to be mono at the model's rate. An empty file gives an empty signal.
std::vector<double> readF64(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot open '" + path + "'");
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() % sizeof(double) != 0)
        throw Failure("'" + path + "' has " + std::to_string(bytes.size()) + " bytes, not a whole number of float64 samples");
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), bytes.size()); // x86-64 and 64-bit ARM are little-endian, like the format
    return v;
}

void writeF64(const std::string& path, const std::vector<double>& v)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(double)));
    // One test covers the open as well: a stream that failed to open stays failed, and the write
    // on it does nothing.
    if (!out)
        throw Failure("cannot write '" + path + "'");
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot open '" + path + "'");
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the first channel of a file already at the model's rate. Nothing is resampled, since a
// model run at another rate would give a different sound without any error.
std::vector<double> readWav(const std::string& path)
{
    namcli::WavSignal wav;
    try
    {
        wav = namcli::parseWav(readBytes(path));
    }
    catch (const namcli::WavError& e)
    {
        // The parser's message is worded to follow "is", giving "'x.wav' is not a WAV file". The
        // hint is added by comparing that exact text, so rewording the message in the parser would
        // silently drop it.
        const std::string why = e.what();
        throw Failure("'" + path + "' is " + why + (why == "not a WAV file" ? " (use a .f64 name for raw float64)" : ""));
    }
    if (wav.sampleRate != static_cast<unsigned>(modelRate))
        throw Failure("'" + path + "' is at " + std::to_string(wav.sampleRate)
                      + " Hz; the models run at 48000 Hz only (resample it first)");
    // A notice and not a failure: it goes to stderr and the run carries on.
    if (wav.channels > 1)
        std::fprintf(stderr, "tarnveil-nam: '%s' has %u channels; using the first\n", path.c_str(), wav.channels);
    // The move is needed because a member of a local is not moved implicitly on return; without it
    // the whole signal would be copied.
    return std::move(wav.firstChannel);
}

// The bytes are built before the file is opened, so a signal too long for the format leaves an
// existing output untouched.
void writeWav(const std::string& path, const std::vector<double>& v)
{
    std::vector<unsigned char> bytes;
    try
    {
        bytes = namcli::monoFloatWav(v, static_cast<unsigned>(modelRate));
    }
    catch (const namcli::WavError& e)
    {
        throw Failure("cannot write '" + path + "': " + e.what());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw Failure("cannot write '" + path + "'");
}

std::vector<double> readSignal(const std::string& path) { return endsWith(path, ".f64") ? readF64(path) : readWav(path); }

void writeSignal(const std::string& path, const std::vector<double>& v)
{
    if (endsWith(path, ".f64"))
        writeF64(path, v);
    else
        writeWav(path, v);
}

// The caller passes the presence flag with the value, and v is ignored when the flag is false.
std::string dB(bool has, double v, const char* unit)
{
    if (!has)
        return "none";
    char s[64];
    std::snprintf(s, sizeof s, "%.6g %s", v, unit);
    return s;
}

// Calls itself for each submodel with two more spaces of indent, so nested containers print as a
// tree.
void printInfo(const nam::ModelInfo& info, const std::string& indent)
{
    std::printf("%sarchitecture: %s\n", indent.c_str(), info.architecture.c_str());
    if (!info.shape.empty())
        std::printf("%sshape: %s\n", indent.c_str(), info.shape.c_str());
    std::printf("%schannels: %d in, %d out\n", indent.c_str(), info.inChannels, info.outChannels);
    // A receptive field of zero or less is how a model without a finite one is recognised here.
    if (info.receptiveField > 0)
        std::printf("%sreceptive field: %d samples\n", indent.c_str(), info.receptiveField);
    else
        std::printf("%sreceptive field: unbounded (recurrent)\n", indent.c_str());
    std::printf("%sweights: %lld\n", indent.c_str(), info.weightCount);
    std::printf("%smultiply-adds per sample: %lld\n", indent.c_str(), info.multiplyAdds);
    for (size_t i = 0; i < info.submodels.size(); ++i)
    {
        const nam::ModelInfo& sub = info.submodels[i];
        std::printf("%ssubmodel %zu%s", indent.c_str(), i, static_cast<int>(i) == info.activeSubmodel ? " (active)" : "");
        if (sub.maxValue > 0.0)
            std::printf(", max_value %g", sub.maxValue);
        std::printf(":\n");
        printInfo(sub, indent + "  ");
    }
}

int info(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv, false, false, 512);
    if (o.positional.size() != 1)
        throw Failure(usage);
    auto model = loadModel(o.positional[0]);
    printInfo(model->GetInfo(), "");
    // GetLoudness is called only when there is a loudness; the 0.0 merely fills the argument and
    // is not printed.
    std::printf("loudness: %s\n", dB(model->HasLoudness(), model->HasLoudness() ? model->GetLoudness() : 0.0, "dB").c_str());
    std::printf("input level: %s\n", dB(model->HasInputLevel(), model->GetInputLevel(), "dBu").c_str());
    std::printf("output level: %s\n", dB(model->HasOutputLevel(), model->GetOutputLevel(), "dBu").c_str());
    if (model->GetExpectedSampleRate() > 0.0)
        std::printf("sample rate: %g Hz\n", model->GetExpectedSampleRate());
    else
        std::printf("sample rate: unknown\n");
    std::printf("prewarm: %d samples\n", model->GetPrewarmSamples());
    std::printf("kernels: %s\n", nam::kernels::describe().c_str());
    return 0;
}

// Does nothing unless --size was given, so models of other kinds run as long as the option is left
// out.
void selectSize(nam::DSP& model, double size)
{
    if (size < 0.0)
        return;
    auto* container = dynamic_cast<nam::container::SlimmableContainer*>(&model);
    if (!container)
        throw Failure("--size needs a SlimmableContainer model");
    container->SetSlimmableSize(size);
}

// Feeds the input through the model block by block and writes exactly as many samples as were
// read, with no tail added. The input is fully read and closed before the output is opened, so
// both may name the same file.
int run(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv, true, false, 512);
    if (o.positional.size() != 3)
        throw Failure(usage);
    auto model = loadModel(o.positional[0]);
    if (model->NumInputChannels() != 1 || model->NumOutputChannels() != 1)
        throw Failure("only mono models can be run (this one has " + std::to_string(model->NumInputChannels()) + " in, "
                      + std::to_string(model->NumOutputChannels()) + " out)");
    std::vector<double> in = readSignal(o.positional[1]);
    model->Reset(modelRate, o.block);
    selectSize(*model, o.size);
    std::vector<double> out(in.size(), 0.0);
    for (size_t done = 0; done < in.size();)
    {
        // The last block may be short: 1300 samples at block 512 are processed as 512, 512 and
        // 276. An empty input skips the loop and writes an empty output.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(o.block), in.size() - done));
        // The engine takes an array of channel pointers; with one channel, the address of a single
        // pointer serves as that array.
        double* ip = in.data() + done;
        double* op = out.data() + done;
        model->process(&ip, &op, n);
        done += static_cast<size_t>(n);
    }
    writeSignal(o.positional[2], out);
    return 0;
}

// CPU time of the calling thread only, so time spent waiting while other programs run is not
// counted. Work done on other threads would not show either.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Times repeated passes over one block of generated noise and reports audio time divided by CPU
// time.
int bench(int argc, char** argv)
{
    const Options o = parseOptions(argc, argv, true, true, 256);
    if (o.positional.size() != 1)
        throw Failure(usage);
    auto model = loadModel(o.positional[0]);
    model->Reset(modelRate, o.block);
    selectSize(*model, o.size);
    // Input and output get the same number of buffers, enough for the wider side: a model with 1
    // in and 2 out gets two of each.
    const int channels = std::max(model->NumInputChannels(), model->NumOutputChannels());
    std::vector<std::vector<double>> in(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(o.block)));
    std::vector<std::vector<double>> out = in;
    unsigned s = 1;
    for (auto& ch : in)
        for (auto& x : ch)
        {
            // Unsigned arithmetic wraps, which the generator relies on. The fixed seed gives the
            // same noise on every run, so timings compare like with like.
            s = 1664525u * s + 1013904223u;
            // Scales s to 0 up to 1, centres it and shrinks it, giving samples from -0.15 to just
            // under 0.15.
            x = 0.3 * (s / 4294967296.0 - 0.5);
        }
    // Pointers are collected after the buffers have their final size; resizing one later would
    // leave them dangling.
    std::vector<double*> ip, op;
    for (int c = 0; c < channels; ++c)
    {
        ip.push_back(in[static_cast<size_t>(c)].data());
        op.push_back(out[static_cast<size_t>(c)].data());
    }
    // Rounded to whole blocks and at least one: 10 s at block 256 is 1875 blocks, while 0.01 s at
    // block 65536 rounds to 0 and is raised to 1.
    const long long blocks = std::max(1LL, static_cast<long long>(std::llround(o.seconds * modelRate / o.block)));
    for (long long b = 0; b < std::min(blocks, 100LL); ++b) // warm caches
        model->process(ip.data(), op.data(), o.block);
    const double t0 = cpuSeconds();
    for (long long b = 0; b < blocks; ++b)
        model->process(ip.data(), op.data(), o.block);
    const double cpu = cpuSeconds() - t0;
    // Worked out from the blocks really run and not from the seconds asked for, so the rounding
    // above does not skew the ratio.
    const double audio = static_cast<double>(blocks) * o.block / modelRate;
    std::printf("%s: %.2f s of audio in %.3f s of CPU, %.1fx real time (block %d, single thread, %s kernels)\n",
                o.positional[0].c_str(), audio, cpu, audio / cpu, o.block, nam::kernels::active().name);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Catches std::exception and not only Failure, so errors the helpers did not reword, such as
    // running out of memory, still end as one line and status 2.
    try
    {
        if (argc < 2)
            throw Failure(usage);
        const std::string command = argv[1];
        if (command == "info")
            return info(argc, argv);
        if (command == "run")
            return run(argc, argv);
        if (command == "bench")
            return bench(argc, argv);
        if (command == "--help" || command == "-h" || command == "help")
        {
            std::printf("%s\n", usage);
            return 0;
        }
        throw Failure("unknown command '" + command + "'; " + usage);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "tarnveil-nam: %s\n", e.what());
        return 2;
    }
}
