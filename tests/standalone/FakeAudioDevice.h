#pragma once

// A scripted audio device and device type for driving the application's player and view without
// sound hardware: the test decides which devices exist, what they report, and when a block runs.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standalone_test
{
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice(const juce::String& deviceName, int inputs, int outputs, std::vector<std::string>* log = nullptr,
               const juce::String& kind = "Fake")
        : juce::AudioIODevice(deviceName, kind), numInputs(inputs), numOutputs(outputs), events(log)
    {
    }
    ~FakeDevice() override
    {
        close();
        note("destroyed");
    }

    juce::StringArray getOutputChannelNames() override { return names("out", numOutputs); }
    juce::StringArray getInputChannelNames() override { return names("in", numInputs); }
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0, 96000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 512}; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double sampleRate,
                      int bufferSize) override
    {
        activeInputs = inputs;
        activeInputs.setRange(numInputs, juce::jmax(0, inputs.getHighestBit() + 1 - numInputs), false);
        activeOutputs = outputs;
        activeOutputs.setRange(numOutputs, juce::jmax(0, outputs.getHighestBit() + 1 - numOutputs), false);
        rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        block = bufferSize > 0 ? bufferSize : 256;
        opened = true;
        note("open");
        return {};
    }
    void close() override
    {
        if (!opened)
            return;
        stop();
        opened = false;
        note("close");
    }
    bool isOpen() override { return opened; }

    // The same hand-over as a real device: the new callback is told first, the old one last.
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        if (!opened || newCallback == callback)
            return;
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        auto* old = callback;
        callback = newCallback;
        if (old != nullptr)
            old->audioDeviceStopped();
        note(newCallback != nullptr ? "start" : "stop");
    }
    void stop() override { start(nullptr); }

    // The device stops by itself while the device manager still holds it, as a JACK device does
    // when its server quits: the callback hears that it stopped, and the device is closed.
    void die()
    {
        auto* old = callback;
        callback = nullptr;
        if (old != nullptr)
            old->audioDeviceStopped();
        opened = false;
        note("died");
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override
    {
        if (onQuery)
            onQuery();
        return activeInputs;
    }
    int getOutputLatencyInSamples() override { return latency; }
    int getInputLatencyInSamples() override { return latency; }

    // One device block: the given input on every active input channel, and the outputs as the
    // callback left them. Outputs start as garbage so that silence has to be written.
    std::vector<std::vector<float>> run(const std::vector<float>& input)
    {
        const int n = (int) input.size();
        const int ins = activeInputs.countNumberOfSetBits(), outs = activeOutputs.countNumberOfSetBits();
        std::vector<const float*> inputPointers((size_t) ins, input.data());
        std::vector<std::vector<float>> outputs((size_t) outs, std::vector<float>((size_t) n, 7.0f));
        std::vector<float*> outputPointers;
        for (auto& o : outputs)
            outputPointers.push_back(o.data());
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(inputPointers.data(), ins, outputPointers.data(), outs, n, {});
        return outputs;
    }

    juce::AudioIODeviceCallback* callback = nullptr;
    // The device's own buffering each way, in samples, and (on a type with separate inputs) the
    // input device it was opened with.
    int latency = 0;
    juce::String inputName;
    // Called whenever the active input channels are read: lets a test slip a device restart into
    // the middle of a route check.
    std::function<void()> onQuery;

private:
    static juce::StringArray names(const char* prefix, int count)
    {
        juce::StringArray result;
        for (int i = 0; i < count; ++i)
            result.add(juce::String(prefix) + " " + juce::String(i + 1));
        return result;
    }
    void note(const char* event)
    {
        if (events != nullptr)
            events->push_back(event);
    }

    int numInputs, numOutputs;
    std::vector<std::string>* events;
    juce::BigInteger activeInputs, activeOutputs;
    // As a real device: no rate until it is opened (the framework then picks its own, 44.1 kHz).
    double rate = 0.0;
    int block = 256;
    bool opened = false;
};

class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeDeviceType(int inputs = 1, int outputs = 2, std::vector<std::string>* log = nullptr,
                            const juce::String& kind = "Fake")
        : juce::AudioIODeviceType(kind), numInputs(inputs), numOutputs(outputs), events(log)
    {
    }

    // The list is what the test made it; a scan only counts.
    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames(bool) const override { return devices; }
    int getDefaultDeviceIndex(bool) const override { return devices.isEmpty() ? -1 : 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? devices.indexOf(device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return separate; }
    juce::AudioIODevice* createDevice(const juce::String& output, const juce::String& input) override
    {
        const auto name = output.isNotEmpty() ? output : input;
        if (!devices.contains(name))
            return nullptr;
        auto* device = new FakeDevice(name, numInputs, numOutputs, events, getTypeName());
        device->latency = latency;
        device->inputName = input;
        return device;
    }

    // The interface is pulled out: the device manager hears of it as an operating system would tell it.
    void unplug(const juce::String& name)
    {
        devices.removeString(name);
        callDeviceChangeListeners();
    }

    juce::StringArray devices{"Fake interface"};
    int scans = 0;
    // Inputs and outputs chosen apart, as on JACK and ALSA; the buffering of the devices it makes.
    bool separate = false;
    int latency = 0;

private:
    int numInputs, numOutputs;
    // Outlives the device manager that owns this type, so a test can read it after teardown.
    std::vector<std::string>* events;
};
} // namespace standalone_test
