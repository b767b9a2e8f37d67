// The plug-in's LV2 layer driven through its own C entry points, in this process, the way a host
// drives it: ports, run, state, and the UI's side of the conversation (port writes, touches,
// resizes). The processor behind it is reached through the instance, as the UI reaches it.

#include "plugin/EditorFrame.h"
#include "plugin/Lv2Instance.h"
#include "plugin/Lv2Ui.h"
#include "plugin/MessageThread.h"
#include "editor/Panel.h"
#include "stress/RealtimeWatch.h"
#include "support/CycleTimes.h"
#include "tests/hosts/BareDisplay.h"
#include "tests/hosts/XInput.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace row = mire::row;

// Waits for something another thread does (the message thread's timers), up to ten seconds.
bool eventually(const std::function<bool()>& condition)
{
    // A thousand sleeps of 10 ms make the ten seconds. The condition runs on the calling thread
    // and may do work of its own, such as playing a block, and that time comes on top of the
    // limit.
    for (int i = 0; i < 1000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the last sleep, so a change that arrives during it still counts.
    return condition();
}

// Hands out URIDs as index plus one, because LV2 reserves 0 for "no URID": the first URI asked for
// gets 1, the second 2, and a repeated one its old number. The list only grows, so a number stays
// valid. `map` carries this object's address, so the object must not be copied or moved once a
// plug-in has the feature.
struct UridMap
{
    std::vector<std::string> names;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& known = static_cast<UridMap*>(h)->names;
                         for (size_t i = 0; i < known.size(); ++i)
                             if (known[i] == uri)
                                 return (LV2_URID) i + 1;
                         known.emplace_back(uri);
                         return (LV2_URID) known.size();
                     }};
    LV2_URID operator()(const char* uri) { return map.map(map.handle, uri); }
};

// One plug-in instance with every port connected to buffers of its own.
struct Plugin
{
    static constexpr int block = 256;
    UridMap urids;
    LV2_Feature mapFeature{LV2_URID__map, &urids.map};
    const LV2_Feature* features[2] = {&mapFeature, nullptr};
    const LV2_Descriptor* descriptor = lv2_descriptor(0);
    LV2_Handle handle = nullptr;
    std::vector<float> in = std::vector<float>(block), left = std::vector<float>(block),
                       right = std::vector<float>(block);
    float latency = -1.0f;
    float freeWheel = 0.0f;
    // The readings the plug-in shows: tuner note, tuner cents, input peak, output peak.
    std::array<float, 4> readings{-1.0f, -1.0f, -1.0f, -1.0f};
    bool active = false;
    double tonePhase = 0.0;
    std::array<float, mire::numParameters> controls{};
    alignas(8) uint8_t midi[4096] = {};

    explicit Plugin(double rate)
    {
        handle = descriptor->instantiate(descriptor, rate, "", features);
        if (handle == nullptr)
            return;
        for (int r = 0; r < mire::numParameters; ++r)
            controls[(size_t) r] = lv2port::toPort(r, mire::defaultValue(r));
        descriptor->connect_port(handle, lv2port::audioIn, in.data());
        descriptor->connect_port(handle, lv2port::audioOutLeft, left.data());
        descriptor->connect_port(handle, lv2port::audioOutRight, right.data());
        descriptor->connect_port(handle, lv2port::midiIn, midi);
        descriptor->connect_port(handle, lv2port::latency, &latency);
        descriptor->connect_port(handle, lv2port::freeWheeling, &freeWheel);
        for (uint32_t k = 0; k < 4; ++k)
            descriptor->connect_port(handle, lv2port::tunerNote + k, &readings[k]);
        for (int r = 0; r < mire::numParameters; ++r)
            descriptor->connect_port(handle, lv2port::forRow(r), &controls[(size_t) r]);
        clearMidi();
        activate();
    }
    ~Plugin()
    {
        if (handle != nullptr)
        {
            deactivate();
            descriptor->cleanup(handle);
        }
    }
    void activate()
    {
        descriptor->activate(handle);
        active = true;
    }
    void deactivate()
    {
        if (active)
            descriptor->deactivate(handle);
        active = false;
    }

    lv2host::Instance& instance() { return *static_cast<lv2host::Instance*>(handle); }
    MirelithProcessor& processor() { return instance().processor(); }

    void clearMidi()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi);
        sequence->atom.type = urids(LV2_ATOM__Sequence);
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }
    void addMidi(uint32_t frame, std::initializer_list<uint8_t> bytes)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi);
        auto* event = reinterpret_cast<LV2_Atom_Event*>(midi + sizeof(LV2_Atom) + sequence->atom.size);
        event->time.frames = frame;
        event->body.type = urids(LV2_MIDI__MidiEvent);
        event->body.size = (uint32_t) bytes.size();
        std::memcpy(event + 1, bytes.begin(), bytes.size());
        sequence->atom.size += (uint32_t) lv2_atom_pad_size(sizeof(LV2_Atom_Event) + bytes.size());
    }
    void run(float level = 0.1f)
    {
        for (int i = 0; i < block; ++i)
            in[(size_t) i] = level * std::sin(0.05f * (float) i);
        descriptor->run(handle, block);
        clearMidi();
    }
    // A steady tone across blocks, as a string held for the tuner.
    void runTone(double hz, float level, double rate)
    {
        for (int i = 0; i < block; ++i)
        {
            in[(size_t) i] = level * (float) std::sin(tonePhase);
            tonePhase = std::fmod(tonePhase + 2.0 * juce::MathConstants<double>::pi * hz / rate,
                                  2.0 * juce::MathConstants<double>::pi);
        }
        descriptor->run(handle, block);
        clearMidi();
    }
    void setPort(int r, float portValue) { controls[(size_t) r] = portValue; }
    float tunerNote() const { return readings[0]; }
    float tunerCents() const { return readings[1]; }
    float inputPeak() const { return readings[2]; }
    float outputPeak() const { return readings[3]; }
};

// A host's state store: properties by key, kept as the bytes the plug-in handed over.
struct StateStore
{
    struct Value
    {
        std::vector<uint8_t> bytes;
        uint32_t type = 0;
    };
    std::map<uint32_t, Value> values;

    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* data, size_t size, uint32_t type,
                                  uint32_t)
    {
        // The data belongs to the plug-in only for the duration of the call, so the bytes are
        // copied. A second store under the same key replaces the first.
        auto& v = static_cast<StateStore*>(h)->values[key];
        v.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        v.type = type;
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        // The returned pointer refers to the stored bytes and holds until that key is stored again
        // or the store goes. Null tells the plug-in that the property is absent, as with a preset
        // that carries the program alone.
        auto& values = static_cast<StateStore*>(h)->values;
        const auto found = values.find(key);
        if (found == values.end())
            return nullptr;
        *size = found->second.bytes.size();
        *type = found->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found->second.bytes.data();
    }
};

