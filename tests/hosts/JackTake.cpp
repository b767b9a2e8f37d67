// A small JACK client for checking TARNVEIL in an external LV2 host (jalv): it plays a plucked
// string into the host's input port, records its two output ports in the same process cycle and
// compares the level with the engine rendering the same signal in this process, at the server's
// rate and period. It talks to whatever server JACK_DEFAULT_SERVER names.
//
//   tarnveil_lv2_jack_take ports                      every port name, one per line (exit 2: no server)
//   tarnveil_lv2_jack_take wait CLIENT SECONDS        until CLIENT:audio_in_1, :audio_out_1, :audio_out_2
//   tarnveil_lv2_jack_take measure CLIENT [--save WAV]
//
// "measure" passes when the take is finite, sounds, and its level is within 0.1 dB of the
// in-process render over the same stretch of whole pluck periods.

#include "engine/PluginProcessor.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double warmSeconds = 2.0;    // gate, smoothing and filters settle; dropped on both sides
constexpr double measureSeconds = 4.0; // eight whole pluck periods
constexpr double toleranceDb = 0.1;

// Owns one connection to the server for the length of a command. The handle stays null when
// opening fails, so callers test it before any other JACK call.
struct Client
{
    jack_client_t* handle = nullptr;

    Client()
    {
        jack_status_t status{};
        // JackNoStartServer makes the open fail when no server runs, instead of launching one.
        // That failure becomes exit code 2 in the commands.
        handle = jack_client_open("tarnveil-lv2-take", JackNoStartServer, &status);
    }
    ~Client()
    {
        if (handle != nullptr)
            jack_client_close(handle);
    }
    // A copy would close the same handle twice.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
};

// A null pattern matches every port. JACK returns null when nothing matches, which gives an empty
// list here.
std::vector<std::string> portNames(jack_client_t* client, const char* pattern)
{
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, pattern, nullptr, 0))
    {
        for (const char** p = ports; *p != nullptr; ++p)
            names.emplace_back(*p);
        // The array belongs to the caller and has to go back through jack_free; the names have
        // been copied by then.
        jack_free(ports);
    }
    return names;
}

// A low E string plucked twice a second: eight harmonics falling off as 1/k under a fast decay.
// Whole periods of it are the measuring unit, so the take's phase does not matter.
std::vector<float> pluckLoop(double rate)
{
    // Half a second of samples: 24000 at 48000 Hz, 22050 at 44100 Hz. An odd rate rounds down, so
    // 11025 Hz gives 5512.
    std::vector<float> loop(static_cast<size_t>(rate / 2.0));
    for (size_t i = 0; i < loop.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double s = 0.0;
        // The decay rate is 3 + k per second: over the half second the first harmonic falls to
        // exp(-2), about 0.14, and the eighth to exp(-5.5), about 0.004. Each sine starts at zero,
        // so the jump back to the loop's start is small.
        for (int k = 1; k <= 8; ++k)
            s += std::sin(2.0 * pi * 82.41 * k * t) / k * std::exp(-t * (3.0 + k));
        loop[i] = static_cast<float>(0.16 * s);
    }
    return loop;
}

// Shared between JACK's process thread and the main thread. The loop and both takes get their
// final size before the client is activated; after that the callback alone moves loopPosition and
// writes the takes, while the main thread sets armed and watches recorded.
struct Recorder
{
    jack_port_t* play = nullptr;
    jack_port_t* rec[2] = {nullptr, nullptr};
    std::vector<float> loop;
    size_t loopPosition = 0;
    std::vector<float> take[2];
    std::atomic<bool> armed{false};
    std::atomic<size_t> recorded{0};

    // JACK wants a plain function pointer, so this is static and gets its object back through arg.
    static int process(jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Recorder*>(arg);
        auto* out = static_cast<float*>(jack_port_get_buffer(self.play, n));
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            // The loop plays whether or not the take is armed, so the host already has signal when
            // recording begins, at whatever point of the loop that happens to be.
            out[i] = self.loop[self.loopPosition];
            self.loopPosition = (self.loopPosition + 1) % self.loop.size();
        }
        if (!self.armed.load())
            return 0;
        const size_t done = self.recorded.load();
        // Clamped to the room left, since the take need not be a multiple of the period. With
        // 288000 frames and a period of 1024, 281 full cycles leave 256 for the last one; later
        // cycles copy nothing.
        const size_t count = std::min<size_t>(n, self.take[0].size() - done);
        for (int c = 0; c < 2; ++c)
        {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self.rec[c], n));
            std::copy(in, in + count, self.take[c].begin() + static_cast<std::ptrdiff_t>(done));
        }
        // Stored after both channels are copied, so a main thread that reads the full count also
        // finds the samples behind it.
        self.recorded.store(done + count);
        return 0;
    }
};

