// The project's one JACK play/record client, for every check that runs TARNVEIL under a real
// audio server: the standalone application (scripts/e2e-standalone) and the plug-in in jalv
// (tests/hosts/jalv-check). It plays a plucked guitar-like note into a client's audio input,
// records the client's first two audio outputs in the same process cycle and judges what came
// back. A client's ports are found by type, whatever it names them. It talks to whatever server
// JACK_DEFAULT_SERVER names, so no check touches a user's own server.
//
//   tarnveil_jack_probe wait-ports CLIENT SECONDS     until CLIENT has an audio input and two outputs
//   tarnveil_jack_probe ports                         every port name, one per line (exit 2: no server)
//   tarnveil_jack_probe connect SOURCE DESTINATION
//   tarnveil_jack_probe signal WAV SECONDS            the test signal, for rendering it offline
//   tarnveil_jack_probe measure CLIENT silence|silenced|sound SECONDS [--save WAV] [--reference WAV]
//   tarnveil_jack_probe level CLIENT [--save WAV]
//
// CLIENT may also be a route of three full port names, "IN,OUT1,OUT2" (see audioPorts).
//
// "silence" takes the recording at once and wants exact zeros; "silenced" first waits (up to ten
// seconds) for the output to fall silent, then wants exact zeros; "sound" waits for the first
// non-zero sample and then judges the sound.
// With --reference, "sound" must also match the level and spectral balance of the given
// recording: the engine's offline render of the same signal with the same settings.
// "level" wants the take's level within 0.1 dB of the engine rendering the same signal in this
// process at the server's rate and period, over whole pluck periods after two seconds of warm-up.

#include "engine/PluginProcessor.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Client
{
    jack_client_t* handle = nullptr;

    // Each run of the probe opens a client of its own name: when one run follows another at
    // once, a loaded server can still be tearing down the last client's socket under the same
    // name and refuses the new one. A refusal is retried for a moment for the same reason.
    explicit Client(const char* base)
    {
        const std::string name = std::string(base) + "-" + std::to_string((long) getpid());
        for (int attempt = 0; attempt < 20 && handle == nullptr; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            jack_status_t status{};
            handle = jack_client_open(name.c_str(), JackNoStartServer, &status);
        }
    }
    ~Client()
    {
        if (handle != nullptr)
            jack_client_close(handle);
    }
};