const LV2_State_Interface& stateOf(const Plugin& p)
{
    return *static_cast<const LV2_State_Interface*>(p.descriptor->extension_data(LV2_STATE__interface));
}

// ---------------------------------------------------------------------------------------------

// The first cycle after instantiate and activate costs what a steady one does: the host
// instantiates and activates on one thread and runs on its audio thread. Every cycle's CPU time
// for three seconds; the first held to twice the largest of the steady ones of the same run, a run
// a loaded machine spoils anyway tried again, up to five times.
TEST(Lv2Layer, TheFirstCycleCostsNoMoreThanTwiceTheSteadyMaximum)
{
    constexpr double rate = 48000.0;
    const auto figures = cycles::firstCycleWithin(
        [&] {
            Plugin plugin(rate);
            std::vector<double> times;
            if (plugin.handle == nullptr)
                return times;
            std::thread([&] {
                for (int b = 0; b < 3 * (int) rate / Plugin::block; ++b)
                {
                    const double start = cycles::threadMilliseconds();
                    plugin.run();
                    times.push_back(cycles::threadMilliseconds() - start);
                }
            }).join();
            return times;
        },
        (int) rate / Plugin::block);
    EXPECT_GT(figures.steadyMax, 0.0);
    EXPECT_LE(figures.first, 2.0 * figures.steadyMax);
}

TEST(Lv2Layer, PortValuesDriveTheEngineOnTheAudioThreadWithoutLocksOrAllocation)
{
    if (!stress::LockWatch::available())
        GTEST_SKIP() << "lock hooks are left out under ThreadSanitizer";
    Plugin plugin(44100.0);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.setPort(row::midi, 1.0f);
    for (int i = 0; i < 8; ++i)
        plugin.run();

    // Every block moves every control, and MIDI switches the channel on top; every block writes
    // the four readings (the tuner's from what the message thread found, the meters' own).
    long long allocations = 0;
    long locks = 0;
    for (int i = 0; i < 64; ++i)
    {
        for (int r = 0; r < mire::numParameters; ++r)
        {
            if (r == row::power || r == row::tuner || r == row::midi)
                continue;
            const auto& s = mire::specs[(size_t) r];
            const float t = (float) ((i * 7 + r * 3) % 11) / 10.0f;
            plugin.setPort(r, lv2port::toPort(r, s.min + t * (s.max - s.min)));
        }
        plugin.addMidi(17, {0xb0, 80, (uint8_t) (i % 2 == 0 ? 127 : 0)});
        stress::RealtimeWatch watch;
        plugin.run();
        const auto cost = watch.stop();
        allocations += cost.allocations;
        locks += cost.locks;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    EXPECT_GT(plugin.inputPeak(), lv2port::meterFloorDb);

    // The same with the tuner listening and its reading coming in from the message thread.
    plugin.setPort(row::tuner, 1.0f);
    allocations = 0;
    locks = 0;
    for (int i = 0; i < 64; ++i)
    {
        stress::RealtimeWatch watch;
        plugin.runTone(110.0, 0.3f, 44100.0);
        const auto cost = watch.stop();
        allocations += cost.allocations;
        locks += cost.locks;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
}

// What the host reads from the plug-in's output ports: the tuner's note (MIDI number) and cents,
// and the peak levels in dBFS.
TEST(Lv2Layer, TheTunersNoteAndTheMetersReachTheHostsOutputPorts)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.run(0.0f);
    EXPECT_EQ(plugin.tunerNote(), 0.0f);
    EXPECT_EQ(plugin.tunerCents(), 0.0f);
    EXPECT_EQ(plugin.inputPeak(), -80.0f);

    // A sine of peak 0.5 reads -6.0 dBFS at the input.
    for (int i = 0; i < 20; ++i)
        plugin.runTone(440.0, 0.5f, 48000.0);
    EXPECT_NEAR(plugin.inputPeak(), -6.02f, 0.05f);
    EXPECT_GT(plugin.outputPeak(), -80.0f);
    EXPECT_LE(plugin.outputPeak(), 12.0f);

    struct Case
    {
        double hz;
        float note, cents; // A2 = 45; 20 cents sharp of A2; 30 cents flat of E4 (64)
    };
    plugin.setPort(row::tuner, 1.0f);
    for (const Case c : {Case{110.0, 45.0f, 0.0f}, Case{110.0 * std::pow(2.0, 20.0 / 1200.0), 45.0f, 20.0f},
                         Case{329.6275569 * std::pow(2.0, -30.0 / 1200.0), 64.0f, -30.0f}})
    {
        SCOPED_TRACE(c.hz);
        EXPECT_TRUE(eventually([&] {
            plugin.runTone(c.hz, 0.3f, 48000.0);
            return plugin.tunerNote() == c.note && std::abs(plugin.tunerCents() - c.cents) <= 1.0f;
        })) << "note " << plugin.tunerNote() << ", cents " << plugin.tunerCents();
    }
    // Tuner off: no note within moments; silence: the meters fall to their floor.
    plugin.setPort(row::tuner, 0.0f);
    EXPECT_TRUE(eventually([&] {
        plugin.runTone(110.0, 0.3f, 48000.0);
        return plugin.tunerNote() == 0.0f && plugin.tunerCents() == 0.0f;
    }));
    for (int i = 0; i < 400; ++i)
        plugin.run(0.0f);
    EXPECT_EQ(plugin.inputPeak(), -80.0f);
    EXPECT_EQ(plugin.outputPeak(), -80.0f);
}

// Hosts are asked for 64-bit aligned atom buffers, but jalv 1.6 hands over its MIDI sequence on a
// 4-byte boundary: its events are read all the same, without a misaligned access (which the
// sanitizer build reports).
TEST(Lv2Layer, MidiFromASequenceOnAFourByteBoundarySwitchesTheChannel)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    plugin.setPort(row::midi, 1.0f);
    plugin.run();
    ASSERT_EQ(plugin.processor().parameterValue(row::channel), 0.0f);
    alignas(8) uint8_t shifted[sizeof plugin.midi + 4] = {};
    for (const uint8_t program : std::initializer_list<uint8_t>{1, 0, 1})
    {
        plugin.addMidi(5, {0xc0, program});
        plugin.addMidi(9, {0xb0, 7, 100}); // another controller, ignored
        std::memcpy(shifted + 4, plugin.midi, sizeof plugin.midi);
        plugin.descriptor->connect_port(plugin.handle, lv2port::midiIn, shifted + 4);
        plugin.run();
        EXPECT_EQ(plugin.processor().parameterValue(row::channel), (float) program);
    }
    plugin.descriptor->connect_port(plugin.handle, lv2port::midiIn, plugin.midi);
}

