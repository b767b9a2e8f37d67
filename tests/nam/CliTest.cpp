// The tarnveil-nam command: its error paths (one line on stderr, exit status 2) and that `run`
// writes what the engine computes, for raw float64 and WAV files.

#include "NamTestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <juce_audio_formats/juce_audio_formats.h>

#include "nam/kernels.h"

namespace
{
namespace fs = std::filesystem;

#ifdef TARNVEIL_NAM_EXE
const char* const exe = TARNVEIL_NAM_EXE;
#else
const char* const exe = nullptr;
#endif

struct Result
{
    int status = -1;
    std::string out, err;
};

class Cli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!exe)
            GTEST_SKIP() << "tarnveil-nam is not built";
        dir = fs::temp_directory_path() / ("tarnveil-nam-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        write("model.nam", namtest::smallModels()[0].json.dump());
        write("broken.nam", "{\"version\": \"0.5.4\", \"architecture\": \"LSTM\"}");
        write("notjson.nam", "this is not json");
        std::vector<double> x = namtest::noise(1000, 0.5, 3);
        write("in.f64", std::string(reinterpret_cast<const char*>(x.data()), x.size() * sizeof(double)));
        write("odd.f64", "12345");
        writeWav("in44.wav", x, 44100.0);
        writeWav("in48.wav", x, 48000.0);
    }

    void TearDown() override
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    void writeWav(const std::string& name, const std::vector<double>& x, double rate) const
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::FileOutputStream(juce::File(path(name)));
        std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(stream, rate, 1, 32, {}, 0));
        juce::AudioBuffer<float> b(1, static_cast<int>(x.size()));
        for (size_t i = 0; i < x.size(); ++i)
            b.setSample(0, static_cast<int>(i), static_cast<float>(x[i]));
        w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
    }

    // environment: assignments for the command line, e.g. "TARNVEIL_ISA=avx2".
    Result run(const std::string& args, const std::string& environment = "") const
    {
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
        EXPECT_EQ(r.err.rfind("tarnveil-nam: ", 0), 0u) << r.err;
    }
}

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
    EXPECT_EQ(namtest::compare(out, expected).maxAbs, 0.0);

    const Result w = run("run " + path("model.nam") + " " + path("in48.wav") + " " + path("out.wav"));
    ASSERT_EQ(w.status, 0) << w.err;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(path("out.wav"))), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    ASSERT_EQ(reader->lengthInSamples, 1000);
    juce::AudioBuffer<float> b(1, 1000);
    reader->read(&b, 0, 1000, 0, true, false);
    // The WAV input is float32, so the engine sees exactly the float-rounded signal.
    std::vector<double> rounded = namtest::noise(1000, 0.5, 3);
    for (double& v : rounded)
        v = static_cast<float>(v);
    const auto fromWav = engineOutput(namtest::smallModels()[0].json, rounded, 512);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(b.getSample(0, i), static_cast<float>(fromWav[static_cast<size_t>(i)])) << i;
}

TEST_F(Cli, InfoAndBenchReport)
{
    const Result i = run("info " + path("model.nam"));
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_NE(i.out.find("architecture: WaveNet"), std::string::npos) << i.out;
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
        const std::string forced = nam::kernels::pathName(p);
        const std::string name = nam::kernels::get(p).name; // "native" in a native build
        const Result i = run("info " + path("model.nam"), "TARNVEIL_ISA=" + forced);
        ASSERT_EQ(i.status, 0) << i.err;
        EXPECT_NE(i.out.find("kernels: " + name), std::string::npos) << i.out;
        const Result b = run("bench " + path("model.nam") + " --seconds 0.05 --block 64", "TARNVEIL_ISA=" + forced);
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_NE(b.out.find(", " + name + " kernels)"), std::string::npos) << b.out;
    }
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
        EXPECT_FALSE(fs::exists(path("out.f64"))) << value;
    }
}
} // namespace
