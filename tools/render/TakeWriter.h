#pragma once

// The rendered take on its way to disk: written a piece at a time beside the output's name and
// moved into place only once whole, so memory does not grow with the take and a run that fails,
// or is interrupted, leaves no partial file.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace render
{
// The formats a take can be written in, chosen by the output name's extension; a name without one
// gets WAV. An extension naming anything else (take.mp3, take.flac) is refused rather than filled
// with data of another format.
enum class OutputFormat
{
    wav,  // 32-bit float; RF64 once the data passes 4 GB
    aiff, // 24-bit integer; the format's sizes are signed 32-bit, so at most 2 GB
};

std::optional<OutputFormat> outputFormat(const juce::String& name, juce::String& why);

// The most sample frames a file of this format holds at this channel count.
juce::int64 largestTake(OutputFormat format, int channels);

class TakeWriter
{
public:
    ~TakeWriter();

    // Opens the partial file beside `target`; nothing, with `why` set, when it cannot.
    static std::unique_ptr<TakeWriter> open(const juce::File& target, OutputFormat format, double rate, int channels,
                                            juce::String& why);

    // Appends samples [start, start + n) of every channel; false once a write has failed.
    bool append(const juce::AudioBuffer<float>& samples, int start, int n);

    // Writes what is pending and completes the file, still under its partial name.
    bool finish();
    // Moves the finished file into place.
    bool commit();

    float peak() const { return largest; }
    // Samples beyond full scale, which an integer format holds at full scale.
    juce::int64 clipped() const { return beyondFullScale; }
    bool clips() const { return format == OutputFormat::aiff; }

private:
    TakeWriter(const juce::File& target, OutputFormat format, int channels);
    bool writePending();

    juce::File target, partial;
    OutputFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> pending;
    int pendingFrames = 0;
    juce::int64 written = 0, beyondFullScale = 0;
    float largest = 0.0f;
    bool failed = false, done = false;
};
} // namespace render