// A host that loads and frees the plug-in again and again ends the message loop each time the last
// instance goes. Nothing may touch the loop's objects once it has been told to end: its thread
// deletes them on the way out, and a late write corrupts the heap (found as an abort in hosts that
// run on one core or under load). One core for both threads makes the hand-over as tight as it gets.
TEST(Lv2Layer, TheLastInstanceEndsTheMessageLoopWithoutTouchingItAfterwards)
{
    // `all` keeps the original mask for the way back. `one` gets the first processor this process
    // may use, because a fixed number could be outside the allowed set.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (std::size_t cpu = 0; cpu < (std::size_t) CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all))
        {
            CPU_SET(cpu, &one);
            break;
        }
    // The mask applies to the calling thread, and threads it starts afterwards inherit it, so the
    // loop's thread ends up on the same core.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int ran = 0;
    for (int cycle = 0; cycle < 300; ++cycle)
    {
        // The loop object goes at the end of each pass, so every cycle covers a full start and
        // end. `ran` is a plain int written by the job, which relies on run() returning only after
        // the job is done.
        lv2host::MessageThread loop;
        loop.run([&ran] { ++ran; });
    }
    // Gives the thread its processors back, or later tests in this process would stay on one core.
    sched_setaffinity(0, sizeof all, &all);
    EXPECT_EQ(ran, 300);
}

// What the engine holds after a port write, for a value inside and outside each row's range.
TEST(Lv2Layer, APortWriteSetsTheParameterInItsOwnUnitsClampedToItsRange)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    struct Case
    {
        int row;
        float port;
        float engine;
    };
    // Fraction rows are written in percent: 30 becomes 0.30. Three cases lie outside their range
    // and must stop at its edge: feedback 90 gives 0.75, highcut 30000 gives 20000 and gateth -95
    // gives -90.
    const Case cases[] = {
        {row::gain, 5.0f, 5.0f},           {row::master, -6.0f, -6.0f},       {row::irlevel, 30.0f, 0.30f},
        {row::feedback, 75.0f, 0.75f},     {row::feedback, 90.0f, 0.75f},     {row::channel, 1.0f, 1.0f},
        {row::cab, 3.0f, 3.0f},            {row::highcut, 30000.0f, 20000.0f}, {row::gateth, -95.0f, -90.0f},
        {row::boost, 0.0f, 0.0f},          {row::delayms, 500.0f, 500.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(mire::specs[(size_t) c.row].id + std::string(" = ") + std::to_string(c.port));
        plugin.setPort(c.row, c.port);
        plugin.run();
        EXPECT_NEAR(plugin.processor().parameterValue(c.row), c.engine, 1.0e-6f);
    }
    // A faulty host's NaN changes nothing.
    plugin.setPort(row::gain, std::numeric_limits<float>::quiet_NaN());
    // The expected 5 is what the first case above left in the gain row; no later case touches it.
    plugin.run();
    EXPECT_NEAR(plugin.processor().parameterValue(row::gain), 5.0f, 1.0e-6f);
}

TEST(Lv2Layer, ReportsTheProcessorsLatencyWhateverThePowerSwitch)
{
    for (const double rate : {48000.0, 44100.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        Plugin plugin(rate);
        ASSERT_NE(plugin.handle, nullptr);
        plugin.run();
        const int latency = plugin.processor().getLatencySamples();
        EXPECT_EQ(plugin.latency, (float) latency);
        // At 48000 the latency may be zero, so only agreement between port and processor is asked
        // for; the other rates must report a real delay.
        if (rate != 48000.0)
            EXPECT_GT(latency, 0);
        // The latency has to stay put when power goes off, because a host aligns its other tracks
        // by this number.
        plugin.setPort(row::power, 0.0f);
        plugin.run();
        EXPECT_EQ(plugin.latency, (float) latency);
    }
}

TEST(Lv2Layer, TheFreewheelPortRunsTheEngineOfflineWhileRaised)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    // Covers rise, hold and fall of the port, so the mode has to follow its current value and not
    // just react to a change.
    for (const float value : {0.0f, 1.0f, 1.0f, 0.0f})
    {
        plugin.freeWheel = value;
        plugin.run();
        EXPECT_EQ(plugin.processor().isNonRealtime(), value > 0.5f) << value;
    }
    // An offline switch is heard in the block that asks for it.
    plugin.freeWheel = 1.0f;
    plugin.setPort(mire::row::channel, 1.0f);
    plugin.run();
    EXPECT_NE(plugin.processor().channelMix.getCurrentValue(), 0.0f);
}