std::vector<std::string> portNames(jack_client_t* client, const char* pattern, const char* type = nullptr,
                                   unsigned long flags = 0)
{
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(client, pattern, type, flags))
    {
        for (const char** p = ports; *p != nullptr; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

// A client's audio ports: its first input and its first two outputs, in the server's order (the
// order they were registered); empty names when it has fewer.
struct AudioPorts
{
    std::string in, out[2];
    bool complete() const { return !in.empty() && !out[0].empty() && !out[1].empty(); }
};

AudioPorts audioPorts(jack_client_t* client, const std::string& app)
{
    AudioPorts ports;
    // A route of three full port names, "IN,OUT1,OUT2": where the app is not a JACK client of its
    // own (on ALSA through PipeWire), the probe plays into the interface the app listens to and
    // records the monitor of the output it plays to. Ports that do not exist yet count as missing.
    if (const auto comma = app.find(','); comma != std::string::npos)
    {
        const auto second = app.find(',', comma + 1);
        const std::string names[3] = {app.substr(0, comma), app.substr(comma + 1, second - comma - 1),
                                      second == std::string::npos ? std::string() : app.substr(second + 1)};
        std::string* slots[3] = {&ports.in, &ports.out[0], &ports.out[1]};
        for (int i = 0; i < 3; ++i)
            if (!names[i].empty() && jack_port_by_name(client, names[i].c_str()) != nullptr)
                *slots[i] = names[i];
        return ports;
    }
    const std::string pattern = "^" + app + ":";
    const auto ins = portNames(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
    const auto outs = portNames(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (!ins.empty())
        ports.in = ins[0];
    for (size_t i = 0; i < 2 && i < outs.size(); ++i)
        ports.out[i] = outs[i];
    return ports;
}

// A low A string plucked twice a second: eight harmonics falling off as 1/k under a fast decay,
// about -10 dBFS at the attack, which is a strong guitar pickup level.
std::vector<float> pluckLoop(double rate)
{
    const auto period = static_cast<size_t>(rate / 2.0);
    std::vector<float> loop(period);
    double peak = 0.0;
    for (size_t i = 0; i < period; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin(2.0 * pi * 110.0 * k * t) / k * std::exp(-t * (3.0 + k));
        loop[i] = static_cast<float>(s);
        peak = std::max(peak, std::abs(s));
    }
    for (auto& s : loop)
        s = static_cast<float>(s * 0.3 / peak);
    return loop;
}

// When the take begins: at once, at the first non-zero output sample (the app has just been told
// to monitor), or after a run of exact zeros (it has just been told to stop). A user's click takes
// a moment to reach the app, more so on a loaded machine; the waiting time is reported.
enum class Start
{
    atOnce,
    onSound,
    onSilence
};

struct Recorder
{
    jack_port_t* play = nullptr;
    jack_port_t* rec[2] = {nullptr, nullptr};
    std::vector<float> loop;
    size_t loopPosition = 0;
    std::vector<float> take[2];
    Start start = Start::atOnce;
    size_t settle = 0;
    size_t quietRun = 0;
    size_t zeros = 0;
    std::atomic<bool> armed{false};
    std::atomic<bool> started{false};
    std::atomic<size_t> waited{0};
    std::atomic<size_t> recorded{0};
    // Where in the loop the probe was playing when the take's first frame came back.
    size_t startPhase = 0;

    static int process(jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Recorder*>(arg);
        const size_t phase = self.loopPosition;
        auto* out = static_cast<float*>(jack_port_get_buffer(self.play, n));
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = self.loop[self.loopPosition];
            self.loopPosition = (self.loopPosition + 1) % self.loop.size();
        }
        if (!self.armed.load())
            return 0;
        const float* in[2] = {static_cast<const float*>(jack_port_get_buffer(self.rec[0], n)),
                              static_cast<const float*>(jack_port_get_buffer(self.rec[1], n))};
        if (!self.started.load())
        {
            const size_t seen = self.waited.load();
            self.waited.store(seen + n);
            if (seen < self.settle || !self.begins(in, n))
                return 0;
            self.startPhase = phase;
            self.started.store(true);
        }
        const size_t done = self.recorded.load();
        const size_t count = std::min<size_t>(n, self.take[0].size() - done);
        for (int c = 0; c < 2; ++c)
            std::copy(in[c], in[c] + count, self.take[c].begin() + static_cast<std::ptrdiff_t>(done));
        self.recorded.store(done + count);
        return 0;
    }

    bool begins(const float* const* in, jack_nframes_t n)
    {
        if (start == Start::atOnce)
            return true;
        bool silent = true;
        for (int c = 0; c < 2; ++c)
            for (jack_nframes_t i = 0; i < n; ++i)
                silent = silent && in[c][i] == 0.0f;
        if (start == Start::onSound)
            return !silent;
        zeros = silent ? zeros + n : 0;
        return zeros >= quietRun;
    }
};

// Iterative radix-2 FFT, enough for a few power spectra.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> z = 1.0;
            for (size_t k = 0; k < len / 2; ++k, z *= w)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * z;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct Analysis
{
    bool finite = true;
    size_t nonZero = 0;
    double peak = 0.0;
    double rmsDb = -400.0;
    double nearCeiling = 0.0; // fraction of samples above 0.95: a square wave at the clipper
    double centroid = 0.0;
    double bands[5] = {}; // energy fractions: < 60 Hz, 60-1k, 1k-5k, 5k-10k, > 10k
};

Analysis analyse(const std::vector<float>& x, double rate)
{
    Analysis a;
    double sum = 0.0;
    size_t high = 0;
    for (float s : x)
    {
        if (!std::isfinite(s))
        {
            a.finite = false;
            continue;
        }
        if (s != 0.0f)
            ++a.nonZero;
        a.peak = std::max(a.peak, static_cast<double>(std::abs(s)));
        sum += static_cast<double>(s) * s;
        if (std::abs(s) > 0.95f)
            ++high;
    }
    if (!a.finite || x.empty())
        return a;
    a.rmsDb = sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(x.size())) : -400.0;
    a.nearCeiling = static_cast<double>(high) / static_cast<double>(x.size());

    // Welch average of Hann-windowed 8192-point spectra.
    constexpr size_t size = 8192;
    std::vector<double> power(size / 2, 0.0);
    std::vector<std::complex<double>> frame(size);
    for (size_t start = 0; start + size <= x.size(); start += size / 2)
    {
        for (size_t i = 0; i < size; ++i)
            frame[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / size));
        fft(frame);
        for (size_t k = 0; k < size / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    double total = 0.0, weighted = 0.0;
    for (size_t k = 1; k < size / 2; ++k)
    {
        const double f = static_cast<double>(k) * rate / size;
        total += power[k];
        weighted += power[k] * f;
        const int band = f < 60.0 ? 0 : f < 1000.0 ? 1 : f < 5000.0 ? 2 : f < 10000.0 ? 3 : 4;
        a.bands[band] += power[k];
    }
    if (total > 0.0)
    {
        a.centroid = weighted / total;
        for (auto& b : a.bands)
            b /= total;
    }
    return a;
}

void writeWav(const std::string& path, const std::vector<float>* take, double rate)
{
    std::ofstream out(path, std::ios::binary);
    const auto frames = static_cast<std::uint32_t>(take[0].size());
    const std::uint32_t dataBytes = frames * 2 * 4;
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            out.write(reinterpret_cast<const char*>(&take[c][i]), 4);
}

// Reads the first channel of a PCM or float WAV file (the offline renderer writes float).
bool readWav(const std::string& path, std::vector<float>& samples, double& rate)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]))
                                       | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    unsigned format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const size_t size = u32(at + 4), body = at + 8;
        if (body + size > bytes.size())
            return false;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            format = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
            if (format == 0xfffe && size >= 26)
                format = u16(body + 24);
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && channels > 0)
        {
            const size_t frameBytes = channels * bits / 8;
            for (size_t f = body; f + frameBytes <= body + size; f += frameBytes)
            {
                if (format == 3 && bits == 32)
                {
                    float v;
                    std::memcpy(&v, bytes.data() + f, 4);
                    samples.push_back(v);
                }
                else if (format == 1 && bits == 16)
                    samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(f))) / 32768.0f);
                else if (format == 1 && bits == 24)
                    samples.push_back(static_cast<float>(static_cast<std::int32_t>(u32(f - 1) & 0xffffff00u))
                                      / 2147483648.0f);
                else
                    return false;
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

