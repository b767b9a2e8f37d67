/*
 * Runs the ALSA device type over a scripted framework type and checks which names it lists, which
 * index it gives as default and which device it opens. The fixture hands the fake and the
 * name-to-PCM map to the type under test and scans once; from then on the tests see the fake only
 * through that type. Device names go in and come out as the user would read them, so the checks
 * cover both the filtering and the way back to the framework's own names. The two helper functions
 * are tested without the fixture.
 */
#include "standalone/AlsaDevices.h"

#include "FakeAudioDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
using standalone_test::FakeDevice;
using standalone_test::FakeDeviceType;

// ALSA's lists on a PipeWire desktop with libasound2-plugins, as the framework names them, with
// the JACK bridge listed first (which the framework would then open by default).
const std::map<juce::String, juce::String> ids{
    {"JACK Audio Connection Kit", "jack"},
    {"Default ALSA Output (currently PipeWire Media Server)", "default"},
    {"Rate Converter Plugin Using Libav/FFmpeg Library", "lavrate"},
    {"Rate Converter Plugin Using Samplerate Library", "samplerate"},
    {"Rate Converter Plugin Using Speex Resampler", "speexrate"},
    {"Open Sound System", "oss"},
    {"PipeWire Sound Server", "pipewire"},
    {"PulseAudio Sound Server", "pulse"},
    {"Plugin using Speex DSP (resample, agc, denoise, echo, dereverb)", "speex"},
    {"Plugin for channel upmix (4,6,8)", "upmix"},
    {"Plugin for channel downmix (stereo) with a simple spacialization", "vdownmix"},
    {"HDA Intel PCH, ALC892 Analog; Front output / input", "front:CARD=PCH,DEV=0"},
};

class AlsaDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One input, two outputs and no event log; the kind passed here is the type name the first
        // test expects back.
        auto framework = std::make_unique<FakeDeviceType>(1, 2, nullptr, "ALSA");
        framework->separate = true;
        // The fake starts out with "Fake interface" in its list, which would otherwise turn up in
        // the exact list comparisons.
        framework->devices.clear();
        // Thirteen names, of which the last has no entry in the id map: a device without a known
        // PCM name must stay listed.
        for (const auto* name : {"JACK Audio Connection Kit", "Default ALSA Output (currently PipeWire Media Server)",
                                 "Rate Converter Plugin Using Libav/FFmpeg Library",
                                 "Rate Converter Plugin Using Samplerate Library",
                                 "Rate Converter Plugin Using Speex Resampler", "Open Sound System",
                                 "PipeWire Sound Server", "PulseAudio Sound Server",
                                 "Plugin using Speex DSP (resample, agc, denoise, echo, dereverb)",
                                 "Plugin for channel upmix (4,6,8)",
                                 "Plugin for channel downmix (stereo) with a simple spacialization",
                                 "HDA Intel PCH, ALC892 Analog; Front output / input", "Some card nobody described"})
            framework->devices.add(name);
        // Ownership of the fake moves here, so its list and flags have to be set before this line.
        type = std::make_unique<standalone::AlsaDeviceType>(std::move(framework), ids);
        type->scanForDevices();
    }
    std::unique_ptr<standalone::AlsaDeviceType> type;
};

TEST_F(AlsaDevices, ListInterfacesAndServersOnlyWithInputsNamedAsInputs)
{
    EXPECT_EQ(type->getTypeName(), "ALSA");
    // Eight of the thirteen names go, five stay, in the framework's order.
    EXPECT_EQ(type->getDeviceNames(false),
              juce::StringArray({"Default ALSA Output (currently PipeWire Media Server)", "PipeWire Sound Server",
                                 "PulseAudio Sound Server", "HDA Intel PCH, ALC892 Analog; Front output / input",
                                 "Some card nobody described"}));
    // The fake gives the same list for both directions, so the word "Input" in the first name has
    // to come from the type under test.
    EXPECT_EQ(type->getDeviceNames(true),
              juce::StringArray({"Default ALSA Input (currently PipeWire Media Server)", "PipeWire Sound Server",
                                 "PulseAudio Sound Server", "HDA Intel PCH, ALC892 Analog; Front output / input",
                                 "Some card nobody described"}));
}

TEST_F(AlsaDevices, NeverDefaultsToAConverterAndOpensTheFrameworksDevice)
{
    // The framework's default is its first device, the JACK bridge: the first interface stands in.
    EXPECT_EQ(type->getDefaultDeviceIndex(false), 0);
    // Index 0 counts in the filtered list; in the framework's own list that entry is number 1,
    // behind the JACK bridge.
    EXPECT_EQ(type->getDefaultDeviceIndex(true), 0);

    // createDevice returns a raw pointer that the caller owns.
    std::unique_ptr<juce::AudioIODevice> device(type->createDevice(
        "Default ALSA Output (currently PipeWire Media Server)", "Default ALSA Input (currently PipeWire Media Server)"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), "Default ALSA Output (currently PipeWire Media Server)");
    // The fake keeps the input name it was given. It must be the framework's spelling, with
    // "Output", because the fake knows no device under the "Input" name.
    EXPECT_EQ(dynamic_cast<FakeDevice*>(device.get())->inputName, "Default ALSA Output (currently PipeWire Media Server)");
    EXPECT_EQ(type->getIndexOfDevice(device.get(), false), 0);

    // The fake still has both of these devices and would create them, so the refusal must come
    // from the filter.
    EXPECT_EQ(type->createDevice("JACK Audio Connection Kit", {}), nullptr);
    EXPECT_EQ(type->createDevice("Open Sound System", "Open Sound System"), nullptr);
}

TEST(AlsaConverters, AreKnownByTheirPcmNames)
{
    // A quality suffix such as "_higher" or an argument after the colon must not hide a converter.
    for (const auto* pcm : {"jack", "oss", "lavrate", "lavrate_higher", "samplerate_best", "speexrate_medium", "speex",
                            "upmix", "vdownmix", "a52", "usbstream:CARD=1", "null"})
        EXPECT_TRUE(standalone::isAlsaConverter(pcm)) << pcm;
    // The last name begins with "jack" yet is no bridge, so a bare prefix match would fail here.
    for (const auto* pcm : {"default", "pipewire", "pulse", "hw:CARD=PCH,DEV=0", "front:CARD=PCH,DEV=0", "dmix:CARD=1",
                            "surround51:CARD=PCH,DEV=0", "jackd_bridge_card"})
        EXPECT_FALSE(standalone::isAlsaConverter(pcm)) << pcm;
}

TEST(AlsaConverters, InputsAreNamedAsInputs)
{
    EXPECT_EQ(standalone::asInputName("Default ALSA Output (currently PipeWire Media Server)"),
              "Default ALSA Input (currently PipeWire Media Server)");
    // The case of the word is kept.
    EXPECT_EQ(standalone::asInputName("Pulseaudio output"), "Pulseaudio input");
    // A name that already mentions both directions stays as it is.
    EXPECT_EQ(standalone::asInputName("USB Audio; Front output / input"), "USB Audio; Front output / input");
    EXPECT_EQ(standalone::asInputName("Scarlett 2i2 USB"), "Scarlett 2i2 USB");
}
} // namespace