// A host's audio buffers sit among its own heap objects, and a plug-in that writes a sample past
// the block it was handed, or into its input, corrupts the host where nothing points back at the
// plug-in (Ardour then aborts in malloc much later). The buffers here hold room for the largest
// block with fences on both sides; everything the plug-in may not write is filled with a marker,
// for blocks of every kind of length (one sample, odd, beyond the engine's own chunk) and for the
// ways hosts connect the ports (the input shared with an output, the right output missing).
TEST(Lv2Layer, TheAudioThreadWritesNothingOutsideTheBlockItWasHanded)
{
    constexpr int room = 4096, fence = 64;
    // The input's buffer past the block holds a marker of its own, so that a copy of it carried
    // past the block into an output shows.
    const float marker = -12345.0f, inputMarker = -23456.0f;
    enum class Connection
    {
        apart,
        leftOnInput,
        rightOnInput,
        rightMissing
    };
    struct Case
    {
        double rate;
        Connection connection;
        const char* what;
    };
    const Case cases[] = {
        {48000.0, Connection::apart, "48 kHz, three buffers"},
        {44100.0, Connection::apart, "44.1 kHz (resampled, latency), three buffers"},
        {48000.0, Connection::leftOnInput, "left output on the input's buffer"},
        {44100.0, Connection::rightOnInput, "right output on the input's buffer"},
        {48000.0, Connection::rightMissing, "right output not connected"},
    };
    // One sample, odd lengths, the engine's chunk and either side of it, the most a host hands over.
    const int lengths[] = {1, 7, 256, 1023, 1024, 1025, 4096, 3, 600};
    // Played, switched to the other channel offline, dry (power off), the tuner's mute.
    const int settings = 4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Plugin plugin(c.rate);
        ASSERT_NE(plugin.handle, nullptr);
        // in, left and right, each `room` samples between two fences.
        std::vector<float> arena((size_t) (3 * room + 4 * fence), marker);
        float* buffers[3];
        for (int b = 0; b < 3; ++b)
            buffers[b] = arena.data() + fence + b * (room + fence);
        float* const in = buffers[0];
        float* const left = c.connection == Connection::leftOnInput ? in : buffers[1];
        float* const right = c.connection == Connection::rightOnInput ? in
                             : c.connection == Connection::rightMissing ? nullptr
                                                                        : buffers[2];
        float* const unused = c.connection == Connection::apart         ? nullptr
                              : c.connection == Connection::leftOnInput ? buffers[1]
                                                                        : buffers[2];
        plugin.descriptor->connect_port(plugin.handle, lv2port::audioIn, in);
        plugin.descriptor->connect_port(plugin.handle, lv2port::audioOutLeft, left);
        plugin.descriptor->connect_port(plugin.handle, lv2port::audioOutRight, right);

        double phase = 0.0;
        int blocks = 0;
        for (int setting = 0; setting < settings; ++setting)
        {
            plugin.setPort(row::channel, setting == 1 ? 1.0f : 0.0f);
            plugin.freeWheel = setting == 1 ? 1.0f : 0.0f;
            plugin.setPort(row::power, setting == 2 ? 0.0f : 1.0f);
            plugin.setPort(row::tuner, setting == 3 ? 1.0f : 0.0f);
            for (const int n : lengths)
            {
                SCOPED_TRACE(testing::Message() << "setting " << setting << ", block of " << n);
                std::fill(arena.begin(), arena.end(), marker);
                std::fill(in + n, in + room, inputMarker);
                for (int i = 0; i < n; ++i, phase += 0.031)
                    in[i] = 0.5f * (float) std::sin(phase);
                const std::vector<float> input(in, in + n);
                plugin.descriptor->run(plugin.handle, (uint32_t) n);
                ++blocks;

                // The fences, and past the block in every buffer.
                int stray = 0;
                for (int f = 0; f < 4; ++f)
                    for (int i = 0; i < fence; ++i)
                        stray += arena[(size_t) (f * (room + fence) + i)] != marker;
                for (int b = 0; b < 3; ++b)
                    for (int i = n; i < room; ++i)
                        stray += buffers[b][i] != (b == 0 ? inputMarker : marker);
                // The buffer no port was given, and the input unless an output shares it.
                if (unused != nullptr)
                    stray += (int) (n - std::count(unused, unused + n, marker));
                if (left != in && right != in)
                    for (int i = 0; i < n; ++i)
                        stray += in[i] != input[(size_t) i];
                ASSERT_EQ(stray, 0);
                // What the plug-in must write, it writes: every sample of each connected output.
                if (right != nullptr)
                    for (float* out : {left, right})
                        ASSERT_EQ(std::count(out, out + n, marker), 0);
            }
        }
        EXPECT_EQ(blocks, settings * (int) std::size(lengths));
    }
}

