#include "tools/render/Renderer.h"

#include "tools/render/RenderFiles.h"
#include "tools/render/TakeWriter.h"

#include "engine/PluginProcessor.h"
#include "nam/kernels.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <random>
#include <tuple>

namespace render
{
namespace
{
int error(std::ostream& err, const juce::String& message)
{
    err << "tarnveil-render: " << message << std::endl;
    return failed;
}

// Why a file the framework could not open is refused: a WAV or AIFF in an encoding it does not
// read says so, rather than claiming the file is no audio at all.
juce::String unreadableReason(const juce::File& file, const juce::String& name)
{
    juce::FileInputStream in(file);
    char bytes[12] = {};
    if (in.openedOk() && in.read(bytes, 12) == 12)
    {
        const juce::String riff(bytes, 4), form(bytes + 8, 4);
        if ((riff == "RIFF" || riff == "RF64") && form == "WAVE")
            return "'" + name + "' is a WAV file in an encoding this program cannot read; use 8- to 32-bit integer "
                   "or 32-bit float PCM";
        if (riff == "FORM" && (form == "AIFF" || form == "AIFC"))
            return "'" + name + "' is an AIFF file in an encoding this program cannot read; use 8- to 32-bit integer PCM";
    }
    return "'" + name + "' is not a readable audio file (WAV or AIFF)";
}

// The sample frames a WAV or AIFF file really holds, when that is fewer than its header says: a
// recording cut off by a crash, or one streamed with a placeholder size, declares more than it has,
// and the reader would make up the rest as silence. Nothing for other files.
std::optional<juce::int64> framesHeld(const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream in(file);
    char head[12] = {};
    if (!in.openedOk() || in.read(head, 12) != 12)
        return std::nullopt;
    const juce::String kind(head, 4), form(head + 8, 4);
    const bool wav = kind == "RIFF" && form == "WAVE", aiff = kind == "FORM" && (form == "AIFF" || form == "AIFC");
    if (!wav && !aiff)
        return std::nullopt;
    const auto frameBytes = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    while (frameBytes > 0 && !in.isExhausted())
    {
        char id[4] = {};
        if (in.read(id, 4) != 4)
            return std::nullopt;
        const auto size = (juce::int64) (juce::uint32) (wav ? in.readInt() : in.readIntBigEndian());
        if (juce::String(id, 4) == (wav ? "data" : "SSND"))
        {
            // An AIFF's samples follow an offset and a block size, and start that offset further on.
            const auto offset = wav ? 0 : 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();
            const auto bytes = std::min(size, in.getTotalLength() - in.getPosition() + (wav ? 0 : 4)) - offset;
            const auto held = std::max<juce::int64>(0, bytes) / frameBytes;
            return held < reader.lengthInSamples ? std::optional<juce::int64>(held) : std::nullopt;
        }
        if (!in.setPosition(in.getPosition() + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

// The input a block at a time: a window on the file that moves forward with the render, so that
// memory does not depend on the take's length.
class InputWindow
{
public:
    InputWindow(juce::AudioFormatReader& r, juce::int64 frames)
        : reader(r), length(frames), window((int) r.numChannels, capacity)
    {
    }

    // Copies frames [position, position + n) of the take, those it has, to the block's start;
    // positions only move forward.
    bool copyTo(juce::AudioBuffer<float>& block, juce::int64 position, int n)
    {
        const int wanted = (int) std::clamp<juce::int64>(length - position, 0, n);
        if (wanted == 0)
            return true;
        if (position + wanted > start + held)
        {
            // What is still ahead moves to the front, and the file fills the rest.
            const int keep = (int) std::max<juce::int64>(0, start + held - position);
            for (int ch = 0; ch < window.getNumChannels() && keep > 0; ++ch)
                std::memmove(window.getWritePointer(ch), window.getReadPointer(ch, held - keep), sizeof(float) * (size_t) keep);
            start = position;
            held = keep;
            const int more = (int) std::min<juce::int64>(capacity - held, length - (start + held));
            if (more > 0 && !reader.read(&window, held, more, start + held, true, window.getNumChannels() > 1))
                return false;
            held += more;
        }
        for (int ch = 0; ch < window.getNumChannels(); ++ch)
            block.copyFrom(ch, 0, window, ch, (int) (position - start), wanted);
        return true;
    }

private:
    // Twice the largest block a host may ask for, so a block is always inside it.
    static constexpr int capacity = 2 * 65536;
    juce::AudioFormatReader& reader;
    const juce::int64 length;
    juce::AudioBuffer<float> window;
    juce::int64 start = 0;
    int held = 0;
};

juce::String clock(double seconds)
{
    const auto s = (juce::int64) std::llround(std::max(0.0, seconds));
    return juce::String(s / 60) + ":" + juce::String(s % 60).paddedLeft('0', 2);
}

void drawProgress(std::ostream& err, double fraction, double elapsed)
{
    constexpr int width = 40;
    const int filled = (int) std::round(fraction * width);
    err << "\r[" << std::string((size_t) filled, '#') << std::string((size_t) (width - filled), '.') << "] "
        << std::setw(3) << (int) std::round(fraction * 100.0) << "%";
    if (fraction > 0.01)
        err << "  " << clock(elapsed * (1.0 - fraction) / fraction) << " left ";
    err << std::flush;
}
} // namespace

int listParameters(std::ostream& out)
{
    for (int r = 0; r < mire::numParameters; ++r)
    {
        const auto& s = mire::specs[(size_t) r];
        juce::String range, shown;
        const float d = mire::defaultValue(r);
        const auto names = mire::valueNames(r);
        if (names.isEmpty())
        {
            range = mire::valueToText(r, s.min) + " .. " + mire::valueToText(r, s.max);
            shown = mire::valueToText(r, d);
        }
        else
        {
            range = s.kind == mire::toggle ? juce::String("off/on")
                                           : "0.." + juce::String(names.size() - 1) + " (" + names.joinIntoString(", ") + ")";
            shown = names[juce::roundToInt(d)];
        }
        out << std::setw(2) << r << "  " << std::left << std::setw(10) << s.id << std::setw(20) << s.name
            << std::setw(52) << range << d << " (" << shown << ")" << std::right << "\n";
    }
    return 0;
}

int listPresets(std::ostream& out)
{
    for (int p = 0; p < mire::numPresets; ++p)
    {
        const auto& preset = mire::bank[(size_t) p];
        out << (p + 1) << "  " << std::left << std::setw(14) << preset.name << preset.description
            << "  (channel " << (preset.values[0] > 0.5f ? "II Modern Metal" : "I High Gain") << ")" << std::right
            << "\n";
    }
    return 0;
}

int render(const Options& options, std::ostream& out, std::ostream& err, bool progressToTerminal)
{
    const juce::File inFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.input);
    if (!inFile.existsAsFile())
        return error(err, "cannot read '" + options.input + "': no such file");
    // The readers go back to the header and seek in the samples, which a device or a pipe cannot.
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(inFile.getFullPathName().toStdString(), ec))
            return error(err, "cannot read '" + options.input + "': not a regular file (a device or a pipe); "
                              "save the take to a file first");
    }
    juce::String why;
    const auto format = outputFormat(options.output, why);
    if (!format)
        return error(err, why);
    const auto target = writableFile(options.output, why);
    if (!target)
        return error(err, why);
    const juce::File outFile = *target;
    if (sameFile(inFile, outFile))
        return error(err, "the output would overwrite the input '" + options.input + "'");
    std::optional<juce::File> stateOut;
    if (options.saveState.isNotEmpty() && !(stateOut = writableFile(options.saveState, why)))
        return error(err, why);
    // A state written over the take would lose it, and one written to the output's name would be
    // replaced by the take as it is moved into place; nothing is written before this is known.
    const auto stateIn = options.loadState.isEmpty()
                             ? std::optional<juce::File>()
                             : juce::File::getCurrentWorkingDirectory().getChildFile(options.loadState);
    for (const auto& [option, file, name] : {std::tuple{"--save-state", stateOut, options.saveState},
                                             std::tuple{"--load-state", stateIn, options.loadState}})
    {
        if (file && sameFile(*file, inFile))
            return error(err, juce::String(option) + " '" + name + "' is the input '" + options.input +
                                  "'; give the state a file of its own");
        if (file && sameFile(*file, outFile))
            return error(err, juce::String(option) + " '" + name + "' is the output '" + options.output +
                                  "'; give the state a file of its own");
    }
    juce::MemoryBlock state;
    if (stateIn)
    {
        auto bytes = readStateFile(*stateIn, options.loadState, why);
        if (!bytes)
            return error(err, why);
        state = std::move(*bytes);
    }

    // What the file is, not what its name says: a WAV named take.aiff is a WAV.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::make_unique<juce::FileInputStream>(inFile)));
    if (reader == nullptr)
        return error(err, unreadableReason(inFile, options.input));
    const int inChannels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    if (inChannels < 1 || inChannels > 2)
        return error(err, "'" + options.input + "' has " + juce::String(inChannels) + " channels; use mono or stereo");
    if (!(rate >= 8000.0 && rate <= 384000.0))
        return error(err, "'" + options.input + "' has an unsupported sample rate of " + juce::String(rate) + " Hz");
    auto inputFrames = reader->lengthInSamples;
    const auto held = framesHeld(inFile, *reader);
    if (inputFrames <= 0 || held == 0)
        return error(err, "'" + options.input + "' holds no samples; nothing to render");
    if (held)
    {
        if (!options.quiet)
            err << "tarnveil-render: '" << options.input << "' holds " << *held << " samples where its header says "
                << inputFrames << " (cut off or still being written); rendering the " << *held << std::endl;
        inputFrames = *held;
    }

    const int outChannels = options.channels.value_or(2);
    if (inChannels == 2 && outChannels == 1)
        return error(err, "stereo input needs --channels 2 (the amp does not fold stereo into mono)");

    const juce::int64 tailLength = (juce::int64) std::ceil(options.tailSeconds * rate);
    const juce::int64 total = inputFrames + tailLength;
    if (!options.changes.empty() && options.changes.back().seconds * rate >= (double) total)
        return error(err, "--at " + juce::String(options.changes.back().seconds) + " s is after the end of the render (" +
                              juce::String((double) total / rate, 3) + " s)");
    // Known before any work: a take the chosen format cannot hold is refused now, not after hours.
    if (total > largestTake(*format, outChannels))
        return error(err, "a " + juce::String((double) total / rate / 3600.0, 2) + " h take does not fit in an AIFF file ("
                              + juce::String((double) largestTake(*format, outChannels) / rate / 3600.0, 2)
                              + " h at most at this rate and channel count); name a .wav output, which has no limit");

    auto processor = std::make_unique<MirelithProcessor>();
    if (!processor->modelsLoaded())
    {
        // The one cause a user can set (TARNVEIL_ISA) says what is wrong; otherwise the build is.
        std::string cause = "the amplifier captures did not load";
        try
        {
            nam::kernels::active();
        }
        catch (const std::exception& e)
        {
            cause = e.what();
        }
        return error(err, juce::String(cause) + "; nothing was rendered");
    }
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(inChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add(outChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    if (!processor->setBusesLayout(layout))
        return error(err, "the processor refused the channel layout");

    if (state.getSize() > 0 && !processor->restoreState(state.getData(), (int) state.getSize()))
        return error(err, "'" + options.loadState + "' is not a saved TARNVEIL state; nothing was rendered");
    if (options.preset || state.getSize() == 0)
        processor->setCurrentProgram(options.preset.value_or(1) - 1);
    for (const auto& [row, value] : options.settings)
        processor->change(row, value, false);

    const int hostBlock = options.block > 0 ? options.block : 4096;
    processor->setRateAndBufferSizeDetails(rate, hostBlock);
    // Rendered as fast as it can go: whatever needs doing is done in the block that asks for it,
    // so a render is the same every time.
    processor->setNonRealtime(true);
    processor->prepareToPlay(rate, hostBlock);

    // A host delays the other tracks by the latency the plug-in reports; a file has nothing else
    // to delay, so the render runs that much longer and drops as much from its start, and a
    // re-amped take lines up with the DI it came from.
    const int latency = std::max(0, processor->getLatencySamples());

    auto take = TakeWriter::open(outFile, *format, rate, outChannels, why);
    if (take == nullptr)
        return error(err, "cannot write '" + options.output + "': " + why);
    InputWindow input(*reader, inputFrames);
    const int ioChannels = std::max(inChannels, outChannels);
    juce::AudioBuffer<float> block(ioChannels, hostBlock);
    juce::MidiBuffer midi;
    std::mt19937 random(20261220u);
    std::uniform_int_distribution<int> randomSize(1, 4096);

    const bool showProgress = !options.quiet && progressToTerminal && (double) total > rate * 5.0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    int lastPercent = -1;
    size_t nextChange = 0;
    const auto changeAt = [&](size_t k) { return (juce::int64) std::llround(options.changes[k].seconds * rate); };
    const juce::int64 processed = total + latency;
    for (juce::int64 position = 0; position < processed;)
    {
        // Automation lands on its own sample: the block is cut short before the next change.
        while (nextChange < options.changes.size() && changeAt(nextChange) <= position)
        {
            const auto& c = options.changes[nextChange++];
            processor->change(c.row, c.value, false);
        }
        juce::int64 size = std::min<juce::int64>(processed - position, options.block > 0 ? options.block : randomSize(random));
        if (nextChange < options.changes.size())
            size = std::min(size, changeAt(nextChange) - position);
        const int n = (int) size;
        block.setSize(ioChannels, n, false, false, true);
        block.clear();
        if (!input.copyTo(block, position, n))
            return error(err, "reading '" + options.input + "' failed");
        midi.clear();
        processor->processBlock(block, midi);
        const int early = (int) std::clamp<juce::int64>(latency - position, 0, n);
        if (early < n && !take->append(block, early, n - early))
            return error(err, "writing '" + options.output + "' failed (disk full?)");
        position += n;

        if (showProgress)
        {
            const int percent = (int) (100.0 * (double) position / (double) processed);
            if (percent != lastPercent)
                drawProgress(err, (double) position / (double) processed, elapsed());
            lastPercent = percent;
        }
    }
    const double seconds = elapsed();
    if (showProgress)
        err << "\n";
    reader.reset();
    if (!take->finish())
        return error(err, "writing '" + options.output + "' failed (disk full?)");

    // The state before the take is moved into place: a run that fails leaves neither.
    if (stateOut)
    {
        juce::MemoryBlock saved;
        processor->getStateInformation(saved);
        if (!stateOut->replaceWithData(saved.getData(), saved.getSize()))
            return error(err, "cannot write state file '" + options.saveState + "'");
    }
    if (!take->commit())
        return error(err, "cannot write '" + options.output + "'");

    if (!options.quiet)
    {
        const double duration = (double) total / rate;
        juce::String settings = options.preset || state.isEmpty() ? "preset " + juce::String(options.preset.value_or(1))
                                                                  : juce::String("settings as loaded");
        if (!options.settings.empty())
        {
            juce::StringArray changed;
            for (const auto& setting : options.settings)
                changed.add(mire::specs[(size_t) setting.first].id);
            settings << " with " << changed.joinIntoString(", ") << " set";
        }
        out << "rendered " << juce::String(duration, 2) << " s at " << rate << " Hz, " << settings << ": peak "
            << juce::String(juce::Decibels::gainToDecibels(take->peak(), -120.0f), 1) << " dBFS"
            << (take->clips() ? ", " + juce::String(take->clipped()) + " samples clipped to full scale in the 24-bit AIFF"
                              : juce::String())
            << ", latency " << latency << (latency > 0 ? " samples (taken off), " : " samples, ")
            << (inChannels == 2 ? "stereo input: the amp played the mean of its two channels, " : "")
            << juce::String(duration / std::max(seconds, 1e-9), 1) << "x real time -> " << outFile.getFullPathName()
            << std::endl;
    }
    return 0;
}
} // namespace render
