#include "tools/render/TakeWriter.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

namespace render
{
namespace
{
// Frames gathered before each write: large enough that the writer's own buffering does the rest,
// small enough that memory does not depend on the take.
constexpr int framesPerWrite = 65536;

int bitsOf(OutputFormat format) { return format == OutputFormat::wav ? 32 : 24; }

// The partial file of the render under way, removed if the run is interrupted (Ctrl+C on a take
// of hours) so that even then no partial file stays behind. A fixed array, as the handler may only
// read memory and call unlink.
char interruptedPartial[4096] = {};

extern "C" void removePartialAndStop(int signal)
{
    if (interruptedPartial[0] != '\0')
        std::remove(interruptedPartial);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void removeOnInterrupt(const juce::File& partial)
{
    const auto path = partial.getFullPathName().toStdString();
    if (path.size() >= sizeof(interruptedPartial))
        return;
    std::memcpy(interruptedPartial, path.c_str(), path.size() + 1);
    for (const int s : {SIGINT, SIGTERM
#ifdef SIGHUP
                        , SIGHUP
#endif
         })
        std::signal(s, removePartialAndStop);
}

void keepOnInterrupt() { interruptedPartial[0] = '\0'; }
} // namespace

std::optional<OutputFormat> outputFormat(const juce::String& name, juce::String& why)
{
    const auto extension = juce::File::createFileWithoutCheckingPath(name).getFileExtension().toLowerCase();
    if (extension.isEmpty() || extension == ".wav" || extension == ".wave")
        return OutputFormat::wav;
    if (extension == ".aif" || extension == ".aiff")
        return OutputFormat::aiff;
    why = "cannot write '" + name + "': this program writes WAV (.wav) and AIFF (.aif, .aiff) files, not " + extension;
    return std::nullopt;
}

juce::int64 largestTake(OutputFormat format, int channels)
{
    const juce::int64 frameBytes = (juce::int64) channels * bitsOf(format) / 8;
    if (format == OutputFormat::wav)
        return std::numeric_limits<juce::int64>::max() / frameBytes;
    // The FORM chunk's size, a signed 32-bit number, counts the 54 header bytes after its first 8
    // and the sample data padded to an even length.
    constexpr juce::int64 formLimit = std::numeric_limits<juce::int32>::max();
    return (formLimit - 54 - 1) / frameBytes;
}

TakeWriter::TakeWriter(const juce::File& t, OutputFormat f, int channels)
    : target(t), partial(t.getSiblingFile("." + t.getFileName() + ".partial")), format(f), pending(channels, framesPerWrite)
{
}

TakeWriter::~TakeWriter()
{
    writer.reset();
    if (!done)
    {
        partial.deleteFile();
        keepOnInterrupt();
    }
}

std::unique_ptr<TakeWriter> TakeWriter::open(const juce::File& target, OutputFormat format, double rate, int channels,
                                             juce::String& why)
{
    std::unique_ptr<TakeWriter> take(new TakeWriter(target, format, channels));
    auto stream = std::make_unique<juce::FileOutputStream>(take->partial);
    if (!stream->openedOk())
    {
        why = stream->getStatus().getErrorMessage();
        return nullptr;
    }
    removeOnInterrupt(take->partial);
    stream->setPosition(0);
    stream->truncate();
    // WAV holds the take as it is, in float; the framework's AIFF only in integers, 24 bits at most.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& chosen = format == OutputFormat::wav ? (juce::AudioFormat&) wav : (juce::AudioFormat&) aiff;
    take->writer.reset(chosen.createWriterFor(stream.get(), rate, (unsigned) channels, bitsOf(format), {}, 0));
    if (take->writer == nullptr)
    {
        why = "the framework cannot write this format at " + juce::String(rate) + " Hz";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    return take;
}

bool TakeWriter::append(const juce::AudioBuffer<float>& samples, int start, int n)
{
    while (n > 0 && !failed)
    {
        const int now = std::min(n, framesPerWrite - pendingFrames);
        for (int ch = 0; ch < pending.getNumChannels(); ++ch)
        {
            const float* from = samples.getReadPointer(ch, start);
            for (int i = 0; i < now; ++i)
            {
                const float magnitude = std::abs(from[i]);
                largest = std::max(largest, magnitude);
                // The framework's integer conversion holds anything from full scale on at full scale.
                beyondFullScale += magnitude > 1.0f ? 1 : 0;
            }
            pending.copyFrom(ch, pendingFrames, samples, ch, start, now);
        }
        pendingFrames += now;
        start += now;
        n -= now;
        if (pendingFrames == framesPerWrite)
            failed = !writePending();
    }
    return !failed;
}

bool TakeWriter::writePending()
{
    const bool ok = pendingFrames == 0 || writer->writeFromAudioSampleBuffer(pending, 0, pendingFrames);
    written += pendingFrames;
    pendingFrames = 0;
    return ok;
}

bool TakeWriter::finish()
{
    failed = failed || !writePending();
    // The AIFF writer has no flush of its own (it answers false) and writes its header as it
    // closes; either way the file must hold every sample once closed.
    failed = failed || (format == OutputFormat::wav && !writer->flush());
    writer.reset();
    return !failed && partial.getSize() >= written * pending.getNumChannels() * (bitsOf(format) / 8);
}

bool TakeWriter::commit()
{
    if (!partial.moveFileTo(target))
        return false;
    done = true;
    keepOnInterrupt();
    return true;
}
} // namespace render