TEST(Lv2Layer, StateCarriesTheProcessorsBytesAndProgramIntoAFreshInstance)
{
    StateStore saved;
    // Declared outside the inner scope because the first instance is gone before the second is
    // built. Only this array and the stored bytes outlive it.
    std::array<float, mire::numParameters> before{};
    {
        Plugin first(48000.0);
        ASSERT_NE(first.handle, nullptr);
        // The block after this runs with every port still on its default. Those unchanged ports
        // must not count as host writes, or they would undo the preset before the two real writes
        // below.
        first.processor().setCurrentProgram(3);
        first.run();
        // Host port writes after the preset: they must be in the state too.
        first.setPort(row::gain, 6.0f);
        first.setPort(row::space, 20.0f);
        first.run();
        ASSERT_EQ(stateOf(first).save(first.handle, StateStore::store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
        for (int r = 0; r < mire::numParameters; ++r)
            before[(size_t) r] = first.processor().parameterValue(r);
    }
    Plugin second(48000.0);
    ASSERT_NE(second.handle, nullptr);
    // A block on the default ports comes first, so the restore meets an instance that has already
    // read them. The block after the restore sees the same port values and must leave the restored
    // ones alone.
    second.run();
    ASSERT_EQ(stateOf(second).restore(second.handle, StateStore::retrieve, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    second.run();
    EXPECT_EQ(second.processor().getCurrentProgram(), 3);
    EXPECT_NEAR(second.processor().parameterValue(row::gain), 6.0f, 1.0e-6f);
    EXPECT_NEAR(second.processor().parameterValue(row::space), 0.2f, 1.0e-6f);
    for (int r = 0; r < mire::numParameters; ++r)
        EXPECT_NEAR(second.processor().parameterValue(r), before[(size_t) r], 1.0e-6f) << mire::specs[(size_t) r].id;

    // The rows the restore changed are queued for the UI with the restored values: once it
    // writes them, the host's ports and the state agree.
    const uint64_t rows = second.instance().takeEditedRows();
    // Bit r of the mask stands for row r. Only rows that moved away from their default are
    // checked, since a row restored to the value it already had need not be queued.
    for (int r = 0; r < mire::numParameters; ++r)
        if (std::abs(before[(size_t) r] - mire::defaultValue(r)) > 1.0e-4f)
        {
            // The one is made 64 bits wide before the shift, as a plain int could not reach rows
            // past 31. The exact value expected below is the test's own write for gain and space,
            // the bank's value for the other preset rows, and the default for the rest.
            EXPECT_NE(rows & (uint64_t{1} << r), 0u) << mire::specs[(size_t) r].id;
            // On the parameter's step exactly: -1, not the engine's -0.99999964.
            const float exact = r == row::gain    ? 6.0f
                                : r == row::space ? 0.2f
                                : r < mire::numPresetRows ? mire::bank[3].values[(size_t) r]
                                                          : mire::defaultValue(r);
            EXPECT_EQ(second.instance().editedValue(r), exact) << mire::specs[(size_t) r].id;
        }
}

TEST(Lv2Layer, AFactoryPresetsStateAloneSelectsItsProgram)
{
    // What a preset file holds besides its port values: the program index only.
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    StateStore preset;
    const int32_t program = 4;
    // The key and type go through this plug-in's own map, because URIDs mean nothing outside the
    // map that gave them out.
    StateStore::store(&preset, plugin.urids("https://tarnveil.audio/plugins/tarnveil#program"), &program,
                      sizeof program, plugin.urids(LV2_ATOM__Int), 0);
    ASSERT_EQ(stateOf(plugin).restore(plugin.handle, StateStore::retrieve, &preset, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(plugin.processor().getCurrentProgram(), 4);
    EXPECT_FALSE(plugin.processor().edited());

    // Restored before the first block, with the ports still on their defaults: the first block
    // plays Razor Wire (Modern Metal, gain -3 dB), not the defaults back again.
    plugin.run();
    EXPECT_EQ(plugin.processor().parameterValue(row::channel), 1.0f);
    EXPECT_NEAR(plugin.processor().parameterValue(row::gain), -3.0f, 1.0e-5f);
    // Default port values mistaken for host writes would mark the preset as edited as well as
    // overwrite it, so this catches even a write that happens to match.
    EXPECT_FALSE(plugin.processor().edited());
    // A port the host moves afterwards still counts.
    plugin.setPort(row::gain, 4.0f);
    plugin.run();
    EXPECT_NEAR(plugin.processor().parameterValue(row::gain), 4.0f, 1.0e-5f);
}

// ---------------------------------------------------------------------------------------------
// The UI's side. Needs an X display (ctest runs these under with-display).

struct PortWrite
{
    uint32_t port;
    float value;
};

struct UiHost
{
    Plugin& plugin;
    std::vector<PortWrite> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizeRequests;
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int hgt) {
                            static_cast<UiHost*>(h)->sizeRequests.emplace_back(w, hgt);
                            return 0;
                        }};
    LV2UI_Touch touch{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                          static_cast<UiHost*>(h)->touches.emplace_back(port, grabbed);
                      }};
    LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, nullptr};
    LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    LV2_Feature touchFeature{LV2_UI__touch, &touch};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    std::vector<const LV2_Feature*> features;
    const LV2UI_Descriptor* descriptor = lv2ui_descriptor(0);
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;

    // `offerResize` false: a host without the resize feature; `parent`: the host's window to embed
    // the UI in (0: a window of its own).
    explicit UiHost(Plugin& p, bool offerResize = true, uintptr_t parent = 0) : plugin(p)
    {
        instanceFeature.data = plugin.handle;
        features = {&instanceFeature, &touchFeature};
        if (offerResize)
            features.push_back(&resizeFeature);
        parentFeature.data = reinterpret_cast<void*>(parent);
        if (parent != 0)
            features.push_back(&parentFeature);
        features.push_back(nullptr);
        handle = descriptor->instantiate(descriptor, "https://tarnveil.audio/plugins/tarnveil", "",
                                         [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
                                            const void* buffer) {
                                             if (format == 0 && size == sizeof(float))
                                                 static_cast<UiHost*>(const_cast<void*>(c))
                                                     ->writes.push_back({port, *static_cast<const float*>(buffer)});
                                         },
                                         this, &widget, features.data());
    }
    ~UiHost()
    {
        if (handle != nullptr)
            descriptor->cleanup(handle);
    }
    lv2host::Ui& ui() { return *static_cast<lv2host::Ui*>(handle); }

    void portEvent(int r, float value)
    {
        descriptor->port_event(handle, lv2port::forRow(r), sizeof value, 0, &value);
    }
    void idle()
    {
        const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        idle->idle(handle);
    }
    // Runs `job` on the editor's thread.
    void onEditor(const std::function<void(MirelithEditor&)>& job)
    {
        plugin.instance().messages().run([&] { job(ui().frame().editor()); });
    }
    // The host's idle calls and the plug-in's blocks until `condition` holds.
    bool idleUntil(const std::function<bool()>& condition)
    {
        return eventually([&] {
            plugin.run();
            idle();
            return condition();
        });
    }
    const PortWrite* lastWriteTo(int r) const
    {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->port == lv2port::forRow(r))
                return &*it;
        return nullptr;
    }
};

bool haveDisplay() { return testdisplay::bareDisplay() != nullptr; }

rackui::Dial* dialFor(MirelithEditor& editor, int r)
{
    // Returns a pointer the panel still owns, or null when no dial serves the row. Call it inside
    // onEditor, on the thread the components belong to.
    for (auto& d : editor.panel->dials)
        if (d->parameter == r)
            return d.get();
    return nullptr;
}

rackui::Hit* hitNamed(MirelithEditor& editor, const juce::String& name)
{
    // The name must match exactly, spaces included; otherwise the result is null.
    for (auto& h : editor.panel->hits)
        if (h->getName() == name)
            return h.get();
    return nullptr;
}

class Lv2Ui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the bodies can assume a
        // display.
        if (!haveDisplay())
            GTEST_SKIP() << "no X display: run this test under tests/hosts/with-display (Xvfb)";
    }
};

// Each editor action and the port writes it must produce: (row, port value) pairs.
struct EditorAction
{
    const char* name;
    std::function<void(UiHost&)> act;
    // Values are in port units, and NaN accepts whatever the editor set. For a touched action the
    // first pair also names the port whose touches are checked.
    std::vector<std::pair<int, float>> writes;
    // True when the action must report exactly one grab followed by one release.
    bool touched;
};