struct Level
{
    // The value kept when the sum of squares is zero, where a logarithm would have no result.
    double db = -400.0;
    bool finite = true;
    // Counted over both channels together, so it can reach twice the frame count.
    size_t nonZero = 0;
};

// Expects an array of two channels, each holding at least from + count samples.
Level level(const std::vector<float>* channels, size_t from, size_t count)
{
    Level result;
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = from; i < from + count; ++i)
        {
            const float s = channels[c][i];
            if (!std::isfinite(s))
            {
                result.finite = false;
                // A NaN or Inf would spoil the whole sum, so it is flagged and left out, and the
                // level stays printable.
                continue;
            }
            result.nonZero += s != 0.0f ? 1 : 0;
            sum += static_cast<double>(s) * s;
        }
    if (sum > 0.0)
        result.db = 10.0 * std::log10(sum / static_cast<double>(2 * count));
    return result;
}

// The engine as the plug-in runs it: a fresh processor with its defaults, mono in, stereo out,
// fed the same loop from its start in blocks of the server's period.
void renderInProcess(double rate, int period, const std::vector<float>& loop, size_t frames, std::vector<float>* out)
{
    // Declared before the processor so that it is destroyed after it; JUCE has to outlive the
    // objects that use it.
    const juce::ScopedJuceInitialiser_GUI juceLibrary;
    MirelithProcessor processor;
    processor.setPlayConfigDetails(1, 2, rate, period);
    processor.prepareToPlay(rate, period);
    juce::AudioBuffer<float> block(2, period);
    juce::MidiBuffer midi;
    for (auto* channel = out; channel != out + 2; ++channel)
        channel->assign(frames, 0.0f);
    for (size_t position = 0; position < frames; position += static_cast<size_t>(period))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(period), frames - position));
        block.setSize(2, n, false, false, true);
        // processBlock leaves its output in this buffer. Without clearing, the second channel
        // would carry the previous block's output into the next call.
        block.clear();
        for (int i = 0; i < n; ++i)
            block.setSample(0, i, loop[(position + static_cast<size_t>(i)) % loop.size()]);
        processor.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(block.getReadPointer(c), block.getReadPointer(c) + n,
                      out[c].begin() + static_cast<std::ptrdiff_t>(position));
    }
}

