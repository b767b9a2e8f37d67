#include "tools/render/Renderer.h"

#include "tools/render/RenderFiles.h"

#include "engine/PluginProcessor.h"
#include "nam/kernels.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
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

// The formats a take can be written in, chosen by the output name's extension; a name without one
// gets WAV. An extension naming anything else (take.mp3, take.flac) is refused rather than filled
// with data of another format.
enum class OutputFormat
{
    wav,
    aiff,
};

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

// The sample frames a WAV file really holds, when that is fewer than its header says: a recording
// cut off by a crash, or one streamed with a placeholder size, declares more than it has, and the
// reader would make up the rest as silence. Nothing for other files.
std::optional<juce::int64> framesHeld(const juce::File& file, const juce::AudioFormatReader& reader)
{
    juce::FileInputStream in(file);
    char riff[12] = {};
    if (!in.openedOk() || in.read(riff, 12) != 12 || juce::String(riff, 4) != "RIFF" || juce::String(riff + 8, 4) != "WAVE")
        return std::nullopt;
    const auto frameBytes = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
    while (frameBytes > 0 && !in.isExhausted())
    {
        char id[4] = {};
        if (in.read(id, 4) != 4)
            return std::nullopt;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        if (juce::String(id, 4) == "data")
        {
            const auto held = std::min(size, in.getTotalLength() - in.getPosition()) / frameBytes;
            return held < reader.lengthInSamples ? std::optional<juce::int64>(held) : std::nullopt;
        }
        if (!in.setPosition(in.getPosition() + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

void drawProgress(std::ostream& err, double fraction)
{
    constexpr int width = 40;
    const int filled = (int) std::round(fraction * width);
    err << "\r[" << std::string((size_t) filled, '#') << std::string((size_t) (width - filled), '.') << "] "
        << std::setw(3) << (int) std::round(fraction * 100.0) << "%" << std::flush;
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

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inFile));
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
    if (inputFrames > (juce::int64) (rate * 3600.0))
        return error(err, "'" + options.input + "' is longer than an hour");

    const int outChannels = options.channels.value_or(2);
    if (inChannels == 2 && outChannels == 1)
        return error(err, "stereo input needs --channels 2 (the amp does not fold stereo into mono)");

    const int inputLength = (int) inputFrames;
    juce::AudioBuffer<float> input(inChannels, std::max(1, inputLength));
    input.clear();
    if (inputLength > 0 && !reader->read(&input, 0, inputLength, 0, true, inChannels > 1))
        return error(err, "reading '" + options.input + "' failed");
    reader.reset();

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

    const int tailLength = (int) std::ceil(options.tailSeconds * rate);
    const int total = inputLength + tailLength;
    // A host delays the other tracks by the latency the plug-in reports; a file has nothing else
    // to delay, so the render runs that much longer and drops as much from its start, and a
    // re-amped take lines up with the DI it came from.
    const int latency = std::max(0, processor->getLatencySamples());
    if (!options.changes.empty() && options.changes.back().seconds * rate >= total)
        return error(err, "--at " + juce::String(options.changes.back().seconds) + " s is after the end of the render (" +
                              juce::String(total / rate, 3) + " s)");
    juce::AudioBuffer<float> output(outChannels, std::max(1, total));
    output.clear();

    const int ioChannels = std::max(inChannels, outChannels);
    juce::AudioBuffer<float> block(ioChannels, hostBlock);
    juce::MidiBuffer midi;
    std::mt19937 random(20261220u);
    std::uniform_int_distribution<int> randomSize(1, 4096);

    const bool showProgress = !options.quiet && progressToTerminal && total > (int) (rate * 5.0);
    const auto start = std::chrono::steady_clock::now();
    int lastPercent = -1;
    size_t nextChange = 0;
    const auto changeAt = [&](size_t k) { return (int) std::llround(options.changes[k].seconds * rate); };
    const int processed = total + latency;
    for (int position = 0; position < processed;)
    {
        // Automation lands on its own sample: the block is cut short before the next change.
        while (nextChange < options.changes.size() && changeAt(nextChange) <= position)
        {
            const auto& c = options.changes[nextChange++];
            processor->change(c.row, c.value, false);
        }
        int n = std::min(processed - position, options.block > 0 ? options.block : randomSize(random));
        if (nextChange < options.changes.size())
            n = std::min(n, changeAt(nextChange) - position);
        block.setSize(ioChannels, n, false, false, true);
        block.clear();
        const int fromInput = std::clamp(inputLength - position, 0, n);
        for (int ch = 0; ch < inChannels && fromInput > 0; ++ch)
            block.copyFrom(ch, 0, input, ch, position, fromInput);
        midi.clear();
        processor->processBlock(block, midi);
        const int early = std::clamp(latency - position, 0, n);
        for (int ch = 0; ch < outChannels && early < n; ++ch)
            output.copyFrom(ch, position + early - latency, block, ch, early, n - early);
        position += n;

        if (showProgress)
        {
            const int percent = (int) (100.0 * position / processed);
            if (percent != lastPercent)
                drawProgress(err, (double) position / processed);
            lastPercent = percent;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (showProgress)
        err << "\n";

    // Write beside the target and move into place, so a failure never leaves a truncated file.
    const auto temporary = outFile.getSiblingFile("." + outFile.getFileName() + ".partial");
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary);
        if (!stream->openedOk())
            return error(err, "cannot write '" + options.output + "': " + stream->getStatus().getErrorMessage());
        stream->setPosition(0);
        stream->truncate();
        // WAV holds the take as it is, in float; the framework's AIFF only in integers, 24 bits at
        // most (the soft clipper keeps the amp's take inside full scale).
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::AudioFormat& chosen = *format == OutputFormat::wav ? (juce::AudioFormat&) wav : (juce::AudioFormat&) aiff;
        const int bits = *format == OutputFormat::wav ? 32 : 24;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            chosen.createWriterFor(stream.get(), rate, (unsigned) outChannels, bits, {}, 0));
        if (writer == nullptr)
        {
            stream.reset();
            temporary.deleteFile();
            return error(err, "cannot write a" + juce::String(*format == OutputFormat::wav ? " WAV" : "n AIFF")
                                  + " file to '" + options.output + "'");
        }
        stream.release(); // the writer owns it now
        // The AIFF writer has no flush of its own (it answers false) and writes its header as it
        // closes; either way the file must hold every sample once closed.
        bool ok = writer->writeFromAudioSampleBuffer(output, 0, total) && (*format == OutputFormat::aiff || writer->flush());
        writer.reset();
        ok = ok && temporary.getSize() >= (juce::int64) total * outChannels * (bits / 8);
        if (!ok)
        {
            temporary.deleteFile();
            return error(err, "writing '" + options.output + "' failed (disk full?)");
        }
    }
    // The state before the take is moved into place: a run that fails leaves neither.
    if (stateOut)
    {
        juce::MemoryBlock saved;
        processor->getStateInformation(saved);
        if (!stateOut->replaceWithData(saved.getData(), saved.getSize()))
        {
            temporary.deleteFile();
            return error(err, "cannot write state file '" + options.saveState + "'");
        }
    }
    if (!temporary.moveFileTo(outFile))
    {
        temporary.deleteFile();
        return error(err, "cannot write '" + options.output + "'");
    }

    if (!options.quiet)
    {
        float peak = 0.0f;
        for (int ch = 0; ch < outChannels; ++ch)
            peak = std::max(peak, output.getMagnitude(ch, 0, total));
        const double duration = total / rate;
        out << "rendered " << juce::String(duration, 2) << " s at " << rate << " Hz, "
            << (options.preset || state.isEmpty() ? "preset " + juce::String(options.preset.value_or(1))
                                                  : juce::String("settings as loaded"))
            << ": peak " << juce::String(juce::Decibels::gainToDecibels(peak, -120.0f), 1) << " dBFS, latency "
            << latency << (latency > 0 ? " samples (taken off), " : " samples, ")
            << (inChannels == 2 ? "stereo input summed to mono (the amp has one input), " : "")
            << juce::String(duration / std::max(seconds, 1e-9), 1)
            << "x real time -> " << outFile.getFullPathName() << std::endl;
    }
    return 0;
}
} // namespace render