TEST_F(Lv2Ui, EveryKindOfEditorChangeReachesTheHostAsAPortWrite)
{
    // The actions run in order on one instance. Stepping once from program 0 lands on bank entry
    // 1. Menu item 5 is entry 4, as JUCE menu item ids start at 1 and 0 means nothing was chosen.
    const auto& grave = mire::bank[1];
    const auto& razor = mire::bank[4];
    const std::vector<EditorAction> actions{
        {"dial dragged with the mouse",
         [](UiHost& h) {
             h.onEditor([](MirelithEditor& e) {
                 auto* d = dialFor(e, row::gain);
                 auto mouse = juce::Desktop::getInstance().getMainMouseSource();
                 const auto centre = d->getLocalBounds().getCentre().toFloat();
                 const auto now = juce::Time::getCurrentTime();
                 auto event = [&](juce::Point<float> at, bool dragged) {
                     return juce::MouseEvent(mouse, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, d, d, now, centre, now, 1, dragged);
                 };
                 // A complete gesture, because the touch check wants a grab and a release. Y grows
                 // downwards, so -40 drags upwards.
                 d->mouseDown(event(centre, false));
                 d->mouseDrag(event(centre.translated(0.0f, -40.0f), true));
                 d->mouseUp(event(centre.translated(0.0f, -40.0f), true));
             });
         },
         {{row::gain, std::nanf("")}},
         true},
        {"fraction dial in percent",
         [](UiHost& h) { h.onEditor([](MirelithEditor& e) { dialFor(e, row::space)->setValue(0.3, juce::sendNotificationSync); }); },
         {{row::space, 30.0f}},
         false},
        {"channel key",
         [](UiHost& h) { h.onEditor([](MirelithEditor& e) { hitNamed(e, "Channel II   /   Modern Metal")->onClick(); }); },
         {{row::channel, 1.0f}},
         true},
        {"switch key",
         [](UiHost& h) { h.onEditor([](MirelithEditor& e) { hitNamed(e, "Boost")->onClick(); }); },
         {{row::boost, 0.0f}},
         true},
        {"next preset",
         [](UiHost& h) { h.onEditor([](MirelithEditor& e) { e.panel->stepPreset(1); }); },
         {{row::gain, grave.values[row::gain]}, {row::cab, grave.values[row::cab]}, {row::release, grave.values[row::release]},
          {row::irlevel, grave.values[row::irlevel] * 100.0f}},
         false},
        {"preset menu",
         [](UiHost& h) { h.onEditor([](MirelithEditor& e) { e.panel->menuCallback()(5); }); },
         {{row::channel, razor.values[row::channel]}, {row::gain, razor.values[row::gain]}, {row::delayms, razor.values[row::delayms]}},
         false},
    };
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    UiHost host(plugin);
    ASSERT_NE(host.handle, nullptr);
    ASSERT_NE(host.widget, nullptr);
    host.idleUntil([] { return true; });
    for (const auto& action : actions)
    {
        SCOPED_TRACE(action.name);
        // Cleared for each action, so a write left from an earlier one cannot satisfy this one.
        host.writes.clear();
        host.touches.clear();
        action.act(host);
        for (auto [r, value] : action.writes)
        {
            // NaN: whatever the editor set, as long as it moved.
            if (std::isnan(value))
            {
                // The action has finished by now, so the processor already holds the new value. It
                // is turned into port units to compare with the write, and must differ from the
                // default to prove the drag did something.
                value = lv2port::toPort(r, plugin.processor().parameterValue(r));
                EXPECT_NE(value, lv2port::toPort(r, mire::defaultValue(r)));
            }
            // A structured binding cannot be captured by plain reference before C++20, hence the
            // copy `r = r`.
            EXPECT_TRUE(host.idleUntil([&, r = r] { return host.lastWriteTo(r) != nullptr; })) << mire::specs[(size_t) r].id;
            if (const auto* w = host.lastWriteTo(r))
                EXPECT_NEAR(w->value, value, 1.0e-4f) << mire::specs[(size_t) r].id;
        }
        if (action.touched)
        {
            const uint32_t port = lv2port::forRow(action.writes.front().first);
            ASSERT_EQ(host.touches.size(), 2u);
            EXPECT_EQ(host.touches[0], std::make_pair(port, true));
            EXPECT_EQ(host.touches[1], std::make_pair(port, false));
        }
        // The host answers as hosts do: the written value comes back through the port.
        for (const auto& w : host.writes)
            plugin.setPort(lv2port::rowOf(w.port), w.value);
    }

    // A channel switched by MIDI is an edit the host hears of too.
    host.writes.clear();
    plugin.setPort(row::midi, 1.0f);
    plugin.run();
    // A program change to program 0. The preset chosen last left the channel at 1, so this is a
    // real switch and the host must hear 0.
    plugin.addMidi(0, {0xc0, 0});
    plugin.run();
    EXPECT_TRUE(host.idleUntil([&] { return host.lastWriteTo(row::channel) != nullptr; }));
    if (const auto* w = host.lastWriteTo(row::channel))
        EXPECT_EQ(w->value, 0.0f);
    // Nothing the host itself wrote came back as an edit.
    for (const auto& w : host.writes)
        EXPECT_EQ(w.port, lv2port::forRow(row::channel));
}

TEST_F(Lv2Ui, AHostPortWriteMovesTheEditorsControl)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    UiHost host(plugin);
    ASSERT_NE(host.handle, nullptr);
    struct Case
    {
        int row;
        float port;
        double dial;
    };
    for (const Case c : {Case{row::gain, -7.0f, -7.0}, Case{row::echo, 40.0f, 0.4}, Case{row::highcut, 6000.0f, 6000.0}})
    {
        SCOPED_TRACE(mire::specs[(size_t) c.row].id);
        plugin.setPort(c.row, c.port);
        double shown = 0.0;
        // The dial is read on the editor's thread in every attempt, and `shown` keeps the last
        // reading for the failure message.
        EXPECT_TRUE(host.idleUntil([&] {
            host.onEditor([&](MirelithEditor& e) { shown = dialFor(e, c.row)->getValue(); });
            return std::abs(shown - c.dial) < 1.0e-4;
        })) << "the dial shows " << shown;
    }
    // A switch the host turns shows as the key's state in the panel (it reads the processor).
    plugin.setPort(row::delay, 1.0f);
    EXPECT_TRUE(host.idleUntil([&] { return plugin.processor().parameterValue(row::delay) == 1.0f; }));
    // None of it went back to the host as an edit.
    EXPECT_TRUE(host.writes.empty());
}

// A host tells its UI of every port value (port_event): the editor shows it at once, whether the
// plug-in runs or not, and sends nothing back.
TEST_F(Lv2Ui, AHostsPortNotificationReachesTheEditorAtOnceEvenWithThePluginDeactivated)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    UiHost host(plugin);
    ASSERT_NE(host.handle, nullptr);
    plugin.deactivate();
    struct Case
    {
        int row;
        float port;
        double shown; // the dial's value, or the processor's for the keys
    };
    for (const Case c : {Case{row::gain, -7.0f, -7.0}, Case{row::echo, 40.0f, 0.4}, Case{row::highcut, 6000.0f, 6000.0},
                         Case{row::release, 120.0f, 120.0}, Case{row::channel, 1.0f, 1.0}, Case{row::cab, 0.0f, 0.0},
                         Case{row::delay, 1.0f, 1.0}})
    {
        SCOPED_TRACE(mire::specs[(size_t) c.row].id);
        plugin.setPort(c.row, c.port);
        host.portEvent(c.row, c.port);
        double shown = -1.0;
        host.onEditor([&](MirelithEditor& e) {
            auto* dial = dialFor(e, c.row);
            shown = dial != nullptr ? dial->getValue() : (double) plugin.processor().parameterValue(c.row);
        });
        EXPECT_NEAR(shown, c.shown, 1.0e-4);
    }
    for (int i = 0; i < 10; ++i)
    {
        host.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(host.writes.empty());

    // The host's notice of the editor's own write comes late, after the control moved on: it must
    // not set it back.
    host.onEditor([](MirelithEditor& e) { dialFor(e, row::gain)->setValue(3.0, juce::sendNotificationSync); });
    host.idle();
    ASSERT_NE(host.lastWriteTo(row::gain), nullptr);
    EXPECT_EQ(host.lastWriteTo(row::gain)->value, 3.0f);
    host.onEditor([](MirelithEditor& e) { dialFor(e, row::gain)->setValue(4.0, juce::sendNotificationSync); });
    host.portEvent(row::gain, 3.0f);
    double gain = 0.0;
    host.onEditor([&](MirelithEditor& e) { gain = dialFor(e, row::gain)->getValue(); });
    EXPECT_EQ(gain, 4.0);
    EXPECT_EQ(plugin.processor().parameterValue(row::gain), 4.0f);
    host.idle();
    EXPECT_EQ(host.lastWriteTo(row::gain)->value, 4.0f);
    plugin.activate();
}