int writeSignal(const char* path, double seconds)
{
    constexpr double rate = 48000.0;
    const auto loop = pluckLoop(rate);
    std::vector<float> mono(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = loop[i % loop.size()];
    const std::vector<float> take[2] = {mono, mono};
    writeWav(path, take, rate);
    return 0;
}

int waitPorts(const std::string& app, double seconds)
{
    Client client("tarnveil-jack-probe");
    if (client.handle == nullptr)
    {
        std::fprintf(stderr, "cannot reach the JACK server\n");
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;)
    {
        if (audioPorts(client.handle, app).complete())
            return 0;
        if (std::chrono::steady_clock::now() > deadline)
        {
            std::fprintf(stderr, "no audio input and two outputs of %s after %.0f s\n", app.c_str(), seconds);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int listPorts()
{
    Client client("tarnveil-jack-probe");
    if (client.handle == nullptr)
    {
        std::fprintf(stderr, "cannot reach the JACK server\n");
        return 2;
    }
    for (const auto& name : portNames(client.handle, nullptr))
        std::printf("%s\n", name.c_str());
    return 0;
}

int connect(const char* source, const char* destination)
{
    Client client("tarnveil-jack-probe");
    if (client.handle == nullptr)
        return 2;
    const int error = jack_connect(client.handle, source, destination);
    if (error != 0)
        std::fprintf(stderr, "cannot connect %s to %s (%d)\n", source, destination, error);
    return error == 0 ? 0 : 1;
}

// Connects the probe to the client's audio ports and records `frames` frames on both outputs.
// Returns 0; 1 when the ports cannot be connected or the server stops calling back; 2 when the
// probe cannot register; 3 when the take's start condition did not come within `patience` s.
int take(Client& client, const std::string& app, Recorder& recorder, size_t frames, double patience)
{
    const double rate = jack_get_sample_rate(client.handle);
    for (auto& t : recorder.take)
        t.assign(frames, 0.0f);
    recorder.play = jack_port_register(client.handle, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    recorder.rec[0] = jack_port_register(client.handle, "rec_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    recorder.rec[1] = jack_port_register(client.handle, "rec_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (recorder.play == nullptr || recorder.rec[0] == nullptr || recorder.rec[1] == nullptr)
        return 2;
    jack_set_process_callback(client.handle, &Recorder::process, &recorder);
    if (jack_activate(client.handle) != 0)
        return 2;

    const std::string self = jack_get_client_name(client.handle);
    const auto ports = audioPorts(client.handle, app);
    const bool connected = ports.complete()
                           && jack_connect(client.handle, (self + ":play").c_str(), ports.in.c_str()) == 0
                           && jack_connect(client.handle, ports.out[0].c_str(), (self + ":rec_1").c_str()) == 0
                           && jack_connect(client.handle, ports.out[1].c_str(), (self + ":rec_2").c_str()) == 0;
    if (!connected)
    {
        std::fprintf(stderr, "cannot connect to %s's ports\n", app.c_str());
        return 1;
    }
    recorder.armed.store(true);

    const double seconds = static_cast<double>(frames) / rate;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(patience + 3.0 * seconds + 5.0);
    while (recorder.recorded.load() < frames && std::chrono::steady_clock::now() < deadline)
    {
        if (!recorder.started.load() && static_cast<double>(recorder.waited.load()) > (patience + 0.25) * rate)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_deactivate(client.handle);
    if (!recorder.started.load())
        return 3;
    if (recorder.recorded.load() < frames)
    {
        std::fprintf(stderr, "the server delivered only %zu of %zu frames\n", recorder.recorded.load(), frames);
        return 1;
    }
    return 0;
}

// The round trip from the probe's output back to its input through the app: the lag at which the
// take best matches the offline render of the same loop (the render starts at the loop's start
// and is aligned with its input). Printed, not judged.
void reportLatency(const Recorder& recorder, const char* referencePath, double rate)
{
    std::vector<float> reference;
    double referenceRate = 0.0;
    const size_t period = recorder.loop.size();
    if (!readWav(referencePath, reference, referenceRate) || referenceRate != rate || reference.size() < 3 * period)
        return;
    const size_t steady = (static_cast<size_t>(rate) / period + 1) * period; // past the engine's start
    const size_t span = std::min<size_t>(recorder.take[0].size(), period / 2);
    if (reference.size() < steady + period)
        return;
    double best = -1.0;
    size_t lag = 0;
    for (size_t l = 0; l < period; ++l)
    {
        double sum = 0.0;
        for (size_t j = 0; j < span; ++j)
            sum += static_cast<double>(recorder.take[0][j])
                   * reference[steady + (recorder.startPhase + j + period - l) % period];
        if (sum > best)
        {
            best = sum;
            lag = l;
        }
    }
    std::printf("round trip through the app: %zu frames, %.1f ms\n", lag, 1000.0 * static_cast<double>(lag) / rate);
}

int measure(const std::string& app, const std::string& expect, double seconds, const char* wavPath,
            const char* referencePath)
{
    Analysis reference;
    if (referencePath != nullptr)
    {
        std::vector<float> samples;
        double referenceRate = 0.0;
        if (!readWav(referencePath, samples, referenceRate))
        {
            std::fprintf(stderr, "cannot read %s\n", referencePath);
            return 2;
        }
        // The first second is left out so that the comparison sees the steady loop, not the engine's start.
        const auto skip = std::min(samples.size(), static_cast<size_t>(referenceRate));
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(skip));
        reference = analyse(samples, referenceRate);
        std::printf("reference      rms %.1f dBFS  centroid %.0f Hz"
                    "  bands <60 %.3f, 60-1k %.3f, 1k-5k %.3f, 5k-10k %.3f, >10k %.3f\n",
                    reference.rmsDb, reference.centroid, reference.bands[0], reference.bands[1],
                    reference.bands[2], reference.bands[3], reference.bands[4]);
    }

    Client client("tarnveil-jack-probe");
    if (client.handle == nullptr)
    {
        std::fprintf(stderr, "cannot reach the JACK server\n");
        return 2;
    }
    const double rate = jack_get_sample_rate(client.handle);

    Recorder recorder;
    recorder.loop = pluckLoop(rate);
    // The first quarter second after connecting is dropped: it may straddle the connection itself.
    recorder.settle = static_cast<size_t>(0.25 * rate);
    recorder.quietRun = static_cast<size_t>(0.1 * rate);
    recorder.start = expect == "sound" ? Start::onSound : expect == "silenced" ? Start::onSilence : Start::atOnce;
    const auto frames = static_cast<size_t>(seconds * rate);
    if (const int status = take(client, app, recorder, frames, 10.0); status != 0)
    {
        if (status == 3)
            std::printf("  FAIL: the output did not become %s within 10 s\n",
                        expect == "sound" ? "non-silent" : "silent");
        return status == 3 ? 1 : status;
    }
    if (recorder.start != Start::atOnce)
        std::printf("take began %.0f ms after connecting\n",
                    1000.0 * static_cast<double>(recorder.waited.load()) / rate - 250.0);
    if (wavPath != nullptr)
        writeWav(wavPath, recorder.take, rate);

    bool ok = true;
    if (referencePath != nullptr && expect == "sound")
        reportLatency(recorder, referencePath, rate);
    for (int c = 0; c < 2; ++c)
    {
        const Analysis a = analyse(recorder.take[c], rate);
        std::printf("%s:out_%d  nonzero %zu/%zu  peak %.4f  rms %.1f dBFS  near-ceiling %.4f  centroid %.0f Hz"
                    "  bands <60 %.3f, 60-1k %.3f, 1k-5k %.3f, 5k-10k %.3f, >10k %.3f\n",
                    app.c_str(), c + 1, a.nonZero, recorder.take[c].size(), a.peak, a.rmsDb, a.nearCeiling,
                    a.centroid, a.bands[0], a.bands[1], a.bands[2], a.bands[3], a.bands[4]);
        auto fail = [&](const char* why) {
            std::printf("  FAIL out_%d: %s\n", c + 1, why);
            ok = false;
        };
        if (!a.finite)
            fail("non-finite samples");
        if (expect != "sound")
        {
            if (a.nonZero != 0)
                fail("expected exact silence");
            continue;
        }
        // Loose bounds on purpose: the amp models are placeholders that will be replaced by
        // trained captures, so only what any working amp and cabinet must do is checked.
        if (a.rmsDb < -90.0 || a.nonZero < recorder.take[c].size() / 2)
            fail("no sound (rms below -90 dBFS or mostly exact zeros)");
        if (a.peak > 1.0)
            fail("peak above full scale");
        if (a.nearCeiling > 0.25)
            fail("clipped flat (a quarter of the samples above 0.95)");
        if (a.centroid < 100.0 || a.centroid > 6000.0)
            fail("spectral centroid outside 100 Hz .. 6 kHz");
        if (a.bands[4] > 0.05)
            fail("more than 5 % of the energy above 10 kHz, past any guitar cabinet");
        if (a.bands[0] > 0.5)
            fail("most of the energy below 60 Hz");
        if (referencePath != nullptr)
        {
            if (std::abs(a.rmsDb - reference.rmsDb) > 2.0)
                fail("level differs from the offline render by more than 2 dB");
            for (int b = 0; b < 5; ++b)
                if (std::abs(a.bands[b] - reference.bands[b]) > 0.05)
                    fail("spectral balance differs from the offline render");
        }
    }
    return ok ? 0 : 1;
}
// The engine as the plug-in runs it: a fresh processor with its defaults, mono in, stereo out,
// fed the same loop from its start in blocks of the server's period.
void renderInProcess(double rate, int period, const std::vector<float>& loop, size_t frames, std::vector<float>* out)
{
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
        block.clear();
        for (int i = 0; i < n; ++i)
            block.setSample(0, i, loop[(position + static_cast<size_t>(i)) % loop.size()]);
        processor.processBlock(block, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(block.getReadPointer(c), block.getReadPointer(c) + n,
                      out[c].begin() + static_cast<std::ptrdiff_t>(position));
    }
}

// Level in dBFS over both channels of [from, from + count).
double levelDb(const std::vector<float>* channels, size_t from, size_t count)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = from; i < from + count; ++i)
            sum += static_cast<double>(channels[c][i]) * channels[c][i];
    return sum > 0.0 ? 10.0 * std::log10(sum / static_cast<double>(2 * count)) : -400.0;
}

int level(const std::string& app, const char* wavPath)
{
    constexpr double warmSeconds = 2.0;    // gate, smoothing and filters settle; dropped on both sides
    constexpr double measureSeconds = 4.0; // eight whole pluck periods
    constexpr double toleranceDb = 0.1;

    Client client("tarnveil-jack-probe");
    if (client.handle == nullptr)
    {
        std::fprintf(stderr, "cannot reach the JACK server\n");
        return 2;
    }
    const double rate = jack_get_sample_rate(client.handle);
    const int period = static_cast<int>(jack_get_buffer_size(client.handle));

    Recorder recorder;
    recorder.loop = pluckLoop(rate);
    // Whole periods of the loop are the measuring unit, so the take's phase does not matter.
    const size_t warm = static_cast<size_t>(warmSeconds * rate) / recorder.loop.size() * recorder.loop.size();
    const size_t span = static_cast<size_t>(measureSeconds * rate) / recorder.loop.size() * recorder.loop.size();
    recorder.settle = static_cast<size_t>(0.25 * rate);
    if (const int status = take(client, app, recorder, warm + span, 10.0); status != 0)
        return status == 3 ? 1 : status;
    if (wavPath != nullptr)
        writeWav(wavPath, recorder.take, rate);

    for (const auto& channel : recorder.take)
    {
        const Analysis a = analyse(channel, rate);
        if (!a.finite)
            return std::fprintf(stderr, "the take holds NaN or Inf\n"), 1;
        if (a.nonZero < channel.size() / 2 || a.rmsDb < -40.0)
            return std::fprintf(stderr, "no sound from %s\n", app.c_str()), 1;
    }
    std::vector<float> reference[2];
    renderInProcess(rate, period, recorder.loop, warm + span, reference);
    const double live = levelDb(recorder.take, warm, span);
    const double inProcess = levelDb(reference, warm, span);
    const double difference = live - inProcess;
    std::printf("%s at %.0f Hz, %d frames: live %.2f dBFS, in-process %.2f dBFS, difference %+.3f dB\n",
                app.c_str(), rate, period, live, inProcess, difference);
    if (std::abs(difference) > toleranceDb)
        return std::fprintf(stderr, "level differs by more than %.1f dB\n", toleranceDb), 1;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "wait-ports" && argc == 4)
        return waitPorts(argv[2], std::atof(argv[3]));
    if (command == "ports" && argc == 2)
        return listPorts();
    if (command == "connect" && argc == 4)
        return connect(argv[2], argv[3]);
    if (command == "signal" && argc == 4)
        return writeSignal(argv[2], std::atof(argv[3]));
    if (command == "level" && (argc == 3 || (argc == 5 && std::strcmp(argv[3], "--save") == 0)))
        return level(argv[2], argc == 5 ? argv[4] : nullptr);
    if (command == "measure" && argc >= 5)
    {
        const char* save = nullptr;
        const char* reference = nullptr;
        for (int i = 5; i + 1 < argc; i += 2)
        {
            if (std::strcmp(argv[i], "--save") == 0)
                save = argv[i + 1];
            else if (std::strcmp(argv[i], "--reference") == 0)
                reference = argv[i + 1];
        }
        if (argc % 2 == 1)
            return measure(argv[2], argv[3], std::atof(argv[4]), save, reference);
    }
    std::fprintf(stderr, "usage: %s wait-ports CLIENT SECONDS | ports | connect SRC DST | signal WAV SECONDS"
                         " | measure CLIENT silence|silenced|sound SECONDS [--save WAV] [--reference WAV]"
                         " | level CLIENT [--save WAV]\n",
                 argv[0]);
    return 2;
}