// Fields and samples go out as they lie in memory, which is the order RIFF expects on a
// little-endian machine.
void writeWav(const std::string& path, const std::vector<float>* take, double rate)
{
    std::ofstream out(path, std::ios::binary);
    const auto frames = static_cast<std::uint32_t>(take[0].size());
    const std::uint32_t dataBytes = frames * 2 * 4;
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(static_cast<std::uint32_t>(rate));
    // Bytes per second: two channels of four bytes make 8 per frame, so 384000 at 48000 Hz.
    u32(static_cast<std::uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            out.write(reinterpret_cast<const char*>(&take[c][i]), 4);
}

int listPorts()
{
    Client client;
    if (client.handle == nullptr)
        return 2;
    for (const auto& name : portNames(client.handle, nullptr))
        std::printf("%s\n", name.c_str());
    return 0;
}

// Returns 0 once all three ports exist, 1 on timeout and 2 without a server. The ports are looked
// up before the clock is read, so even zero seconds gives one look.
int waitPorts(const std::string& host, double seconds)
{
    Client client;
    if (client.handle == nullptr)
    {
        std::fprintf(stderr, "cannot reach the JACK server\n");
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        // JACK reads the pattern as a regular expression; it narrows the list to this client, and
        // has() then compares full names.
        const auto names = portNames(client.handle, ("^" + host + ":").c_str());
        auto has = [&](const char* port) { return std::find(names.begin(), names.end(), host + ":" + port) != names.end(); };
        if (has("audio_in_1") && has("audio_out_1") && has("audio_out_2"))
            return 0;
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf(stderr, "no %s:audio_in_1/audio_out_1/audio_out_2 after %.0f s\n", host.c_str(), seconds);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int measure(const std::string& host, const char* wavPath)
{
    Client client;
    if (client.handle == nullptr)
    {
        std::fprintf(stderr, "cannot reach the JACK server\n");
        return 2;
    }
    const double rate = jack_get_sample_rate(client.handle);
    const int period = static_cast<int>(jack_get_buffer_size(client.handle));

    Recorder recorder;
    recorder.loop = pluckLoop(rate);
    // The integer division comes first and rounds down to whole loops. At 11025 Hz, 22050 / 5512
    // is 4, giving 22048 frames.
    const size_t warm = static_cast<size_t>(warmSeconds * rate) / recorder.loop.size() * recorder.loop.size();
    const size_t span = static_cast<size_t>(measureSeconds * rate) / recorder.loop.size() * recorder.loop.size();
    // Sized here because the callback indexes into the takes and must not allocate.
    for (auto& t : recorder.take)
        t.assign(warm + span, 0.0f);
    recorder.play = jack_port_register(client.handle, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    recorder.rec[0] = jack_port_register(client.handle, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    recorder.rec[1] = jack_port_register(client.handle, "rec_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (recorder.play == nullptr || recorder.rec[0] == nullptr || recorder.rec[1] == nullptr)
        return 2;
    // JACK takes a process callback only while the client is inactive, and it may run as soon as
    // activation succeeds, so the recorder has to be complete by now.
    jack_set_process_callback(client.handle, &Recorder::process, &recorder);
    if (jack_activate(client.handle) != 0)
        return 2;

    // The server may have assigned another name if the requested one was taken, so the port names
    // are built from the actual one.
    const std::string self = jack_get_client_name(client.handle);
    // Connections need an active client. The source port comes first, the destination second.
    const bool connected =
        jack_connect(client.handle, (self + ":play").c_str(), (host + ":audio_in_1").c_str()) == 0
        && jack_connect(client.handle, (host + ":audio_out_1").c_str(), (self + ":rec_1").c_str()) == 0
        && jack_connect(client.handle, (host + ":audio_out_2").c_str(), (self + ":rec_2").c_str()) == 0;
    if (!connected)
    {
        std::fprintf(stderr, "cannot connect to %s's ports\n", host.c_str());
        return 1;
    }
    // A quarter second lets the connections take effect before the take starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    recorder.armed = true;
    // Ten seconds beyond the take's own six, so a stalled server ends the wait after 16.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::duration<double>(warmSeconds + measureSeconds + 10.0);
    while (recorder.recorded.load() < recorder.take[0].size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stops the callbacks, so nothing writes the takes while they are saved and measured.
    jack_deactivate(client.handle);
    if (recorder.recorded.load() < recorder.take[0].size())
    {
        std::fprintf(stderr, "the server stopped calling back: %zu of %zu frames\n", recorder.recorded.load(),
                     recorder.take[0].size());
        return 1;
    }
    // Saved before any verdict, so a failing take can be listened to. The file includes the
    // warm-up stretch.
    if (wavPath != nullptr)
        writeWav(wavPath, recorder.take, rate);

    std::vector<float> reference[2];
    renderInProcess(rate, period, recorder.loop, warm + span, reference);

    const auto live = level(recorder.take, warm, span);
    const auto inProcess = level(reference, warm, span);
    // Positive when the live host is louder.
    const double difference = live.db - inProcess.db;
    std::printf("%s at %.0f Hz, %d frames: live %.2f dBFS, in-process %.2f dBFS, difference %+.3f dB\n",
                host.c_str(), rate, period, live.db, inProcess.db, difference);

    if (!live.finite)
        return std::fprintf(stderr, "the take holds NaN or Inf\n"), 1;
    // Half of the samples over both channels must be non-zero, and the level at least -40 dBFS; at
    // 48000 Hz that is 192000 of 384000 samples.
    if (live.nonZero < span || live.db < -40.0)
        return std::fprintf(stderr, "no sound from %s\n", host.c_str()), 1;
    if (std::abs(difference) > toleranceDb)
        return std::fprintf(stderr, "level differs by more than %.1f dB\n", toleranceDb), 1;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "ports" && argc == 2)
        return listPorts();
    // Text that is not a number reads as zero seconds, which still checks the ports once.
    if (command == "wait" && argc == 4)
        return waitPorts(argv[2], std::atof(argv[3]));
    if (command == "measure" && (argc == 3 || (argc == 5 && std::strcmp(argv[3], "--save") == 0)))
        return measure(argv[2], argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr, "usage: %s ports | wait CLIENT SECONDS | measure CLIENT [--save WAV]\n", argv[0]);
    return 2;
}