// A host restores a session and then opens the UI, telling it of its ports as they were before the
// restore: the restored values stay, and go to the host.
TEST_F(Lv2Ui, PortNotificationsOlderThanARestoredStateLeaveItAlone)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    StateStore preset;
    const int32_t program = 4; // Razor Wire: Modern Metal, gain -3 dB, delay 210 ms
    StateStore::store(&preset, plugin.urids("https://tarnveil.audio/plugins/tarnveil#program"), &program,
                      sizeof program, plugin.urids(LV2_ATOM__Int), 0);
    ASSERT_EQ(stateOf(plugin).restore(plugin.handle, StateStore::retrieve, &preset, 0, nullptr), LV2_STATE_SUCCESS);
    UiHost host(plugin);
    ASSERT_NE(host.handle, nullptr);
    for (int r = 0; r < mire::numParameters; ++r)
        host.portEvent(r, plugin.controls[(size_t) r]);
    EXPECT_EQ(plugin.processor().parameterValue(row::channel), 1.0f);
    EXPECT_NEAR(plugin.processor().parameterValue(row::gain), -3.0f, 1.0e-5f);
    host.idle();
    ASSERT_NE(host.lastWriteTo(row::channel), nullptr);
    EXPECT_EQ(host.lastWriteTo(row::channel)->value, 1.0f);
    ASSERT_NE(host.lastWriteTo(row::delayms), nullptr);
    EXPECT_EQ(host.lastWriteTo(row::delayms)->value, 210.0f);
}

TEST_F(Lv2Ui, TheHostsWindowSizeFitsTheEditorWithoutStretchingOrCuttingIt)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    UiHost host(plugin);
    ASSERT_NE(host.handle, nullptr);
    ASSERT_FALSE(host.sizeRequests.empty());
    // The first request comes while the UI is being built. 1200 by 726 is a ratio of about 1.653,
    // which the opening size must match.
    const auto [w0, h0] = host.sizeRequests.front();
    EXPECT_NEAR((double) w0 / h0, 1200.0 / 726.0, 0.01);

    // Window size, then the editor size it must give. For 1600 x 600 the height decides: 600 *
    // 1200 / 726 = 991.7, so 992. For 900 x 1000 the width decides: 900 * 726 / 1200 = 544.5, so
    // 545. 2400 x 1400 stops at the upper limit of 1800 x 1089.
    struct Case
    {
        int width, height;
        int editorWidth, editorHeight;
    };
    // Inside the limits the editor fills the narrower side; outside it stops at the limit.
    for (const Case c : {Case{1200, 726, 1200, 726}, Case{840, 508, 840, 508}, Case{1800, 1089, 1800, 1089},
                         Case{1600, 600, 992, 600}, Case{900, 1000, 900, 545}, Case{2400, 1400, 1800, 1089}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto* resize = static_cast<const LV2UI_Resize*>(host.descriptor->extension_data(LV2_UI__resize));
        resize->ui_resize(host.handle, c.width, c.height);
        juce::Rectangle<int> frame, editor;
        host.onEditor([&](MirelithEditor& e) {
            frame = e.getParentComponent()->getLocalBounds();
            editor = e.getBoundsInParent();
        });
        EXPECT_EQ(frame, juce::Rectangle<int>(c.width, c.height));
        EXPECT_EQ(editor.getWidth(), c.editorWidth);
        EXPECT_EQ(editor.getHeight(), c.editorHeight);
        // Below 840 x 508 the editor stops shrinking and may overhang the frame, so containment is
        // asked only from that size up.
        if (c.width >= 840 && c.height >= 508)
            EXPECT_TRUE(frame.contains(editor));
        // One pixel of slack, because halving an odd remainder in whole pixels cannot centre
        // exactly.
        EXPECT_NEAR(editor.getCentreX(), frame.getCentreX(), 1);
    }

    // The other way: the editor's own resize corner asks the host for a window of its new size.
    host.sizeRequests.clear();
    host.onEditor([](MirelithEditor& e) { e.setSize(1000, 605); });
    // A single idle call must yield exactly one request, with no repeat.
    host.idle();
    ASSERT_EQ(host.sizeRequests.size(), 1u);
    EXPECT_EQ(host.sizeRequests[0], std::make_pair(1000, 605));
}

// A host that marks its session modified on any port write or touch (Qtractor does) must see none
// when the editor merely opens and closes, with the plug-in running or not, and the plug-in's
// parameters and saved state stay as they were.
TEST_F(Lv2Ui, OpeningAndClosingTheEditorWritesNoPortAndChangesNothing)
{
    for (const bool running : {true, false})
    {
        SCOPED_TRACE(running ? "running" : "deactivated");
        Plugin plugin(48000.0);
        ASSERT_NE(plugin.handle, nullptr);
        // A session as a host restores it: the plug-in's state (a preset's values), the ports in
        // step with it, and then a few ports moved by the host.
        plugin.processor().setCurrentProgram(3);
        for (int r = 0; r < mire::numParameters; ++r)
            plugin.setPort(r, lv2port::toPort(r, plugin.processor().parameterValue(r)));
        plugin.setPort(row::gain, 7.5f);
        plugin.setPort(row::delayms, 333.0f);
        for (int i = 0; i < 8; ++i)
            plugin.run();
        if (!running)
            plugin.deactivate();
        juce::MemoryBlock before;
        plugin.processor().getStateInformation(before);
        std::array<float, mire::numParameters> values{};
        for (int r = 0; r < mire::numParameters; ++r)
            values[(size_t) r] = plugin.processor().parameterValue(r);
        {
            UiHost host(plugin);
            ASSERT_NE(host.handle, nullptr);
            // The host tells a new UI of every port's value, as hosts do on opening it.
            for (int r = 0; r < mire::numParameters; ++r)
                host.portEvent(r, plugin.controls[(size_t) r]);
            for (int i = 0; i < 30; ++i)
            {
                if (running)
                    plugin.run();
                host.idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (const auto& w : host.writes)
                ADD_FAILURE() << "port " << w.port << " (" << mire::specs[(size_t) lv2port::rowOf(w.port)].id
                              << ") written " << w.value << ", the host holds "
                              << plugin.controls[(size_t) lv2port::rowOf(w.port)];
            EXPECT_TRUE(host.touches.empty());
        }
        for (int i = 0; running && i < 4; ++i)
            plugin.run();
        for (int r = 0; r < mire::numParameters; ++r)
            EXPECT_EQ(plugin.processor().parameterValue(r), values[(size_t) r]) << mire::specs[(size_t) r].id;
        juce::MemoryBlock after;
        plugin.processor().getStateInformation(after);
        EXPECT_TRUE(after == before);
        EXPECT_EQ(plugin.processor().getCurrentProgram(), 3);
    }
}

// The editor's resize corner only where it can size the window: in a window of its own (the
// host hears of the new size through its resize feature). Embedded in a host's window it would
// size the editor inside a window that stays as it is, so there is none; the host's window is
// resized as the host's, the editor following it.
TEST_F(Lv2Ui, TheResizeCornerIsShownOnlyInAWindowOfItsOwn)
{
    Display* d = testdisplay::bareDisplay();
    const ::Window hostWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1300, 800, 0, 0, 0);
    XSync(d, False);
    struct Case
    {
        bool resizeFeature;
        uintptr_t parent;
    };
    for (const Case c : {Case{true, 0}, Case{true, hostWindow}, Case{false, hostWindow}})
    {
        SCOPED_TRACE(std::string(c.parent != 0 ? "embedded" : "a window of its own") + ", "
                     + (c.resizeFeature ? "with ui:resize" : "without ui:resize"));
        Plugin plugin(48000.0);
        ASSERT_NE(plugin.handle, nullptr);
        UiHost host(plugin, c.resizeFeature, c.parent);
        ASSERT_NE(host.handle, nullptr);
        bool corner = false;
        host.onEditor([&](MirelithEditor& e) { corner = e.resizableCorner != nullptr && e.resizableCorner->isVisible(); });
        EXPECT_EQ(corner, c.parent == 0);
        if (!corner)
            continue;
        // Dragging the corner sizes the window and asks the host for that size.
        host.sizeRequests.clear();
        host.onEditor([](MirelithEditor& e) {
            juce::Component& grip = *e.resizableCorner; // its mouse handlers, as the framework calls them
            auto mouse = juce::Desktop::getInstance().getMainMouseSource();
            const auto at = grip.getLocalBounds().getCentre().toFloat();
            const auto now = juce::Time::getCurrentTime();
            auto event = [&](juce::Point<float> p, bool dragged) {
                return juce::MouseEvent(mouse, p, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                        0.0f, 0.0f, 0.0f, &grip, &grip, now, at, now, 1, dragged);
            };
            grip.mouseDown(event(at, false));
            grip.mouseDrag(event(at.translated(-200.0f, -200.0f), true));
            grip.mouseUp(event(at.translated(-200.0f, -200.0f), true));
        });
        host.idle();
        ASSERT_EQ(host.sizeRequests.size(), 1u);
        const auto [w, h] = host.sizeRequests[0];
        EXPECT_LT(w, 1200);
        EXPECT_NEAR((double) w / h, 1200.0 / 726.0, 0.01);
        int frameWidth = 0;
        host.onEditor([&](MirelithEditor& e) { frameWidth = e.getParentComponent()->getWidth(); });
        EXPECT_EQ(frameWidth, w);
    }
    XDestroyWindow(d, hostWindow);
    XSync(d, False);
}

// A click on the editor leaves the keyboard with the host, so the host's own keys (Space for its
// transport, Ctrl+S) keep working: the host's toolkit keeps the X focus on a small window of its
// own (GTK's focus window), and the framework's grab of the focus at the press is undone; keys
// that reach the editor all the same go on to the host's window.
TEST_F(Lv2Ui, AClickOnTheEditorLeavesTheKeyboardWithTheHost)
{
    Display* d = testdisplay::bareDisplay();
    const ::Window hostWindow = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1300, 800, 0, 0, 0);
    const ::Window proxy = XCreateSimpleWindow(d, hostWindow, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, proxy, KeyPressMask);
    XMapWindow(d, proxy);
    XMapWindow(d, hostWindow);
    XSync(d, False);
    const auto viewable = [d](::Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
    };
    ASSERT_TRUE(eventually([&] { return viewable(proxy); }));
    XSetInputFocus(d, proxy, RevertToParent, CurrentTime);
    XSync(d, False);
    {
        Plugin plugin(48000.0);
        ASSERT_NE(plugin.handle, nullptr);
        UiHost host(plugin, true, hostWindow);
        ASSERT_NE(host.handle, nullptr);
        const auto editorWindow = (::Window) reinterpret_cast<uintptr_t>(host.widget);
        ASSERT_TRUE(eventually([&] { return viewable(editorWindow); }));
        juce::Point<int> at;
        host.onEditor([&](MirelithEditor& e) {
            auto* key = hitNamed(e, "Channel II   /   Modern Metal");
            at = e.getParentComponent()->getLocalPoint(key, key->getLocalBounds().getCentre());
        });
        ASSERT_EQ(plugin.processor().parameterValue(row::channel), 0.0f);
        testdisplay::click(d, editorWindow, at.x, at.y,
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
        // The editor took the click...
        EXPECT_TRUE(eventually([&] { return plugin.processor().parameterValue(row::channel) == 1.0f; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // ...and the keyboard stayed with the host.
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        EXPECT_EQ(focus, proxy) << "the focus went to window " << focus << " (the editor's is " << editorWindow << ")";

        // With the pointer over the editor, X gives it the keys typed into the host's window around
        // it; the editor uses none of them and hands them on to the host's window.
        testdisplay::expectHostKeysHandedOn(d, editorWindow, hostWindow, eventually);
        EXPECT_EQ(plugin.processor().parameterValue(row::channel), 1.0f);
    }
    XDestroyWindow(d, hostWindow);
    XSync(d, False);
}

TEST_F(Lv2Ui, TheRackPageStaysWhileTheInstanceLives)
{
    Plugin plugin(48000.0);
    ASSERT_NE(plugin.handle, nullptr);
    // Goes up and then down, so a page that merely kept the first or the highest value would fail.
    for (const int page : {0, 3, 1})
    {
        {
            // The inner scope closes this UI before the next opens, so the page can only have
            // survived in the instance.
            UiHost host(plugin);
            ASSERT_NE(host.handle, nullptr);
            host.onEditor([page = page](MirelithEditor& e) { e.setRack(page); });
        }
        UiHost reopened(plugin);
        ASSERT_NE(reopened.handle, nullptr);
        int shown = -1;
        reopened.onEditor([&](MirelithEditor& e) { shown = e.panel->page; });
        EXPECT_EQ(shown, page);
    }
}
} // namespace
